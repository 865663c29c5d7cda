// ScrollWindow: in the scroll function, turns second-pointer motion into scroll-bar messages
// for the window under the ordinary mouse pointer. An object window on the server thread;
// a burst of queued motion is folded into one lookup and at most ten posts per axis. Within a
// pass, the motion so far posts the steps it makes due at once; the pass's own message posts
// only what is left of its figure.
#pragma once

#include "host/types.h"
#include "toolkit/lite_window.h"

// Scaled second-pointer motion not yet turned into scroll messages.
struct ScrollAccum {
    LONG x = 0;
    LONG y = 0;
};

// Steps one axis has posted in the pass under way, before the pass's own message.
struct PassPosts {
    LONG count = 0;
    bool page = false;
    bool positive = false;  // up or right
};

class ScrollWindow : public LiteWindow {
  public:
    ScrollWindow();
    ~ScrollWindow() override;
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;

    using Accum = ScrollAccum;
    void postScrolls(HWND target, Accum& accum, LONG sx, LONG sy);
    HWND findScrollBar(HWND hwnd, BOOL vertical, HWND stopAt);
    // Posts the steps the pass's motion so far (sx, sy scaled) makes due on the accumulation
    // at the start of the pass, beyond those posted for it already; accum is not changed.
    void postDueScrolls(HWND target, Accum accum, LONG sx, LONG sy);
    // Whether postDueScrolls would post anything for this motion so far.
    bool stepsDue(Accum accum, LONG sx, LONG sy) const;

    PassPosts passPostsX;  // steps posted for the pass under way
    PassPosts passPostsY;

    LONG lineDivisor;
    LONG pageDivisor;
    HWND barTarget;
    HWND desktopWindow;
    HWND horzBar;
    HWND vertBar;
    HWND horzBarOwner = 0;
    HWND vertBarOwner = 0;
    ULONG horzBarId = 0;
    ULONG vertBarId = 0;

    // One copy for the process, kept across ScrollWindow objects: a new cycle continues
    // with the accumulation and the cached target the last one left.
    static inline Accum scrollAccum;
    static inline POINTL lookupPos{0, 0};
    static inline HWND pointerTarget = 0;
    static inline LONG lineStep = 0;
    static inline bool lineStepSet = false;
    static inline LONG pageStep = 0;
    static inline bool pageStepSet = false;
    static inline double motionScale = 0.5;

  private:
    void handleMotion(HWND hwnd, MPARAM mp1, bool& endEarly);
    void handleMotionSoFar(HWND hwnd, MPARAM mp1);
    void searchBarsOf(HWND target);
    // Steps the pass posted early that its own message did not settle are taken out.
    void settleEarlySteps();
    bool motionWaiting(HWND hwnd) const;
};
