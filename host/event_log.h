// Everything observable the host does on behalf of the program (tones, message boxes, posts
// to foreign windows, window moves, driver requests, profile writes ...) is recorded here.
// Tests read the records back; a scenario run also writes them, one JSON object a line, to
// the file it names. Safe to use from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace host::log {

struct Event {
    std::string type;     // "tone", "messagebox", "post", "ioctl", ...
    nlohmann::json data;  // the event's fields
};

void record(std::string type, nlohmann::json data);

// Every record so far, or those of one type, in the order they were made.
std::vector<Event> events(std::string_view type = {});
void clear();

// Also append every later record to this file (empty path: stop writing).
bool writeTo(const std::string& path);

}  // namespace host::log
