// reset: every setting back to its default, the server left running.
#include <cstdio>

#include "tools/ambidexctl/command.h"
#include "tools/control/settings_io.h"

namespace ambidexctl {
namespace {

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command resetCommand = {
    "reset",
    "",
    "every setting back to its default; a running server keeps running",
    "Removes the profile section \"Ambidex\" and writes every key with its default, in one\n"
    "atomic write of the profile, as `ambidex -i` does. Unlike `ambidex -i` it leaves a\n"
    "running server running: the server takes the defaults up at once. Other sections of\n"
    "the profile are kept.\n"
    "\n"
    "Exit status: 0 success, 1 the profile could not be written.\n",
    run,
};

namespace {

// Any argument is refused before the write, so "reset KEY", typed in the hope of resetting one
// key, does not reset them all. The instances are not joined, because only the profile is touched.
int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(resetCommand, "takes no arguments");
    return control::resetSettings() ? kOk : kFailed;
}

}  // namespace
}  // namespace ambidexctl
