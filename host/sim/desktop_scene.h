// The simulated desktop's own painter: a background colour and, above it, the areas and
// images the test or scenario placed (host/sim/screen.h), later ones on top.
#pragma once

#include "host/graphics/pixel_blit.h"

namespace host::sim {

void paintDesktopScene(const gfx::PixelView& frame);

}  // namespace host::sim
