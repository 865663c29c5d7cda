// Inside the host only: what DosSleep asks of the clock.
#pragma once

#include "host/types.h"

namespace host::clock {

// Runs the sleep observer, if any; false means the caller must not wait for real.
bool observeSleep(ULONG ms);
// How much host time a skipped sleep of ms takes (setSkippedSleepLength).
ULONG skippedSleepLength(ULONG ms);

}  // namespace host::clock
