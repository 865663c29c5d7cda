// The scroll-bar search shared by ScrollWindow and ScrollCommandWindow: a fixed walk of the
// window tree from the window under the pointer up to the level below the desktop.
#pragma once

#include "host/types.h"

// A vertical (nonzero) or horizontal bar for h, or 0. At the level of stopAt every child
// that is not a matching bar is also searched one level down, and the last such search that
// found anything gives the result. desktopWindow bounds the climb.
HWND searchScrollBar(HWND desktopWindow, HWND h, BOOL vertical, HWND stopAt);

// One axis of a target's scroll bars: the bar, its owner and its id (zero-extended).
struct ScrollBarRef {
    HWND& bar;
    HWND& owner;
    ULONG& id;
};

// Searches both bars of target (vertical first) into the references; true when neither was
// found. The owner and id are left alone for a bar that was not found.
bool searchTargetBars(HWND desktopWindow, HWND target, ScrollBarRef vert, ScrollBarRef horz);

// The window under the mouse pointer, looked up again only when the pointer has moved since
// the last lookup or the window found then has closed (lookupPos and pointerTarget are the
// caller's cache); 0 when none.
HWND pointerTargetFor(POINTL& lookupPos, HWND& pointerTarget);
