// The companion second-mouse driver's shared event semaphore "\SEM32\AUXPTR\MAIN", posted
// when the stored settings change. The simulated host creates it; tests and scenarios post
// it, or take it away to make every later query of an open handle fail.
#pragma once

#include "host/types.h"

namespace host::sim {

constexpr const char* COMPANION_SEMAPHORE = "\\SEM32\\AUXPTR\\MAIN";

// Creates the semaphore if it does not exist yet; true when it exists afterwards.
bool createCompanionSemaphore();
// Posts it (creating it first if needed).
APIRET postCompanionSemaphore();
// Closes the host's own handle; the name disappears once no one else has it open.
void removeCompanionSemaphore();

}  // namespace host::sim
