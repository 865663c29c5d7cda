/*
 * Turns the device messages that reach an object window into lines of text, which a test compares
 * with lines built by the same static helpers. Posted messages wait in the thread's queue until
 * take() dispatches them; wndProc() then appends one line for each, in order of arrival.
 */
#include "tests/support/message_catcher.h"

#include <cstdio>
#include <utility>

#include "host/window.h"
#include "toolkit/messages.h"

namespace testing_support {
namespace {

std::string hex(ULONG v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

}  // namespace

MessageCatcher::MessageCatcher() {
    objectWindowInit();
}

MRESULT MessageCatcher::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DEVICE_MOTION) {
        seen_.push_back("motion " + hex(LONGFROMMP(mp1)) + " " + hex(LONGFROMMP(mp2)));
    } else if (msg == UM_DEVICE_MOTION_SO_FAR) {
        seen_.push_back("so-far " + hex(LONGFROMMP(mp1)) + " " + hex(LONGFROMMP(mp2)));
    } else if (msg == UM_DEVICE_COMMAND) {
        // A nonzero mp2 adds a suffix, so the line no longer equals command(code) and a comparison
        // fails.
        seen_.push_back(command(LONGFROMMP(mp1)) + (mp2 ? " mp2 " + hex(LONGFROMMP(mp2)) : ""));
    } else if (msg == UM_SERVER_QUIT) {
        seen_.push_back(serverQuit());
    } else {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    return 0;
}

std::vector<std::string> MessageCatcher::take() {
    if (LiteWindow::drainMessages() == WM_QUIT) {
        quit_ = true;
        LiteWindow::drainMessages();  // anything queued behind the quit
    }
    // Leaves the list empty, so the next take() returns only what arrived since.
    return std::exchange(seen_, {});
}

std::string MessageCatcher::motion(int dx, int up, LONG x, LONG y) {
    // The first value of each pair is the low half: motion(1, 2, 3, 4) gives "motion 00020001
    // 00040003".
    return "motion " + hex(LONGFROMMP(MPFROM2SHORT(dx, up))) + " " +
           hex(LONGFROMMP(MPFROM2SHORT(x, y)));
}

std::string MessageCatcher::soFar(int dx, int up, LONG x, LONG y) {
    return "so-far " + hex(LONGFROMMP(MPFROM2SHORT(dx, up))) + " " +
           hex(LONGFROMMP(MPFROM2SHORT(x, y)));
}

std::string MessageCatcher::command(ULONG code) {
    return "command " + hex(code);
}

std::string MessageCatcher::serverQuit() {
    return "server-quit";
}

}  // namespace testing_support
