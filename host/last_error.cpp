/*
 * Keeps an error code per thread, zero until that thread sets one.
 */
#include "host/last_error.h"

namespace host {
namespace {
thread_local ERRORID threadLastError = 0;
}

void setLastError(ERRORID error) {
    threadLastError = error;
}
ERRORID lastError() {
    return threadLastError;
}

}  // namespace host
