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
    HEV h = 0;
    if (DosCreateEventSem(COMPANION_SEMAPHORE, &h, DC_SEM_SHARED, FALSE) != NO_ERROR)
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
