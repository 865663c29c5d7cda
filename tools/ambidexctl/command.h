// ambidexctl's sub-commands: each lives in a file of its own and is listed once in
// command_table.cpp, which is all that adding one takes.
#pragma once

#include <string>
#include <vector>

namespace ambidexctl {

// Exit statuses, as service tools have them.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kNotRunning = 3;  // status: no server runs

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, as the usage line shows them
    const char* summary;   // one line for the command list
    const char* help;      // the rest of its --help: what it does, its options, its exit status
    int (*run)(const std::vector<std::string>& args);
};

const std::vector<const Command*>& commands();
const Command* findCommand(const std::string& name);

// The whole program: argv as the shell gives it, the exit status back.
int runCommandLine(int argc, char** argv);

// "ambidexctl: NAME: message" on standard error; returns kBadUsage for a one-line return.
int usageError(const Command& command, const std::string& message);

// Joins the desktop's instances; false after a line on standard error when that is
// impossible (an unsafe runtime directory).
bool joinInstances();

}  // namespace ambidexctl
