/*
 * Drives a terminal device as a serial line. openTermiosLine() opens and locks the device, saves
 * its settings, switches it to raw mode and hands the descriptor to a TermiosLine, which owns it
 * until destruction. Changes of speed or format start from the current termios state and go
 * through apply(), which writes them and reads them back. Receiving alternates non-blocking reads
 * with poll() until the request is met or its deadline passes. Failed system calls are mostly
 * turned into host codes by errnoToApiret().
 */
#include "host/devices/serial_termios.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "host/clock.h"

namespace host {
namespace {

struct Rate {
    ULONG rate;
    speed_t speed;
};
// Searched in both directions: by rate when setting, by speed when reading. A rate outside the
// table, such as 115200, is refused by setBaudRate() and reads back as 0.
constexpr Rate kRates[] = {{50, B50},     {75, B75},       {110, B110},     {134, B134},
                           {150, B150},   {200, B200},     {300, B300},     {600, B600},
                           {1200, B1200}, {1800, B1800},   {2400, B2400},   {4800, B4800},
                           {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}};

class TermiosLine : public SerialLine {
  public:
    TermiosLine(int fd, const termios& original) : fd_(fd), original_(original) {
        // Errors counted before this open are taken as the baseline, so the first takeCommError()
        // reports only what happened since.
        counts_ = currentCounts();
    }
    // The settings must go back before the close, while the descriptor is still valid. Closing
    // also gives up the lock taken at open.
    ~TermiosLine() override {
        // Leave the device as it was found for whatever opens it next.
        tcsetattr(fd_, TCSANOW, &original_);
        ::close(fd_);
    }

    APIRET setBaudRate(ULONG rate) override {
        for (const auto& r : kRates) {
            if (r.rate != rate)
                continue;
            termios t;
            if (tcgetattr(fd_, &t) != 0)
                return errnoToApiret(errno);
            // Both directions get the same speed, and apply() compares both when it reads them
            // back.
            cfsetispeed(&t, r.speed);
            cfsetospeed(&t, r.speed);
            return apply(t);
        }
        return ERROR_INVALID_PARAMETER;
    }

    APIRET baudRate(ULONG* rate) override {
        termios t;
        if (tcgetattr(fd_, &t) != 0)
            return errnoToApiret(errno);
        speed_t speed = cfgetospeed(&t);
        for (const auto& r : kRates) {
            if (r.speed == speed) {
                *rate = r.rate;
                return NO_ERROR;
            }
        }
        *rate = 0;  // faster than a 16-bit rate can say
        return NO_ERROR;
    }

    APIRET setLineControl(const LineControl& line) override {
        termios t;
        if (tcgetattr(fd_, &t) != 0)
            return errnoToApiret(errno);
        tcflag_t size = 0;
        switch (line.dataBits) {
            case 5:
                size = CS5;
                break;
            case 6:
                size = CS6;
                break;
            case 7:
                size = CS7;
                break;
            case 8:
                size = CS8;
                break;
            default:
                return ERROR_INVALID_PARAMETER;
        }
        // The values are 0 none, 1 odd, 2 even, 3 mark and 4 space. CMSPAR makes the parity bit
        // constant, and PARODD then selects 1 (mark) instead of 0 (space).
        tcflag_t parity = 0;
        switch (line.parity) {
            case 0:
                break;
            case 1:
                parity = PARENB | PARODD;
                break;
            case 2:
                parity = PARENB;
                break;
            case 3:
                parity = PARENB | CMSPAR | PARODD;
                break;
            case 4:
                parity = PARENB | CMSPAR;
                break;
            default:
                return ERROR_INVALID_PARAMETER;
        }
        // One and a half stop bits exist only with 5 data bits, where the UART sends them
        // for "two".
        if (line.stopBits > 2 || (line.stopBits == 1 && line.dataBits != 5))
            return ERROR_INVALID_PARAMETER;
        if (line.sendBreak > 1)
            return ERROR_INVALID_PARAMETER;
        // The old format has to be cleared first because the size codes share bits: on Linux, CS7
        // put on top of a leftover CS6 would read as CS8. The other flags, raw mode among them,
        // stay as they are.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        t.c_cflag |= size | parity | (line.stopBits ? CSTOPB : 0);
        // The mask makes apply() check the whole format, so a device that ignores part of it gets
        // ERROR_INVALID_PARAMETER, and the break state is then left alone.
        APIRET rc = apply(t, CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        if (rc != NO_ERROR)
            return rc;
        // Break is switched by its own ioctl and is not part of termios, so breakOn_ remembers it
        // for lineControl(). It changes only after the ioctl succeeds, so a failed switch is tried
        // again on the next call.
        if (line.sendBreak != breakOn_) {
            if (::ioctl(fd_, line.sendBreak ? TIOCSBRK : TIOCCBRK) != 0)
                return errnoToApiret(errno);
            breakOn_ = line.sendBreak;
        }
        return NO_ERROR;
    }

    APIRET lineControl(LineControl* line) override {
        termios t;
        if (tcgetattr(fd_, &t) != 0)
            return errnoToApiret(errno);
        switch (t.c_cflag & CSIZE) {
            case CS5:
                line->dataBits = 5;
                break;
            case CS6:
                line->dataBits = 6;
                break;
            case CS7:
                line->dataBits = 7;
                break;
            default:
                line->dataBits = 8;
                break;
        }
        line->parity = 0;
        if (t.c_cflag & PARENB) {
            bool odd = t.c_cflag & PARODD;
            line->parity = (t.c_cflag & CMSPAR) ? (odd ? 3 : 4) : (odd ? 1 : 2);
        }
        // CSTOPB alone does not tell 1.5 from 2 stop bits; the data bits decide. A request for 5
        // data bits with stopBits 2 therefore reads back as 1.
        line->stopBits = (t.c_cflag & CSTOPB) ? (line->dataBits == 5 ? 1 : 2) : 0;
        line->sendBreak = breakOn_;
        return NO_ERROR;
    }

    APIRET setModemControl(BYTE onMask, BYTE offMask) override {
        // A 0 bit in offMask means drop, hence the inversion: 0xFF drops nothing and 0x00 drops
        // both lines. Dropping comes before raising, so a line named by both masks ends up raised.
        int drop = lines(static_cast<BYTE>(~offMask));
        int raise = lines(onMask);
        if (drop && ::ioctl(fd_, TIOCMBIC, &drop) != 0)
            return errnoToApiret(errno);
        if (raise && ::ioctl(fd_, TIOCMBIS, &raise) != 0)
            return errnoToApiret(errno);
        return NO_ERROR;
    }

    APIRET modemOutput(BYTE* out) override {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0)
            return errnoToApiret(errno);
        *out = static_cast<BYTE>(((bits & TIOCM_DTR) ? MODEM_DTR : 0) |
                                 ((bits & TIOCM_RTS) ? MODEM_RTS : 0));
        return NO_ERROR;
    }

    APIRET takeCommError(USHORT* error) override {
        // Devices without error counters (a pseudo-terminal) report no errors.
        serial_icounter_struct now = currentCounts();
        USHORT word = 0;
        // The counters only matter as differences from the last snapshot. Testing for inequality
        // also notices a counter that has wrapped around, and several errors of one kind still
        // give a single bit.
        if (now.buf_overrun != counts_.buf_overrun)
            word |= COMERR_RECEIVE_QUEUE_OVERRUN;
        if (now.overrun != counts_.overrun)
            word |= COMERR_HARDWARE_OVERRUN;
        if (now.parity != counts_.parity)
            word |= COMERR_PARITY;
        if (now.frame != counts_.frame)
            word |= COMERR_FRAMING;
        // Moving the snapshot forward makes the read clear the errors, so each is reported once.
        counts_ = now;
        *error = word;
        return NO_ERROR;
    }

    APIRET commStatus(BYTE* status) override {
        *status = 0;  // no transmit is ever held back: there is no flow control
        return NO_ERROR;
    }

    APIRET lineStatus(BYTE* status) override {
        // The UART's line status register: data ready, transmitter registers empty.
        unsigned int lsr = 0;
        // A device without this request fails here; ENOTTY, for one, comes back as
        // ERROR_BAD_COMMAND.
        if (::ioctl(fd_, TIOCSERGETLSR, &lsr) != 0)
            return errnoToApiret(errno);
        // Stays 0 if the count cannot be read, which leaves the data-ready bit clear.
        int pending = 0;
        ::ioctl(fd_, FIONREAD, &pending);
        *status = static_cast<BYTE>((pending > 0 ? 0x01 : 0) | ((lsr & TIOCSER_TEMT) ? 0x60 : 0));
        return NO_ERROR;
    }

    APIRET receive(BYTE* buffer, ULONG cb, ULONG* actual, ReadMode mode,
                   ULONG waitMillis) override {
        using Clock = std::chrono::steady_clock;
        *actual = 0;
        // One deadline covers the whole request, so bytes that trickle in do not extend the wait.
        // The wait is given in host-clock time and converted to real time here.
        auto deadline = Clock::now() + std::chrono::microseconds(clock::toRealMicros(waitMillis));
        for (;;) {
            // Reading comes before the deadline test, so bytes already waiting are delivered even
            // with a wait of 0. An empty line may give 0 or EAGAIN, and both fall through to the
            // wait.
            ssize_t got = ::read(fd_, buffer + *actual, cb - *actual);
            if (got > 0) {
                *actual += static_cast<ULONG>(got);
                // Normal mode goes on until the buffer is full; the other modes are satisfied by
                // the first bytes.
                if (*actual == cb || mode != ReadMode::normal)
                    return NO_ERROR;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno != EAGAIN)
                return errnoToApiret(errno);
            if (mode == ReadMode::noWait)
                return NO_ERROR;
            // Rounded up, because poll() takes whole milliseconds: with 0.3 ms left, rounding down
            // would give 0 and end the wait early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            // Running out of time is not an error; actual tells how many bytes came, possibly
            // none.
            if (left.count() <= 0)
                return NO_ERROR;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupting signal leads back to the top, where one more read is
            // made and the remaining time is worked out afresh.
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                return errnoToApiret(errno);
            if (ready > 0 && (p.revents & (POLLERR | POLLNVAL)))
                return ERROR_GEN_FAILURE;
            if (ready > 0 && !(p.revents & POLLIN) && (p.revents & POLLHUP))
                return ERROR_GEN_FAILURE;  // the other end is gone and nothing is left
        }
    }

  private:
    static int lines(BYTE mask) {
        return ((mask & MODEM_DTR) ? TIOCM_DTR : 0) | ((mask & MODEM_RTS) ? TIOCM_RTS : 0);
    }

    // tcsetattr succeeds when any part of a change took, so the part that matters is read
    // back: a pseudo-terminal, for one, keeps 8 data bits whatever it is asked.
    APIRET apply(const termios& t, tcflag_t cflagBits = 0) {
        if (tcsetattr(fd_, TCSANOW, &t) != 0)
            return errnoToApiret(errno);
        termios now;
        if (tcgetattr(fd_, &now) != 0)
            return errnoToApiret(errno);
        if ((now.c_cflag & cflagBits) != (t.c_cflag & cflagBits) ||
            cfgetospeed(&now) != cfgetospeed(&t) || cfgetispeed(&now) != cfgetispeed(&t))
            return ERROR_INVALID_PARAMETER;
        return NO_ERROR;
    }

    serial_icounter_struct currentCounts() {
        serial_icounter_struct counts{};
        // Zeros on failure keep the snapshots equal on a device without counters, so
        // takeCommError() finds no change.
        if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0)
            counts = serial_icounter_struct{};
        return counts;
    }

    int fd_;
    termios original_;
    BYTE breakOn_ = 0;
    serial_icounter_struct counts_{};
};

}  // namespace

// Values not listed, EIO among them, become ERROR_GEN_FAILURE. EWOULDBLOCK is the same number as
// EAGAIN on Linux, so receive() must deal with EAGAIN before it calls this.
APIRET errnoToApiret(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EBUSY:
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOTTY:
            return ERROR_BAD_COMMAND;  // the device has no such function
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_HANDLES;
        default:
            return ERROR_GEN_FAILURE;
    }
}

APIRET openTermiosLine(const std::string& path, bool exclusive, std::unique_ptr<SerialLine>& line,
                       std::string& why) {
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the port from becoming
    // the controlling terminal, and O_CLOEXEC keeps an executed program from inheriting the
    // descriptor and the lock with it.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return errnoToApiret(errno);
    }
    // Refusals after the open go through here so that the descriptor and its lock are released.
    // The caller works out rc first, before close() can change errno.
    auto fail = [fd](APIRET rc) {
        ::close(fd);
        return rc;
    };
    // LOCK_NB refuses at once instead of waiting. Shared opens can coexist, but an exclusive one
    // excludes both kinds. Locking comes before any settings change, so a refused open does not
    // disturb the port's current user.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "in use by another program" : std::strerror(errno);
        return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : errnoToApiret(errno));
    }
    termios original;
    if (tcgetattr(fd, &original) != 0) {
        why = "not a serial port";
        return fail(ERROR_FILE_NOT_FOUND);  // something, but not a serial port
    }
    // Raw bytes both ways, the receiver on, modem status ignored (a mouse drives none);
    // reads never block in the kernel: the wait is poll()'s.
    termios raw = original;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~CRTSCTS;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        why = std::strerror(errno);
        return fail(errnoToApiret(errno));
    }
    // The line gets the settings from before raw mode, to restore at the end, and owns the
    // descriptor from here on.
    line = std::make_unique<TermiosLine>(fd, original);
    return NO_ERROR;
}

}  // namespace host
