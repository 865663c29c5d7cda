#include <mutex>

#include "host/blocking.h"
#include "host/clock.h"
#include "host/host_config.h"
#include "host/host_lock.h"
#include "host/kernel.h"
#include "host/sleep_internal.h"
#include "host/tone_backend.h"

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
