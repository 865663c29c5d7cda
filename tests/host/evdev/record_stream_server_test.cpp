// The whole server with a stream of input_event records as its second device: it scrolls,
// magnifies and moves on the simulated desktop exactly as the same reports played through
// the scripted device do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/host/evdev/records.h"
#include "tests/support/ambidex_process.h"
#include "tests/support/editor_scenario.h"
#include "tests/support/event_log_file.h"

using evdev_testing::Records;
using nlohmann::json;
using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;

namespace {

constexpr int WM_VSCROLL = 0x31;
constexpr int WM_HSCROLL = 0x32;

struct Report {
    int at;  // milliseconds after start
    int dx = 0, dy = 0;
    int buttons = 0;  // held after the report
    int scroll = 0;   // 1 up, 2 down, 3 left, 4 right
};

Records recordsOf(const Report& r, int before) {
    Records out;
    if (r.dx)
        out.rel(REL_X, r.dx);
    if (r.dy)
        out.rel(REL_Y, r.dy);
    if ((r.buttons ^ before) & 1)
        out.key(BTN_LEFT, r.buttons & 1);
    if ((r.buttons ^ before) & 2)
        out.key(BTN_RIGHT, (r.buttons >> 1) & 1);
    if (r.scroll == 1 || r.scroll == 2)
        out.rel(REL_WHEEL, r.scroll == 1 ? 1 : -1);
    if (r.scroll == 3 || r.scroll == 4)
        out.rel(REL_HWHEEL, r.scroll == 4 ? 1 : -1);
    return out.report();
}

// A hand's gesture that the loop cannot read two ways: a press alone (a read ends at a button
// change, so the wake-up read carries no motion), motion every 10 ms, a release alone.
std::vector<Report> gesture(int at, int buttons, int dx, int dy, int steps) {
    std::vector<Report> out{{.at = at, .buttons = buttons}};
    for (int i = 1; i <= steps; ++i)
        out.push_back({.at = at + 10 * i, .dx = dx, .dy = dy, .buttons = buttons});
    out.push_back({.at = at + 10 * steps + 10});
    return out;
}

// Plays the reports into the FIFO once the server has opened it, and keeps the stream open
// until the server is done.
void playRecords(const std::string& fifo, const std::vector<Report>& reports,
                 const std::atomic<bool>& done) {
    int fd = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(fd, 0) << "the server never opened its second device";
    auto start = std::chrono::steady_clock::now();
    int buttons = 0;
    for (const Report& r : reports) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(r.at));
        recordsOf(r, buttons).writeTo(fd);
        buttons = r.buttons;
    }
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    close(fd);
}

std::vector<json> runServer(const std::string& profile, const std::vector<Report>& reports,
                            bool throughRecords) {
    AmbidexSandbox sandbox;
    json scenario = testing_support::editorScenario();
    scenario["event_log"] = sandbox.file("events.jsonl");
    int end = reports.back().at + 1000;
    scenario["timeline"] = {{{"at", end}, {"run", {"-q"}}}};
    std::string fifo = sandbox.file("ball");
    if (throughRecords) {
        mkfifo(fifo.c_str(), 0600);
        sandbox.addEnvironment("AMBIDEX_SECOND_DEVICE=" + fifo);
        sandbox.addEnvironment("AMBIDEX_INPUT_ROOT=" + sandbox.path());
    } else {
        scenario["device"] = json::array();
        for (const Report& r : reports)
            scenario["device"].push_back({{"at", r.at},
                                          {"dx", r.dx},
                                          {"dy", r.dy},
                                          {"buttons", r.buttons},
                                          {"scroll", r.scroll}});
    }
    std::ofstream(sandbox.file("scenario.json")) << scenario.dump(2);
    sandbox.setProfileText(profile);
    sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("scenario.json"));
    AmbidexProcess server(sandbox, {"-h"});
    std::thread player;
    std::atomic<bool> done{false};
    if (throughRecords)
        player = std::thread([&] { playRecords(fifo, reports, done); });
    auto status = server.wait(30000);
    done = true;
    if (player.joinable())
        player.join();
    EXPECT_EQ(status.value_or(-1), 0) << server.err();
    if (throughRecords) {
        EXPECT_NE(server.err().find("Ambidex: the second device is " + fifo), std::string::npos)
            << server.err();
    }
    return testing_support::readEventLog(sandbox.file("events.jsonl"));
}

std::vector<json> of(const std::vector<json>& events, const std::string& type) {
    std::vector<json> out;
    for (const json& e : events)
        if (e.value("event", "") == type)
            out.push_back(e);
    return out;
}

// Scroll-bar messages to the editor, as "msg command" lines in order.
std::vector<std::string> scrolls(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const json& e : of(events, "post"))
        if (e.value("window", "") == "Editor" && (e["msg"] == WM_VSCROLL || e["msg"] == WM_HSCROLL))
            out.push_back(std::to_string(e["msg"].get<int>()) + " " +
                          std::to_string((e["mp2"].get<unsigned long>() >> 16) & 0xFFFF));
    return out;
}

TEST(RecordStreamServer, TheWheelScrollsAsTheScriptedDeviceDoes) {
    std::vector<Report> reports = {{.at = 1000, .scroll = 1},
                                   {.at = 1100, .scroll = 1},
                                   {.at = 1300, .scroll = 2},
                                   {.at = 1500, .scroll = 4},
                                   {.at = 1600, .scroll = 3}};
    std::string profile = "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=S\nUseVLScroll=1\n";
    auto records = scrolls(runServer(profile, reports, true));
    auto scripted = scrolls(runServer(profile, reports, false));
    EXPECT_EQ(records, scripted);
    EXPECT_EQ(records.size(), 25u);  // five lines a command
}

TEST(RecordStreamServer, TheLensGoesWhereTheScriptedDeviceTakesIt) {
    std::vector<Report> reports = gesture(1000, 2, 3, 2, 40);  // button 2 toggles the size
    std::string profile = "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=M\n";
    auto records = of(runServer(profile, reports, true), "own-window");
    auto scripted = of(runServer(profile, reports, false), "own-window");
    ASSERT_FALSE(records.empty());
    ASSERT_FALSE(scripted.empty());
    for (const char* field : {"x", "y", "cx", "cy"})
        EXPECT_EQ(records.back()[field], scripted.back()[field]) << field;
    EXPECT_NE(records.back()["x"], records.front()["x"]) << "the lens moved";
}

TEST(RecordStreamServer, AWindowIsMovedAsTheScriptedDeviceMovesIt) {
    std::vector<Report> reports = gesture(1000, 1, -4, 3, 30);  // button 1 picks the window up
    std::string profile = "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=V\n";
    auto records = of(runServer(profile, reports, true), "move");
    auto scripted = of(runServer(profile, reports, false), "move");
    ASSERT_FALSE(records.empty());
    ASSERT_FALSE(scripted.empty());
    EXPECT_EQ(records.back()["x"], scripted.back()["x"]);
    EXPECT_EQ(records.back()["y"], scripted.back()["y"]);
}

// A hand moving slowly: a report every 50 ms, less often than the loop reads. The first
// report, after the rest, is dropped; every later one must be acted on.
constexpr int kSlowReports = 20;
std::vector<Report> slowHand(int dx, int dy, bool pickUp) {
    std::vector<Report> out;
    int at = 1000;
    if (pickUp) {  // button 1 picks the window up; then a rest
        out.push_back({.at = at, .buttons = 1});
        out.push_back({.at = at + 100});
        at += 600;
    }
    for (int i = 0; i < kSlowReports; ++i)
        out.push_back({.at = at + 50 * i, .dx = dx, .dy = dy});
    return out;
}

// How far a series of positions went along x, from the first one on the screen.
int travelled(const std::vector<json>& positions) {
    std::vector<int> xs;
    for (const json& e : positions)
        if (e["x"].get<int>() > 0)  // the lens is shown off the screen at first
            xs.push_back(e["x"].get<int>());
    return xs.empty() ? 0 : xs.back() - xs.front();
}

TEST(RecordStreamServer, ASlowHandScrolls) {
    auto events =
        runServer("[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=S\n", slowHand(0, -6, false), true);
    // 19 reports of 3 scaled lines: 57, posted a line at 10, 12 or 15 at a time.
    EXPECT_GE(scrolls(events).size(), 4u);
    for (const std::string& s : scrolls(events))
        EXPECT_EQ(s, "49 1");  // lines up
}

TEST(RecordStreamServer, ASlowHandMovesTheLens) {
    auto events =
        runServer("[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=M\n", slowHand(4, 0, false), true);
    // The first position shown is the second report's: 18 more of 4 pixels.
    EXPECT_EQ(travelled(of(events, "own-window")), (kSlowReports - 2) * 4);
}

TEST(RecordStreamServer, ASlowHandMovesAWindow) {
    auto events =
        runServer("[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=V\n", slowHand(4, 0, true), true);
    EXPECT_EQ(travelled(of(events, "move")), (kSlowReports - 2) * 4);
}

}  // namespace
