// Builds streams of the kernel's input_event records for the decoder tests.
#pragma once

#include <linux/input.h>
#include <unistd.h>

#include <vector>

namespace evdev_testing {

class Records {
  public:
    Records& rel(unsigned code, int value) { return add(EV_REL, code, value); }
    Records& key(unsigned code, int value) { return add(EV_KEY, code, value); }
    Records& report() { return add(EV_SYN, SYN_REPORT, 0); }
    Records& dropped() { return add(EV_SYN, SYN_DROPPED, 0); }
    // One complete report of motion.
    Records& move(int dx, int dy) {
        if (dx)
            rel(REL_X, dx);
        if (dy)
            rel(REL_Y, dy);
        return report();
    }
    Records& add(unsigned type, unsigned code, int value) {
        input_event e{};
        e.type = static_cast<__u16>(type);
        e.code = static_cast<__u16>(code);
        e.value = value;
        list.push_back(e);
        return *this;
    }
    // Writes everything to fd in pieces of `chunk` bytes (a record may be split).
    bool writeTo(int fd, std::size_t chunk = sizeof(input_event) * 16) const {
        const char* p = reinterpret_cast<const char*>(list.data());
        std::size_t left = list.size() * sizeof(input_event);
        while (left > 0) {
            std::size_t n = left < chunk ? left : chunk;
            ssize_t w = write(fd, p, n);
            if (w <= 0)
                return false;
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        return true;
    }

    std::vector<input_event> list;
};

}  // namespace evdev_testing
