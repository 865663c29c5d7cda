#include "host/sim/companion.h"

#include <mutex>

#include "host/kernel.h"

namespace host::sim {
namespace {

std::mutex lock;
HEV handle = 0;

}  // namespace

bool createCompanionSemaphore() {
    std::lock_guard guard(lock);
    if (handle)
        return true;
    // Whoever made it first (the server's own driver, the profile watch, another process of
    // this desktop), the one semaphore is posted: open it, else create it, and open it again
    // when someone created it in between.
    HEV h = 0;
    if (DosOpenEventSem(COMPANION_SEMAPHORE, &h) != NO_ERROR &&
        DosCreateEventSem(COMPANION_SEMAPHORE, &(h = 0), DC_SEM_SHARED, FALSE) != NO_ERROR &&
        DosOpenEventSem(COMPANION_SEMAPHORE, &(h = 0)) != NO_ERROR)
        return false;
    handle = h;
    return true;
}

APIRET postCompanionSemaphore() {
    if (!createCompanionSemaphore())
        return ERROR_SEM_NOT_FOUND;
    std::lock_guard guard(lock);
    return DosPostEventSem(handle);
}

void removeCompanionSemaphore() {
    std::lock_guard guard(lock);
    if (handle)
        DosCloseEventSem(handle);
    handle = 0;
}

}  // namespace host::sim
