#include <mutex>

#include "host/base/host_lock.h"
#include "host/clock.h"
#include "host/devices/tone_backend.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/kernel/sleep_internal.h"

namespace {

constexpr ULONG kLowestFrequency = 0x25;
constexpr ULONG kHighestFrequency = 0x7FFF;

host::ToneBackend& tones() {
    static std::once_flag once;
    static host::ToneBackend* backend = nullptr;  // kept to the end: beeps may come at exit
    std::call_once(once, [] {
        backend = host::hostConfig().simulated ? host::makeSimulatedTones().release()
                                               : host::makeConsoleTones().release();
    });
    return *backend;
}

std::mutex& toneLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

APIRET DosBeep(ULONG frequency, ULONG duration) {
    if (frequency < kLowestFrequency || frequency > kHighestFrequency)
        return ERROR_INVALID_FREQUENCY;
    host::HostLockRegion noKill;
    {
        std::lock_guard guard(toneLock());
        tones().start(frequency, duration);
    }
    {
        host::BlockingRegion blocking;
        host::pauseReal(host::clock::toRealMicros(duration));
    }
    std::lock_guard guard(toneLock());
    tones().stop();
    return NO_ERROR;
}
