// A scenario: the simulated host described by one JSON file (docs/simulation.md) — the
// screen, the desktop's windows, the second device's reports, the stick, serial mice,
// console keys, and changes at given host times. It is a front end over the simulated
// host's test interfaces; its timeline runs on a host service thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace host::sim {

// Reads the file and sets the simulated host up from it; false with a reason otherwise.
bool startScenario(const std::string& path, std::string& error);

// The same from a parsed document; relative paths in it are taken from `folder`.
bool startScenario(const nlohmann::json& scenario, const std::string& folder, std::string& error);

// Waits until the timeline has run out (tests), at most `realMillis`.
bool waitForScenarioTimeline(int realMillis);

}  // namespace host::sim
