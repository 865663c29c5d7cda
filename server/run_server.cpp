#include "server/run_server.h"

#include <cstdio>

#include "host/kernel.h"
#include "input/second_pointer.h"
#include "server/action_phase.h"
#include "server/banner.h"
#include "startup/settings/server_settings.h"
#include "startup/settings/shared_instance_data.h"
#include "toolkit/thread_resources.h"

namespace {

constexpr BYTE SERIAL_SOURCE = 6;

enum class CycleResult { Done, SourceUnusable };

SecondPointer* makeDevice(char** argv) {
    SecondMouse = new SecondPointer(argv);
    return SecondMouse;
}

// The device object restores the pointing stick and closes its drivers as it goes.
void destroyDevice(SecondPointer* device) {
    SecondMouse = nullptr;
    delete device;
}

void reportUnusable(ULONG frequency, ULONG duration, ULONG pause, const char* line) {
    DosBeep(frequency, duration);
    DosSleep(pause);
    std::printf("%s", line);
    std::fflush(stdout);
}

CycleResult serverCycle(char** argv) {
    SecondPointer* device = makeDevice(argv);
    if (Settings.effectiveSource() == SERIAL_SOURCE) {
        if (!device->Ok()) {
            reportUnusable(1500, 400, 1500, "Not Secondmouse OK - Serial\n");
            destroyDevice(device);
            return CycleResult::SourceUnusable;
        }
        device->StartInput(SerialMouse::SerialInputThread);
    } else {
        if (!device->Ok()) {
            reportUnusable(500, 1000, 1000, "Not SecondMouse->Ok\n");
            destroyDevice(device);
            return CycleResult::SourceUnusable;
        }
        device->StartInput(SecondPointer::DriverInputThread);
    }
    if (device->Ok())
        runActionPhase(*device);
    DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0);
    // A cycle ended from the window side leaves the input thread running: it is killed.
    device->StopInput();
    destroyDevice(device);
    return CycleResult::Done;
}

}  // namespace

LONG runServer(int, char** argv) {
    if (sharedWord(sharedInstanceData().serverStartCount).fetch_add(1) != 0)
        return -1;  // another server thread has run while the shared area existed
    printBanner();
    LiteWindowResources::threadInit(true);

    LONG result = 0;
    if (Settings.stopRequested) {
        // Even a server stopped before it got going sets the stick up and restores it once.
        SecondPointer* device = makeDevice(argv);
        device->StopInput();
        destroyDevice(device);
    }
    while (!Settings.stopRequested) {
        if (serverCycle(argv) == CycleResult::SourceUnusable) {
            result = -1;
            break;
        }
    }
    LiteWindowResources::threadTerm();
    return result;
}
