// The serial input loop: packet assembly, the event state (clicks, double-clicks, the
// chord) and the console keys that help when debugging a mouse.
#include <cstdio>

#include "host/console.h"
#include "host/kernel.h"
#include "input/serial_mouse.h"

namespace {

ULONG msCount() {
    ULONG ms = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
    return ms;
}

const ULONG programStart = msCount();

// Milliseconds since the program started; never 0, which marks a button that is up.
ULONG millisecondClock() {
    ULONG now = msCount() - programStart;
    return now ? now : 1;
}

struct ButtonState {
    ULONG pressTime;  // 0 while the button is up
    LONG pressX;
    LONG pressY;
    ULONG firstClickTime;  // 0: no first click to pair with
};

// Kept for the whole program, like the read-ahead buffer: press and click times carry over
// from one server cycle into the next.
struct TrackState {
    LONG lastX;
    LONG lastY;
    ButtonState buttons[2];
};
TrackState trackState{};

constexpr BYTE PACKET_START = 0x40;
constexpr int KEY_ESCAPE = 27;

// A 7-bit packet's motion: two high bits from byte 0, six low bits from its own byte.
LONG packetMotion(BYTE high, BYTE low) {
    return static_cast<signed char>(static_cast<BYTE>((high << 6) | (low & 0x3F)));
}

}  // namespace

void SerialMouse::UpdateState() {
    ULONG now = millisecondClock();
    state = 0;
    if (posX != trackState.lastX || posY != trackState.lastY) {
        state |= EVENT_MOTION;
        dx = posX - trackState.lastX;
        dy = posY - trackState.lastY;
        trackState.lastX = posX;
        trackState.lastY = posY;
    } else {
        dx = dy = 0;
    }

    for (int n = 0; n < 2; ++n) {
        bool down = (n == 0 ? leftButton : rightButton) != 0;
        ButtonState& button = trackState.buttons[n];
        if (down && button.pressTime == 0) {
            state |= eventBit(EVENT_PRESSED1, n);
            button.pressX = posX;
            button.pressY = posY;
            button.pressTime = now;
            if (button.firstClickTime == 0 || now - button.firstClickTime > doubleClickTime)
                button.firstClickTime = now;
            else
                state |= eventBit(EVENT_DBLCLICK1, n);
        } else if (!down && button.pressTime != 0) {
            state |= eventBit(EVENT_RELEASED1, n);
            if (posX == button.pressX && posY == button.pressY) {
                if (button.firstClickTime == button.pressTime)
                    state |= eventBit(EVENT_CLICK1, n);
                else
                    button.firstClickTime = 0;
            }
            button.pressTime = 0;
        }
    }

    ButtonState& left = trackState.buttons[0];
    ButtonState& right = trackState.buttons[1];
    if (leftButton && rightButton && (state & (EVENT_PRESSED1 | EVENT_PRESSED2)) &&
        left.firstClickTime == left.pressTime && right.firstClickTime == right.pressTime) {
        state |= EVENT_CHORD;
        // Neither release of a chord is a click.
        --left.firstClickTime;
        --right.firstClickTime;
    }
}

void SerialMouse::Track() {
    if (portStatus == PORT_CLOSED)
        Attach();
    // Motion is the difference to the last reported position, which outlives the device
    // object; a fresh object starts at 0, 0, so without this its first pass would report the
    // whole distance the previous cycle's mouse travelled.
    trackState.lastX = posX;
    trackState.lastY = posY;

    BYTE packet[3] = {0, 0, 0};
    int index = 0;
    for (;;) {
        BYTE byte = 0;
        // Paced by the read timeouts: a second between packets, 5 hundredths within one.
        LONG result = ReadByte(&byte, index == 0 ? 100 : 5);
        if (result == READ_TIMEOUT) {
            UpdateState();
            if (!Perform())
                return;
        } else if (result > 0) {
            std::printf("SerialMouse::Track Error reading byte.  rc=%d\n",
                        static_cast<int>(result));
            std::fflush(stdout);
            return;
        } else {
            if (byte & PACKET_START)
                index = 0;
            packet[index] = byte;
            if (debugLevel > 1) {
                std::printf("%d-%02X ", index, byte);
                std::fflush(stdout);
            }
            // A packet whose first byte was lost is dropped rather than decoded from the
            // wrong bytes, which would report buttons the user never pressed.
            if (index == 2 && (packet[0] & PACKET_START)) {
                leftButton = (packet[0] >> 5) & 1;
                rightButton = (packet[0] >> 4) & 1;
                LONG x = packetMotion(packet[0] & 0x03, packet[1]);
                LONG y = packetMotion((packet[0] >> 2) & 0x03, packet[2]);
                posX += x;
                posY += y;
                UpdateState();
                if (debugLevel > 1) {
                    std::printf(
                        "  L:%1d R:%1d   xs:%1d x:%02X  ys:%1d y:%02X   x:%03d y:%03d "
                        "State=%08X\n",
                        static_cast<int>(leftButton), static_cast<int>(rightButton),
                        (packet[0] >> 1) & 1, static_cast<unsigned>(x & 0x7F), (packet[0] >> 3) & 1,
                        static_cast<unsigned>(y & 0x7F), static_cast<int>(x), static_cast<int>(y),
                        static_cast<unsigned>(state));
                    std::fflush(stdout);
                }
                if (!Perform())
                    return;
            }
            index = (index + 1) % 3;
        }

        if (host::consoleKeyWaiting()) {
            int key = host::consoleReadKey();
            if (key == ' ' || key == 's' || key == 'S') {
                std::printf("Left:%1d  Right:%1d  Xpos:%d  Ypos=%d\n", static_cast<int>(leftButton),
                            static_cast<int>(rightButton), static_cast<int>(posX),
                            static_cast<int>(posY));
                std::fflush(stdout);
            } else {
                // Keys that send several codes (arrows, function keys) start with Escape
                // too; only an Escape that is the last key waiting ends the loop.
                while (host::consoleKeyWaiting())
                    key = host::consoleReadKey();
                if (key == KEY_ESCAPE)
                    return;
            }
        }
    }
}
