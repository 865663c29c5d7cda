/*
 * Keeps the installed desktop in an atomic pointer and chooses a backend on first use if there is
 * none.
 */
#include "host/win/desktop.h"

#include <atomic>
#include <mutex>

#include "host/base/backend_choice.h"

namespace host {
namespace {

std::atomic<Desktop*> installed{nullptr};

}  // namespace

void installDesktop(std::unique_ptr<Desktop> desktop) {
    installed.store(desktop.release(), std::memory_order_release);
}

Desktop& desktop() {
    if (Desktop* d = installed.load(std::memory_order_acquire))
        return *d;
    static std::once_flag once;
    // Threads that arrive together wait here while one chooses; a desktop installed meanwhile is
    // kept.
    std::call_once(once, [] {
        if (!installed.load())
            chooseBackend(Seam::desktop);
    });
    Desktop* d = installed.load(std::memory_order_acquire);
    if (!d)
        missingBackend("desktop");
    return *d;
}

}  // namespace host
