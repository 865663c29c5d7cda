// The screen inside the host: its size, the desktop layer (every pel that is not one of our
// windows) and the composed picture a screen read sees. Coordinates are desktop coordinates,
// origin at the bottom left of the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/graphics/image.h"
#include "host/graphics/pixel_blit.h"
#include "host/types.h"

namespace host::screen {

// The desktop's screen size (host/win/desktop.h); the desktop layer follows it.
SIZEL size();

// Paints the desktop layer into frame, which covers the whole screen. It runs with the graphics
// lock held, so it must not call graphics functions. The default is the desktop backend's own
// picture (below); a desktop with a window tree of its own installs its painter here and
// calls desktopChanged() whenever its windows move or change.
using DesktopPainter = std::function<void(const gfx::PixelView& frame)>;
void setDesktopPainter(DesktopPainter painter);  // an empty painter restores the default
void desktopChanged();

// The desktop backend's own picture, installed with the desktop (the simulated desktop's
// background, areas and images). It may be installed while the graphics lock is held, when
// the desktop is first chosen from inside a paint. Without one the layer stays black.
using DesktopPicture = void (*)(const gfx::PixelView& frame);
void installDesktopPicture(DesktopPicture picture);

// A desktop that is a real display reads its screen itself: the reader fills out, area's size,
// with the pels inside area (already clipped to the screen), row 0 at the bottom, our shown
// windows included as the display shows them. out is often the very bitmap a copy from the
// screen lands in, so its stride may be wider than the area. It runs with the graphics lock
// held, so it is installed before the first paint. An empty reader restores the composed screen.
using ScreenReader = std::function<bool(const RECTL& area, const gfx::PixelView& out)>;
void setScreenReader(ScreenReader reader);

// A desktop that shows our top-level windows itself gets each window's backing store after
// every paint (WinEndPaint, WinReleasePS of a window space), with the graphics lock held.
using WindowPresenter = std::function<void(HWND hwnd, const gfx::PixelView& store)>;
void setWindowPresenter(WindowPresenter presenter);
// Hands a window's backing store to the presenter again (the display lost its picture).
// Call without the desktop's own locks held.
void presentWindow(HWND hwnd);

// What the screen shows inside area: the desktop layer, then our visible windows' backing
// stores from the bottom of the z-order to the top. Pels outside the screen read as 0.
Image compose(const RECTL& area);

}  // namespace host::screen
