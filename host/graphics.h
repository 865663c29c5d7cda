// Graphics calls: memory device contexts, presentation spaces, bitmaps, block transfers,
// lines and colours, and the presentation spaces on the screen and on our own windows.
// Pixels are 32 bits, 0x00RRGGBB. Every surface has its origin at the bottom left, row 0 is
// the bottom row, and rectangles are given by their lower-left corner and their exclusive
// upper-right corner. A screen presentation space uses desktop coordinates; a window's uses
// the window's own coordinates, (0,0) at its bottom left.
// Failures answer 0 / FALSE / GPI_ERROR / HBM_ERROR and set the last error that
// WinGetLastError reports (the WINERR_* codes of host/types.h).
#pragma once

#include <cstddef>

#include "host/types.h"

// The extended bitmap-information header. Only the first five fields mean anything here;
// the rest must be zero. cPlanes 1 and cBitCount 1, 4, 8, 16, 24 or 32 are accepted; the host
// keeps every bitmap at 32 bits per pel and reports the depth it was created with.
struct BITMAPINFOHEADER2 {
    ULONG cbFix;  // sizeof(BITMAPINFOHEADER2), 64
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    BYTE reserved[48];
};
using PBITMAPINFOHEADER2 = BITMAPINFOHEADER2*;
static_assert(sizeof(BITMAPINFOHEADER2) == 64);
static_assert(offsetof(BITMAPINFOHEADER2, cBitCount) == 14);

using PBYTE = BYTE*;
using PSIZEL = SIZEL*;

// Device contexts. Only OD_MEMORY contexts exist; the token, data and the compatible context
// (0 for the display, or another memory context) are accepted as given.
HDC DevOpenDC(HAB hab, LONG type, PCSZ token, LONG count, PVOID data, HDC compatible);
LONG DevCloseDC(HDC hdc);  // DEV_OK, or DEV_ERROR while a presentation space is associated
BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, PLONG out);

// Presentation spaces in pels, associated with a memory device context (PU_PELS and
// GPIA_ASSOC are required; one presentation space per device context).
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL size, ULONG options);
BOOL GpiDestroyPS(HPS hps);  // deselects its bitmap first

// Bitmaps. A bitmap is selected into at most one presentation space; a selected bitmap
// cannot be deleted. With CBM_INIT, init holds cy rows of cx 32-bit pels, bottom row first.
HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2* header, ULONG options, PBYTE init,
                        const void* colourTable);
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);  // previous bitmap (0 if none) or HBM_ERROR
BOOL GpiDeleteBitmap(HBITMAP hbm);
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 header);

// Block transfer. points[0], points[1]: target lower-left and exclusive upper-right; points[2]:
// source lower-left; with four points, points[3] is the source's exclusive upper-right and the
// source is stretched onto the target: by a whole factor k (the target k times the source plus
// fewer than k pels) each source pel is repeated k times from the lower-left corner, target
// pel i showing source pel i / k (past the source's edge for the last few); other ratios take
// the source pel under each target pel's centre. Target pels outside the target surface
// and target pels whose source pel lies outside the source surface are left unchanged. rop is
// any of the 256 ternary raster operations; the pattern is the target's current colour. A
// raster operation that does not read the source accepts source 0. Stretching takes BBO_IGNORE
// only; a copy of equal size takes any of the three modes.
LONG GpiBitBlt(HPS target, HPS source, LONG count, PPOINTL points, LONG rop, ULONG options);

// Colours are CLR_* indexes (CLR_WHITE .. CLR_PALEGRAY); lines are one pel wide and include
// both end points.
BOOL GpiSetColor(HPS hps, LONG colour);
BOOL GpiMove(HPS hps, PPOINTL point);
LONG GpiLine(HPS hps, PPOINTL point);
LONG GpiQueryPel(HPS hps, PPOINTL point);  // 0x00RRGGBB, or CLR_NOINDEX outside the surface

// The screen and our own windows. WinGetPS(HWND_DESKTOP) reads the composed screen (the
// desktop, then our visible top-level windows in z-order) and writes into the desktop's own
// pels, below our windows. WinGetPS on one of our windows, and WinBeginPaint, draw into the
// window's backing store, which the screen shows at the window's place while it is a visible
// top-level window. WinBeginPaint validates the window and hands the whole window as the
// update rectangle.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL updateRect);  // hps must be 0
BOOL WinEndPaint(HPS hps);
