// The desktop seam: everything of the desktop that is not our own window - the screen, the
// mouse pointer, other programs' windows ("foreign" windows, handle tag 0) - and the place
// where our own top-level windows are shown. One backend is chosen at start-up from the host
// configuration; every slot but the screen and the pointer has a safe default, so a backend
// overrides only what it can do. Host code only.
//
// Coordinates are desktop coordinates: origin at the bottom left of the screen, y up.
// Foreign window positions are relative to their parent, like ours.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/types.h"

namespace host {

class Desktop {
  public:
    virtual ~Desktop() = default;

    virtual SIZEL screenSize() = 0;
    virtual POINTL pointerPos() = 0;
    // Moves the pointer, as if the user had (scenarios on a real display); false if it cannot.
    virtual bool movePointer(POINTL) { return false; }

    // Foreign windows. The window system asks here for any handle whose tag is 0 (except
    // the special handles), and for the desktop's children after our own top-level ones.
    virtual bool isForeignWindow(HWND) { return false; }
    virtual BOOL postToForeign(HWND, ULONG, MPARAM, MPARAM) { return FALSE; }
    virtual MRESULT sendToForeign(HWND, ULONG, MPARAM, MPARAM) { return 0; }
    // Deepest (children true) or top-level foreign window at a desktop point, or 0.
    virtual HWND foreignWindowFromPoint(POINTL, bool /*children*/) { return 0; }
    // The children of a window (HWND_DESKTOP: the foreign top-level windows), front to back.
    virtual std::vector<HWND> foreignChildren(HWND /*parent*/) { return {}; }
    // QW_PARENT, QW_OWNER, QW_NEXT ... of a foreign window; 0 when there is none.
    virtual HWND foreignQueryWindow(HWND, LONG /*cmd*/) { return 0; }
    virtual bool foreignClassName(HWND, std::string&) { return false; }
    // QWL_STYLE and QWS_ID (as a ULONG) of a foreign window.
    virtual bool foreignWindowULong(HWND, LONG /*index*/, ULONG&) { return false; }
    virtual bool foreignWindowPos(HWND, SWP&) { return false; }
    virtual BOOL setForeignWindowPos(HWND, HWND /*behind*/, LONG, LONG, LONG, LONG, ULONG) {
        return FALSE;
    }
    // Origin of a foreign window in desktop coordinates (for WinMapWindowPoints).
    virtual bool foreignOrigin(HWND, POINTL&) { return false; }

    // Our own top-level windows as the desktop shows them (called with no host lock held).
    virtual void ownWindowChanged(HWND, const SWP& /*pos*/, bool /*showing*/) {}
    virtual void ownWindowDestroyed(HWND) {}
    // A WM_PAINT of one of our windows ended with no picture: WinDefWindowProc took it.
    virtual void ownWindowLeftUnpainted(HWND) {}

    // Interactive tracking of a rectangle (WinTrackRect): TRUE with the new rectangle in
    // info.rclTrack, FALSE when the user cancelled or nobody can track.
    virtual BOOL trackRect(TRACKINFO&) { return FALSE; }

    // Shows a message box with its one Cancel button and waits until the user answers it.
    // A desktop that cannot show one answers at once; so does one whose display goes away.
    virtual void messageBox(const std::string& /*text*/, const std::string& /*caption*/) {}
};

// Puts the desktop behind the seam. A desktop once installed is never destroyed: window calls
// may still reach it from other threads, also at exit.
void installDesktop(std::unique_ptr<Desktop> desktop);

// The installed desktop; at the first use with none installed, the one the start-up step
// chooses from the host configuration.
Desktop& desktop();

}  // namespace host
