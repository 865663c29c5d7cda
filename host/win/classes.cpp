// Window classes and window words.
#include <cstring>

#include "host/win/desktop.h"
#include "host/win/state.h"
#include "host/window.h"

using namespace host::win;

namespace {

// Reads or writes `size` bytes of window data at `index` under the registry lock; the
// system's negative indexes are handled by the callers.
bool accessWords(HWND hwnd, LONG index, std::size_t size, void* read, const void* write) {
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        return fail(WINERR_INVALID_HWND);
    if (index < 0 || static_cast<std::size_t>(index) + size > w->words.size())
        return fail(WINERR_PARAMETER_OUT_OF_RANGE);
    if (read)
        std::memcpy(read, w->words.data() + index, size);
    if (write)
        std::memcpy(w->words.data() + index, write, size);
    return true;
}

}  // namespace

BOOL WinRegisterClass(HAB hab, PCSZ className, PFNWP pfnWndProc, ULONG style, ULONG cbWindowData) {
    if (hab == 0 || hab != thread().hab)
        return fail(WINERR_INVALID_HAB);
    // Names starting with '#' are the system's own classes ("#1" frames, "#8" scroll bars).
    if (!className || !*className || className[0] == '#' || !pfnWndProc)
        return fail(WINERR_INVALID_PARAMETER);
    std::lock_guard guard(registry().lock);
    // Registering again replaces the class for windows made from now on.
    registry().classes[className] = {pfnWndProc, style, cbWindowData};
    return TRUE;
}

// Window data: index is a byte offset into the class's window data. Word 0 always has room
// for a pointer (see WinSetWindowPtr), even when the class asked for only 4 bytes.
ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    ULONG value = 0;
    if (tagOf(hwnd) == 0 && index < 0)
        return host::desktop().foreignWindowULong(hwnd, index, value) ? value
                                                                      : fail(WINERR_INVALID_HWND);
    if (index == QWL_STYLE) {
        std::lock_guard guard(registry().lock);
        if (Window* w = findWindow(hwnd))
            return w->style;
        return fail(WINERR_INVALID_HWND);
    }
    return accessWords(hwnd, index, sizeof value, &value, nullptr) ? value : 0;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value) {
    if (index == QWL_STYLE) {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        w->style = value;
        return TRUE;
    }
    return accessWords(hwnd, index, sizeof value, nullptr, &value) ? TRUE : FALSE;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    if (tagOf(hwnd) == 0 && index == QWS_ID) {
        ULONG id = 0;
        if (host::desktop().foreignWindowULong(hwnd, index, id))
            return static_cast<USHORT>(id);
        return static_cast<USHORT>(fail(WINERR_INVALID_HWND));
    }
    if (index == QWS_ID) {
        std::lock_guard guard(registry().lock);
        if (Window* w = findWindow(hwnd))
            return w->id;
        return static_cast<USHORT>(fail(WINERR_INVALID_HWND));
    }
    USHORT value = 0;
    return accessWords(hwnd, index, sizeof value, &value, nullptr) ? value : 0;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    PVOID value = nullptr;
    return accessWords(hwnd, index, sizeof value, &value, nullptr) ? value : nullptr;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID value) {
    return accessWords(hwnd, index, sizeof value, nullptr, &value) ? TRUE : FALSE;
}
