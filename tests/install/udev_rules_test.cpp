// The shipped udev rules against recorded devices: the seat's user gets mice, trackballs and
// sticks, never a keyboard or a node that also reports keys, and the stick's tuning
// attributes go to the group that may write them.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/udev_rules.h"

using testing_support::readUdevDevice;
using testing_support::splitUdevCommand;
using testing_support::TempDir;
using testing_support::UdevDevice;
using testing_support::UdevOutcome;
using testing_support::UdevRules;

namespace {

// The shipped rules are parsed by the tests' own matcher and applied to recorded devices, which
// yields the tags and commands udev would produce. The first test compares these for each device
// and action; the second really runs the stick's command, on a temporary copy of the device's
// directory. The last makes sure that the matcher rejects syntax it cannot handle, since a rule it
// passed over in silence would make the other results meaningless.
const std::string kRules = AMBIDEX_SOURCE_DIR "/packaging/71-ambidex.rules";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Failures are reported with EXPECT because ASSERT cannot be used in a function that returns a
// value; the test carries on after one.
UdevRules shippedRules() {
    UdevRules rules;
    std::string error;
    EXPECT_TRUE(rules.parse(readFile(kRules), error)) << error;
    return rules;
}

UdevDevice recorded(const std::string& name) {
    UdevDevice device = readUdevDevice(AMBIDEX_SOURCE_DIR "/tests/install/udev/" + name);
    EXPECT_FALSE(device.devpath.empty()) << name;
    return device;
}

// Runs the words as a program without a shell, so nothing expands quotes or wildcards, and the
// first word must be a path because execv does not search PATH. Returns the exit status, 127 if
// the program could not be started, or 128 if it did not exit normally.
int runCommand(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    // The pointers borrow from words, which outlives the call; execv does not change the strings.
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Leaves the child at once, without running the test program's exit handlers or writing
        // its buffered output a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

TEST(UdevRules, OnlyPointingDevicesGoToTheSeatUser) {
    UdevRules rules = shippedRules();
    struct Case {
        const char* record;
        bool seatUser;
        bool stickAttributes;
    } cases[] = {
        {"mouse.txt", true, false},
        {"trackball.txt", true, false},
        {"stick.txt", true, false},
        {"stick-serio.txt", false, true},
        {"touchpad.txt", false, false},
        {"touchpad-serio.txt", false, false},  // same driver as the stick, no stick attributes
        {"keyboard.txt", false, false},
        {"receiver-keys-and-mouse.txt", false, false},  // a mouse that could pass on keys
    };
    for (const Case& c : cases) {
        UdevDevice device = recorded(c.record);
        for (const char* action : {"add", "change", "bind"}) {
            SCOPED_TRACE(std::string(c.record) + " " + action);
            UdevOutcome outcome = rules.apply(device, action);
            EXPECT_EQ(outcome.tags.count("uaccess"), c.seatUser ? 1u : 0u);
            // The two counts are equal only if no tag besides uaccess was given.
            EXPECT_EQ(outcome.tags.size(), outcome.tags.count("uaccess"));
            EXPECT_EQ(outcome.run.size(), c.stickAttributes ? 1u : 0u);
        }
        EXPECT_TRUE(rules.apply(device, "remove").tags.empty()) << c.record;
        EXPECT_TRUE(rules.apply(device, "remove").run.empty()) << c.record;
    }
}

TEST(UdevRules, StickCommandMakesTheTuningAttributesGroupWritableAndSkipsMissingOnes) {
    UdevDevice stick = recorded("stick-serio.txt");
    UdevOutcome outcome = shippedRules().apply(stick, "bind");
    ASSERT_EQ(outcome.run.size(), 1u);

    // A fake sysfs holding the recorded attributes, less drift_time (older kernels lack it).
    TempDir sys;
    std::string device = sys.path() + stick.devpath;
    ASSERT_EQ(std::system(("mkdir -p '" + device + "'").c_str()), 0);
    for (const auto& [name, value] : stick.attributes) {
        if (name == "drift_time")
            continue;
        // The stream closes at the end of this statement, before the mode is set. Every file
        // starts without group write permission, so finding it later proves that the command
        // granted it.
        std::ofstream(device + "/" + name) << value << "\n";
        ::chmod((device + "/" + name).c_str(), 0644);
    }

    // The command as udev would run it, pointed at the fake tree and at a group of ours.
    std::string command = outcome.run[0];
    std::size_t sysAt = command.find("/sys/");
    ASSERT_NE(sysAt, std::string::npos) << command;
    // Replaces the four characters of "/sys" and keeps the slash after it.
    command.replace(sysAt, 4, sys.path());
    // The test's own group, because an unprivileged process may only hand its files to a group it
    // belongs to.
    const group* ours = getgrgid(getegid());
    ASSERT_NE(ours, nullptr);
    std::size_t groupAt = command.find("chgrp ambidex ");
    ASSERT_NE(groupAt, std::string::npos) << command;
    // 13 is the length of "chgrp ambidex"; the blank before the file names stays.
    command.replace(groupAt, 13, std::string("chgrp ") + ours->gr_name);
    // Must succeed although drift_time is missing from the tree.
    EXPECT_EQ(runCommand(splitUdevCommand(command)), 0) << command;

    const std::set<std::string> tuning = {
        "sensitivity", "speed", "inertia", "reach",    "draghys", "mindrag",        "thresh",
        "upthresh",    "ztime", "jenks",   "skipback", "ext_dev", "press_to_select"};
    for (const auto& [name, value] : stick.attributes) {
        if (name == "drift_time")
            continue;
        struct stat st {};
        ASSERT_EQ(::stat((device + "/" + name).c_str(), &st), 0) << name;
        bool writable = (st.st_mode & S_IWGRP) != 0;
        // Checked both ways: a tuning attribute must have become writable, and any other recorded
        // one must not.
        EXPECT_EQ(writable, tuning.count(name) > 0) << name;
        if (tuning.count(name)) {
            EXPECT_EQ(st.st_gid, ours->gr_gid) << name;
        }
    }
}

TEST(UdevRules, MatcherRefusesWhatItDoesNotModel) {
    for (const char* text : {"SUBSYSTEM==\"input\", MODE=\"0666\"\n",
                             "SUBSYSTEM==\"input\", IMPORT{builtin}=\"input_id\"\n",
                             "KERNEL==\"event*\", \\\n  TAG+=\"uaccess\"\n",
                             "ENV{ID_INPUT_MOUSE}==\"1\" TAG+=\"uaccess\n"}) {
        UdevRules rules;
        std::string error;
        EXPECT_FALSE(rules.parse(text, error)) << text;
    }
}
