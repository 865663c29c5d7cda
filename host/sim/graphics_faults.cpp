/*
 * Keeps a list of requested failures and uses each one up on a matching call.
 * failNextGraphicsCall() adds an entry and sets the hook, which takes the first entry bearing the
 * called function's name, sets its error and removes it. Entries for other functions keep waiting,
 * so two requests for one function fail its next two calls in the order given.
 */
#include "host/sim/graphics_faults.h"

#include <mutex>
#include <string>
#include <vector>

#include "host/win/call_faults.h"
#include "host/win/last_error.h"

namespace host::sim {
namespace {

struct Fault {
    std::string function;
    ERRORID error;
};

struct Faults {
    std::mutex lock;
    std::vector<Fault> pending;
};

Faults& faults() {
    // Never freed, so a call made while static objects are being destroyed still finds the list
    // and its mutex.
    static auto* f = new Faults;
    return *f;
}

// True (once) when the named function is to fail now; the error is then set.
bool graphicsCallFails(std::string_view function) {
    Faults& f = faults();
    std::lock_guard guard(f.lock);
    for (auto it = f.pending.begin(); it != f.pending.end(); ++it) {
        if (it->function != function)
            continue;
        setLastError(it->error);
        f.pending.erase(it);
        return true;
    }
    return false;
}

}  // namespace

void failNextGraphicsCall(std::string_view function, ERRORID error) {
    Faults& f = faults();
    {
        std::lock_guard guard(f.lock);
        f.pending.push_back({std::string(function), error});
    }
    // Set after the entry is queued, so the hook finds it from its first run.
    setCallFaultHook(graphicsCallFails);
}

}  // namespace host::sim
