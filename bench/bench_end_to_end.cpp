// The real server end to end, beside a reference program doing the same job in the same run.
// The desktop: a private Xvfb at 1920 x 1080, openbox, an xterm with 20,000 lines of
// scrollback under the pointer. The subject under test is the built server as a user runs it
// (AMBIDEX_HOST=x11, the real drivers; a private profile, runtime folder and device and
// attribute trees) or the reference (bench/fifo_reference.cpp). It reads its second device
// from a FIFO of input_event records, which the benchmark writes as a device's driver would.
// An XInput2 listener of the benchmark's own timestamps every wheel press (raw events on the
// root, CLOCK_MONOTONIC) and counts the moves of 200 x 200 windows. CPU is the scheduler's
// count for every thread of the subject plus the X server's, over the run. The peer of every
// row is the reference, fed the same reports.
//  - EndToEndReportToClickP50, P99: streaming at 125 reports a second, two counts up a
//    report; the server posts a line click for every 10 reports (a scaled line a report, a
//    line step of ten), the reference a click for every 20 counts, so the same reports make
//    the clicks on both sides. The time runs from the write of the report that makes a click
//    due to the raw press. Goals 2 and 10 ms (the Goal counter).
//  - EndToEndClickCpu: the subject's and the X server's CPU over that stream, a click.
//  - EndToEndFromRestP99: the subject left at rest (long enough for the server's loop to
//    be in its half-second pauses, at a random moment of one), then a hand starts moving at
//    125 reports a second, six counts up a report; from its first report to the first press.
//    The server drops the first report after a rest and needs 10 scaled lines, three a
//    report: its floor is the fifth report, 32 ms. The reference clicks at 20 counts, the
//    fourth report (24 ms). Goal 40 ms.
//  - EndToEndLensFrameCpu, EndToEndLensFrameInterval: the server's lens at 200 x 200 and 3x
//    (its buttons pressed through the FIFO), or the reference's plain XShm lens, moved by
//    reports at 125 a second, four counts a report to and fro; CPU (subject and X server) a
//    frame, and the wall-clock time a frame (first move to last), a frame being one move of
//    the lens window; the wake-ups a frame (the times a thread of the subject or the X server
//    was put on a CPU) are kept for reading. The two sides take five turns each, alternately,
//    and each row is its side's median turn. Goals: 1.2 times the reference's CPU; 16.7 ms a
//    frame (60 fps).
// Each row runs once (Repetitions(1)) over a sample large enough for its percentile: the
// whole program takes about two minutes, most of it in the rests, streams and lens turns at
// the device's real pace. P50, P99 and ClickCpu are read from the same stream; so are the
// lens's two rows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/end_to_end_desktop.h"

using end_to_end::Clock;

namespace {

using std::chrono::milliseconds;

constexpr auto kReportPeriod = std::chrono::microseconds(8000);  // 125 reports a second
constexpr int kStreamClicks = 125;
constexpr int kReportsPerClick = 10;  // two counts a report, 20 counts a line click
constexpr int kRestTrials = 16;
constexpr auto kLensRun = std::chrono::seconds(4);
constexpr int kLensRounds = 5;

// One report of the second device: relative motion, a button change, the report's end.
bool writeReport(int fd, int dx, int dy, int button = 0, int pressed = 0) {
    input_event e[4]{};
    int n = 0;
    const auto add = [&](int type, int code, int value) {
        e[n].type = static_cast<__u16>(type);
        e[n].code = static_cast<__u16>(code);
        e[n++].value = value;
    };
    if (dx)
        add(EV_REL, REL_X, dx);
    if (dy)
        add(EV_REL, REL_Y, dy);
    if (button)
        add(EV_KEY, button, pressed);
    add(EV_SYN, SYN_REPORT, 0);
    const auto size = static_cast<ssize_t>(n * sizeof(input_event));
    return write(fd, e, static_cast<std::size_t>(size)) == size;
}

// The desktop and the listener, for the whole program.
struct World {
    end_to_end::Desktop desktop;
    end_to_end::Listener listener;
    std::string error;
    bool ok = false;
    World() {
        // A subject that ends leaves a FIFO without a reader: its writes fail, they do not kill.
        signal(SIGPIPE, SIG_IGN);
        ok = desktop.start(error) && listener.start(desktop.name(), error);
    }
};

World& world() {
    static World w;
    return w;
}

// The program under test and the FIFO it reads its second device from.
class Subject {
  public:
    // what: "S" or "M" for the server in that function, "wheel" or "lens" for the reference.
    Subject(const std::string& what, std::string& error) : what_(what) {
        char dir[] = "/tmp/ambidex-end-to-end-XXXXXX";
        dir_ = mkdtemp(dir);
        fifo_ = dir_ + "/ball";
        mkfifo(fifo_.c_str(), 0600);
        const std::string& display = world().desktop.name();
        if (server()) {
            mkdir((dir_ + "/run").c_str(), 0700);
            std::ofstream(dir_ + "/profile.ini")
                << "[Ambidex]\nTwoEnabled=1\nSource=N\nFunc=" << what << "\n";
            // The real host as a user runs it, its input and attribute trees the sandbox's.
            mkdir((dir_ + "/sys").c_str(), 0700);
            env_ = {"AMBIDEX_HOST=x11",
                    "DISPLAY=" + display,
                    "AMBIDEX_RUNTIME_DIR=" + dir_ + "/run",
                    "AMBIDEX_PROFILE=" + dir_ + "/profile.ini",
                    "AMBIDEX_SECOND_DEVICE=" + fifo_,
                    "AMBIDEX_INPUT_ROOT=" + dir_,
                    "AMBIDEX_SCROLL_OUTPUT=desktop",
                    "HOME=" + dir_,
                    "WAYLAND_DISPLAY",
                    "AMBIDEX_EVENT_LOG",
                    "AMBIDEX_SEM_SCOPE",
                    "AMBIDEX_SYSFS_ROOT=" + dir_ + "/sys"};
            pid_ = end_to_end::spawn({AMBIDEX_BINARY, "-h"}, env_);
        } else {
            pid_ = end_to_end::spawn({REFERENCE_BINARY, what, fifo_}, {"DISPLAY=" + display});
        }
        // The FIFO opens for writing once the subject has it open for reading.
        const auto end = Clock::now() + std::chrono::seconds(15);
        while ((fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (Clock::now() > end || waitpid(pid_, nullptr, WNOHANG) == pid_) {
                error = (server() ? "the server" : "the reference") +
                        std::string(" never opened its second device");
                return;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    ~Subject() {
        if (server() && pid_ > 0) {
            const pid_t quit = end_to_end::spawn({AMBIDEX_BINARY, "-q"}, env_);
            end_to_end::stopChild(quit, 10000);
            const auto end = Clock::now() + std::chrono::seconds(5);
            while (waitpid(pid_, nullptr, WNOHANG) == 0 && Clock::now() < end)
                std::this_thread::sleep_for(milliseconds(10));
        }
        if (fd_ >= 0)
            close(fd_);  // the reference ends at the end of its stream
        end_to_end::stopChild(pid_);
        std::filesystem::remove_all(dir_);
    }
    bool ready() const { return fd_ >= 0; }
    bool running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    int fd() const { return fd_; }
    const std::string& what() const { return what_; }
    // Why no click came, for the row's error.
    std::string noClick() const {
        return std::string("no wheel click arrived: ") +
               (server() ? "the server" : "the reference") +
               (running() ? " scrolled nothing" : " ended");
    }
    // The subject's CPU and the X server's, nanoseconds so far.
    struct Cpu {
        end_to_end::CpuUse subject, x;
        Cpu operator-(const Cpu& o) const { return {subject - o.subject, x - o.x}; }
    };
    Cpu cpuNs() const {
        return {end_to_end::cpuUse(pid_), end_to_end::cpuUse(world().desktop.xServer())};
    }

  private:
    bool server() const { return what_ == "S" || what_ == "M"; }

    std::string what_, dir_, fifo_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

// One subject at a time runs on the display: asking for another ends the one before.
Subject* subject(benchmark::State& state, const std::string& what) {
    World& w = world();  // first, so that it outlives the subject
    static std::unique_ptr<Subject> current;
    if (!w.ok) {
        state.SkipWithError(w.error.c_str());
        return nullptr;
    }
    if (!current || current->what() != what || !current->running()) {
        current.reset();
        std::string error;
        current = std::make_unique<Subject>(what, error);
        if (!current->ready()) {
            state.SkipWithError(error.c_str());
            current.reset();
            return nullptr;
        }
    }
    return current.get();
}

// Writes reports of `dy` counts `spacing` apart until a click arrives after one of them
// (none within `bound` reports: false). A click a report after the accumulation has reached a
// line step leaves both the server's and the reference's accumulation at exactly nothing.
bool clickOnce(Subject& s, int dy, std::chrono::microseconds spacing, int bound) {
    auto& listener = world().listener;
    const std::size_t before = listener.clickCount();
    for (int i = 0; i < bound; ++i) {
        if (!writeReport(s.fd(), 0, dy))
            return false;
        if (listener.waitClicks(before, Clock::now() + spacing))
            return true;
    }
    return false;
}

double percentile(std::vector<double> values, int p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * p / 100)];
}

struct Stream {
    std::vector<double> micros;  // report to click
    Subject::Cpu cpu;            // over the stream
    std::string error;
};

Stream stream(Subject& s) {
    Stream out;
    auto& listener = world().listener;
    // Awake, and the accumulation at nothing: the stream's every tenth report makes a click.
    if (!clickOnce(s, -2, milliseconds(30), 40)) {
        out.error = s.noClick();
        return out;
    }
    std::this_thread::sleep_for(milliseconds(20));  // that click's pass has ended
    const std::size_t first = listener.clickCount();
    const Subject::Cpu cpu0 = s.cpuNs();
    std::vector<Clock::time_point> written;
    const auto start = Clock::now();
    for (int i = 0; i < kStreamClicks * kReportsPerClick; ++i) {
        std::this_thread::sleep_until(start + kReportPeriod * i);
        written.push_back(Clock::now());
        writeReport(s.fd(), 0, -2);
    }
    listener.waitClicks(first + kStreamClicks - 1, Clock::now() + milliseconds(500));
    std::this_thread::sleep_for(milliseconds(50));  // nothing more comes
    out.cpu = s.cpuNs() - cpu0;
    const auto clicks = listener.clicks();
    if (clicks.size() - first != static_cast<std::size_t>(kStreamClicks)) {
        out.error = s.what() + " made " + std::to_string(clicks.size() - first) +
                    " clicks of a stream that makes " + std::to_string(kStreamClicks);
        return out;
    }
    for (int k = 0; k < kStreamClicks; ++k) {
        const auto made = written[static_cast<std::size_t>((k + 1) * kReportsPerClick - 1)];
        const auto at = clicks[first + static_cast<std::size_t>(k)];
        if (at < made) {
            out.error = "a click came before the report that makes it due";
            return out;
        }
        out.micros.push_back(std::chrono::duration<double, std::micro>(at - made).count());
    }
    return out;
}

// The stream of a side, measured once for the rows that read it.
const Stream& streamOf(benchmark::State& state, const std::string& what) {
    static std::optional<Stream> ours, peer;
    auto& cached = what == "S" ? ours : peer;
    if (!cached) {
        if (Subject* s = subject(state, what))
            cached = stream(*s);
        else
            return *(cached = Stream{{}, {}, "skipped"});
    }
    if (!cached->error.empty())
        state.SkipWithError(cached->error.c_str());
    return *cached;
}

void latencyRow(benchmark::State& state, const std::string& what, int p) {
    for (auto _ : state) {
        const Stream& s = streamOf(state, what);
        if (!s.error.empty())
            break;
        state.counters["Value"] = percentile(s.micros, p);
        state.counters["Goal"] = p == 50 ? 2000 : 10000;
        state.counters["clicks"] = static_cast<double>(s.micros.size());
        state.SetLabel(p == 50 ? "p50 us" : "p99 us");
    }
}

// CPU microseconds of the subject and the X server a click or frame; each alone for reading.
void setCpu(benchmark::State& state, const Subject::Cpu& cpu, long count) {
    const double n = static_cast<double>(count) * 1e3;
    state.counters["Value"] = static_cast<double>(cpu.subject.ns + cpu.x.ns) / n;
    state.counters["subject_us"] = static_cast<double>(cpu.subject.ns) / n;
    state.counters["x_server_us"] = static_cast<double>(cpu.x.ns) / n;
    // Read beside the CPU: most of a light task's cost is its wake-ups.
    state.counters["subject_wakeups"] = static_cast<double>(cpu.subject.runs) / (n / 1e3);
    state.counters["x_server_wakeups"] = static_cast<double>(cpu.x.runs) / (n / 1e3);
}

void clickCpuRow(benchmark::State& state, const std::string& what) {
    for (auto _ : state) {
        const Stream& s = streamOf(state, what);
        if (!s.error.empty())
            break;
        setCpu(state, s.cpu, kStreamClicks);
        state.SetLabel("CPU us/click");
    }
}

void EndToEndReportToClickP50_Ours(benchmark::State& state) {
    latencyRow(state, "S", 50);
}
void EndToEndReportToClickP50_Peer(benchmark::State& state) {
    latencyRow(state, "wheel", 50);
}
void EndToEndReportToClickP99_Ours(benchmark::State& state) {
    latencyRow(state, "S", 99);
}
void EndToEndReportToClickP99_Peer(benchmark::State& state) {
    latencyRow(state, "wheel", 99);
}
void EndToEndClickCpu_Ours(benchmark::State& state) {
    clickCpuRow(state, "S");
}
void EndToEndClickCpu_Peer(benchmark::State& state) {
    clickCpuRow(state, "wheel");
}

void fromRestRow(benchmark::State& state, const std::string& what) {
    for (auto _ : state) {
        Subject* s = subject(state, what);
        if (!s)
            break;
        auto& listener = world().listener;
        if (!clickOnce(*s, -2, milliseconds(30), 40)) {
            state.SkipWithError(s->noClick().c_str());
            break;
        }
        std::mt19937 random(29);
        // Past the server's grace of 100 ms, at any moment of its half-second pause.
        std::uniform_int_distribution<int> rest(150, 650);
        std::vector<double> micros;
        for (int trial = 0; trial < kRestTrials; ++trial) {
            std::this_thread::sleep_for(milliseconds(rest(random)));
            const std::size_t before = listener.clickCount();
            const auto start = Clock::now();
            bool clicked = false;
            for (int i = 0; i < 60 && !clicked; ++i) {
                std::this_thread::sleep_until(start + kReportPeriod * i);
                writeReport(s->fd(), 0, -6);
                clicked = listener.waitClicks(before, start + kReportPeriod * (i + 1));
            }
            if (!clicked) {
                state.SkipWithError((s->noClick() + " after a rest").c_str());
                break;
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(listener.clicks()[before] - start)
                    .count());
            // What the rest of the motion posts, then the accumulation brought to nothing
            // while still awake, for the next rest.
            std::this_thread::sleep_for(milliseconds(60));
            if (!clickOnce(*s, -2, milliseconds(16), 12)) {
                state.SkipWithError("the accumulation did not come back to a line step");
                break;
            }
        }
        if (state.error_occurred())
            break;
        state.counters["Value"] = percentile(micros, 99);
        state.counters["p50_us"] = percentile(micros, 50);
        state.counters["Goal"] = 40000;
        state.counters["trials"] = static_cast<double>(micros.size());
        state.SetLabel("p99 us");
    }
}

void EndToEndFromRestP99_Ours(benchmark::State& state) {
    fromRestRow(state, "S");
}
void EndToEndFromRestP99_Peer(benchmark::State& state) {
    fromRestRow(state, "wheel");
}

struct LensRun {
    Subject::Cpu cpu;
    double msPerFrame = 0;
    long frames = 0;
    std::string error;
};

// Whether a 200 x 200 window is shown on the root (the lens at its large size).
bool largeLensShown() {
    Display* d = world().desktop.display();
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            found = XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
                    a.width == 200 && a.height == 200;
        }
        if (kids)
            XFree(kids);
    }
    return found;
}

LensRun lensRun(Subject& s, bool server) {
    LensRun out;
    if (server) {
        // Motion shows the lens (the first report after a rest is dropped); the first button
        // makes it 3x, the second 200 pixels.
        for (int i = 0; i < 5; ++i) {
            writeReport(s.fd(), 4, 0);
            std::this_thread::sleep_for(milliseconds(20));
        }
        for (int button : {BTN_LEFT, BTN_RIGHT})
            for (int pressed : {1, 0}) {
                writeReport(s.fd(), 0, 0, button, pressed);
                std::this_thread::sleep_for(milliseconds(60));
            }
    }
    const auto shown = Clock::now() + std::chrono::seconds(5);
    while (!largeLensShown()) {
        if (Clock::now() > shown || !writeReport(s.fd(), 4, 0)) {
            out.error = "no 200 x 200 lens showed";
            return out;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    auto& listener = world().listener;
    const Subject::Cpu cpu0 = s.cpuNs();
    const auto start = Clock::now();
    for (int i = 0; Clock::now() < start + kLensRun; ++i) {
        std::this_thread::sleep_until(start + kReportPeriod * i);
        writeReport(s.fd(), i / 100 % 2 ? -4 : 4, 0);  // 400 pels to and fro
    }
    std::this_thread::sleep_for(milliseconds(50));
    const auto end = Clock::now();
    out.cpu = s.cpuNs() - cpu0;
    const std::vector<Clock::time_point> moves = listener.lensMoves(start, end);
    out.frames = static_cast<long>(moves.size());
    if (out.frames < 2) {
        out.error = "the lens never moved";
        return out;
    }
    // From the first move to the last: the run's first report and the rest after its last
    // are no frame's time.
    out.msPerFrame =
        std::chrono::duration<double, std::milli>(moves.back() - moves.front()).count() /
        static_cast<double>(out.frames - 1);
    return out;
}

// A frame's CPU varies from run to run by more than the gap it judges (one run of each side
// has given ratios from 0.9 to 1.5 on this machine), so the two sides take turns, server then
// reference, kLensRounds times, and each row is its side's median turn by that row's figure.
// (A turn that meets the lens's ten-second refresh loses about six frames to it.)
double lensCpu(const LensRun& r) {
    return static_cast<double>(r.cpu.subject.ns + r.cpu.x.ns) / static_cast<double>(r.frames);
}

const LensRun& lensOf(benchmark::State& state, bool ours, bool cpu) {
    static std::vector<LensRun> runs[2];
    static std::optional<LensRun> failed;
    if (runs[0].empty() && !failed) {
        for (int round = 0; round < kLensRounds && !failed; ++round)
            for (int side = 0; side < 2 && !failed; ++side) {
                Subject* s = subject(state, side == 0 ? "M" : "lens");
                if (!s)
                    failed = LensRun{{}, 0, 0, "skipped"};
                else if (runs[side].push_back(lensRun(*s, side == 0));
                         !runs[side].back().error.empty())
                    failed = runs[side].back();
            }
    }
    if (failed) {
        state.SkipWithError(failed->error.c_str());
        return *failed;
    }
    std::vector<LensRun>& turns = runs[ours ? 0 : 1];
    std::sort(turns.begin(), turns.end(), [cpu](const LensRun& a, const LensRun& b) {
        return cpu ? lensCpu(a) < lensCpu(b) : a.msPerFrame < b.msPerFrame;
    });
    return turns[turns.size() / 2];
}

void lensRow(benchmark::State& state, bool ours, bool cpu) {
    for (auto _ : state) {
        const LensRun& r = lensOf(state, ours, cpu);
        if (!r.error.empty())
            break;
        if (cpu)
            setCpu(state, r.cpu, r.frames);
        else
            state.counters["Value"] = r.msPerFrame;
        state.counters["frames"] = static_cast<double>(r.frames);
        if (!cpu)
            state.counters["Goal"] = 1000.0 / 60;
        state.SetLabel(cpu ? "CPU us/frame" : "ms/frame");
    }
}

void EndToEndLensFrameCpu_Ours(benchmark::State& state) {
    lensRow(state, true, true);
}
void EndToEndLensFrameCpu_Peer(benchmark::State& state) {
    lensRow(state, false, true);
}
void EndToEndLensFrameInterval_Ours(benchmark::State& state) {
    lensRow(state, true, false);
}
void EndToEndLensFrameInterval_Peer(benchmark::State& state) {
    lensRow(state, false, false);
}

// The server's rows first and the reference's after, so each program starts once.
BENCHMARK(EndToEndReportToClickP50_Ours)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndReportToClickP99_Ours)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndClickCpu_Ours)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndFromRestP99_Ours)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndReportToClickP50_Peer)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndReportToClickP99_Peer)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndClickCpu_Peer)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndFromRestP99_Peer)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndLensFrameCpu_Ours)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndLensFrameInterval_Ours)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndLensFrameCpu_Peer)->Iterations(1)->Repetitions(1);
BENCHMARK(EndToEndLensFrameInterval_Peer)->Iterations(1)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
