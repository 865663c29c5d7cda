// The device object's base: command-line options, the second-pointer event record and a
// driver for a two-button 3-byte serial mouse on COM1..COM9. The driver polling source
// (SecondPointer) derives from it and overrides Perform.
#pragma once

#include "host/types.h"

// Event state word: four bits per button at 0x1 << 4n (n = 0 button 1, n = 1 button 2),
// then the chord and motion bits for the whole device.
constexpr ULONG EVENT_PRESSED1 = 0x0001;
constexpr ULONG EVENT_RELEASED1 = 0x0002;
constexpr ULONG EVENT_CLICK1 = 0x0004;
constexpr ULONG EVENT_DBLCLICK1 = 0x0008;
constexpr ULONG EVENT_PRESSED2 = 0x0010;
constexpr ULONG EVENT_RELEASED2 = 0x0020;
constexpr ULONG EVENT_CLICK2 = 0x0040;
constexpr ULONG EVENT_DBLCLICK2 = 0x0080;
constexpr ULONG EVENT_CHORD = 0x4000;
constexpr ULONG EVENT_MOTION = 0x8000;

// The bit of one of the four per-button kinds (pass the button-1 value) for button n.
constexpr ULONG eventBit(ULONG button1Bit, int n) {
    return button1Bit << (4 * n);
}

// Port status values besides a positive open error code.
constexpr LONG PORT_CLOSED = -1;
constexpr LONG PORT_UNIDENTIFIED = -2;
constexpr LONG PORT_ATTACHED = 0;

// ReadByte's answer when nothing arrived within the timeout.
constexpr LONG READ_TIMEOUT = -1;

class SerialMouse {
  public:
    // argv: the program's arguments, argv[0] the program, a null entry after the last one.
    explicit SerialMouse(const char* const* argv);
    ~SerialMouse();  // not virtual: the server deletes the object through its own type
    SerialMouse(const SerialMouse&) = delete;
    SerialMouse& operator=(const SerialMouse&) = delete;

    // One input pass over the event record; nonzero goes on with the input loop, 0 ends it.
    virtual int Perform();

    void ClosePort();

    // The serial driver. Attach: 1 when a mouse is attached. OpenPort: 0 attached, -2 no
    // mouse or another device, else the open error. Init: the 7-bit identification byte.
    int Attach();
    LONG OpenPort(int port);
    BYTE Init();
    // Timeouts in hundredths of a second; -1 asks for no waiting.
    APIRET SetDCBInfo(LONG timeout);
    // 0 and a byte; READ_TIMEOUT (byte 0); or a positive host error (byte 0). A timeout of
    // -2 or less keeps the port's current one.
    LONG ReadByte(BYTE* byte, LONG timeout);
    void UpdateState();
    void DumpStatus();
    void Track();  // the serial input loop; returns when it ends

    // Input-thread procedure for the serial source; works on the current device object.
    static void SerialInputThread(ULONG unused);

    // Fields in the device object's order; the event record runs from leftButton to state.
    char portName[5];       // "COMn"
    HFILE portHandle;       // 0 when no port is open
    LONG portStatus;        // PORT_CLOSED, PORT_UNIDENTIFIED, PORT_ATTACHED or an open error
    ULONG scanning;         // 1 while Attach tries COM1, COM2, ... in turn
    ULONG quiet;            // /Q: no success message from Attach
    ULONG doubleClickTime;  // milliseconds
    LONG readTimeout;       // the last timeout set on the port; -2 before the first
    ULONG requestedPort;    // /Cn; 0 scans
    ULONG leftButton;       // 1 while down
    ULONG rightButton;
    LONG posX;  // accumulated packet motion since construction
    LONG posY;
    LONG dx;  // motion this pass; positive right and toward the user
    LONG dy;
    ULONG state;       // event state word
    ULONG debugLevel;  // /Dn, 0..9
};
