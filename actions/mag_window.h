// MagWindow: in the magnifier function, a square lens that follows the second pointer and
// shows part of the screen enlarged two or three times. Clicks the ordinary mouse makes on
// the lens go to the window the lens shows at that point, at the unmagnified position.
//
// With MagAbove 0 the lens shows what it covers, so it keeps a copy of the screen under
// itself (background) and repairs that copy as it moves; with MagAbove set it shows the
// band of screen just above its top edge, read live at every paint.
//
// Lives on the server thread for one cycle. Coordinates are desktop pels, origin bottom left,
// unless a comment says otherwise.
#pragma once

#include "actions/lens_geometry.h"
#include "host/types.h"
#include "toolkit/lite_bitmap.h"
#include "toolkit/lite_window.h"

class MagWindow : public LiteWindow {
  public:
    MagWindow();
    ~MagWindow() override;
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Refills background from the screen (MagAbove 0) and has the lens repainted.
    void capture();
    // Puts the lens's lower-left corner at (x, y).
    void moveTo(LONG x, LONG y);
    // Follows the second pointer: moveTo, at most once a frame of a 60 Hz screen, its pause
    // lasting to the frame's end; a position held back moves the lens when its frame ends.
    void followTo(LONG x, LONG y);
    // Turns a position on the lens into the window the lens shows there and the position in
    // that window's own coordinates. position holds two signed 16-bit values, x low.
    void mapPoint(MPARAM& position, HWND& window);

    LensGeometry geometry() const { return lensGeometry(lensWidth, lensHeight, zoomLevel); }

    LONG lensWidth = 0;
    LONG lensHeight = 0;
    LONG sizeFactor = 1;  // the lens is 100 x sizeFactor pels square
    LONG zoomLevel = 1;   // the magnification is zoomLevel + 1
    POINTL capturePos{-1000, -1000};
    // The frame of the last move that followed the pointer: it starts frameStartThird thirds
    // of a millisecond after the millisecond count frameStartMs.
    static constexpr LONG kFrameThirds = 50;  // a 60 Hz screen's frame, 16 2/3 ms
    static constexpr ULONG kMovePauseMs = 5;  // the least pause after a move
    ULONG frameStartMs = 0;
    LONG frameStartThird = 0;
    bool followedOnce = false;
    POINTL withheld{0, 0};  // the newest position held back, while withholding
    bool withholding = false;
    LiteBitmap background;
    LiteBitmap scratch;
    LONG hitTestTransparent = 0;

  private:
    void paint(HWND hwnd);
    void place(LONG x, LONG y);  // moveTo without its pause
    void readUncovered(HPS screen, LONG x, LONG y);
    void follow(LONG x, LONG y);
    LONG framePart(ULONG now) const;
    void toggleSize();
    MRESULT passOn(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
};

// The lens side for a size factor, and the cursor bounds that let the lens leave the screen
// on every side until one column or row of it remains.
constexpr LONG lensSide(LONG sizeFactor) {
    return 100 * sizeFactor;
}
void setLensCursorBounds(LONG side);
