// The screen inside the host: its size, the desktop layer (every pel that is not one of our
// windows) and the composed picture a screen read sees. Coordinates are desktop coordinates,
// origin at the bottom left of the screen.
#pragma once

#include <functional>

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

// What the screen shows inside area: the desktop layer, then our visible windows' backing
// stores from the bottom of the z-order to the top. Pels outside the screen read as 0.
Image compose(const RECTL& area);

}  // namespace host::screen
