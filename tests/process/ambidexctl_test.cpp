// ambidexctl as a user or a script runs it: values checked before anything is written,
// several keys as one change, the server found, started and stopped, writers racing a
// stopping server without losing a key, and the second device listed and chosen from a fake
// input tree.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/evdev/fake_input_tree.h"
#include "tests/host/x11/xvfb.h"
#include "tests/support/ambidex_process.h"
#include "tests/support/temp_dir.h"

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;
using testing_support::runAmbidexctl;

namespace {

// The leading comment, the blank line and the foreign [Other] section are there so that tests can
// see whether a write keeps text that is not the program's own. Func=S differs from its default N,
// so a reset shows.
const std::string kProfile =
    "; kept as it is\n[Ambidex]\nTwoEnabled=1\nFunc=S\nPace=7\n\n[Other]\nColour=red\n";

// A plain substring search with no anchoring. A caller that needs a whole line puts the newlines
// into the part, as in "\nFunc=M\n"; without them "Pace=1" would also be found in "Pace=10".
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The arguments leave out the command itself, which expectRefused puts in front, so one table
// format serves both set and set-device.
struct RefusedCase {
    std::vector<std::string> args;
    std::string says;  // part of the message
};

// Each case refused with status 2 and its message, nothing on standard output, and the
// profile neither changed nor replaced.
template <std::size_t N>
void expectRefused(AmbidexSandbox& sandbox, const std::string& command,
                   const RefusedCase (&cases)[N]) {
    // The profile must already exist and hold kProfile. Its inode is taken first because a refused
    // command that saved the same text through a rename would pass the text comparison and still
    // have replaced the file.
    struct stat before {};
    ASSERT_EQ(::stat(sandbox.profile().c_str(), &before), 0);
    for (const RefusedCase& c : cases) {
        std::vector<std::string> args{command};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = runAmbidexctl(sandbox, args);
        // A case may have no arguments at all, and front() on an empty vector is undefined, so
        // such a case gets a label of its own.
        std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(run.status, 2) << label;
        EXPECT_TRUE(has(run.err, c.says)) << label << ": " << run.err;
        EXPECT_EQ(run.out, "") << label;
    }
    // One check after the loop is enough to catch a stray write, because the cases share the
    // sandbox and nothing restores the profile between them.
    EXPECT_EQ(sandbox.profileText(), kProfile);
    struct stat after {};
    ASSERT_EQ(::stat(sandbox.profile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
}

// status reads the machine's devices: point it at folders of the sandbox that hold none.
void withoutDevices(AmbidexSandbox& sandbox) {
    // Neither folder is created here, so status has to cope with missing roots and report no
    // device. Without this the expected "none found" would depend on the hardware of the machine
    // running the tests.
    sandbox.addEnvironment("AMBIDEX_INPUT_ROOT=" + sandbox.path() + "/no-input");
    sandbox.addEnvironment("AMBIDEX_SYSFS_ROOT=" + sandbox.path() + "/no-sys");
}

TEST(Ambidexctl, ABadValueLeavesTheProfileByteForByteAndNamesTheKey) {
    // The values sit just outside what is accepted: a lower-case letter, two letters at once,
    // 2147483648, which is one above the largest signed 32-bit number, a zero where counting
    // starts at 1, -2 where it starts at -1, and a hexadecimal group of three digits or of none.
    // The case with Pace=3 and Speed=1 around Func=x shows that the whole command is checked
    // before anything is stored.
    const RefusedCase cases[] = {
        {{"Func=x"}, "Func accepts one of N S M V, not 'x'"},
        {{"Func=m"}, "Func accepts one of N S M V"},
        {{"Func=MS"}, "Func accepts one of N S M V"},
        {{"Source=C"}, "Source accepts one of N A B 3 2 S"},
        {{"TwoEnabled=yes"}, "TwoEnabled accepts 0 or 1"},
        {{"PtsLeft=l"}, "PtsLeft accepts one of L R"},
        {{"Pace=99999999999"}, "Pace accepts a whole number from 0 up, not '99999999999'"},
        {{"UseVLScroll=2147483648"}, "UseVLScroll accepts a whole number"},
        {{"ScrollSens=0"}, "ScrollSens accepts a whole number from 1 up"},
        {{"Speed=-2"}, "Speed accepts a whole number from -1 up"},
        {{"Touch=3x"}, "Touch accepts a whole number"},
        {{"Touch="}, "Touch accepts a whole number"},
        {{"NS_ZTC=20 2G"}, "NS_ZTC accepts two-digit hexadecimal bytes"},
        {{"NS_ZTC=203"}, "NS_ZTC accepts two-digit hexadecimal bytes"},
        {{"NS_ZTC= "}, "NS_ZTC accepts two-digit hexadecimal bytes"},
        {{"Colour=red"}, "unknown key 'Colour'"},
        {{"Func"}, "'Func' is not KEY=VALUE"},
        {{"Pace=3", "Func=x", "Speed=1"}, "Func accepts"},  // good keys around a bad one
        {{}, "give at least one KEY=VALUE"},
    };
    AmbidexSandbox sandbox;
    sandbox.setProfileText(kProfile);
    expectRefused(sandbox, "set", cases);
}

TEST(Ambidexctl, SetChangesSeveralKeysInOneWriteAndGetShowsThem) {
    AmbidexSandbox sandbox;
    sandbox.setProfileText(kProfile);
    struct stat before {};
    ::stat(sandbox.profile().c_str(), &before);

    // The values are accepted in loose spellings and stored in one form: "+03" becomes 3, and the
    // bytes "1a", tab, "2B" become "1A 2B". Speed=-1 is the lowest value that key takes.
    auto set = runAmbidexctl(sandbox, {"set", "Func=M", "Pace=+03", "NS_ZTC=1a\t2B", "Speed=-1"});
    ASSERT_EQ(set.status, 0) << set.err;
    std::string text = sandbox.profileText();
    // The prefix also fixes the order: keys already in the section are changed where they stand,
    // so Func and Pace keep their places under TwoEnabled and the comment stays on top.
    EXPECT_TRUE(text.starts_with("; kept as it is\n[Ambidex]\nTwoEnabled=1\nFunc=M\nPace=3\n"))
        << text;
    // These two keys were not in the profile before, so only their presence is checked and not
    // where they were added.
    EXPECT_TRUE(has(text, "NS_ZTC=1A 2B\n") && has(text, "Speed=-1\n")) << text;
    EXPECT_TRUE(has(text, "[Other]\nColour=red\n")) << text;
    // One new file, not one per key: no temporary file is left and the lock file stays.
    std::vector<std::string> left;
    // Temporary files made beside the profile would share its name as a prefix, which is what this
    // filter relies on to find leftovers.
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.path()))
        if (entry.path().filename().string().starts_with("profile.ini"))
            left.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"profile.ini", "profile.ini.lock"}));

    // One key is stored and the other is not: MoveRaise is absent from the profile, so get answers
    // with its default and says that it is not stored.
    auto get = runAmbidexctl(sandbox, {"get", "Func", "MoveRaise"});
    EXPECT_EQ(get.status, 0);
    EXPECT_TRUE(has(get.out, "Func=M\n    default N; one of N S M V\n    what the second device"))
        << get.out;
    EXPECT_TRUE(has(get.out, "MoveRaise=1 (not stored)\n    default 1; 0 or 1\n")) << get.out;
    // With --value a script gets bare values, one per line in the order asked for. Touch is not
    // stored and still yields its default 0, so the number of lines matches the number of keys.
    auto values = runAmbidexctl(sandbox, {"get", "--value", "Pace", "Func", "Touch"});
    EXPECT_EQ(values.out, "3\nM\n0\n");
    // Without names the listing includes keys that the profile lacks: NS_JKCUR was never written
    // here and appears with its default.
    auto all = runAmbidexctl(sandbox, {"get"});
    EXPECT_TRUE(has(all.out, "TwoEnabled=1\n") && has(all.out, "NS_JKCUR=5F 69")) << all.out;

    // The good key comes first on purpose: the empty output shows that the names are checked
    // before any value is printed, so a caller never receives half an answer.
    auto unknown = runAmbidexctl(sandbox, {"get", "Func", "Colour"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(has(unknown.err, "unknown key 'Colour'")) << unknown.err;
}

TEST(Ambidexctl, StatusFindsTheServerAndItsPidAndNoneAfterAKill) {
    AmbidexSandbox sandbox;
    withoutDevices(sandbox);
    sandbox.setProfileText(kProfile);
    auto none = runAmbidexctl(sandbox, {"status"});
    // Status 3 means that no server runs, which a script can tell apart from 0 for a running one
    // and 2 for a wrong command line.
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(has(none.out, "ambidex is not running\n")) << none.out;
    EXPECT_TRUE(has(none.out, "function: S (scrolling")) << none.out;
    EXPECT_TRUE(has(none.out, "second device: none chosen\npointing stick: none found\n"))
        << none.out;
    EXPECT_EQ(sandbox.profileText(), kProfile) << "status writes nothing";

    AmbidexProcess server(sandbox, {"-h"});
    // The server needs time to come up after its process is created. Asking for the status before
    // this wait succeeds could find nothing and fail the test by chance.
    ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();
    auto running = runAmbidexctl(sandbox, {"status"});
    EXPECT_EQ(running.status, 0);
    EXPECT_TRUE(has(running.out, "ambidex is running (pid " + std::to_string(server.pid()) + ")"))
        << running.out;

    // SIGKILL cannot be caught, so the server gets no chance to clean up after itself. The status
    // that follows must notice that the process is gone, whatever it left behind.
    server.signal(SIGKILL);
    server.wait(5000);
    auto killed = runAmbidexctl(sandbox, {"status"});
    EXPECT_EQ(killed.status, 3) << killed.out;
    EXPECT_TRUE(has(killed.out, "ambidex is not running\n"));
}

TEST(Ambidexctl, StartRunsOneDetachedServerThatStopEnds) {
    AmbidexSandbox sandbox;
    withoutDevices(sandbox);
    sandbox.setProfileText(kProfile);
    auto start = runAmbidexctl(sandbox, {"start"});
    ASSERT_EQ(start.status, 0) << start.err;
    std::string log = sandbox.runtimeDir() + "/server-sim.log";
    EXPECT_TRUE(has(start.out, "ambidex started (pid ")) << start.out;
    EXPECT_TRUE(has(start.out, log)) << start.out;

    // A second start is no error: it exits with 0 and reports the server already there, so a
    // script may call start without asking for the status first.
    auto again = runAmbidexctl(sandbox, {"start"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(has(again.out, "ambidex is already running (pid ")) << again.out;
    // Cuts the number out of the message: from "ambidex is already running (pid 4321)" the first
    // step leaves "4321)" and the next one "4321". The offset 4 is the length of "pid ".
    std::string pid = again.out.substr(again.out.find("pid ") + 4);
    pid = pid.substr(0, pid.find(')'));
    // Its own session: no terminal's hang-up reaches it.
    EXPECT_EQ(::getsid(std::stoi(pid)), std::stoi(pid));

    // The status is asked right after this without any wait, so stop has to return only once the
    // server can no longer be found.
    auto stop = runAmbidexctl(sandbox, {"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.out, "ambidex stopped (pid " + pid + ")\n");
    EXPECT_EQ(runAmbidexctl(sandbox, {"status"}).status, 3);
    // The first line comes from the server itself, which shows that the detached process writes
    // its output into the log that start named.
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    EXPECT_TRUE(has(first, "two-handed mouse driver server")) << first;

    // Stopping when nothing runs counts as success, because the wanted state is already reached;
    // only status reports the absence through its exit code.
    auto stopNone = runAmbidexctl(sandbox, {"stop"});
    EXPECT_EQ(stopNone.status, 0);
    EXPECT_EQ(stopNone.out, "ambidex is not running\n");
}

// The server's log used to be opened through a link planted in its place and to grow
// without end: a link is refused, saying so, and a log past its cap starts again with the
// older part kept beside it.
TEST(Ambidexctl, StartNeverWritesItsLogThroughALinkAndRotatesItPastItsCap) {
    AmbidexSandbox sandbox;
    withoutDevices(sandbox);
    sandbox.setProfileText(kProfile);
    ASSERT_EQ(runAmbidexctl(sandbox, {"status"}).status, 3);  // makes the runtime directory
    const std::string log = sandbox.runtimeDir() + "/server-sim.log";
    const std::string victim = sandbox.file("victim");
    std::ofstream(victim) << "theirs\n";
    // The link points to an existing file with known content, so a log opened through it would
    // truncate or extend that file and the comparison below would show it.
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    auto linked = runAmbidexctl(sandbox, {"start"});
    // Status 1 marks a failure while carrying out a valid command, as opposed to 2 for a command
    // line that is refused.
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(has(linked.err, log + ": it is a symbolic link")) << linked.err;
    EXPECT_EQ(runAmbidexctl(sandbox, {"status"}).status, 3) << "no server was started";
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs\n");

    // The link has to go before the big log is written, since the stream would otherwise follow it
    // and fill the victim instead. The remove call deletes the link and not its target.
    std::filesystem::remove(log);
    // Writes 1 << 20, that is 1048576 bytes. The unnamed stream is closed at the end of the
    // statement, so the full size is on disk before start looks at it.
    std::ofstream(log) << std::string(1 << 20, 'x');
    auto start = runAmbidexctl(sandbox, {"start"});
    ASSERT_EQ(start.status, 0) << start.err;
    EXPECT_TRUE(has(start.out, log)) << start.out;
    // The server is stopped before the sizes are read, so it cannot add to the log between the
    // checks.
    EXPECT_EQ(runAmbidexctl(sandbox, {"stop"}).status, 0);
    // The exact size shows that the old log was moved aside whole, with nothing cut off and
    // nothing of the new run appended.
    EXPECT_EQ(std::filesystem::file_size(log + ".old"), 1u << 20);
    EXPECT_LT(std::filesystem::file_size(log), 4096u);
}

// In a terminal of the desktop session AMBIDEX_HOST is unset (the session's unit sets it for
// the server): ambidexctl used to look for the simulated desktop's server there, said a
// running server was not running, "stopped" none and could not start one.
TEST(Ambidexctl, WithTheHostUnsetFindsStartsAndStopsTheServerOfTheDisplay) {
    if (!xvfb::installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    // Declared before the sandbox and the server process, so it is destroyed after them and the
    // display outlasts the objects that use it.
    xvfb::Server display;
    std::string why;
    ASSERT_TRUE(display.start(why)) << why;
    AmbidexSandbox sandbox;
    withoutDevices(sandbox);
    sandbox.setProfileText(kProfile);
    sandbox.addEnvironment("DISPLAY=" + display.name());
    sandbox.addEnvironment("AMBIDEX_SEM_SCOPE=" + sandbox.path());  // not the user's own

    // The session's server, and the terminal's ambidexctl naming the display's screen.
    sandbox.addEnvironment("AMBIDEX_HOST=real");
    // The order matters: the process takes its environment when it starts, so it keeps
    // AMBIDEX_HOST=real while the changes below reach only the commands run later.
    AmbidexProcess server(sandbox, {"-h"});
    // The entry has no equals sign: it is how the later ambidexctl runs come to have the variable
    // unset rather than set to some value.
    sandbox.addEnvironment("AMBIDEX_HOST");
    // The same display is now written with its screen, as in ":99.0" against ":99" for the server.
    // The two spellings must lead to the same server.
    sandbox.addEnvironment("DISPLAY=" + display.name() + ".0");
    const std::string running = "ambidex is running (pid " + std::to_string(server.pid()) + ")";
    // Polls until status names this very process. Comparing the pid as well rules out a match with
    // some other server.
    ASSERT_TRUE(
        xvfb::waitFor([&] { return has(runAmbidexctl(sandbox, {"status"}).out, running); }, 20000))
        << server.err();
    auto stop = runAmbidexctl(sandbox, {"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.out, "ambidex stopped (pid " + std::to_string(server.pid()) + ")\n");
    EXPECT_EQ(server.wait(5000), 0) << "the server really ended";

    // start runs one on the display, its log named by a file-safe form of the display.
    auto start = runAmbidexctl(sandbox, {"start"});
    ASSERT_EQ(start.status, 0) << start.err << start.out;
    // For a display called ":99" the name is server-x11-_99.log: the colon becomes an underscore,
    // and the ".0" that the command was given does not appear.
    std::string log = sandbox.runtimeDir() + "/server-x11-_" + display.name().substr(1) + ".log";
    EXPECT_TRUE(has(start.out, log)) << start.out;
    EXPECT_EQ(runAmbidexctl(sandbox, {"status"}).status, 0);
    EXPECT_EQ(runAmbidexctl(sandbox, {"stop"}).status, 0);
    EXPECT_EQ(runAmbidexctl(sandbox, {"status"}).status, 3);
    // The log tells which host the started server chose, so this confirms that start picked the
    // display on its own with AMBIDEX_HOST unset.
    std::ifstream in(log);
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(has(text, "real host: desktop X11")) << text;
}

TEST(Ambidexctl, ResetWritesTheDefaultsAndLeavesTheServerRunning) {
    AmbidexSandbox sandbox;
    // The added text opens a second [Ambidex] section after [Other], holding a key the program
    // does not know. Reset must drop that key and still keep the foreign section between the two.
    sandbox.setProfileText(kProfile + "[Ambidex]\nExtra=1\n");
    AmbidexProcess server(sandbox, {"-h"});
    ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();
    auto reset = runAmbidexctl(sandbox, {"reset"});
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_TRUE(server.running());
    std::string text = sandbox.profileText();
    EXPECT_TRUE(has(text, "Func=N\n") && has(text, "Pace=7\n") && has(text, "NS_JKCUR=")) << text;
    EXPECT_FALSE(has(text, "Extra=1")) << text;
    EXPECT_TRUE(has(text, "[Other]\nColour=red\n")) << text;
    // The server loaded Func=S when it started and saves when it stops. Stopping it after the
    // reset shows that this save does not bring the old value back.
    EXPECT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);
    // The profile may only be read after the server has ended, because its last save comes during
    // the shutdown.
    EXPECT_EQ(server.wait(10000), 0);
    EXPECT_TRUE(has(sandbox.profileText(), "Func=N\n"));
}

// The server saves about a second after it is told to stop; the writers land before, during
// and after that save, and each keeps its keys.
TEST(Ambidexctl, WritersRacingAStoppingServerLoseNoKey) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AmbidexSandbox sandbox;
        sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nFunc=S\nPtsOn=0\n");
        AmbidexProcess server(sandbox, {"-h"});
        ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();

        auto quit = runAmbidex(sandbox, {"-q"});
        ASSERT_EQ(quit.status, 0);
        // The delay moves through the moment of the save in steps of 40 ms, from 850 ms in round 0
        // to 1130 ms in round 7.
        std::this_thread::sleep_for(std::chrono::milliseconds(850 + 40 * round));
        // The two writers get different numbers in each round, for example 3 and 13 in round 3, so
        // a value in the profile can be traced to its writer.
        std::string a = std::to_string(round), b = std::to_string(round + 10);
        // Both writers run at the same time and touch separate keys, so the expected profile is
        // the same whichever finishes first. Func=M also competes with the S that the server
        // loaded at its start.
        AmbidexProcess first(sandbox, {"set", "Pace=" + a, "Touch=" + a, "Func=M"},
                             AMBIDEXCTL_BINARY);
        AmbidexProcess second(sandbox, {"set", "Speed=" + b, "ScrollInv=1", "UseVLScroll=" + b},
                              AMBIDEXCTL_BINARY);
        EXPECT_EQ(first.wait(15000), 0) << first.err();
        EXPECT_EQ(second.wait(15000), 0) << second.err();
        EXPECT_EQ(server.wait(10000), 0) << server.err();

        std::string text = sandbox.profileText();
        // The newlines on both sides demand a whole line. Without them Touch=1 would be satisfied
        // by a longer number such as Touch=10.
        for (const std::string& kept :
             std::vector<std::string>{"Pace=" + a, "Touch=" + a, "Func=M", "Speed=" + b,
                                      "ScrollInv=1", "UseVLScroll=" + b})
            EXPECT_TRUE(has(text, "\n" + kept + "\n")) << kept << " lost:\n" << text;
    }
}

// A machine with a mouse (by-id and by-path links), a pointing stick (no by-id link) and a
// keyboard, which is no candidate: the sandbox's ambidexctl sees only this tree.
struct DeviceMachine {
    DeviceMachine() {
        using namespace evdev_testing;
        // The keyboard's link is put under by-id, so a test can name it by an accepted kind of
        // path and see it refused for what it is and not for a missing link.
        tree.addDevice(1, "AT Translated Set 2 keyboard", "0", KEYBOARD_KEY, "0",
                       "platform-i8042-serio-0-event-kbd");
        // The number 3 makes this event3, the node that a refused choice names directly.
        tree.addDevice(3, "Logitech USB Optical Mouse", MOUSE_REL, MOUSE_KEY, "0",
                       "usb-Logitech_USB_Optical_Mouse-event-mouse",
                       "pci-0000:00:14.0-usb-0:2:1.0-event-mouse");
        // The empty by-id argument leaves this device with a by-path link alone, so the listing
        // must fall back on that one.
        tree.addDevice(5, "TPPS/2 IBM TrackPoint", STICK_REL, STICK_KEY, STICK_PROPS, "",
                       "platform-i8042-serio-1-event-mouse");
        // The stick's serio device, whose attributes the server tunes.
        std::filesystem::create_directories(tree.dir.file(kStickInput));
        // The name repeats that of the event device, and it is what status prints for the stick
        // beside its serio folder.
        std::ofstream(tree.dir.file(kStickInput + "/name")) << "TPPS/2 IBM TrackPoint\n";
        std::ofstream(tree.dir.file(kSerio + "/sensitivity")) << "128\n";
        sandbox.addEnvironment("AMBIDEX_INPUT_ROOT=" + tree.dir.file("input"));
        sandbox.addEnvironment("AMBIDEX_SYSFS_ROOT=" + tree.dir.file("sys"));
        sandbox.setProfileText(kProfile);
    }
    // Static so that tests can build paths from it through the type. kStickInput is derived from
    // it and has to stay below it, or it would be initialised from a string not yet constructed.
    inline static const std::string kSerio = "sys/bus/serio/devices/serio1";
    inline static const std::string kStickInput = kSerio + "/input/input7";
    std::string mouseById() const {
        return tree.input("by-id/usb-Logitech_USB_Optical_Mouse-event-mouse");
    }
    evdev_testing::FakeInputTree tree;
    AmbidexSandbox sandbox;
};

TEST(AmbidexctlDevices, ListsTheCandidatesAndMarksTheChosenOne) {
    DeviceMachine machine;
    auto& sandbox = machine.sandbox;
    // The two entry texts leave out the two-character mark, so each expectation below can put "* "
    // or two spaces in front to say which device is chosen. The by-id link is listed before the
    // by-path one.
    const std::string mouse =
        "Logitech USB Optical Mouse\n    " + machine.mouseById() + "\n    " +
        machine.tree.input("by-path/pci-0000:00:14.0-usb-0:2:1.0-event-mouse") +
        "\n    5 buttons, wheel\n";
    const std::string stick = "TPPS/2 IBM TrackPoint\n    " +
                              machine.tree.input("by-path/platform-i8042-serio-1-event-mouse") +
                              "\n    3 buttons, pointing stick\n";

    auto none = runAmbidexctl(sandbox, {"devices"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "  " + mouse + "  " + stick);  // the keyboard is never offered

    auto byId = runAmbidexctl(sandbox, {"set-device", machine.mouseById()});
    ASSERT_EQ(byId.status, 0) << byId.err;
    // The whole text is compared: the choice goes into a section of its own after a blank line,
    // and what was there before stays byte for byte.
    EXPECT_EQ(sandbox.profileText(),
              kProfile + "\n[AmbidexHost]\nSecondDevice=" + machine.mouseById() + "\n");
    EXPECT_EQ(runAmbidexctl(sandbox, {"devices"}).out, "* " + mouse + "  " + stick);

    // The machine's choice outlives a reset of the program's settings.
    auto reset = runAmbidex(sandbox, {"-i"}, 8000);
    // This reset goes through ambidex itself with -i and not through ambidexctl, so the two
    // programs must agree on leaving the host section alone.
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_TRUE(
        has(sandbox.profileText(), "[AmbidexHost]\nSecondDevice=" + machine.mouseById() + "\n"))
        << sandbox.profileText();

    // A part of a name, in any letter case, chooses the one device that has it.
    auto byName = runAmbidexctl(sandbox, {"set-device", "name:trackpoint"});
    ASSERT_EQ(byName.status, 0) << byName.err;
    // The text is stored as typed and not turned into a path, so the match is made again whenever
    // the devices are read. It also takes the place of the earlier path, since it follows the
    // section header directly.
    EXPECT_TRUE(has(sandbox.profileText(), "[AmbidexHost]\nSecondDevice=name:trackpoint\n"))
        << sandbox.profileText();
    EXPECT_EQ(runAmbidexctl(sandbox, {"devices"}).out, "  " + mouse + "* " + stick);

    // A choice whose device is gone is still shown, so the user sees why nothing is marked.
    std::filesystem::remove_all(machine.tree.dir.file("sys/class/input/event5"));
    // Only the sysfs entry of event5 was removed, and that is enough for the stick to leave the
    // list.
    EXPECT_EQ(runAmbidexctl(sandbox, {"devices"}).out,
              "  " + mouse + "chosen: name:trackpoint (not present now)\n");
}

TEST(AmbidexctlDevices, StatusNamesTheChosenDeviceAndTheStickFound) {
    DeviceMachine machine;
    auto& sandbox = machine.sandbox;
    const std::string stick = "pointing stick: TPPS/2 IBM TrackPoint (" +
                              machine.tree.dir.file(DeviceMachine::kSerio) + ")\n";
    auto none = runAmbidexctl(sandbox, {"status"});
    // The device lines appear although no server runs: they come from the profile and the device
    // folders, while the exit status speaks of the server alone.
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(has(none.out, "second device: none chosen\n" + stick)) << none.out;

    ASSERT_EQ(runAmbidexctl(sandbox, {"set-device", machine.mouseById()}).status, 0);
    auto chosen = runAmbidexctl(sandbox, {"status"});
    EXPECT_TRUE(has(chosen.out, "second device: " + machine.mouseById() + " (present)\n" + stick))
        << chosen.out;

    // Unplugged mouse, no stick: the choice stays, and status says why it cannot serve.
    std::filesystem::remove(machine.mouseById());
    // Removing the serio folder takes the stick's input folder with it, as that lies inside. The
    // mouse loses only its link, so its status must depend on the stored path and not on the event
    // device still being there.
    std::filesystem::remove_all(machine.tree.dir.file(DeviceMachine::kSerio));
    auto gone = runAmbidexctl(sandbox, {"status"});
    EXPECT_TRUE(has(gone.out, "second device: " + machine.mouseById() +
                                  " (not usable now: " + machine.mouseById() + " is not there"))
        << gone.out;
    EXPECT_TRUE(has(gone.out, "pointing stick: none found\n")) << gone.out;
}

TEST(AmbidexctlDevices, ARefusedChoiceLeavesTheProfileByteForByte) {
    DeviceMachine machine;
    // This second mouse makes "name:logitech" ambiguous. It is added here and not in DeviceMachine
    // because one more candidate would upset the exact listings of the other tests.
    machine.tree.addDevice(7, "Logitech M570 Trackball", evdev_testing::MOUSE_REL,
                           evdev_testing::MOUSE_KEY, "0", "usb-Logitech_M570-event-mouse");
    auto& sandbox = machine.sandbox;
    // The first case names a mouse that exists: it is the numbered path that is refused. The
    // /dev/input path has the right shape but lies outside the tree that AMBIDEX_INPUT_ROOT points
    // to. The last two cases show that exactly one choice must be given.
    const RefusedCase cases[] = {
        {{machine.tree.input("event3")}, "event numbers"},
        {{machine.tree.input("by-id/usb-Gone_Mouse-event-mouse")}, "is not there"},
        {{"/dev/input/by-id/usb-Logitech_USB_Optical_Mouse-event-mouse"}, "by-id/... or"},
        {{"name:Wacom"}, "no input device has that name"},
        {{"name:logitech"}, "more than one input device"},
        // The server grabs its device: a keyboard would be taken from the desktop.
        {{machine.tree.input("by-id/platform-i8042-serio-0-event-kbd")}, "is not a pointing"},
        {{"name:AT Translated"}, "(AT Translated Set 2 keyboard) is not a pointing device"},
        {{"name:"}, "needs the device's name"},
        {{}, "give one PATH or name:TEXT"},
        {{machine.mouseById(), "name:TrackPoint"}, "give one PATH or name:TEXT"},
    };
    // Relies on DeviceMachine having filled the profile with kProfile, which the helper compares
    // against.
    expectRefused(sandbox, "set-device", cases);
}

TEST(Ambidexctl, HelpCoversEveryCommandAndCompletionListsCommandsAndKeys) {
    AmbidexSandbox sandbox;
    auto help = runAmbidexctl(sandbox, {"--help"});
    EXPECT_EQ(help.status, 0);
    // The program's own list drives the loop, so a newly added command is held to the same demands
    // on its help without a change here.
    auto commands = runAmbidexctl(sandbox, {"--list-commands"});
    std::istringstream names(commands.out);
    int count = 0;
    for (std::string name; std::getline(names, name); ++count) {
        // The space after the name keeps "set" from being satisfied by the line for "set-device".
        EXPECT_TRUE(has(help.out, "\n  " + name + " ")) << name;
        auto own = runAmbidexctl(sandbox, {name, "--help"});
        EXPECT_EQ(own.status, 0) << name;
        EXPECT_TRUE(own.out.starts_with("Usage: ambidexctl " + name)) << own.out;
        EXPECT_TRUE(has(own.out, "Exit status:")) << name;
    }
    // An empty list would pass the loop without checking anything, so a minimum number of commands
    // is required.
    EXPECT_GE(count, 8);
    EXPECT_TRUE(has(runAmbidexctl(sandbox, {"--list-keys"}).out, "UseVLScroll\nNS_VALUE6\n"));
    auto wrong = runAmbidexctl(sandbox, {"frobnicate"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(has(wrong.err, "unknown command 'frobnicate'"));
    // A call with no arguments is a wrong command line with status 2, unlike --help, which
    // succeeds.
    EXPECT_EQ(runAmbidexctl(sandbox, {}).status, 2);
}

}  // namespace

namespace {

// What bash offers after the words typed, with the completion file loaded.
std::string completions(const std::vector<std::string>& words, const std::string& env = "") {
    // Each word is put in single quotes so that "=" and the empty word stay array elements of
    // their own. A word must not contain a single quote itself.
    std::string array;
    for (const std::string& w : words)
        array += "'" + w + "' ";
    std::string bin = std::filesystem::path(AMBIDEXCTL_BINARY).parent_path().string();
    // The last word is the one being completed: for {"ambidexctl", "get", "Pts"} COMP_CWORD is 2.
    // The list of words must not be empty, or size() - 1 would wrap around. The built binary's
    // folder leads PATH so that the completion asks that program, and env has to end with a
    // separator because the script continues straight after it.
    std::string script = env + "PATH='" + bin +
                         "':$PATH; source '" AMBIDEX_SOURCE_DIR
                         "/tools/ambidexctl/ambidexctl.bash'; COMP_WORDS=(" +
                         array + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                         "; _ambidexctl; echo \"${COMPREPLY[*]}\"";
    // Has to live until the pipe is closed, because bash reads the script from this folder.
    testing_support::TempDir dir;
    std::string file = dir.file("completion.sh");
    std::ofstream(file) << script;
    std::FILE* pipe = ::popen(("bash " + file).c_str(), "r");
    std::string out;
    char buffer[512];
    // Reads to the end of the output. A line longer than the buffer arrives in pieces, which the
    // appending joins again.
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    return out;
}

TEST(Ambidexctl, BashCompletesCommandsAndKeys) {
    EXPECT_EQ(completions({"ambidexctl", "s"}), "status set start stop set-device\n");
    EXPECT_EQ(completions({"ambidexctl", "get", "Pts"}), "PtsOn PtsDrag PtsPR PtsLeft\n");
    // A key is completed together with its equals sign, ready for the value.
    EXPECT_EQ(completions({"ambidexctl", "set", "Fu"}), "Func=\n");
    // Bash splits words at "=", so a value being typed arrives as three words. Nothing is offered
    // for it, and echo still ends its empty line, hence the lone newline.
    EXPECT_EQ(completions({"ambidexctl", "set", "Func", "=", ""}), "\n");

    // After set-device: the candidates' paths, never the keyboard's.
    evdev_testing::FakeInputTree tree;
    tree.addDevice(1, "Keyboard", "0", evdev_testing::KEYBOARD_KEY, "0", "kbd-event-kbd");
    tree.addDevice(3, "Mouse", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY, "0",
                   "usb-Mouse-event-mouse", "pci-usb-event-mouse");
    // The variables are exported because ambidexctl runs as a child of the script's shell and
    // would not see plain shell variables.
    std::string env = "export AMBIDEX_HOST=sim AMBIDEX_INPUT_ROOT='" + tree.dir.file("input") +
                      "' AMBIDEX_SYSFS_ROOT='" + tree.dir.file("sys") + "'; ";
    EXPECT_EQ(completions({"ambidexctl", "set-device", ""}, env),
              "--help name: " + tree.input("by-id/usb-Mouse-event-mouse") + " " +
                  tree.input("by-path/pci-usb-event-mouse") + "\n");
}

}  // namespace
