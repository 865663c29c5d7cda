// Memory device contexts.
#include "host/graphics.h"
#include "host/graphics/graphics_state.h"
#include "host/win/call_faults.h"
#include "host/win/last_error.h"

using host::setLastError;
using namespace host::gfx;

// The compatible context is only checked for existence; nothing is taken from it. Token, count and
// data are ignored.
HDC DevOpenDC(HAB, LONG type, PCSZ, LONG, PVOID, HDC compatible) {
    if (host::callFails("DevOpenDC"))
        return 0;
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    if (type != OD_MEMORY) {
        setLastError(WINERR_INVALID_PARAMETER);
        return 0;
    }
    if (compatible != 0 && !g.contexts.contains(compatible)) {
        setLastError(WINERR_INVALID_HDC);
        return 0;
    }
    const HDC hdc = newContextHandle(g);
    g.contexts.emplace(hdc, DeviceContext{});
    return hdc;
}

// The caller has to destroy the associated presentation space first; until then the context stays
// open and usable.
LONG DevCloseDC(HDC hdc) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto it = g.contexts.find(hdc);
    if (it == g.contexts.end()) {
        setLastError(WINERR_INVALID_HDC);
        return DEV_ERROR;
    }
    // Closing under a live presentation space would leave it drawing into nothing.
    if (it->second.space != 0) {
        setLastError(WINERR_DC_IS_ASSOCIATED);
        return DEV_ERROR;
    }
    g.contexts.erase(it);
    return DEV_OK;
}

// out[i] answers for capability start + i, so out must have room for count values. Capabilities
// other than the two known ones read as 0 and are no error. A count of 0 succeeds even with a null
// out.
BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, PLONG out) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    if (!g.contexts.contains(hdc)) {
        setLastError(WINERR_INVALID_HDC);
        return FALSE;
    }
    if (start < 0 || count < 0 || (count > 0 && !out)) {
        setLastError(WINERR_INVALID_PARAMETER);
        return FALSE;
    }
    for (LONG i = 0; i < count; ++i) {
        const LONG index = start + i;
        out[i] = index == CAPS_COLOR_PLANES ? 1 : index == CAPS_COLOR_BITCOUNT ? 32 : 0;
    }
    return TRUE;
}
