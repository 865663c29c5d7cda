/*
 * Simulates nine serial ports, each with an optional scripted mouse, in one shared object behind
 * one mutex. Test calls set errors, queue script items or put bytes straight on the line, while a
 * SimLine serves each open handle. No thread plays the script: its bytes reach the receive queue
 * only when receive or lineStatus calls play, which compares the port's play clock with the host
 * clock.
 */
#include "host/sim/serial_mouse.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "host/clock.h"
#include "host/kernel/clock_test_api.h"

namespace host::sim {
namespace {

constexpr int kPorts = 9;

// An item with no bytes counts as a pause, so the two kinds need no tag.
struct ScriptItem {
    std::vector<BYTE> bytes;  // sent when due
    ULONG pause = 0;          // or a pause before the next item
};

struct SimPort {
    APIRET openError = NO_ERROR;
    APIRET readError = NO_ERROR;
    std::map<ULONG, APIRET> requestErrors;
    USHORT commError = 0;
    int opens = 0;
    bool exclusive = false;

    bool mouse = false;
    std::vector<BYTE> identification;
    std::deque<ScriptItem> script;
    bool powered = false;
    ULONG playClock = 0;  // host time at which the script's next bytes go out

    std::deque<BYTE> received;  // on the line, not read yet
    BYTE modemLines = 0;
    ULONG baudRate = 9600;
    LineControl line{8, 0, 0, 0};
    int powerUps = 0;
};

// The lock and the condition variable serve all ports, so a waiting reader can be woken by another
// port's bytes and has to look again.
struct SimSerial {
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    bool waitsAdvanceClock = false;
    SimPort ports[kPorts];
};

SimSerial& sim() {
    static SimSerial instance;
    return instance;
}

// Checks only the fixed range 1 to 9, not count, so a port can be prepared before it is made
// available. The caller holds the lock while using the result.
SimPort* portOf(int port) {
    return port >= 1 && port <= kPorts ? &sim().ports[port - 1] : nullptr;
}

// Moves every script item that is due by now onto the line; pauses move the play clock.
void play(SimPort& p, ULONG now) {
    while (p.powered && !p.script.empty()) {
        ScriptItem& item = p.script.front();
        // A pause is used up at once and only shifts the clock: with playClock 1000 and a pause of
        // 200, the bytes behind it wait for 1200.
        if (item.bytes.empty()) {
            p.playClock += item.pause;
            p.script.pop_front();
            continue;
        }
        // The sign of the difference keeps the order right when the clock wraps, which a plain
        // comparison would not.
        if (static_cast<LONG>(now - p.playClock) < 0)
            return;
        p.received.insert(p.received.end(), item.bytes.begin(), item.bytes.end());
        p.script.pop_front();
    }
}

// The script's next bytes go out at playClock; a script that had run out plays on from
// the moment something new is queued.
void queue(int port, ScriptItem item) {
    std::lock_guard guard(sim().lock);
    SimPort* p = portOf(port);
    if (!p)
        return;
    ULONG now = clock::now();
    // If the script ran out at 1000 and an item comes at 5000, play resumes from 5000. A play
    // clock still ahead, from the settle time or a pause already taken, is kept, and the new item
    // waits for it.
    if (p->script.empty() && p->powered && static_cast<LONG>(now - p->playClock) > 0)
        p->playClock = now;
    p->script.push_back(std::move(item));
    sim().arrived.notify_all();
}

// One open handle. openSimulatedSerialLine has checked the port and counted the handle before
// building this; the destructor takes the count back. The destructor locks, so a line must not be
// destroyed by a thread that holds the lock.
class SimLine : public SerialLine {
  public:
    explicit SimLine(int port) : port_(port) {}
    ~SimLine() override {
        std::lock_guard guard(sim().lock);
        SimPort& p = port();
        --p.opens;
        p.exclusive = false;
        // Closing the port drops its modem lines, and with them the mouse's power.
        p.modemLines = 0;
        p.powered = false;
    }

    // The other requests don't look at requestErrors themselves, so the caller has to ask here
    // first.
    APIRET refuse(ULONG function) override {
        std::lock_guard guard(sim().lock);
        auto it = port().requestErrors.find(function);
        return it == port().requestErrors.end() ? NO_ERROR : it->second;
    }

    APIRET setBaudRate(ULONG rate) override {
        // The rate is checked and stored for reading back; it has no effect on when script bytes
        // arrive.
        if (rate == 0 || rate > 115200)
            return ERROR_INVALID_PARAMETER;
        std::lock_guard guard(sim().lock);
        port().baudRate = rate;
        return NO_ERROR;
    }
    APIRET baudRate(ULONG* rate) override {
        std::lock_guard guard(sim().lock);
        *rate = port().baudRate;
        return NO_ERROR;
    }
    APIRET setLineControl(const LineControl& line) override {
        if (line.dataBits < 5 || line.dataBits > 8 || line.parity > 4 || line.stopBits > 2 ||
            line.sendBreak > 1)
            return ERROR_INVALID_PARAMETER;
        std::lock_guard guard(sim().lock);
        port().line = line;
        return NO_ERROR;
    }
    APIRET lineControl(LineControl* line) override {
        std::lock_guard guard(sim().lock);
        *line = port().line;
        return NO_ERROR;
    }
    APIRET setModemControl(BYTE onMask, BYTE offMask) override {
        std::lock_guard guard(sim().lock);
        SimPort& p = port();
        // offMask holds the lines to keep and onMask is applied after it, so a line in onMask ends
        // up raised whatever offMask says. With DTR raised, onMask MODEM_RTS and offMask 0xFF give
        // both.
        p.modemLines =
            static_cast<BYTE>(((p.modemLines & offMask) | onMask) & (MODEM_DTR | MODEM_RTS));
        bool up = p.modemLines == (MODEM_DTR | MODEM_RTS);
        // Only the change from unpowered to powered sends the identification; raising both lines
        // again while powered sends nothing.
        if (p.mouse && up && !p.powered) {
            p.powered = true;
            ++p.powerUps;
            p.received.insert(p.received.end(), p.identification.begin(), p.identification.end());
            ULONG start = clock::now() + SERIAL_MOUSE_SETTLE_MILLIS;
            // The play clock only moves forward: powering up at 1000 turns 900 into 1050, but
            // leaves 1400, a pause not yet over, as it is.
            if (static_cast<LONG>(start - p.playClock) > 0)
                p.playClock = start;
            sim().arrived.notify_all();
        } else if (!up) {
            p.powered = false;
        }
        return NO_ERROR;
    }
    APIRET modemOutput(BYTE* lines) override {
        std::lock_guard guard(sim().lock);
        *lines = port().modemLines;
        return NO_ERROR;
    }
    APIRET takeCommError(USHORT* error) override {
        std::lock_guard guard(sim().lock);
        *error = port().commError;
        // Reading clears the word, so an error that was set is reported once.
        port().commError = 0;
        return NO_ERROR;
    }
    APIRET commStatus(BYTE* status) override {
        *status = 0;
        return NO_ERROR;
    }
    APIRET lineStatus(BYTE* status) override {
        std::lock_guard guard(sim().lock);
        // Due script bytes are moved first, so the low status bit tells what a read at this moment
        // would find.
        play(port(), clock::now());
        *status = static_cast<BYTE>((port().received.empty() ? 0 : 0x01) | 0x60);
        return NO_ERROR;
    }

    // Takes bytes until the buffer is full, the mode is satisfied or the time is up. A timeout is
    // no error: it returns NO_ERROR with *actual short of cb. readError is checked on entry only,
    // so one set during a wait shows at the next read.
    APIRET receive(BYTE* buffer, ULONG cb, ULONG* actual, ReadMode mode,
                   ULONG waitMillis) override {
        std::unique_lock guard(sim().lock);
        SimPort& p = port();
        *actual = 0;
        if (p.readError != NO_ERROR)
            return p.readError;
        ULONG deadline = clock::now() + waitMillis;
        for (;;) {
            ULONG now = clock::now();
            play(p, now);
            // Draining comes before the deadline test, so a read with no wait time still gets what
            // is there.
            while (*actual < cb && !p.received.empty()) {
                buffer[(*actual)++] = p.received.front();
                p.received.pop_front();
            }
            if (*actual == cb || mode == ReadMode::noWait ||
                (mode == ReadMode::waitForSomething && *actual > 0))
                return NO_ERROR;
            if (static_cast<LONG>(deadline - now) <= 0)
                return NO_ERROR;
            ULONG wake = deadline;
            // Sleeps until the earlier of the deadline and the next script bytes: at 1000, with
            // deadline 1500 and playClock 1050, the span is 50. An unpowered mouse sends nothing,
            // so its script is no reason to wake.
            if (p.powered && !p.script.empty() && static_cast<LONG>(p.playClock - wake) < 0)
                wake = p.playClock;
            ULONG span = static_cast<LONG>(wake - now) > 0 ? wake - now : 1;
            if (sim().waitsAdvanceClock) {
                // The lock stays held here, whereas the real wait below releases it and lets other
                // threads queue or inject bytes.
                clock::advance(span);
                continue;
            }
            // May end early; the loop then reads the clock again and keeps the original deadline.
            sim().arrived.wait_for(guard, std::chrono::microseconds(clock::toRealMicros(span)));
        }
    }

  private:
    SimPort& port() { return sim().ports[port_ - 1]; }
    int port_;
};

}  // namespace

void setSerialPortCount(int count) {
    std::lock_guard guard(sim().lock);
    // A lower count affects later opens only; lines already open go on working.
    sim().count = std::clamp(count, 0, kPorts);
}

void setSerialOpenError(int port, APIRET rc) {
    std::lock_guard guard(sim().lock);
    if (SimPort* p = portOf(port))
        p->openError = rc;
}

void setSerialRequestError(int port, ULONG function, APIRET rc) {
    std::lock_guard guard(sim().lock);
    SimPort* p = portOf(port);
    if (!p)
        return;
    if (rc == NO_ERROR)
        p->requestErrors.erase(function);
    else
        p->requestErrors[function] = rc;
}

void setSerialReadError(int port, APIRET rc) {
    std::lock_guard guard(sim().lock);
    if (SimPort* p = portOf(port))
        p->readError = rc;
}

void setSerialCommError(int port, USHORT error) {
    std::lock_guard guard(sim().lock);
    if (SimPort* p = portOf(port))
        p->commError = error;
}

void connectSerialMouse(int port, std::vector<BYTE> identification) {
    std::lock_guard guard(sim().lock);
    if (SimPort* p = portOf(port)) {
        p->mouse = true;
        p->identification = std::move(identification);
        // Even with both lines already raised, the new mouse stays silent until the next
        // setModemControl call that leaves them raised. Script items queued earlier are kept.
        p->powered = false;
    }
}

void disconnectSerialMouse(int port) {
    std::lock_guard guard(sim().lock);
    if (SimPort* p = portOf(port)) {
        p->mouse = false;
        p->powered = false;
        // Bytes already on the line stay readable; only unsent items are lost.
        p->script.clear();
    }
}

void queueSerialBytes(int port, std::vector<BYTE> bytes) {
    // An empty item would be taken for a pause, so it is not queued.
    if (!bytes.empty())
        queue(port, ScriptItem{std::move(bytes), 0});
}

void queueSerialPacket(int port, bool left, bool right, int dx, int dy) {
    auto packet = serialMousePacket(left, right, dx, dy);
    queue(port, ScriptItem{{packet.begin(), packet.end()}, 0});
}

void queueSerialPause(int port, ULONG millis) {
    if (millis)
        queue(port, ScriptItem{{}, millis});
}

void injectSerialBytes(int port, std::vector<BYTE> bytes) {
    std::lock_guard guard(sim().lock);
    if (SimPort* p = portOf(port)) {
        p->received.insert(p->received.end(), bytes.begin(), bytes.end());
        sim().arrived.notify_all();
    }
}

std::array<BYTE, 3> serialMousePacket(bool left, bool right, int dx, int dy) {
    auto x = static_cast<BYTE>(static_cast<signed char>(std::clamp(dx, -128, 127)));
    auto y = static_cast<BYTE>(static_cast<signed char>(std::clamp(dy, -128, 127)));
    // The first byte carries the buttons and the top two bits of y and x; the others carry the low
    // six bits each. Left button, dx -3, dy 5: x is 0xFD and y 0x05, giving 0x63, 0x3D, 0x05. Only
    // the first byte has 0x40 set, which marks where a packet starts.
    BYTE first = static_cast<BYTE>(0x40 | (left ? 0x20 : 0) | (right ? 0x10 : 0) |
                                   ((y >> 4) & 0x0C) | (x >> 6));
    return {first, static_cast<BYTE>(x & 0x3F), static_cast<BYTE>(y & 0x3F)};
}

SerialPortState serialPortState(int port) {
    std::lock_guard guard(sim().lock);
    SerialPortState state;
    if (SimPort* p = portOf(port)) {
        state.opens = p->opens;
        state.modemLines = p->modemLines;
        state.baudRate = p->baudRate;
        state.line = p->line;
        state.powerUps = p->powerUps;
        // Items leave the script only in play, so one that is already due still counts until the
        // port is read or its line status asked.
        state.scriptLeft = p->script.size();
    }
    return state;
}

void setSerialWaitsAdvanceClock(bool on) {
    std::lock_guard guard(sim().lock);
    sim().waitsAdvanceClock = on;
}

void resetSerialPorts() {
    std::lock_guard guard(sim().lock);
    sim().count = 0;
    sim().waitsAdvanceClock = false;
    for (SimPort& p : sim().ports) {
        // SimLine's destructor subtracts one, so a count zeroed under an open handle would end at
        // -1.
        int opens = p.opens;
        p = SimPort{};
        p.opens = opens;  // handles still open keep their count honest
    }
}

int simulatedSerialPortCount() {
    std::lock_guard guard(sim().lock);
    return sim().count;
}

APIRET openSimulatedSerialLine(int port, bool exclusive, std::unique_ptr<SerialLine>& line) {
    std::lock_guard guard(sim().lock);
    SimPort* p = portOf(port);
    // With count 2, port 3 is not found although its slot exists. A refused open leaves the port
    // and line unchanged.
    if (!p || port > sim().count)
        return ERROR_FILE_NOT_FOUND;
    if (p->openError != NO_ERROR)
        return p->openError;
    // An exclusive handle shuts out all others, and an exclusive open needs a port with no
    // handles.
    if (p->exclusive || (exclusive && p->opens > 0))
        return ERROR_SHARING_VIOLATION;
    ++p->opens;
    p->exclusive = exclusive;
    p->received.clear();  // a fresh open starts with an empty receive queue
    line = std::make_unique<SimLine>(port);
    return NO_ERROR;
}

}  // namespace host::sim
