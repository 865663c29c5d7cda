// SharedInstanceData: the 32 bytes every running instance on this desktop sees. Other
// processes read and write it at any moment, so every access goes through sharedWord().
#pragma once

#include <atomic>

#include "host/types.h"

struct alignas(8) SharedInstanceData {
    // The ControlWindow of the instance that started last as a server. Never cleared: once
    // that server has ended, WinIsWindow reports the stale handle as no window.
    HWND serverControlWindow;
    // Incremented by every server thread as it starts, never decremented.
    ULONG serverStartCount;
    ULONG unused[6];
};
static_assert(sizeof(SharedInstanceData) == 32);

// The area of this desktop once the instance layer has started; before that (or in a process
// that never joins the others) a zeroed area of this process alone.
SharedInstanceData& sharedInstanceData();

inline std::atomic_ref<ULONG> sharedWord(ULONG& word) {
    return std::atomic_ref<ULONG>(word);
}
