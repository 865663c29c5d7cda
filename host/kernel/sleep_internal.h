// Inside the host only: a real-time pause that a kill can interrupt.
#pragma once

#include <cstdint>

namespace host {

// Waits for real; a cancellation point. Call inside a HostLockRegion holding no lock.
void pauseReal(std::int64_t micros);

}  // namespace host
