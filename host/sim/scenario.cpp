/*
 * Turns one JSON document into calls on the simulated host. The document is checked first, then
 * what has no time is applied at once, while reports, pointer positions and timeline entries
 * become steps sorted by time. If steps remain, a detached thread plays them one after another
 * against the host clock. Window names recorded during set-up are what later steps use to find
 * their windows. A problem in set-up reaches the caller as text; one in the timeline is written to
 * the event log, and the next step still runs.
 */
#include "host/sim/scenario.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/event_log.h"
#include "host/graphics/png_file.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/profile.h"
#include "host/sim/companion.h"
#include "host/sim/console.h"
#include "host/sim/desktop.h"
#include "host/sim/mouse_driver.h"
#include "host/sim/scenario_check.h"
#include "host/sim/screen.h"
#include "host/sim/serial_mouse.h"
#include "host/win/window_internal.h"
#include "host/window.h"

extern char** environ;

namespace host::sim {
namespace {

using nlohmann::json;

// A missing member arrives here as null, because callers pass json() as the default, and so takes
// the fallback. "#00ff80" becomes 0x00FF80; a number keeps its low 24 bits.
std::uint32_t colour(const json& value, std::uint32_t fallback) {
    if (value.is_null())
        return fallback;
    if (value.is_number_unsigned() || value.is_number_integer())
        return value.get<std::uint32_t>() & 0xFFFFFFu;
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        if (text.size() == 7 && text[0] == '#')
            return static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    }
    throw ScenarioError("a colour must be \"#rrggbb\" or a number, not " + value.dump());
}

// The simulated screen's own background, which an empty "screen" keeps.
constexpr std::uint32_t kDefaultBackground = 0x008080;

// An absolute path stays as it is; "shots/a.png" with the folder "tests" becomes
// "tests/shots/a.png".
std::string resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty())
        return path;
    return folder + "/" + path;
}

LONG number(const json& object, const char* key, LONG fallback) {
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_number())
        throw ScenarioError(std::string("\"") + key + "\" must be a number");
    return it->get<LONG>();
}

// One change at a host time.
struct Step {
    // Counted from the moment runTimeline starts, in host milliseconds.
    ULONG at = 0;
    json action;
};

// setUp runs on the caller's thread and runTimeline on another, but no lock is needed: the thread
// starts after setUp has returned, and the caller then leaves the object alone.
class Scenario {
  public:
    void setUp(const json& doc, const std::string& folder);
    void runTimeline();

    std::vector<Step> steps;
    std::string folder;

  private:
    void addWindows(const json& list, HWND parent);
    void apply(const json& action);
    HWND window(const std::string& name) const;

    // Named windows only; with a repeated name, the window made last is the one found.
    std::map<std::string, HWND> windows_;
};

HWND Scenario::window(const std::string& name) const {
    auto it = windows_.find(name);
    if (it == windows_.end())
        throw ScenarioError("no window is named \"" + name + "\"");
    return it->second;
}

void Scenario::addWindows(const json& list, HWND parent) {
    if (!list.is_array())
        throw ScenarioError("\"windows\" must be a list");
    for (const json& w : list) {
        ForeignWindowSpec desc;
        desc.parent = parent;
        desc.name = w.value("name", "");
        desc.className = w.value("class", "");
        desc.style = static_cast<ULONG>(number(w, "style", 0));
        if (w.value("vertical", false))
            desc.style |= SBS_VERT;
        desc.id = static_cast<USHORT>(number(w, "id", 0));
        desc.x = number(w, "x", 0);
        desc.y = number(w, "y", 0);
        desc.cx = number(w, "cx", 0);
        desc.cy = number(w, "cy", 0);
        desc.rgb = colour(w.value("color", json()), 0xC0C0C0);
        desc.visible = w.value("visible", true);
        // The lookup happens before this window's own name is stored, so an owner must come
        // earlier in the document; a parent is stored before its children and can be named by
        // them.
        if (w.contains("owner"))
            desc.owner = window(w["owner"].get<std::string>());
        else if (parent != HWND_DESKTOP)
            desc.owner = parent;  // a control reports to the window it sits in
        HWND hwnd = addForeignWindow(desc);
        if (!hwnd)
            throw ScenarioError("window \"" + desc.name + "\" could not be made");
        if (!desc.name.empty())
            windows_[desc.name] = hwnd;
        if (w.contains("children"))
            addWindows(w["children"], hwnd);
    }
}

void Scenario::setUp(const json& doc, const std::string& base) {
    folder = base;
    checkScenario(doc);  // everything below may rely on its members, types and ranges
    // The environment wins over the document, and an empty variable counts as unset. Its path is
    // used as given, not resolved against the folder.
    if (const char* log = std::getenv("AMBIDEX_EVENT_LOG"); log && *log) {
        // The variable of the same name does not get in the way: before :: only namespaces and
        // types are looked up.
        log::writeTo(log);
    } else if (doc.contains("event_log")) {
        std::string path = resolve(folder, doc["event_log"].get<std::string>());
        if (!log::writeTo(path))
            throw ScenarioError("cannot write the event log " + path);
    }
    if (doc.contains("clock_scale")) {
        clock::setScale(doc["clock_scale"].get<double>());
    }
    // On a real display the screen and its windows are the display's own.
    const bool ownScreen = !hostConfig().x11 && !hostConfig().wayland;
    if (ownScreen && doc.contains("screen")) {
        const json& screen = doc["screen"];
        setScreenSize(number(screen, "width", 1024), number(screen, "height", 768));
        setDesktopBackground(colour(screen.value("background", json()), kDefaultBackground));
        if (screen.contains("image")) {
            std::string path = resolve(folder, screen["image"].get<std::string>());
            auto image = png::read(path);
            if (!image)
                throw ScenarioError("cannot read the screen image " + path);
            addDesktopImage({0, 0}, std::move(*image));
        }
    }
    if (ownScreen && doc.contains("windows"))
        addWindows(doc["windows"], HWND_DESKTOP);
    if (doc.contains("mouse_driver") && doc["mouse_driver"] == false)
        removeMouseDriver();
    if (doc.contains("stick")) {
        const json& stick = doc["stick"];
        auto& sim = mouseDriver();
        sim.stick->setIdentification(static_cast<BYTE>(number(stick, "id", 1)),
                                     static_cast<BYTE>(number(stick, "version", 11)));
        // Base 0 lets the prefix choose: "0x2c" and "44" both name location 44. The check parses
        // with the same base, so stoul accepts here what passed there.
        if (stick.contains("memory"))
            for (auto& [location, value] : stick["memory"].items())
                sim.stick->setMemory(static_cast<BYTE>(std::stoul(location, nullptr, 0)),
                                     value.get<BYTE>());
    }
    if (doc.contains("device")) {
        for (const json& r : doc["device"]) {
            MouseReport report;
            report.at = static_cast<ULONG>(number(r, "at", 0));
            report.dx = number(r, "dx", 0);
            report.dy = number(r, "dy", 0);
            report.buttons = static_cast<BYTE>(number(r, "buttons", 0));
            report.scroll = static_cast<BYTE>(number(r, "scroll", 0));
            // The device gets the report now, with its due time. The step does not queue it again;
            // it wakes a pausing reader when the time comes.
            mouseDriver().device->queue(report);
            steps.push_back({report.at, {{"report", r}}});  // logged when it is due
        }
    }
    if (doc.contains("serial")) {
        const json& serial = doc["serial"];
        setSerialPortCount(number(serial, "ports", 0));
        for (const json& m : serial.value("mice", json::array())) {
            int port = number(m, "port", 1);
            connectSerialMouse(port, m.value("id", std::vector<BYTE>{'M'}));
            for (const json& item : m.value("script", json::array())) {
                if (item.contains("packet")) {
                    const json& p = item["packet"];
                    queueSerialPacket(port, p.value("left", false), p.value("right", false),
                                      number(p, "dx", 0), number(p, "dy", 0));
                } else if (item.contains("pause")) {
                    queueSerialPause(port, item["pause"].get<ULONG>());
                } else if (item.contains("bytes")) {
                    queueSerialBytes(port, item["bytes"].get<std::vector<BYTE>>());
                }
            }
        }
    }
    if (doc.contains("console_keys"))
        queueConsoleKeys(doc["console_keys"].get<std::string>());
    if (doc.contains("pointer")) {
        for (const json& p : doc["pointer"])
            steps.push_back({static_cast<ULONG>(number(p, "at", 0)),
                             {{"pointer", {number(p, "x", 0), number(p, "y", 0)}}}});
    }
    for (const json& step : doc.value("timeline", json::array())) {
        if (!step.is_object())
            throw ScenarioError("every timeline entry must be an object");
        json action = step;
        action.erase("at");
        steps.push_back({static_cast<ULONG>(number(step, "at", 0)), action});
    }
    // Stable, so steps due at the same time keep the order they were added in: reports, then
    // pointer positions, then timeline entries. A snapshot at 100 is thus taken after the pointer
    // move given for 100.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.at < b.at; });
    // Positions given for the start are in place before the program looks.
    while (!steps.empty() && steps.front().at == 0 && steps.front().action.contains("pointer")) {
        // Removing what was applied also means that a document with nothing else to time leaves no
        // steps, and startScenario then needs no thread.
        apply(steps.front().action);
        steps.erase(steps.begin());
    }
}

// Keys the lens understands, as the window system's virtual keys.
USHORT virtualKey(const std::string& name) {
    if (name == "esc")
        return VK_ESC;
    if (name == "end")
        return VK_END;
    throw ScenarioError("unknown key \"" + name + "\" (esc or end)");
}

// Runs this same executable again with other arguments and blocks until it ends. The timeline
// stands still meanwhile; steps that came due during the run follow without a pause.
void runProgram(const std::vector<std::string>& args) {
    std::vector<std::string> words{"/proc/self/exe"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The program runs on the same host, but the scenario is this process's alone:
    // the new one must not play it a second time.
    std::vector<std::string> variables;
    // The 13 characters include the "=", so only this exact variable is dropped. Dropping it
    // before adding the new value leaves one definition, not two that compete.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 13) != "AMBIDEX_HOST=")
            variables.emplace_back(*e);
    // On a real display it must find the server there: the same desktop, no scenario.
    variables.emplace_back(hostConfig().x11       ? "AMBIDEX_HOST=x11"
                           : hostConfig().wayland ? "AMBIDEX_HOST=wayland"
                                                  : "AMBIDEX_HOST=sim");
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the result, not in errno: 0 means started. It is logged before the
    // wait, so the "run" event marks the start of the program, not its end.
    int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    log::record("run", {{"args", args}, {"rc", rc}});
    if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// A snapshot that could not be made is said where the person running the scenario looks,
// and recorded where its reader does.
void snapshotFailed(const std::string& path) {
    std::fprintf(stderr, "Ambidex: scenario: cannot write the snapshot %s\n", path.c_str());
    log::record("snapshot-failed", {{"path", path}});
}

// The order here is fixed, whatever the order in the document: a single entry with "settings",
// "close" and "snapshot" writes the settings, closes the window and then takes the picture. If one
// part throws, the earlier parts stay done and the rest of the entry is skipped.
void Scenario::apply(const json& action) {
    if (action.contains("report")) {
        json report = action["report"];
        report.erase("at");
        log::record("device", report);
        mouseDriver().device->reportDue();
    }
    if (action.contains("pointer")) {
        setPointerPos(action["pointer"][0].get<LONG>(), action["pointer"][1].get<LONG>());
        log::record("pointer", {{"x", action["pointer"][0]}, {"y", action["pointer"][1]}});
    }
    if (action.contains("settings")) {
        for (auto& [key, value] : action["settings"].items()) {
            // dump() would put quotes round a text, so a string is taken as it is and anything
            // else is dumped: "on" gives on, 5 gives 5.
            std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", key.c_str(), text.c_str());
        }
        // Recorded before the signal: the server's new cycle may otherwise be in the log first.
        log::record("settings-changed", action["settings"]);
        // Posted once, after the last key is written, so that a waiter woken by it finds all of
        // the new values.
        postCompanionSemaphore();
    }
    if (action.contains("key")) {
        USHORT vk = virtualKey(action["key"].get<std::string>());
        // One entry sends one message, a press or a release; a complete keystroke takes two
        // entries.
        bool up = action.value("up", false);
        std::vector<HWND> ours = win::visibleTopLevelWindows();
        if (ours.empty()) {
            log::record("key", {{"key", action["key"]}, {"delivered", false}});
        } else {
            USHORT flags = KC_VIRTUALKEY | (up ? KC_KEYUP : 0);
            WinPostMsg(ours.back(), WM_CHAR, MPFROM2SHORT(flags, 0), MPFROM2SHORT(0, vk));
            log::record("key", {{"key", action["key"]}, {"hwnd", ours.back()}});
        }
    }
    if (action.contains("close")) {
        std::string name = action["close"].get<std::string>();
        closeForeignWindow(window(name));
        log::record("close", {{"window", name}});
    }
    if (action.contains("snapshot")) {
        std::string path = resolve(folder, action["snapshot"].get<std::string>());
        if (action.contains("rect")) {
            auto r = action["rect"].get<std::vector<LONG>>();
            if (r.size() != 4)
                throw ScenarioError("\"rect\" takes four numbers: left, bottom, right, top");
            if (!writeScreenPng(path, RECTL{r[0], r[1], r[2], r[3]}))
                snapshotFailed(path);
        } else if (!writeScreenPng(path)) {
            snapshotFailed(path);
        }
    }
    if (action.contains("run"))
        runProgram(action["run"].get<std::vector<std::string>>());
}

void Scenario::runTimeline() {
    markServiceThread();
    ULONG start = clock::now();
    for (const Step& step : steps) {
        // Measured anew for each step, so time spent in apply does not add up. If a step at 100
        // takes 50, the one at 300 sleeps 150. A step already late runs at once, and the
        // comparison keeps the unsigned subtraction from wrapping.
        ULONG elapsed = clock::now() - start;
        if (step.at > elapsed)
            DosSleep(step.at - elapsed);
        // An exception that left the thread's function would end the whole process, so it stops
        // here and costs one step only.
        try {
            apply(step.action);
        } catch (const std::exception& e) {
            log::record("scenario-error", {{"error", e.what()}});
        }
    }
}

// True from the start, so a wait returns at once when no timeline was ever begun. There is one
// flag for the process, not one per scenario.
std::atomic<bool> timelineDone{true};

}  // namespace

bool startScenario(const json& doc, const std::string& folder, std::string& error) {
    auto scenario = std::make_shared<Scenario>();
    try {
        scenario->setUp(doc, folder);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (scenario->steps.empty())
        return true;
    // Cleared before the thread exists; if the thread did it, a wait called right after this
    // function could still see true and return too early.
    timelineDone = false;
    std::thread([scenario] {
        scenario->runTimeline();
        timelineDone = true;
    }).detach();
    return true;
}

bool startScenario(const std::string& path, std::string& error) {
    // Only a regular file: a folder or a FIFO given by mistake is named, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    // Zeroed, so if fstat fails the folder test below is false and the message is "is not a
    // regular file".
    struct stat st {};
    std::string text;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool readOk = regular;
    if (regular) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                readOk = n == 0;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Saved before close, which may change errno.
    int readError = errno;
    ::close(fd);
    if (!regular) {
        error = S_ISDIR(st.st_mode) ? "is a folder, not a scenario file" : "is not a regular file";
        return false;
    }
    if (!readOk) {
        error = std::string("cannot be read: ") + std::strerror(readError);
        return false;
    }
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = "is not valid JSON";
        return false;
    }
    std::string folder = ".";
    if (auto slash = path.rfind('/'); slash != std::string::npos)
        folder = path.substr(0, slash);
    return startScenario(doc, folder, error);
}

// The limit is real time, whatever the clock scale. The flag is looked at before the limit, so a
// finished timeline gives true even with a limit of 0.
bool waitForScenarioTimeline(int realMillis) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMillis);
    while (!timelineDone) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace host::sim
