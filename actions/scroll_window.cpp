#include "actions/scroll_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "actions/scroll_bar_search.h"
#include "host/kernel.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

constexpr LONG kMaxPostsPerAxis = 10;

// The accumulation grows without bound while no window lies under the pointer; it stops at
// the 32-bit limits instead of wrapping round to the other direction.
LONG saturatingAdd(LONG a, LONG b) {
    constexpr std::int64_t kMax = std::numeric_limits<LONG>::max();
    return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{a} + b, -kMax, kMax));
}

struct Quantised {
    LONG count;
    USHORT command;
};

// Turns one axis's accumulation into a number of line or page steps, taking them out of it.
// The square is formed in 64 bits: an accumulation above 46340 would overflow 32.
Quantised quantise(LONG& acc, LONG scaled, LONG lineDivisor, LONG pageDivisor, LONG lineStep,
                   LONG pageStep, USHORT lineUp, USHORT lineDown, USHORT pageUp, USHORT pageDown) {
    const bool page = std::abs(scaled) >= 10;
    const LONG divisor = page ? pageDivisor : lineDivisor;
    const LONG step = page ? pageStep : lineStep;
    const LONG n = static_cast<LONG>(
        std::min<std::int64_t>(std::int64_t{acc} * acc / divisor, kMaxPostsPerAxis));
    if (acc > 0) {
        acc = std::max(acc - n * step, 0);
        return {n, page ? pageUp : lineUp};
    }
    acc = std::min(acc + n * step, 0);
    return {n, page ? pageDown : lineDown};
}

}  // namespace

ScrollWindow::ScrollWindow() : lineDivisor(100), pageDivisor(2400) {
    objectWindowInit();
    barTarget = 0;
    horzBar = 0;
    vertBar = 0;
    desktopWindow = WinQueryDesktopWindow(0, 0);
}

ScrollWindow::~ScrollWindow() = default;

HWND ScrollWindow::findScrollBar(HWND hwnd, BOOL vertical, HWND stopAt) {
    return searchScrollBar(desktopWindow, hwnd, vertical, stopAt);
}

void ScrollWindow::postScrolls(HWND target, Accum& accum, LONG sx, LONG sy) {
    if (!lineStepSet || !pageStepSet) {
        lineStep = static_cast<LONG>(std::sqrt(static_cast<double>(lineDivisor)));
        pageStep = static_cast<LONG>(std::sqrt(static_cast<double>(pageDivisor)));
        lineStepSet = pageStepSet = true;
    }
    if (target != barTarget) {
        barTarget = target;
        if (searchTargetBars(desktopWindow, target, {vertBar, vertBarOwner, vertBarId},
                             {horzBar, horzBarOwner, horzBarId}))
            DosBeep(500, 50);
    }

    // Vertical first, reduced whether or not there is a bar to post to.
    Quantised v = quantise(accum.y, sy, lineDivisor, pageDivisor, lineStep, pageStep, SB_LINEUP,
                           SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN);
    for (LONG i = 0; i < v.count && vertBar != 0; ++i)
        WinPostMsg(vertBarOwner, WM_VSCROLL, vertBarId, MPFROM2SHORT(0, v.command));

    Quantised h = quantise(accum.x, sx, lineDivisor, pageDivisor, lineStep, pageStep, SB_LINERIGHT,
                           SB_LINELEFT, SB_PAGERIGHT, SB_PAGELEFT);
    for (LONG i = 0; i < h.count && horzBar != 0; ++i)
        WinPostMsg(horzBarOwner, WM_HSCROLL, horzBarId, MPFROM2SHORT(0, h.command));
}

void ScrollWindow::handleMotion(HWND hwnd, MPARAM mp1, bool& endEarly) {
    endEarly = false;
    // Products cut toward zero: a raw 1 gives 0, a raw 3 gives 1.
    const LONG sx = static_cast<LONG>(SHORT1FROMMP(mp1) * motionScale);
    const LONG sy = static_cast<LONG>(SHORT2FROMMP(mp1) * motionScale);
    const LONG sign = Settings.ScrollInv ? -1 : 1;
    scrollAccum.x = saturatingAdd(scrollAccum.x, sign * sx);
    scrollAccum.y = saturatingAdd(scrollAccum.y, sign * sy);

    // The waiting message carries the burst on; only its last message looks and posts.
    QMSG waiting;
    if (WinPeekMsg(LiteWindowResources::anchorBlock(), &waiting, hwnd, UM_DEVICE_MOTION,
                   UM_DEVICE_MOTION, PM_NOREMOVE)) {
        endEarly = true;
        return;
    }

    if (scrollAccum.x != 0 && std::abs(scrollAccum.y / scrollAccum.x) >= 3)
        scrollAccum.x = 0;
    if (scrollAccum.y != 0 && std::abs(scrollAccum.x / scrollAccum.y) >= 3)
        scrollAccum.y = 0;

    if (pointerTargetFor(lookupPos, pointerTarget) != 0)
        postScrolls(pointerTarget, scrollAccum, sx, sy);
}

MRESULT ScrollWindow::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DEVICE_MOTION && mp1 != 0) {
        bool endEarly;
        handleMotion(hwnd, mp1, endEarly);
        if (endEarly)
            return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
