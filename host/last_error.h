// The calling thread's last window-system error, which WinGetLastError reports and host calls
// set when they fail.
#pragma once

#include "host/types.h"

namespace host {

void setLastError(ERRORID error);
ERRORID lastError();

}  // namespace host
