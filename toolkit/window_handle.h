// The one handle field other threads read (LiteWindow::postMsg reads hwnd while the owning
// thread may be resetting it), so the toolkit reads and writes it as a whole word.
#pragma once

#include <atomic>

#include "host/types.h"

inline void storeHandle(HWND& field, HWND value) {
    std::atomic_ref(field).store(value, std::memory_order_relaxed);
}

inline HWND loadHandle(HWND& field) {
    return std::atomic_ref(field).load(std::memory_order_relaxed);
}
