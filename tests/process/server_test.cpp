// The whole server run as a user runs it, on simulated desktops described by scenarios:
// cycles, the input source check, chords, the lens's ESC, settings changes, driver commands.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/ambidex_process.h"
#include "tests/support/editor_scenario.h"
#include "tests/support/event_log_file.h"

using nlohmann::json;
using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;

namespace {

constexpr int WM_VSCROLL = 0x31;

// One server run: the scenario plays, its last step stops the server with "-q".
struct ServerRun {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<json> events;

    std::vector<json> of(const std::string& type) const {
        std::vector<json> found;
        for (const json& e : events)
            if (e.value("event", "") == type)
                found.push_back(e);
        return found;
    }
    int count(const std::string& type) const { return static_cast<int>(of(type).size()); }
    // Driver requests of one function, in order.
    int requests(int function) const {
        int n = 0;
        for (const json& e : of("ioctl"))
            if (e.value("device", "") == "MOUSE$" && e.value("function", 0) == function)
                ++n;
        return n;
    }
    int scrollsTo(const std::string& window, int msg, int command) const {
        int n = 0;
        for (const json& e : of("post"))
            if (e.value("window", "") == window && e.value("msg", 0) == msg &&
                ((e.value("mp2", 0UL) >> 16) & 0xFFFF) == static_cast<unsigned>(command))
                ++n;
        return n;
    }
};

// What a scenario does starts this long (host ms) after the server process: a server started
// on a busy machine, or in a sanitizer build, is up and polling by then.
constexpr int kSettle = 3000;

// A desktop with one window that has both scroll bars, the pointer over it; the host clock
// runs twice as fast as the real one.
json editorDesktop() {
    json s = testing_support::editorScenario();
    s["clock_scale"] = 2;
    return s;
}

ServerRun runScenario(json scenario, const std::string& profile, ULONG stopAt) {
    AmbidexSandbox sandbox;
    std::string log = sandbox.file("events.jsonl");
    scenario["event_log"] = log;
    scenario["timeline"].push_back({{"at", stopAt}, {"run", {"-q"}}});
    std::ofstream(sandbox.file("scenario.json")) << scenario.dump(2);
    sandbox.setProfileText(profile);
    sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("scenario.json"));

    ServerRun run;
    AmbidexProcess server(sandbox, {"-h"});
    auto status = server.wait(30000);
    EXPECT_TRUE(status.has_value()) << "the server did not stop";
    run.status = status.value_or(-1);
    run.out = server.out();
    run.err = server.err();
    run.events = testing_support::readEventLog(log);
    return run;
}

const std::string kScroll = "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=S\n";

TEST(Server, TwoHandedUseOffStillPollsTheDriverAndScrolls) {
    json s = editorDesktop();
    // A hand moving steadily: small steps, closer together than the loop's 30 ms pace (the
    // first pass of a movement after a rest is dropped).
    s["device"] = json::array();
    for (int i = 0; i < 60; ++i)
        s["device"].push_back({{"at", kSettle + 20 * i}, {"dy", -6}});
    ServerRun run = runScenario(s, "[Ambidex]\nTwoEnabled=0\nSource=B\nFunc=S\n", kSettle + 2000);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("two-handed mouse driver server"), std::string::npos);
    EXPECT_GT(run.requests(95), 30);  // the polling input thread ran
    EXPECT_GT(run.scrollsTo("Editor", WM_VSCROLL, 1), 0) << "moving up scrolls lines up";
}

// A flick after a rest, shorter than the idle loop's pause: the scripted device wakes the
// loop at its first report as a real device does, so only that report is lost to the rest.
TEST(Server, AShortFlickAfterARestScrollsAsWithARealDevice) {
    json s = editorDesktop();
    s["device"] = json::array();
    for (int i = 0; i < 8; ++i)
        s["device"].push_back({{"at", kSettle + 10 * i}, {"dy", -30}});
    ServerRun run = runScenario(s, kScroll, kSettle + 1500);
    EXPECT_EQ(run.status, 0);
    const int up = run.scrollsTo("Editor", WM_VSCROLL, 1) + run.scrollsTo("Editor", WM_VSCROLL, 3);
    EXPECT_GT(up, 0) << "the flick was dropped whole";
}

TEST(Server, WithoutTheDriverAStickSourceBeepsLowAndStops) {
    json s = editorDesktop();
    s["mouse_driver"] = false;
    AmbidexSandbox sandbox;
    std::ofstream(sandbox.file("scenario.json")) << s.dump();
    sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nSource=B\nFunc=S\nSpeed=3\n");
    sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("scenario.json"));
    sandbox.addEnvironment("AMBIDEX_EVENT_LOG=" + sandbox.file("events.jsonl"));
    AmbidexProcess server(sandbox, {"-h"});
    auto status = server.wait(20000);
    ASSERT_TRUE(status.has_value()) << "the server kept running without its device";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(server.out().find("Not SecondMouse->Ok\n"), std::string::npos);
    int lowBeeps = 0;
    for (const json& e : testing_support::readEventLog(sandbox.file("events.jsonl")))
        if (e["event"] == "tone" && e["frequency"] == 500 && e["duration"] == 1000)
            ++lowBeeps;
    EXPECT_EQ(lowBeeps, 1);
    // The settings were still saved on the way out.
    EXPECT_NE(sandbox.profileText().find("Speed=3"), std::string::npos);
    EXPECT_NE(sandbox.profileText().find("PtsLeft="), std::string::npos);
}

TEST(Server, AChordEndsOnlyTheCycle) {
    json s = editorDesktop();
    s["device"] = {{{"at", kSettle}, {"buttons", 3}}, {{"at", kSettle + 1000}, {"buttons", 0}}};
    ServerRun run = runScenario(s, kScroll, kSettle + 1500);
    EXPECT_EQ(run.status, 0);
    // Every device object tells the driver its scroll mode once. While both buttons stay
    // down each new cycle meets the chord again, so there are at least two cycles; the
    // server itself runs on until "-q".
    EXPECT_GE(run.requests(120), 2);
    EXPECT_EQ(run.count("run"), 1);
}

TEST(Server, EscInTheLensEndsOnlyTheCycle) {
    json s = editorDesktop();
    // On a slow or busy machine the first lens may not be up when a key comes, and a key may
    // reach a lens already on its way down: each lens that got an ESC is one cycle ended.
    s["timeline"] = {{{"at", kSettle}, {"key", "esc"}},
                     {{"at", kSettle + 1000}, {"key", "esc"}},
                     {{"at", kSettle + 2000}, {"key", "esc"}}};
    ServerRun run = runScenario(s, "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=M\n", kSettle + 3000);
    EXPECT_EQ(run.status, 0);
    std::set<unsigned> lensesGivenEsc;
    for (const json& key : run.of("key"))
        if (key.contains("hwnd"))
            lensesGivenEsc.insert(key["hwnd"].get<unsigned>());
    ASSERT_FALSE(lensesGivenEsc.empty()) << "no lens was up for any of the keys";
    const int cycles = 1 + static_cast<int>(lensesGivenEsc.size());
    EXPECT_EQ(run.requests(120), cycles);
    EXPECT_EQ(run.count("own-window-destroyed"), cycles) << "a lens per cycle";
}

TEST(Server, ASettingsChangeFromScrollToLensTakesEffectAtTheNextCycle) {
    json s = editorDesktop();
    s["timeline"] = {{{"at", kSettle}, {"settings", {{"Func", "M"}}}}};
    ServerRun run = runScenario(s, kScroll, kSettle + 2000);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.requests(120), 2);
    bool lensBeforeChange = false, lensAfterChange = false, changed = false;
    for (const json& e : run.events) {
        if (e["event"] == "settings-changed")
            changed = true;
        if (e["event"] == "own-window")
            (changed ? lensAfterChange : lensBeforeChange) = true;
    }
    EXPECT_FALSE(lensBeforeChange);
    EXPECT_TRUE(lensAfterChange);
}

TEST(Server, TheLensWithDriverCommandsStillScrolls) {
    json s = editorDesktop();
    s["device"] = {{{"at", kSettle}, {"scroll", 1}}};
    ServerRun run = runScenario(s, "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=M\nUseVLScroll=1\n",
                                kSettle + 1500);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.scrollsTo("Editor", WM_VSCROLL, 1), 5);
}

TEST(Server, WithoutUseVLScrollDriverCommandsScrollNothing) {
    json s = editorDesktop();
    s["device"] = {{{"at", kSettle}, {"scroll", 1}}};
    ServerRun run = runScenario(s, kScroll, kSettle + 1500);
    EXPECT_EQ(run.scrollsTo("Editor", WM_VSCROLL, 1), 0);
}

TEST(Scenario, ABadFileIsOneLineAndStatusTwo) {
    AmbidexSandbox sandbox;
    std::filesystem::create_directory(sandbox.file("folder.json"));
    const std::pair<std::string, std::string> cases[] = {
        {"{ not json", "is not valid JSON"},
        {R"({"windows": [{"name": "a", "owner": "b"}]})",
         "windows[0].owner: no window is named \"b\" before this one"},
        {R"({"screen": {"width": 100000, "height": 100000}})",
         "screen.width: must be a whole number from 1 to 8192, not 100000"},
        {"", "is a folder, not a scenario file"},
    };
    int n = 0;
    for (const auto& [text, reason] : cases) {
        std::string file = text.empty() ? sandbox.file("folder.json")
                                        : sandbox.file("bad" + std::to_string(n++) + ".json");
        if (!text.empty())
            std::ofstream(file) << text;
        sandbox.clearEnvironment();
        sandbox.addEnvironment("AMBIDEX_HOST=sim:" + file);
        auto done = testing_support::runAmbidex(sandbox, {"-h"});
        EXPECT_EQ(done.status, 2) << file;
        EXPECT_EQ(done.err, "Ambidex: scenario " + file + ": " + reason + "\n");
    }
}

// A FIFO named as a scenario's picture or event log used to stop start-up before "-q" could
// reach the server, and a snapshot into one stalled the timeline; a snapshot that could not be
// written left no trace. Each is now named and the run goes on or ends at once.
TEST(Scenario, FifosAndUnwritableSnapshotsNeverStallAndAreNamed) {
    AmbidexSandbox sandbox;
    const std::string fifo = sandbox.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<json, std::string> refused[] = {
        {{{"screen", {{"image", fifo}}}}, "cannot read the screen image " + fifo},
        {{{"event_log", fifo}}, "cannot write the event log " + fifo},
    };
    for (const auto& [doc, reason] : refused) {
        std::ofstream(sandbox.file("scenario.json")) << doc.dump();
        sandbox.clearEnvironment();
        sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("scenario.json"));
        auto done = testing_support::runAmbidex(sandbox, {"-h"});
        EXPECT_EQ(done.status, 2) << reason;
        EXPECT_NE(done.err.find(reason), std::string::npos) << done.err;
    }

    json scenario = editorDesktop();
    const std::string missing = sandbox.file("missing/shot.png");
    scenario["timeline"] = {{{"at", kSettle}, {"snapshot", fifo}},
                            {{"at", kSettle}, {"snapshot", missing}}};
    ServerRun run = runScenario(scenario, kScroll, kSettle + 500);
    EXPECT_EQ(run.status, 0) << "the timeline went on to its -q";
    for (const std::string& path : {fifo, missing}) {
        EXPECT_NE(run.err.find("cannot write the snapshot " + path), std::string::npos) << run.err;
        bool logged = false;
        for (const json& e : run.of("snapshot-failed"))
            logged = logged || e.value("path", "") == path;
        EXPECT_TRUE(logged) << path;
    }
}

}  // namespace
