// Desktop shell objects: ids mapped to commands by the host configuration
// (AMBIDEX_SHELL_OBJECTS="<ID>=command arg ...;<ID2>=..."). Opening one runs its command
// directly, without a shell, so nothing in the configuration is ever interpreted by one.
// The simulated host only logs the opening unless AMBIDEX_SHELL_RUN=1.
#include <spawn.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/event_log.h"
#include "host/host_config.h"
#include "host/win/state.h"
#include "host/window.h"

// Turns the configured text into a list of shell objects once, then serves lookups and openings
// from that list. WinQueryObject gives out an object's position in the list plus one as its
// handle, and WinOpenObject turns that handle back into an entry. Opening may spawn the entry's
// command, depending on the host configuration, and logs the outcome either way.
extern char** environ;

namespace {

struct ShellObject {
    std::string id;
    // The command as configured, for the log and messages; `argv` holds the same text split into
    // words, which is what gets spawned.
    std::string command;
    std::vector<std::string> argv;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Runs of blanks count as one separator, so "a  b" gives two words. Quotes have no special
// meaning: an argument cannot contain a blank.
std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start)
            out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

std::vector<ShellObject> parse(std::string_view text) {
    std::vector<ShellObject> objects;
    while (!text.empty()) {
        std::size_t end = text.find(';');
        std::string_view entry = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (entry.empty())
            continue;
        // The first '=' splits the entry, so later ones stay in the command: "X=tool a=b" gives id
        // "X" and command "tool a=b".
        std::size_t eq = entry.find('=');
        std::string_view id = eq == std::string_view::npos ? "" : trim(entry.substr(0, eq));
        std::string_view command = eq == std::string_view::npos ? "" : trim(entry.substr(eq + 1));
        // A bad entry is reported and skipped, and the rest still load. Requiring a non-blank
        // command also guarantees at least one word in argv, which run() needs for argv[0].
        if (id.empty() || command.empty()) {
            std::fprintf(stderr,
                         "Ambidex: AMBIDEX_SHELL_OBJECTS entry \"%.*s\" is not ID=command\n",
                         static_cast<int>(entry.size()), entry.data());
            continue;
        }
        objects.push_back({std::string(id), std::string(command), splitBlanks(command)});
    }
    return objects;
}

// Parsed on first use and constant afterwards, so positions, and the handles made from them, hold
// for the life of the process.
const std::vector<ShellObject>& objects() {
    static const std::vector<ShellObject> list = parse(host::hostConfig().shellObjects);
    return list;
}

bool run(const ShellObject& object) {
    std::vector<char*> argv;
    // The pointers borrow the strings of `object`, which must outlive the spawn call.
    for (const std::string& a : object.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    // The tool runs on its own; it is not waited for.
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace

HOBJECT WinQueryObject(PCSZ objectId) {
    if (!objectId)
        return host::win::fail(WINERR_INVALID_PARAMETER);
    const auto& list = objects();
    // With duplicate ids the first entry wins. The + 1 keeps 0 free to mean failure.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == objectId)
            return static_cast<HOBJECT>(i + 1);
    return host::win::fail(WINERR_RESOURCE_NOT_FOUND);
}

BOOL WinOpenObject(HOBJECT object, ULONG view, BOOL) {
    const auto& list = objects();
    if (object == 0 || object > list.size())
        return host::win::fail(WINERR_INVALID_PARAMETER);
    const ShellObject& o = list[object - 1];
    bool runIt = !host::hostConfig().simulated || host::hostConfig().runShellObjects;
    bool started = runIt && run(o);
    // Recorded before the failure return, so a command that could not start is logged too, with
    // run false.
    host::log::record("open-object",
                      {{"id", o.id}, {"command", o.command}, {"view", view}, {"run", started}});
    if (runIt && !started) {
        std::fprintf(stderr, "Ambidex: could not run \"%s\" for %s\n", o.command.c_str(),
                     o.id.c_str());
        return host::win::fail(WINERR_RESOURCE_NOT_FOUND);
    }
    return TRUE;
}
