/*
 * Turns the command line into the device's starting options, and gives it a default input pass and
 * the closing of its port. Construction opens nothing: requestedPort, quiet and debugLevel are
 * only stored, and the serial code reads them later when it attaches and tracks. Destruction goes
 * through ClosePort, which does nothing to the host when no port is open.
 */
#include "input/serial_mouse.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/kernel.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

SerialMouse::SerialMouse(const char* const* argv)
    : portHandle(0),
      portStatus(PORT_CLOSED),
      scanning(0),
      quiet(0),
      doubleClickTime(500),
      readTimeout(-2),
      requestedPort(0),
      leftButton(0),
      rightButton(0),
      posX(0),
      posY(0),
      dx(0),
      dy(0),
      state(0),
      debugLevel(0) {
    std::memcpy(portName, "COMx", sizeof portName);
    if (!argv || !argv[0])
        return;
    // The program name is skipped. Options apply in order, so a later one wins: /C2 /C5 leaves
    // port 5.
    for (const char* const* arg = argv + 1; *arg; ++arg) {
        const char* text = *arg;
        if (text[0] == '\0')
            continue;
        if (text[0] != '/' && text[0] != '-') {
            say("Ambidex: Arguments must begin with / or -, ignored\n");
            continue;
        }
        // Only the characters examined count: /C23 is COM2 and /Quiet is /Q.
        switch (std::tolower(static_cast<unsigned char>(text[1]))) {
            case 'c':
                if (isDigit(text[2]))
                    requestedPort = static_cast<ULONG>(text[2] - '0');
                else
                    say("Ambidex: COM Port must be between 1 and 9 (ex. /C2, ignored\n");
                break;
            case 'd':
                // A bare /D means level 1, /D3 means 3, and /D37 is also 3.
                debugLevel = isDigit(text[2]) ? static_cast<ULONG>(text[2] - '0') : 1;
                break;
            case 'q':
                quiet = 1;
                break;
            default:
                std::printf("Ambidex: Unrecognized paramter: \"%s\", ignored\n", text);
                std::fflush(stdout);
                break;
        }
    }
}

SerialMouse::~SerialMouse() {
    ClosePort();
}

int SerialMouse::Perform() {
    std::printf("SerialMouse::Perform Dummy Function Left:%1d  Right:%1d  Xpos:%d  Ypos=%d\n",
                static_cast<int>(leftButton), static_cast<int>(rightButton), static_cast<int>(posX),
                static_cast<int>(posY));
    std::fflush(stdout);
    // Holding both buttons down returns 0, which ends the serial loop when no derived class
    // overrides this.
    return (leftButton && rightButton) ? 0 : 1;
}

void SerialMouse::ClosePort() {
    // A zero handle means no open port, so calling this twice closes only once.
    if (portHandle != 0) {
        APIRET rc = DosClose(portHandle);
        if (rc != NO_ERROR) {
            std::printf("SerialMouse::ClosePort Error DosClose.  rc=%d\n", static_cast<int>(rc));
            std::fflush(stdout);
        }
        portHandle = 0;  // forgotten even when the close failed: it cannot be retried usefully
    }
    portStatus = PORT_CLOSED;
}
