// The server's object for the second pointing device, one per server cycle: the link to the
// pointing-device driver and the power-management driver, the driver polling loop the input
// thread runs, and the Perform that turns one input pass into messages for the action window.
#pragma once

#include <atomic>

#include "host/types.h"
#include "input/driver_records.h"
#include "input/serial_mouse.h"

class LiteWindow;

// Passes without activity before the polling loop slows from 30 ms to 500 ms pauses.
constexpr int POLL_IDLE_PASSES = 100;

class SecondPointer final : public SerialMouse {
  public:
    explicit SecondPointer(const char* const* argv);
    ~SecondPointer();  // not virtual: the server deletes it through its own type

    int Perform() override;
    void PollDriver();

    // The polling loop's own state between passes.
    struct PollState {
        BYTE previousButtons = 0;
        bool previousMotion = false;
        int idle = POLL_IDLE_PASSES;  // 0 once the device has rested that many passes
    };
    enum class PassResult { Again, Pause, End };  // next pass at once, pause first, stop
    // One pass of the loop up to and including Perform.
    PassResult PollPass(PollState& loop);
    APIRET QueryDriverStatus();
    void SetDriverScrollMode(LONG value);
    void OpenPowerLink();
    void ClosePowerLink();
    int ConfigureStick(int full);
    void EndInput();

    // Input-thread procedure for every source but the serial mouse; works on SecondMouse.
    static void DriverInputThread(ULONG unused);

    // The server thread's side.
    bool Ok() const;
    void StartInput(PFNTHREAD procedure);
    bool InputRunning() const;
    void StopInput();
    // Either may be null. Clearing returns only once no post to the old windows is under
    // way, so the caller may destroy them right after.
    void SetWindows(LiteWindow* action, LiteWindow* scrollCommand);

    // The screen may change size while the server runs (a resolution change): the cursor's
    // upper bounds are kept at its edges. True when the cursor now lies beyond them.
    bool FollowScreenSize();
    LONG screenRight = 0;  // the screen's last column and row when last looked at
    LONG screenTop = 0;

    // Fields after the SerialMouse ones. Those shared between the server thread and the
    // input thread are atomic words.
    std::atomic<LONG> cursorX;  // virtual cursor, screen pixels, origin bottom left
    std::atomic<LONG> cursorY;
    std::atomic<LONG> minX;  // cursor bounds, rewritten by the magnifier and the mover
    std::atomic<LONG> minY;
    std::atomic<LONG> maxX;
    std::atomic<LONG> maxY;
    HFILE driverHandle;  // "MOUSE$", 0 when not open
    std::atomic<LiteWindow*> actionWindow;
    std::atomic<LiteWindow*> scrollCommandWindow;
    DriverStatus status;
    std::atomic<ULONG> ended;  // 1 once the input loop has finished
    std::atomic<TID> inputThread;
    HFILE powerHandle;  // "APM$", 0 when not open
    HEV powerSemaphore;

    // Reads a window reference once for the posts of one pass (input/post_scope.h); the
    // server never destroys a window while such a scope that read it is open.
    class PostScope;

  private:
    std::atomic<int> postsUnderWay{0};
};

// The current device object; written by the server thread once per cycle.
extern SecondPointer* SecondMouse;
