// The scenario desktop the server tests drive: one editor window with both scroll bars and
// the pointer over it.
#pragma once

#include <nlohmann/json.hpp>

namespace testing_support {

inline nlohmann::json editorScenario() {
    return nlohmann::json::parse(R"({
      "windows": [
        { "name": "Editor", "x": 100, "y": 100, "cx": 400, "cy": 300, "children": [
          { "name": "vbar", "class": "#8", "vertical": true, "id": 7,
            "x": 380, "y": 20, "cx": 20, "cy": 280 },
          { "name": "hbar", "class": "#8", "id": 8, "x": 0, "y": 0, "cx": 380, "cy": 20 } ] } ],
      "pointer": [ { "at": 0, "x": 250, "y": 250 } ]
    })");
}

}  // namespace testing_support
