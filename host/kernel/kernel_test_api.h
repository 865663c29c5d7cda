// Test hooks for the control-program calls: what DosSetPriority was asked for a thread, and
// whether the thread table still knows a thread.
#pragma once

#include <optional>

#include "host/types.h"

namespace host {

struct PriorityRequest {
    ULONG priorityClass;  // PRTYC_* as last set (PRTYC_NOCHANGE keeps the earlier class)
    LONG delta;           // the delta of the last call
    LONG level;           // the level within the class that resulted
    int nice;             // the nice value the thread runs at now
    bool refused;         // Linux refused the nice value asked for; nice is the nearest allowed
};

// Empty when the thread is unknown or DosSetPriority was never called for it.
std::optional<PriorityRequest> requestedPriority(TID tid);

// Whether the thread is still in the host's table (not ended, not yet cleaned up).
bool threadKnown(TID tid);

}  // namespace host
