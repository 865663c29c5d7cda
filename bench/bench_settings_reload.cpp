// From a change of the profile file to the server's next cycle running with it: a real
// ambidex server on the simulated desktop at real-time pace, its profile replaced the way a
// text editor saves, timed until the event log shows the new cycle. Edits land at spread
// points of the loop's half-second idle pause, so the figure is the average a user sees.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Server {
  public:
    Server() {
        char dir[] = "/tmp/ambidex-bench-XXXXXX";
        dir_ = ::mkdtemp(dir);
        ::mkdir((dir_ + "/run").c_str(), 0700);
        std::ofstream(dir_ + "/scenario.json")
            << R"({"clock_scale": 1, "event_log": ")" << log() << R"("})";
        save('S');
        std::vector<std::string> env = {"AMBIDEX_HOST=sim:" + dir_ + "/scenario.json",
                                        "AMBIDEX_RUNTIME_DIR=" + dir_ + "/run",
                                        "AMBIDEX_PROFILE=" + profile()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("AMBIDEX_", 0) != 0)
                env.emplace_back(*e);
        run({"-h"}, env, false);
        env_ = env;
        waitForCycles(1);
    }
    ~Server() {
        run({"-q"}, env_, true);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::filesystem::remove_all(dir_);
    }

    std::string log() const { return dir_ + "/events.jsonl"; }
    std::string profile() const { return dir_ + "/profile.ini"; }
    int cycles() const { return count(slurp(log()), "\"function\":120"); }
    bool waitForCycles(int n) const {
        auto end = Clock::now() + std::chrono::seconds(10);
        while (cycles() < n)
            if (Clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    // An editor's save: a new file renamed over the profile.
    void save(char func) const {
        std::ofstream(profile() + ".new")
            << "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=" << func << "\nPtsOn=0\n";
        std::rename((profile() + ".new").c_str(), profile().c_str());
    }

  private:
    void run(std::vector<std::string> args, std::vector<std::string>& env, bool wait) {
        std::vector<char*> argv{const_cast<char*>(AMBIDEX_BINARY)};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        posix_spawn(&pid, AMBIDEX_BINARY, &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (wait) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        } else {
            pid_ = pid;
        }
    }

    std::string dir_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
};

void EditToNewCycle_Ours(benchmark::State& state) {
    Server server;
    double worst = 0;
    int i = 0;
    for (auto _ : state) {
        // Somewhere in the idle pause, a different point each time.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + (i * 137) % 500));
        int before = server.cycles();
        auto start = Clock::now();
        server.save(i++ % 2 ? 'S' : 'M');
        if (!server.waitForCycles(before + 1)) {
            state.SkipWithError("no new cycle within 10 s");
            break;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["Goal"] = 1e9;  // ns: a second from the edit
}
BENCHMARK(EditToNewCycle_Ours)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
