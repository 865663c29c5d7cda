// The calling thread's last window-system error as graphics sets it; the window module keeps
// it and WinGetLastError reports it.
#pragma once

#include "host/types.h"

namespace host::win {
void setError(ERRORID error);  // defined by the window module
}

namespace host {

inline void setLastError(ERRORID error) {
    win::setError(error);
}

}  // namespace host
