#include "server/action_phase.h"

#include <cstdio>

#include "actions/mag_window.h"
#include "actions/mover_window.h"
#include "actions/scroll_command_window.h"
#include "actions/scroll_window.h"
#include "host/kernel.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"

namespace {

// One action window for the cycle: the thread's priority suits the action, the device
// posts to the window only while it is connected, and it is disconnected before it goes.
template <typename ActionWindow>
void runActionWindow(SecondPointer& device, LiteWindow* scrollCommands, ULONG priorityClass,
                     LONG delta) {
    ActionWindow window;
    DosSetPriority(PRTYS_THREAD, priorityClass, delta, 0);
    device.SetWindows(&window, scrollCommands);
    // An input thread that has already ended can send no WM_QUIT any more.
    if (device.InputRunning())
        LiteWindow::messageLoop();
    LiteWindow::drainMessages();
    device.SetWindows(nullptr, nullptr);
}

}  // namespace

void runActionPhase(SecondPointer& device) {
    ScrollCommandWindow scrollCommands;
    LiteWindow* commandTarget = Settings.UseVLScroll != 0 ? &scrollCommands : nullptr;
    switch (Settings.Func) {
        case 1:
        case 2:
            runActionWindow<ScrollWindow>(device, commandTarget, PRTYC_TIMECRITICAL, -1);
            break;
        case 3:
            runActionWindow<MagWindow>(device, commandTarget, PRTYC_REGULAR, 10);
            break;
        case 4:
            runActionWindow<MoverWindow>(device, commandTarget, PRTYC_REGULAR, 10);
            break;
        default:
            DosSleep(1500);
            std::printf("Settings - Unknown Function\n");
            std::fflush(stdout);
            break;
    }
}
