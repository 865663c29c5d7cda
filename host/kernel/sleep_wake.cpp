#include "host/kernel/sleep_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

thread_local std::shared_ptr<SleepWake> armed;

}  // namespace

SleepWake::SleepWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
        std::perror("Ambidex: eventfd");
        std::abort();  // without it no device input could end a pause
    }
}

SleepWake::~SleepWake() {
    close(fd_);
}

[[gnu::hot]] void SleepWake::armCallingThread(int deviceFd) {
    deviceFd_ = deviceFd;
    if (deviceFd < 0) {
        std::uint64_t count;
        while (read(fd_, &count, sizeof count) > 0) {
        }
    }
    armed = shared_from_this();
}

void SleepWake::disarmCallingThread() {
    armed.reset();
}

void SleepWake::ring() {
    std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
        // The counter is already far from zero: the sleeper is woken anyway.
    }
}

namespace detail {

[[gnu::hot]] std::shared_ptr<SleepWake> takeArmedWake() {
    return std::move(armed);
}

}  // namespace detail
}  // namespace host
