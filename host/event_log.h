// Everything observable the host does on behalf of the program (tones, message boxes, posts
// to foreign windows, window moves, driver requests, profile writes ...) is recorded here.
// A scenario run writes the records, one JSON object a line, to the file it names, as they
// are made. In memory the log keeps only what a reader asked for: nothing unless
// keepInMemory says so (tests keep everything, a diagnostic reader the latest few), so a
// server that nobody reads back costs no memory however long it runs. Safe to use from any
// thread.
#pragma once

#include <cstddef>
#include <limits>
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

// How many of the latest records events() can answer: 0 (the default) keeps none, kAll keeps
// every one. A smaller limit drops the oldest records at once.
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
void keepInMemory(std::size_t limit);

// The records kept, or those of one type, in the order they were made.
std::vector<Event> events(std::string_view type = {});
void clear();

// Also append every later record to this file (empty path: stop writing). A record equal to
// the one before it is counted, not written: one line {"event":"repeated","count":N} after
// a record says it came N more times in a row.
bool writeTo(const std::string& path);

// Whether a record made now goes anywhere (a file or memory): a caller whose record costs
// a question to another process asks this first.
bool wanted();

}  // namespace host::log
