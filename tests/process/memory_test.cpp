// A long run's memory: the server rests on a desktop with a window under the pointer for
// simulated hours (the clock runs 1000 times as fast), polling its driver all the while and
// writing every record to the scenario's log. Its resident size stays where it was once
// the run had settled.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/ambidex_process.h"
#include "tests/support/event_log_file.h"
#include "tests/support/sanitizer.h"

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;

namespace {

long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

// Records made so far, the folded repeats counted as the records they are.
long lines(const std::string& path) {
    return static_cast<long>(testing_support::readEventLog(path).size());
}

TEST(Memory, ARestingServerStaysTheSameSizeOverSimulatedHours) {
    AmbidexSandbox sandbox;
    const std::string log = sandbox.file("events.jsonl");
    nlohmann::json scenario = nlohmann::json::parse(R"({
      "clock_scale": 1000,
      "windows": [ { "name": "Editor", "x": 100, "y": 100, "cx": 400, "cy": 300, "children": [
          { "name": "vbar", "class": "#8", "vertical": true, "id": 7,
            "x": 380, "y": 20, "cx": 20, "cy": 280 } ] } ],
      "pointer": [ { "at": 0, "x": 250, "y": 250 } ]
    })");
    scenario["event_log"] = log;
    std::ofstream(sandbox.file("scenario.json")) << scenario.dump();
    sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=S\n");
    sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("scenario.json"));
#if defined(AMBIDEX_TEST_ASAN)
    // The sanitizer holds freed memory back in a quarantine: without one, what is freed is
    // used again, as it is in the plain build.
    const char* given = std::getenv("ASAN_OPTIONS");
    sandbox.addEnvironment(std::string("ASAN_OPTIONS=") + (given ? given : "") +
                           ":quarantine_size_mb=0");
#endif
    AmbidexProcess server(sandbox, {"-h"});

    // Settled: the first cycle runs and a few thousand records are out.
    using Clock = std::chrono::steady_clock;
    auto waitFor = [&](long records, Clock::time_point until) {
        while (lines(log) < records && Clock::now() < until && server.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return lines(log);
    };
    const long settled = waitFor(3000, Clock::now() + std::chrono::seconds(30));
    ASSERT_GE(settled, 3000) << "the server did not get going";
    const long before = residentKb(server.pid());

    const long after = waitFor(settled + 20000, Clock::now() + std::chrono::seconds(60));
    const long grown = residentKb(server.pid()) - before;
    ASSERT_TRUE(server.running());
    // Records kept in memory would cost well over 100 bytes each.
    ASSERT_GE(after - settled, 10000) << "too little ran to tell";
    EXPECT_LT(grown, 256) << "kB more after " << after - settled << " further records";
    RecordProperty("records", static_cast<int>(after - settled));
    RecordProperty("grown_kb", static_cast<int>(grown));
}

}  // namespace
