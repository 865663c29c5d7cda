// Two servers of one user, each on a display of its own: what one is told never reaches the
// other. They share the user's runtime folder and semaphore namespace, as a user's servers
// do; only the desktop each serves keeps them apart.
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/host/x11/xvfb.h"
#include "tests/support/ambidex_process.h"

using nlohmann::json;
using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;

namespace {

constexpr int kRounds = 20;

struct ServerLog {
    std::vector<json> events;
    int count(const std::string& type) const {
        int n = 0;
        for (const json& e : events)
            n += e.value("event", "") == type;
        return n;
    }
    int cycles() const {  // each cycle's device sets the driver's scroll mode once
        int n = 0;
        for (const json& e : events)
            n += e.value("event", "") == "ioctl" && e.value("device", "") == "MOUSE$" &&
                 e.value("function", 0) == 120;
        return n;
    }
    // "cycle signal cycle ...": the cycles and the settings signals, in order.
    std::string story() const {
        std::string text;
        for (const json& e : events)
            if (e.value("event", "") == "settings-signal")
                text += "signal ";
            else if (e.value("event", "") == "ioctl" && e.value("function", 0) == 120)
                text += "cycle ";
        return text;
    }
    // Cycles after the first that no change of this server's came before (since the cycle
    // before): a settings signal of the other server's, taken by this one.
    int uncausedCycles() const {
        int cycles = 0, uncaused = 0;
        bool cause = false;
        for (const json& e : events) {
            const std::string type = e.value("event", "");
            if (type == "settings-changed" || type == "settings-signal") {
                cause = true;
            } else if (type == "ioctl" && e.value("function", 0) == 120) {
                uncaused += ++cycles > 1 && !cause;
                cause = false;
            }
        }
        return uncaused;
    }
    // Whether the latest cycle has shown a window of ours (the lens).
    bool lensInLastCycle() const {
        bool lens = false;
        for (const json& e : events)
            if (e.value("event", "") == "ioctl" && e.value("function", 0) == 120)
                lens = false;
            else if (e.value("event", "") == "own-window")
                lens = true;
        return lens;
    }
};

// An editor's save: a new file written beside the profile and renamed over it.
void editorSave(const AmbidexSandbox& s, const std::string& text) {
    const std::string temp = s.profile() + ".swp";
    std::ofstream(temp) << text;
    ASSERT_EQ(std::rename(temp.c_str(), s.profile().c_str()), 0);
}

std::string profileWith(char func) {
    return std::string("[Ambidex]\nTwoEnabled=1\nSource=A\nPtsOn=0\nFunc=") + func + "\n";
}

// Two private displays and a server on each, started with a scenario of its own.
class Desktops : public ::testing::Test {
  public:
    void start(const std::function<json(int)>& scenarioOf) {
        if (!xvfb::installed("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        std::string why;
        for (auto& d : displays)
            ASSERT_TRUE(d.start(why)) << why;
        for (int i = 0; i < 2; ++i) {
            AmbidexSandbox& s = sandboxes[i];
            json scenario = scenarioOf(i);
            scenario["event_log"] = s.file("events.jsonl");
            std::ofstream(s.file("scenario.json")) << scenario.dump(2);
            s.setProfileText(profileWith(i ? 'M' : 'S'));
            s.addEnvironment("AMBIDEX_HOST=x11:" + s.file("scenario.json"));
            s.addEnvironment("DISPLAY=" + displays[i].name());
            // One user: one runtime folder, and no semaphore scope but the desktop's.
            s.addEnvironment("AMBIDEX_RUNTIME_DIR=" + sandboxes[0].runtimeDir());
            servers.push_back(std::make_unique<AmbidexProcess>(s, std::vector<std::string>{"-h"}));
        }
    }
    ServerLog logOf(int i) const {
        ServerLog log;
        std::ifstream in(sandboxes[i].file("events.jsonl"));
        for (std::string line; std::getline(in, line);) {
            json e = json::parse(line, nullptr, false);
            if (!e.is_discarded())  // the last line may be half written
                log.events.push_back(std::move(e));
        }
        return log;
    }
    // Stops both (if they have not stopped themselves) and checks they ended well.
    void stop() {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "server " << i);
            if (servers[i]->running())
                testing_support::runAmbidex(sandboxes[i], {"-q"});
            const auto status = servers[i]->wait(10000);
            ASSERT_TRUE(status.has_value()) << "the server did not stop";
            EXPECT_EQ(*status, 0) << servers[i]->err();
        }
    }

    xvfb::Server displays[2];
    AmbidexSandbox sandboxes[2];
    std::vector<std::unique_ptr<AmbidexProcess>> servers;
};

// The scenario's changes are signalled by the scenario itself: a server that took the other's
// signal would start a cycle too many and leave the other one short.
TEST_F(Desktops, TwoServersOfOneUserOnTwoDisplaysEachTakeTheirOwnSignalledChanges) {
    constexpr int kSettle = 4000, kRound = 2000;  // host ms; a round is 250 ms of real time
    start([&](int i) {
        json scenario = {{"clock_scale", 8}, {"timeline", json::array()}};
        for (int r = 0; r < kRounds; ++r)  // the two servers' changes half a round apart
            scenario["timeline"].push_back({{"at", kSettle + kRound * r + i * kRound / 2},
                                            {"settings", {{"Func", (r + i) % 2 ? "S" : "M"}}}});
        scenario["timeline"].push_back({{"at", kSettle + kRound * kRounds}, {"run", {"-q"}}});
        return scenario;
    });
    if (IsSkipped() || HasFatalFailure())
        return;
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(servers[i]->wait(60000).has_value()) << "server " << i << " did not stop";
    stop();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "server " << i << ": " << logOf(i).story());
        const ServerLog log = logOf(i);
        EXPECT_EQ(log.count("settings-changed"), kRounds);
        // Every cycle comes from a change of this server's: a cycle without one is the other
        // server's signal, taken here, and the other server's change lost. Two changes close
        // together on a busy machine may share a cycle. The scenario's writes are the
        // server's own, which its profile watch never signals.
        EXPECT_EQ(log.uncausedCycles(), 0) << "cycles without a change of this server's";
        EXPECT_EQ(log.count("settings-signal"), 0) << "the server's own writes were signalled";
        EXPECT_GT(log.cycles(), kRounds / 2) << "changes were lost";
    }
}

// The user's own way: a settings program saves the profile, and the server's watch of it
// signals the change.
TEST_F(Desktops, TwoServersOfOneUserOnTwoDisplaysEachTakeTheirOwnSavedChanges) {
    start([](int) { return json{{"clock_scale", 8}}; });
    if (IsSkipped() || HasFatalFailure())
        return;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(xvfb::waitFor([&] { return logOf(i).cycles() == 1; }))
            << "server " << i << " did not start: " << servers[i]->err();

    // Each round changes both servers' settings the opposite way at once: each server starts
    // exactly one new cycle with its own new function, whatever the other does.
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(testing::Message() << "round " << r);
        for (int i = 0; i < 2; ++i)
            editorSave(sandboxes[i], profileWith((r + i) % 2 ? 'S' : 'M'));
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "server " << i << " on " << displays[i].name());
            const bool lens = (r + i) % 2 == 0;
            EXPECT_TRUE(xvfb::waitFor([&] { return logOf(i).cycles() >= r + 2; }, 10000))
                << "the change did not start a new cycle: " << logOf(i).story();
            if (lens)
                EXPECT_TRUE(xvfb::waitFor([&] { return logOf(i).lensInLastCycle(); }, 10000))
                    << "no lens after the change to it";
            else
                EXPECT_FALSE(logOf(i).lensInLastCycle()) << "a lens in a scroll cycle";
        }
        if (HasFailure())
            break;
    }
    stop();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(logOf(i).cycles(), kRounds + 1)
            << "server " << i << ", a cycle more than one per change: " << logOf(i).story();
}

}  // namespace
