// The serial mouse's packet decoding: whatever bytes come down the line, in whatever pieces,
// the input loop decodes them without a crash or undefined behaviour, and a button is
// reported down only when a packet with a start byte said so. The first input byte is the
// debug level (so the packet dump runs too); the rest is the line, split into pieces at
// 0xFF bytes with a pause between them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/clock.h"
#include "host/devices/serial_ports.h"
#include "host/host_config.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/serial_mouse.h"
#include "input/serial_mouse.h"

namespace {

class LineMouse : public SerialMouse {
  public:
    using SerialMouse::SerialMouse;
    bool sawStart = false;
    int passes = 0;
    int Perform() override {
        if ((leftButton || rightButton) && !sawStart)
            std::abort();  // a button no packet reported
        // The line is spent: every piece and pause has played.
        return host::sim::serialPortState(1).scriptLeft > 0 || ++passes < 2;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static bool ready = [] {
        host::setHostConfig({});
        host::clock::setSleepObserver([](ULONG) { return false; });
        host::clock::setScale(1e-6);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    host::sim::resetSerialPorts();
    host::installSerialPorts();
    // Waits move host time on instead of passing in real time.
    host::sim::setSerialWaitsAdvanceClock(true);
    host::sim::setSerialPortCount(1);
    host::sim::connectSerialMouse(1, {'M'});

    char debug[] = "/D0";
    debug[2] = data[0] & 1 ? '2' : '0';
    const char* argv[] = {"ambidex", "/C1", debug, nullptr};
    LineMouse mouse(argv);
    std::vector<BYTE> piece;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF) {
            host::sim::queueSerialBytes(1, piece);
            host::sim::queueSerialPause(1, 30);
            piece.clear();
            continue;
        }
        piece.push_back(data[i]);
        mouse.sawStart = mouse.sawStart || (data[i] & 0x40);
    }
    host::sim::queueSerialBytes(1, piece);
    mouse.Track();
    return 0;
}
