// Inside the host only: semaphore names. Names start with "\SEM32\" and compare without
// regard to letter case.
#pragma once

#include <string>

#include "host/types.h"

namespace host {

// The upper-case key of a valid name, or ERROR_INVALID_NAME.
APIRET semNameKey(const char* name, std::string& key);

}  // namespace host
