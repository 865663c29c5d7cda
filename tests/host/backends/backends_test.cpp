// The seams as a new backend meets them: what is installed behind a seam is what the host
// uses, and a test's fault hook reaches the calls that ask for it.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/console.h"
#include "host/devices/console_backend.h"
#include "host/devices/serial_ports.h"
#include "host/devices/tone_backend.h"
#include "host/event_log.h"
#include "host/graphics.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "host/win/call_faults.h"
#include "host/win/desktop.h"
#include "host/window.h"

namespace {

// Width, height and both coordinates all differ, so a mix-up of axes would show in the test.
class SmallDesktop : public host::Desktop {
  public:
    SIZEL screenSize() override { return {640, 480}; }
    POINTL pointerPos() override { return {10, 20}; }
};

class TypedKeys : public host::ConsoleKeys {
  public:
    bool keyWaiting() override { return true; }
    int readKey() override { return 'k'; }
};

struct Tone {
    ULONG frequency;
    ULONG duration;
};

// The host takes ownership of the installed backend, so the tones go into a vector of the test's,
// which it can still read.
class RecordedTones : public host::ToneBackend {
  public:
    explicit RecordedTones(std::vector<Tone>& tones) : tones_(tones) {}
    void start(ULONG frequency, ULONG duration) override {
        tones_.push_back({frequency, duration});
    }

  private:
    std::vector<Tone>& tones_;
};

// Three ports, none of which can be opened.
class MissingPorts : public host::SerialPorts {
  public:
    // The port number in the name lets the test tell from the log which port was asked for.
    std::string backendName(int port) override { return "missing" + std::to_string(port); }
    // Existing and being openable are separate answers here: ports up to 3 are counted, yet each
    // open fails.
    bool exists(int port) override { return port <= 3; }
    APIRET open(int, bool, std::unique_ptr<host::SerialLine>&) override {
        return ERROR_PATH_NOT_FOUND;
    }
};

}  // namespace

TEST(Backends, WhatIsInstalledBehindASeamIsWhatTheHostUses) {
    // Each part installs its backend and then goes through the public API call, so a call that
    // bypassed the seam would return other values.
    host::installDesktop(std::make_unique<SmallDesktop>());
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 640);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 480);
    POINTL pointer{};
    ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &pointer));
    EXPECT_EQ(pointer.x, 10);
    EXPECT_EQ(pointer.y, 20);

    host::installConsole(std::make_unique<TypedKeys>());
    EXPECT_TRUE(host::consoleKeyWaiting());
    EXPECT_EQ(host::consoleReadKey(), 'k');

    std::vector<Tone> tones;
    host::installTones(std::make_unique<RecordedTones>(tones));
    // Emptied before the beep, so that a "tone" record found afterwards could only come from this
    // DosBeep.
    host::log::clear();
    ASSERT_EQ(DosBeep(440, 1), NO_ERROR);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].frequency, 440u);
    EXPECT_TRUE(host::log::events("tone").empty());  // not the simulated tones

    // A value left in the environment must not decide what COM2 is.
    unsetenv("AMBIDEX_COM2");
    host::installSerialPorts(std::make_shared<MissingPorts>());
    BYTE ports = 0;
    ASSERT_EQ(DosDevConfig(&ports, DEVINFO_RS232), NO_ERROR);
    // The count follows from exists(), which is true for 1, 2 and 3.
    EXPECT_EQ(ports, 3);
    HFILE handle = 0;
    ULONG action = 0;
    // The backend's own error code must come through DosOpen unchanged.
    EXPECT_EQ(DosOpen("COM2", &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr),
              ERROR_PATH_NOT_FOUND);
    // A failed open is recorded too, once, and COM2 maps to port 2, hence "missing2".
    auto opens = host::log::events("serial");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].data["backend"], "missing2");
}

TEST(Backends, TheCallFaultHookFailsTheCallsItNamesUntilItIsRemoved) {
    // Static, so the lambda reaches it without a capture.
    static std::vector<std::string> asked;
    host::setCallFaultHook([](std::string_view function) {
        asked.emplace_back(function);
        // Returning true makes the named call fail, which DevOpenDC shows as a null handle.
        return function == "DevOpenDC";
    });
    EXPECT_EQ(DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0), 0u);
    EXPECT_EQ(asked, std::vector<std::string>{"DevOpenDC"});

    host::setCallFaultHook(nullptr);
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    EXPECT_NE(hdc, 0u);
    // Still one entry after a second DevOpenDC: the removed hook is no longer asked, rather than
    // asked and ignored.
    EXPECT_EQ(asked.size(), 1u);
    DevCloseDC(hdc);
}
