// Test API of the simulated serial ports and the serial mouse that can sit on them.
//
// The simulated host has COM1..COM<count> (DosDevConfig answers count; 0 at start). A port
// may refuse to open, or refuse single requests. A mouse on a port powers up when DTR and
// RTS are both raised: it sends its identification bytes at once and, 50 ms later (its
// power-up time), starts playing its script: bytes, packets and pauses, in order, on the
// host clock. Items queued after the script has run out play from the moment they are
// queued. Dropping DTR or RTS powers the mouse down; the script waits where it was.
// Every open, request and close is recorded in the host event log as "serial" events.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "host/devices/async_port.h"
#include "host/devices/serial_ports.h"
#include "host/types.h"

namespace host::sim {

// The time the mouse takes after its identification before its script starts.
constexpr ULONG SERIAL_MOUSE_SETTLE_MILLIS = 50;

void setSerialPortCount(int count);
// DosOpen of COMn fails with rc from now on; NO_ERROR lets it open again.
void setSerialOpenError(int port, APIRET rc);
// Requests of one category 1 function on COMn fail with rc; NO_ERROR lets them through.
void setSerialRequestError(int port, ULONG function, APIRET rc);
// DosRead on COMn fails with rc (a device gone from the line); NO_ERROR reads again.
void setSerialReadError(int port, APIRET rc);
// The communication-error word that the next ASYNC_SETMODEMCTRL or ASYNC_GETCOMMERROR on
// COMn reports.
void setSerialCommError(int port, USHORT error);

// A mouse on COMn that identifies with these bytes (empty: it says nothing).
void connectSerialMouse(int port, std::vector<BYTE> identification = {'M'});
void disconnectSerialMouse(int port);

// The mouse's script.
void queueSerialBytes(int port, std::vector<BYTE> bytes);
void queueSerialPacket(int port, bool left, bool right, int dx, int dy);
void queueSerialPause(int port, ULONG millis);

// Bytes that are on the line now, whatever the modem lines and the script (line noise, a
// device that talks unasked).
void injectSerialBytes(int port, std::vector<BYTE> bytes);

// The 3-byte packet of a two-button serial mouse; dx and dy are clamped to -128..127.
std::array<BYTE, 3> serialMousePacket(bool left, bool right, int dx, int dy);

struct SerialPortState {
    int opens = 0;          // handles open now
    BYTE modemLines = 0;    // MODEM_DTR | MODEM_RTS as last set
    ULONG baudRate = 9600;  // as last set
    LineControl line{8, 0, 0, 0};
    int powerUps = 0;       // times the mouse sent its identification
    size_t scriptLeft = 0;  // script items not yet sent
};
SerialPortState serialPortState(int port);

// When on, a read that has to wait moves host time on to the moment it would wake
// (host::clock::advance) instead of waiting for real, so a test sees exact host times.
// Meant for tests whose only waiting thread is the one reading the port.
void setSerialWaitsAdvanceClock(bool on);

// Back to the start: no ports, no mice, nothing refused.
void resetSerialPorts();

// The simulated side of COMn, behind the serial-port seam (host/devices/serial_ports.h).
int simulatedSerialPortCount();
APIRET openSimulatedSerialLine(int port, bool exclusive, std::unique_ptr<SerialLine>& line);
std::shared_ptr<SerialPorts> makeSimulatedSerialPorts();

}  // namespace host::sim
