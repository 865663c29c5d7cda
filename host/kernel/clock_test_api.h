// Test hooks for the host clock: watch the pauses a polling loop takes instead of waiting
// for them, and move host time on by hand.
#pragma once

#include <functional>

#include "host/types.h"

namespace host::clock {

// Called by DosSleep on the sleeping thread before it sleeps, with the host milliseconds
// asked for. Returning false skips the real wait; host time then advances by ms instead, so
// the loop sees the time pass. An empty function removes the observer. Thread-safe.
void setSleepObserver(std::function<bool(ULONG ms)> observer);

// With an observer that skips the wait: how many of the ms asked for pass before the sleep
// ends, as when a device's input ends a pause early. Empty: all of them. Thread-safe.
void setSkippedSleepLength(std::function<ULONG(ULONG ms)> length);

// Moves host time on by ms at once (what a skipped sleep does).
void advance(ULONG ms);

// While held, host time stands still but for advance(): a test of timers then runs on a clock
// it alone moves, whatever pauses a loaded machine gives it.
void holdStill(bool held);

}  // namespace host::clock
