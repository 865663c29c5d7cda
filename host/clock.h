// The host clock behind DosSleep, the millisecond counter, window timers and read timeouts.
// On the simulated host it may run faster than real time: one scale for all of them, so a
// scenario that takes a minute of host time can finish in a few seconds.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace host::clock {

// Host milliseconds since the process started (what QSV_MS_COUNT reports).
ULONG now();

// Host milliseconds per real millisecond; 1 unless the simulated host asked for more.
void setScale(double hostPerReal);
double scale();

// Real-time duration of a host-time span, for waits on descriptors and condition variables;
// at most kLongestRealWaitMicros (about 116 days), whatever the scale.
constexpr std::int64_t kLongestRealWaitMicros = 10'000'000'000'000;
std::int64_t toRealMicros(ULONG hostMillis);

}  // namespace host::clock
