/*
 * Checks the frequency, starts the tone on the installed backend, waits out the duration and stops
 * the tone. The backend is chosen at first use when none was installed earlier. A shared lock
 * covers start and stop separately, not the wait between them, so another thread's beep can start
 * meanwhile.
 */
#include <atomic>
#include <mutex>

#include "host/base/backend_choice.h"
#include "host/base/host_lock.h"
#include "host/clock.h"
#include "host/devices/tone_backend.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/kernel/sleep_internal.h"

namespace {

constexpr ULONG kLowestFrequency = 0x25;
constexpr ULONG kHighestFrequency = 0x7FFF;

std::atomic<host::ToneBackend*> installed{nullptr};

host::ToneBackend& tones() {
    if (host::ToneBackend* t = installed.load(std::memory_order_acquire))
        return *t;
    static std::once_flag once;
    std::call_once(once, [] {
        // Looks again, so a backend installed in the meantime is not replaced by the default
        // choice.
        if (!installed.load())
            host::chooseBackend(host::Seam::tones);
    });
    host::ToneBackend* t = installed.load(std::memory_order_acquire);
    if (!t)
        host::missingBackend("tone");
    return *t;
}

std::mutex& toneLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

// Gives up ownership and deletes no earlier backend, so references handed out by tones() stay
// valid.
void host::installTones(std::unique_ptr<ToneBackend> t) {
    installed.store(t.release(), std::memory_order_release);
}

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
