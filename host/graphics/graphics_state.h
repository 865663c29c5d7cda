// The graphics module's objects behind their handles: device contexts, presentation spaces,
// bitmaps, our windows' backing stores and the desktop's own pels. One lock guards all of it;
// nothing here calls out of the module while holding it.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/graphics/pixel_blit.h"
#include "host/graphics/window_view.h"
#include "host/types.h"

namespace host::gfx {

struct Surface {
    LONG width = 0;
    LONG height = 0;
    std::vector<std::uint32_t> pels;

    // Keeps the part that both sizes share (anchored at the bottom left), fills the rest.
    void resize(LONG w, LONG h, std::uint32_t fill);
    PixelView view() { return {pels.data(), width, height, width}; }
};

struct Bitmap {
    Surface surface;
    USHORT planes = 1;
    USHORT bitCount = 32;
    HPS selectedIn = 0;
};

struct DeviceContext {
    HPS space = 0;  // the associated presentation space, 0 when none
};

enum class SpaceKind { memory, screen, window };

struct PresentationSpace {
    SpaceKind kind = SpaceKind::memory;
    HDC hdc = 0;         // memory spaces
    HBITMAP bitmap = 0;  // memory spaces: the selected bitmap
    HWND hwnd = 0;       // window spaces
    bool paint = false;  // made by WinBeginPaint, ended by WinEndPaint
    std::uint32_t colour = 0;
    POINTL position{0, 0};
};

constexpr std::uint32_t kWindowBackground = 0x00FFFFFF;  // what a window shows before it paints

struct Graphics {
    std::mutex lock;
    std::unordered_map<HDC, DeviceContext> contexts;
    std::unordered_map<HPS, PresentationSpace> spaces;
    std::unordered_map<HBITMAP, Bitmap> bitmaps;
    std::unordered_map<HWND, Surface> backingStores;
    Surface desktop;  // the desktop layer: everything on the screen that is not our window
    bool desktopPainted = false;
    SIZEL screenSize{0, 0};  // as the desktop layer was last painted
    ULONG serial = 0;
};

Graphics& graphics();

// Handles come from one counter of 2^24 values and skip live ones, so a stale handle is
// refused until the counter comes round again. The top byte tells the kind.
HDC newContextHandle(Graphics& g);
HPS newSpaceHandle(Graphics& g);
HBITMAP newBitmapHandle(Graphics& g);

// The space's entry, or null with the last error set to WINERR_INVALID_HPS.
PresentationSpace* findSpace(Graphics& g, HPS hps);

// Pels a presentation space draws into; false with the last error set when it has none
// (a memory space without a bitmap, a window that is gone).
bool targetView(Graphics& g, const PresentationSpace& ps, PixelView& view);

// Forgets a destroyed window's backing store and ends its presentation spaces.
void dropWindow(HWND hwnd);

// Paints the desktop layer if it is stale or the desktop's screen changed size.
void ensureDesktop(Graphics& g);

// Hands a window's backing store to the desktop that shows it, if one asked (host/screen.h).
void presentStore(Graphics& g, HWND hwnd);

// Composes the screen inside area (clipped to the screen) into out, one row after another,
// and answers the clipped rectangle (empty when area misses the screen). windows come from
// visibleWindowsBottomUp(), asked before the lock was taken.
RECTL composeScreen(Graphics& g, const RECTL& area, const std::vector<WindowPlace>& windows,
                    std::vector<std::uint32_t>& out);

// A plain copy of area of a screen read from the desktop straight into the target rectangle at
// (same size as area), with no picture in between; false, having done nothing, when the screen
// is composed here or the part of area on the screen would land outside target.
bool readScreenInto(Graphics& g, const RECTL& area, const PixelView& target, const RECTL& at);

}  // namespace host::gfx
