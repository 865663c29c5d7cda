// Test and scenario interface of the simulated screen: what the desktop shows below our
// windows, and reading back what the screen, a bitmap or a presentation space holds.
// Desktop coordinates, origin at the bottom left; pels are 0x00RRGGBB.
#pragma once

#include <optional>
#include <string>

#include "host/graphics/image.h"
#include "host/types.h"

namespace host::sim {

// The screen's size is the simulated desktop's (host/sim/desktop.h).
void setDesktopBackground(std::uint32_t rgb);

// A foreign window's area on the desktop, filled with one colour or showing an image whose
// lower-left pel sits at `at`. Later areas lie above earlier ones. Answers an id for
// removeDesktopArea.
int addDesktopArea(const RECTL& rect, std::uint32_t rgb);
int addDesktopImage(POINTL at, Image image);
bool removeDesktopArea(int id);
void resetDesktop();  // the default background and no areas

// The composed screen inside area: the desktop, then our visible windows in z-order.
Image screenPixels(const RECTL& area);

// What a bitmap or a presentation space holds (a screen space reads the composed screen);
// nothing for an unknown handle or a memory space without a bitmap.
std::optional<Image> bitmapPixels(HBITMAP hbm);
std::optional<Image> spacePixels(HPS hps);

// Writes the whole screen, or one rectangle of it, to a PNG file and records a "snapshot"
// event with the path and the rectangle.
bool writeScreenPng(const std::string& path);
bool writeScreenPng(const std::string& path, const RECTL& area);

}  // namespace host::sim
