// Checking a whole scenario before any of it is set up: every member known, every value of
// its type and inside its range (docs/simulation.md lists the limits), every window an
// owner or a timeline entry names made before. A mistake is reported with its place in the
// document, as in "windows[2].children[0].cx: ...", and nothing has been changed.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace host::sim {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace limits {
constexpr long kScreenSide = 8192;    // width and height, pels
constexpr long kCoordinate = 100000;  // positions, either sign
constexpr long kWindowSide = 100000;  // cx, cy
constexpr int kNesting = 32;          // windows inside windows
constexpr long kWindows = 10000;      // in the whole scenario
constexpr long kEntries = 100000;     // in each list: device, pointer, timeline, a script
constexpr long kTime = 86400000;      // "at": one day of host milliseconds
constexpr long kMotion = 1000000;     // a device report's dx, dy
constexpr double kClockScaleLow = 0.001;
constexpr double kClockScaleHigh = 1000;
constexpr long kPause = 60000;  // a serial script's pause, ms
}  // namespace limits

// Throws ScenarioError for the first mistake.
void checkScenario(const nlohmann::json& doc);

}  // namespace host::sim
