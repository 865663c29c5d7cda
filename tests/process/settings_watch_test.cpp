// Settings edited while the server runs: the edit reaches the next cycle, a burst of edits
// gives few reloads, other programs' sections are left alone, and the server's own save on
// the way out never puts old values back (for the serial mouse too).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/ambidex_process.h"
#include "tests/support/event_log_file.h"

using nlohmann::json;
using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::msSince;

bool haveCrudini() {
    return std::system("crudini --version >/dev/null 2>&1") == 0;
}

// A server on a simulated desktop with an editor window, its event log read while it runs.
class WatchedServer {
  public:
    explicit WatchedServer(const std::string& profile, json extra = json::object()) {
        json scenario = {
            {"clock_scale", 8},
            {"event_log", log()},
            {"windows", {{{"name", "Editor"}, {"x", 100}, {"y", 100}, {"cx", 400}, {"cy", 300}}}}};
        scenario.update(extra);
        std::ofstream(sandbox.file("scenario.json")) << scenario.dump(2);
        sandbox.setProfileText(profile);
        sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("scenario.json"));
        server = std::make_unique<AmbidexProcess>(sandbox, std::vector<std::string>{"-h"});
    }

    std::string log() const { return sandbox.file("events.jsonl"); }

    std::vector<json> events() const { return testing_support::readEventLog(log()); }
    int count(const std::string& type) const {
        int n = 0;
        for (const json& e : events())
            n += e.value("event", "") == type;
        return n;
    }
    // Cycles started: every new device object passes the scroll mode to the driver.
    int cycles() const {
        int n = 0;
        for (const json& e : events())
            n += e.value("event", "") == "ioctl" && e.value("function", 0) == 120;
        return n;
    }
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) const {
        auto start = Clock::now();
        while (!done()) {
            if (msSince(start) > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The server has started its first cycle and reads its settings semaphore.
    void waitUntilRunning() {
        ASSERT_TRUE(waitFor([&] { return cycles() >= 1; })) << server->err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    int stop() {
        runAmbidex(sandbox, {"-q"});
        return server->wait(10000).value_or(-1);
    }

    // An editor's save: a new file written beside the profile and renamed over it.
    void editorSave(const std::string& text) const {
        std::string temp = sandbox.profile() + ".swp";
        std::ofstream(temp) << text;
        ASSERT_EQ(std::rename(temp.c_str(), sandbox.profile().c_str()), 0);
    }
    void crudini(const std::string& section, const std::string& key,
                 const std::string& value) const {
        std::string command = "crudini --set '" + sandbox.profile() + "' '" + section + "' '" +
                              key + "' '" + value + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    AmbidexSandbox sandbox;
    std::unique_ptr<AmbidexProcess> server;
};

const std::string kScroll = "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=S\nPtsOn=0\n";

std::string withFunc(const std::string& profile, char func) {
    std::string text = profile;
    text.replace(text.find("Func=S") + 5, 1, 1, func);
    return text;
}

// The edit is made by a text editor's save or by crudini; either way the next cycle is the
// lens, and the server's save on the way out keeps the edit.
TEST(SettingsWatch, AnEditWhileTheServerRunsReachesTheNextCycleAndSurvivesTheStop) {
    for (const char* how : {"editor", "crudini"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "crudini" && !haveCrudini())
            GTEST_SKIP() << "crudini is not installed";
        WatchedServer run(kScroll);
        run.waitUntilRunning();
        ASSERT_EQ(run.count("own-window"), 0) << "the scroll function shows no window";

        auto edited = Clock::now();
        if (std::string(how) == "editor")
            run.editorSave(withFunc(run.sandbox.profileText(), 'M'));
        else
            run.crudini("Ambidex", "Func", "M");
        ASSERT_TRUE(run.waitFor([&] { return run.count("own-window") > 0; }))
            << "no lens after the edit";
        long ms = msSince(edited);
        std::cout << "[ figure ] " << how << " edit to the new cycle's lens: " << ms << " ms\n";
        ::testing::Test::RecordProperty(std::string("edit_to_new_cycle_ms_") + how, ms);

        EXPECT_EQ(run.count("settings-signal"), 1);
        EXPECT_EQ(run.cycles(), 2);
        EXPECT_EQ(run.stop(), 0);
        std::string text = run.sandbox.profileText();
        EXPECT_NE(text.find("Func=M"), std::string::npos) << text;
        EXPECT_EQ(text.find("Func=S"), std::string::npos) << text;
    }
}

TEST(SettingsWatch, ABurstOfEditsGivesAFewReloadsAndTheLastEditWins) {
    WatchedServer run(kScroll);
    run.waitUntilRunning();
    std::string base = run.sandbox.profileText();

    // Only the last edit asks for the lens, so a lens shows that the last edit was read.
    auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        run.editorSave(withFunc(base, i == 99 ? 'M' : (i % 2 ? 'V' : 'S')));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    long burstMs = msSince(start);
    ASSERT_TRUE(run.waitFor([&] { return run.count("own-window") > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // About one post per half second of burst and one once it has ended; a writer that
    // stalls for a moment (a loaded machine) may let the file rest and add one more.
    int signals = run.count("settings-signal");
    EXPECT_GE(signals, 1);
    EXPECT_LE(signals, 3 + static_cast<int>(burstMs / 250)) << "burst took " << burstMs << " ms";
    EXPECT_EQ(run.cycles(), signals + 1);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.sandbox.profileText().find("Func=M"), std::string::npos);
}

TEST(SettingsWatch, EditsOutsideTheServersSectionsLeaveTheCycleAlone) {
    WatchedServer run(kScroll + "[Other]\nColour=red\n");
    run.waitUntilRunning();
    std::string text = run.sandbox.profileText();
    run.editorSave("; a comment an editor added\n" + text + "[More]\nx=1\n");
    std::string edited = run.sandbox.profileText();
    edited.replace(edited.find("Colour=red"), 10, "Colour=blue");
    run.editorSave(edited);
    // Long enough for several checks of the semaphore at the loop's idle pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(run.count("settings-signal"), 0);
    EXPECT_EQ(run.cycles(), 1);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.sandbox.profileText().find("Colour=blue"), std::string::npos);
}

// The serial loop has no settings semaphore to watch: its edit takes effect at the next
// cycle, and the save on the way out writes it back rather than the record's old value.
TEST(SettingsWatch, TheSerialSourceKeepsAnEditThroughTheStop) {
    json serial = {
        {"serial",
         {{"ports", 1}, {"mice", {{{"port", 1}, {"id", {77}}, {"script", json::array()}}}}}}};
    WatchedServer run("[Ambidex]\nTwoEnabled=1\nSource=S\nFunc=S\nPtsOn=0\nPace=7\n", serial);
    ASSERT_TRUE(run.waitFor([&] { return run.count("serial") > 0; })) << run.server->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string text = run.sandbox.profileText();
    run.editorSave(text.replace(text.find("Pace=7"), 6, "Pace=3"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run.stop(), 0);
    std::string after = run.sandbox.profileText();
    EXPECT_NE(after.find("Pace=3"), std::string::npos) << after;
    EXPECT_NE(after.find("Source=S"), std::string::npos) << after;
}

}  // namespace
