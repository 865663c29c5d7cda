/*
 * Switches a thread's cancellation off inside host regions and back on where it may die, with all
 * state kept per thread.
 */
#include "host/base/host_lock.h"

#include <pthread.h>

#include <exception>

namespace host {
namespace {

thread_local int regionDepth = 0;
thread_local int stateOutside = PTHREAD_CANCEL_ENABLE;  // program code's state
thread_local bool dying = false;
thread_local std::atomic<bool> killPending{false};

}  // namespace

[[gnu::hot]] HostLockRegion::HostLockRegion() {
    // Only the outermost region saves the state; a nested one would record "disabled" as the
    // program's own setting.
    if (regionDepth++ == 0)
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &stateOutside);
}

[[gnu::hot]] HostLockRegion::~HostLockRegion() noexcept(false) {
    if (--regionDepth != 0)
        return;
    pthread_setcancelstate(stateOutside, nullptr);
    // Cancelling while another exception unwinds would terminate the process, so the kill then
    // waits for a later cancellation point.
    if (stateOutside == PTHREAD_CANCEL_ENABLE && !dying && killPending.load() &&
        std::uncaught_exceptions() == 0)
        pthread_testcancel();  // a kill that waited for the locks to be released
}

namespace detail {

[[gnu::hot]] CancelPoint::CancelPoint() {
    // Inside a region this is the program's own setting, so a thread that disabled cancellation
    // itself is not killed in the wait.
    int wanted = regionDepth > 0 ? stateOutside : PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(wanted, &saved_);
}

[[gnu::hot]] CancelPoint::~CancelPoint() {
    pthread_setcancelstate(saved_, nullptr);
    if (!returned_)
        dying = true;
}

[[gnu::hot]] bool threadIsDying() {
    return dying;
}
void markThreadDying() {
    dying = true;
}
std::atomic<bool>& killPendingFlag() {
    return killPending;
}

}  // namespace detail
}  // namespace host
