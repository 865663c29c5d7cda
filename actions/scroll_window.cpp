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

struct Steps {
    LONG lineDivisor, pageDivisor, lineStep, pageStep;
    USHORT lineUp, lineDown, pageUp, pageDown;
};

// Moves an accumulation toward 0 by amount, never past it.
LONG takeOut(LONG acc, LONG amount) {
    return acc > 0 ? std::max(acc - amount, 0) : std::min(acc + amount, 0);
}

// Turns one axis's accumulation into a number of line or page steps, taking them out of it.
// The square is formed in 64 bits: an accumulation above 46340 would overflow 32. posted
// holds what the pass has posted so far; only the rest is returned, so a pass never posts
// more than its own figure while its motion keeps one direction and one mode. A pass whose
// motion grew from lines into pages has the lines it posted taken out first; one that
// reversed keeps the steps it posted the first way and posts its own figure the other.
Quantised quantise(LONG& acc, LONG scaled, const Steps& s, PassPosts& posted) {
    const bool page = std::abs(scaled) >= 10;
    if (posted.count > 0 && posted.positive == (acc > 0) && posted.page != page) {
        acc = takeOut(acc, posted.count * (posted.page ? s.pageStep : s.lineStep));
        posted = {};
    }
    const LONG divisor = page ? s.pageDivisor : s.lineDivisor;
    const LONG step = page ? s.pageStep : s.lineStep;
    const LONG n = static_cast<LONG>(
        std::min<std::int64_t>(std::int64_t{acc} * acc / divisor, kMaxPostsPerAxis));
    const bool positive = acc > 0;
    const bool same = posted.count > 0 && posted.positive == positive && posted.page == page;
    const LONG already = same ? posted.count : 0;
    acc = takeOut(acc, std::max(n, already) * step);
    const LONG extra = std::max(n - already, 0);
    posted = {std::max(n, already), page, positive};
    return {extra, positive ? (page ? s.pageUp : s.lineUp) : (page ? s.pageDown : s.lineDown)};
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

void ScrollWindow::searchBarsOf(HWND target) {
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
}

void ScrollWindow::postScrolls(HWND target, Accum& accum, LONG sx, LONG sy) {
    searchBarsOf(target);
    const Steps vertical{lineDivisor, pageDivisor, lineStep,  pageStep,
                         SB_LINEUP,   SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};
    const Steps horizontal{lineDivisor,  pageDivisor, lineStep,     pageStep,
                           SB_LINERIGHT, SB_LINELEFT, SB_PAGERIGHT, SB_PAGELEFT};

    // Vertical first, reduced whether or not there is a bar to post to.
    Quantised v = quantise(accum.y, sy, vertical, passPostsY);
    for (LONG i = 0; i < v.count && vertBar != 0; ++i)
        WinPostMsg(vertBarOwner, WM_VSCROLL, vertBarId, MPFROM2SHORT(0, v.command));

    Quantised h = quantise(accum.x, sx, horizontal, passPostsX);
    for (LONG i = 0; i < h.count && horzBar != 0; ++i)
        WinPostMsg(horzBarOwner, WM_HSCROLL, horzBarId, MPFROM2SHORT(0, h.command));
    passPostsX = passPostsY = {};
}

namespace {

// What a pass's motion so far makes due on one axis beyond what the pass posted already. An
// axis whose motion has changed direction or mode since it posted waits for the pass's own
// message, which settles it.
Quantised dueOnAxis(LONG acc, LONG scaled, const Steps& s, PassPosts& posted) {
    if (posted.count > 0 &&
        (posted.positive != (acc > 0) || posted.page != (std::abs(scaled) >= 10)))
        return {0, 0};
    return quantise(acc, scaled, s, posted);
}

}  // namespace

void ScrollWindow::postDueScrolls(HWND target, Accum accum, LONG sx, LONG sy) {
    searchBarsOf(target);
    const Steps vertical{lineDivisor, pageDivisor, lineStep,  pageStep,
                         SB_LINEUP,   SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};
    const Steps horizontal{lineDivisor,  pageDivisor, lineStep,     pageStep,
                           SB_LINERIGHT, SB_LINELEFT, SB_PAGERIGHT, SB_PAGELEFT};
    Quantised v = dueOnAxis(accum.y, sy, vertical, passPostsY);
    for (LONG i = 0; i < v.count && vertBar != 0; ++i)
        WinPostMsg(vertBarOwner, WM_VSCROLL, vertBarId, MPFROM2SHORT(0, v.command));
    Quantised h = dueOnAxis(accum.x, sx, horizontal, passPostsX);
    for (LONG i = 0; i < h.count && horzBar != 0; ++i)
        WinPostMsg(horzBarOwner, WM_HSCROLL, horzBarId, MPFROM2SHORT(0, h.command));
}

bool ScrollWindow::stepsDue(Accum accum, LONG sx, LONG sy) const {
    // The count depends on the accumulation, the divisors and what the pass posted; the step
    // sizes only change what is left, which this trial throws away.
    const Steps steps{lineDivisor, pageDivisor, lineStep, pageStep, 0, 0, 0, 0};
    PassPosts x = passPostsX, y = passPostsY;
    return dueOnAxis(accum.y, sy, steps, y).count > 0 || dueOnAxis(accum.x, sx, steps, x).count > 0;
}

bool ScrollWindow::motionWaiting(HWND hwnd) const {
    QMSG waiting;
    return WinPeekMsg(LiteWindowResources::anchorBlock(), &waiting, hwnd, UM_DEVICE_MOTION,
                      UM_DEVICE_MOTION_SO_FAR, PM_NOREMOVE);
}

namespace {

// Axis dominance: an axis a third or less of the other is dropped, x first.
void dominance(ScrollAccum& acc) {
    if (acc.x != 0 && std::abs(acc.y / acc.x) >= 3)
        acc.x = 0;
    if (acc.y != 0 && std::abs(acc.x / acc.y) >= 3)
        acc.y = 0;
}

}  // namespace

void ScrollWindow::handleMotion(HWND hwnd, MPARAM mp1, bool& endEarly) {
    endEarly = false;
    // Products cut toward zero: a raw 1 gives 0, a raw 3 gives 1.
    const LONG sx = static_cast<LONG>(SHORT1FROMMP(mp1) * motionScale);
    const LONG sy = static_cast<LONG>(SHORT2FROMMP(mp1) * motionScale);
    const LONG sign = Settings.ScrollInv ? -1 : 1;
    scrollAccum.x = saturatingAdd(scrollAccum.x, sign * sx);
    scrollAccum.y = saturatingAdd(scrollAccum.y, sign * sy);

    // The waiting message carries the burst on; only its last message looks and posts. Steps
    // this pass posted early are taken out now: the next pass starts afresh.
    if (motionWaiting(hwnd)) {
        settleEarlySteps();
        endEarly = true;
        return;
    }

    dominance(scrollAccum);
    if (pointerTargetFor(lookupPos, pointerTarget) != 0)
        postScrolls(pointerTarget, scrollAccum, sx, sy);
    settleEarlySteps();
}

void ScrollWindow::settleEarlySteps() {
    for (auto [acc, posted] :
         {std::pair{&scrollAccum.x, &passPostsX}, std::pair{&scrollAccum.y, &passPostsY}}) {
        *acc = takeOut(*acc, posted->count * (posted->page ? pageStep : lineStep));
        *posted = {};
    }
}

void ScrollWindow::handleMotionSoFar(HWND hwnd, MPARAM mp1) {
    if (motionWaiting(hwnd))
        return;  // a later message has more of the pass
    const LONG sx = static_cast<LONG>(SHORT1FROMMP(mp1) * motionScale);
    const LONG sy = static_cast<LONG>(SHORT2FROMMP(mp1) * motionScale);
    const LONG sign = Settings.ScrollInv ? -1 : 1;
    Accum trial{saturatingAdd(scrollAccum.x, sign * sx), saturatingAdd(scrollAccum.y, sign * sy)};
    dominance(trial);
    // Most reports of a scrolling hand make no step due; they ask the desktop nothing (where
    // the pointer is costs a round trip to the X server). The pass's own message still looks.
    if (!stepsDue(trial, sx, sy))
        return;
    if (pointerTargetFor(lookupPos, pointerTarget) != 0)
        postDueScrolls(pointerTarget, trial, sx, sy);
}

MRESULT ScrollWindow::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DEVICE_MOTION_SO_FAR && mp1 != 0)
        handleMotionSoFar(hwnd, mp1);
    if (msg == UM_DEVICE_MOTION && mp1 == 0)
        passPostsX = passPostsY = {};  // the pass came back to where it began: it is over
    if (msg == UM_DEVICE_MOTION && mp1 != 0) {
        bool endEarly;
        handleMotion(hwnd, mp1, endEarly);
        if (endEarly)
            return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
