// ambidexctl's command line: the options, the command it names and that command's run.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "startup/settings/setting_keys.h"
#include "tools/ambidexctl/command.h"

using namespace ambidexctl;

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command is missing. The command lines come from commands(), so a new table entry shows up here
// without an edit.
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: ambidexctl COMMAND [ARGUMENTS...]\n"
                 "       ambidexctl COMMAND --help\n"
                 "       ambidexctl --help | --version\n"
                 "\n"
                 "Reads and changes the Ambidex settings and controls the Ambidex server of this\n"
                 "desktop. A running server takes changed settings up at once, in its next\n"
                 "cycle.\n"
                 "\n"
                 "Commands:\n");
    for (const Command* command : commands()) {
        // Joined first so that name and synopsis are padded as one column. "set-device
        // PATH|name:TEXT" has 25 characters, one more than the column, so its summary moves right
        // by one and nothing is cut.
        std::string head = std::string(command->name) + " " + command->synopsis;
        std::fprintf(out, "  %-24s %s\n", head.c_str(), command->summary);
    }
    std::fprintf(out,
                 "\n"
                 "Options:\n"
                 "  --help           this text; after a command, that command's help\n"
                 "  --version        the version\n"
                 "  --list-commands  the command names, one a line (for shell completion)\n"
                 "  --list-keys      the setting keys, one a line (for shell completion)\n"
                 "\n"
                 "Exit status: 0 success, 1 failure, 2 a bad command line or value, 3 (status)\n"
                 "no server runs.\n"
                 "\n"
                 "Environment: AMBIDEX_PROFILE names the profile file, AMBIDEX_RUNTIME_DIR the\n"
                 "folder where the running instances meet, AMBIDEX_HOST the host (sim or real).\n"
                 "devices and set-device look for input devices in AMBIDEX_INPUT_ROOT (default\n"
                 "/dev/input) and AMBIDEX_SYSFS_ROOT (default /sys); AMBIDEX_SECOND_DEVICE, when\n"
                 "set, is the chosen device devices marks.\n");
}

void printCommandHelp(const Command& command) {
    // The blank is printed only before a synopsis that has text. The help text brings its own
    // final newline.
    std::printf("Usage: ambidexctl %s%s%s\n\n%s\n\n%s", command.name, *command.synopsis ? " " : "",
                command.synopsis, command.summary, command.help);
}

}  // namespace

namespace ambidexctl {

// The program's own options are matched before the command table is searched, so a command with
// one of those names could not be reached.
int runCommandLine(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return kBadUsage;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        // "help set" shows the help of set; an unknown name after help falls back to the general
        // text, still with status 0.
        const Command* command = argc > 2 ? findCommand(argv[2]) : nullptr;
        if (command)
            printCommandHelp(*command);
        else
            printUsage(stdout);
        return kOk;
    }
    if (first == "--version") {
        std::printf("ambidexctl %s\n", AMBIDEX_VERSION);
        return kOk;
    }
    if (first == "--list-commands") {
        for (const Command* command : commands())
            std::printf("%s\n", command->name);
        return kOk;
    }
    if (first == "--list-keys") {
        for (const SettingKey& key : settingKeys())
            std::printf("%s\n", key.name);
        return kOk;
    }
    const Command* command = findCommand(first);
    if (!command) {
        std::fprintf(stderr, "ambidexctl: unknown command '%s' (ambidexctl --help lists them)\n",
                     first.c_str());
        return kBadUsage;
    }
    // Drops the program and command names: "ambidexctl get --value" leaves just "--value". argc is
    // at least 2 here, so the range is valid and may be empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    // Help is looked for at every position before the command runs, so "ambidexctl reset --help"
    // changes nothing. It also means that no command ever receives these two words as arguments.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            printCommandHelp(*command);
            return kOk;
        }
    return command->run(args);
}

}  // namespace ambidexctl
