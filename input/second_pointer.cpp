/*
 * Sets up and tears down the second pointing device and manages the handover between the server
 * thread and the input thread. Construction centres the cursor, opens the links and configures the
 * stick; Ok then tells whether the chosen source is usable. StartInput launches a thread that
 * finishes through EndInput, which sets ended and posts the quit message. StopInput uses ended to
 * choose between killing the thread and waiting for it.
 */
#include "input/second_pointer.h"

#include <cstring>
#include <thread>

#include "host/kernel.h"
#include "host/window.h"
#include "input/post_scope.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"
#include "toolkit/thread_resources.h"

SecondPointer* SecondMouse = nullptr;

namespace {

constexpr ULONG INPUT_STACK = 20480;
constexpr BYTE SOURCE_SERIAL = 6;

}  // namespace

SecondPointer::SecondPointer(const char* const* argv)
    : SerialMouse(argv),
      driverHandle(0),
      actionWindow(nullptr),
      scrollCommandWindow(nullptr),
      ended(0),
      inputThread(0),
      powerHandle(0),
      powerSemaphore(0) {
    std::memset(&status, 0, sizeof status);
    LONG width = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG height = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    minX = 0;
    minY = 0;
    maxX = screenRight = width - 1;
    maxY = screenTop = height - 1;
    cursorX = (width - 1) / 2;
    cursorY = (height - 1) / 2;

    if (Settings.effectiveSource() == SOURCE_SERIAL)
        Attach();

    ULONG action = 0;
    if (DosOpen("MOUSE$", &driverHandle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr) != NO_ERROR)
        driverHandle = 0;
    SetDriverScrollMode(Settings.UseVLScroll);
    if (ConfigureStick(1)) {
        // A status block covers the time since the last read, so this drops motion gathered before
        // polling starts.
        QueryDriverStatus();
    } else if (driverHandle != 0) {
        DosClose(driverHandle);
        driverHandle = 0;
    }
    OpenPowerLink();
}

SecondPointer::~SecondPointer() {
    if (driverHandle != 0) {
        // Needs the open handle, so it runs before the close.
        ConfigureStick(0);
        DosClose(driverHandle);
        driverHandle = 0;
    }
    ClosePowerLink();
    // The SerialMouse part closes the serial port.
}

bool SecondPointer::Ok() const {
    BYTE source = Settings.effectiveSource();
    if (source == 1)
        return true;
    if (source == SOURCE_SERIAL)
        return portStatus == PORT_ATTACHED;
    // The constructor zeroes the handle when ConfigureStick fails, so this covers the setup as
    // well as the open.
    return driverHandle != 0;
}

void SecondPointer::StartInput(PFNTHREAD procedure) {
    // Cleared before the thread exists: a thread that finishes at once sets ended to 1, and a
    // later clear would erase that.
    ended = 0;
    inputThread = 0;
    TID tid = 0;
    DosCreateThread(&tid, procedure, 0, 0, INPUT_STACK);
    inputThread = tid;
    DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, tid);
}

bool SecondPointer::InputRunning() const {
    return inputThread != 0 && ended == 0;
}

void SecondPointer::StopInput() {
    TID tid = inputThread;
    if (tid == 0)
        return;
    // EndInput sets ended before its last posts and cleanup, so a thread past its loop is waited
    // for and can finish them.
    if (InputRunning())
        DosKillThread(tid);
    else
        DosWaitThread(&tid, DCWW_WAIT);
    inputThread = 0;
}

void SecondPointer::SetWindows(LiteWindow* action, LiteWindow* scrollCommand) {
    actionWindow = action;
    scrollCommandWindow = scrollCommand;
    // A post that read an old reference before the stores above finishes before we return;
    // one that starts later reads the new ones. Posts never block, so this wait is short.
    while (postsUnderWay.load() != 0)
        std::this_thread::yield();
}

void SecondPointer::EndInput() {
    ended = 1;
    bool posted = false;
    {
        PostScope scope(*this, actionWindow);
        if (scope.window) {
            scope.window->postMsg(WM_QUIT, 0, 0);
            posted = true;
        }
    }
    if (!posted) {
        WinPostQueueMsg(LiteWindowResources::messageQueue(), WM_QUIT, 0, 0);
        // Nothing will read this thread's queue; give its resources back before it ends.
        LiteWindowResources::threadTerm();
    }
}

void SecondPointer::DriverInputThread(ULONG) {
    SecondPointer* device = SecondMouse;
    device->PollDriver();
    device->EndInput();
}

[[gnu::hot]] bool SecondPointer::FollowScreenSize() {
    // One query for both sides: the pass asks every 30 ms while the device moves.
    RECTL screen{};
    if (!WinQueryWindowRect(HWND_DESKTOP, &screen))
        return false;
    const LONG right = screen.xRight - 1;
    const LONG top = screen.yTop - 1;
    // An unchanged size returns before the bounds are touched, which keeps a narrower maxX or maxY
    // set elsewhere. Going from 1280 to 1024 columns sets maxX to 1023; a cursor at 1100 then
    // gives true, and Perform clamps it.
    if (right < 0 || top < 0 || (right == screenRight && top == screenTop))
        return false;
    screenRight = right;
    screenTop = top;
    maxX = right;
    maxY = top;
    return cursorX.load() > right || cursorY.load() > top;
}
