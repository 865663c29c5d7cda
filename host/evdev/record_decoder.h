// Turns the kernel's input_event records of one pointing device into what a status read hands
// on: motion summed exactly between reads, the buttons as they are now, and wheel detents as
// scroll commands, one per read. A read stops after a report that changed the buttons, so a
// click shorter than the time between two reads is still seen (the press in one read, the
// release in the next). Not thread-safe: the device source that owns it holds the lock.
#pragma once

#include <linux/input.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "host/devices/pointing_device.h"

namespace host::evdev {

// Buttons of the status block: bit 0 button 1 (BTN_LEFT), bit 1 button 2 (BTN_RIGHT).
BYTE buttonBit(unsigned code);

class RecordDecoder {
  public:
    // After a SYN_DROPPED the reports in the gap are lost; the buttons held now come from this
    // query (a device answers from its key state). Without one, or when it has no answer, the
    // buttons keep their last known state.
    using ButtonQuery = std::function<std::optional<BYTE>()>;
    void setButtonQuery(ButtonQuery query) { buttonQuery_ = std::move(query); }

    // A wheel with high-resolution axes reports each detent twice (the legacy axis and 120 on
    // the high-resolution one): once an axis is known to have its high-resolution twin, only
    // the twin counts. Seeing a high-resolution event in the stream has the same effect.
    void setHighResolution(bool vertical, bool horizontal);

    void feed(const input_event& event);

    // Everything since the previous take, up to and including the first report that changed
    // the buttons; later reports wait for the next take. At most one scroll command.
    SecondDeviceState take();

    // True when take() has something to hand on: motion, a button change or a scroll command.
    bool pending() const;

    // The device went away: what it had not delivered is dropped and its buttons are up.
    void reset();

    std::size_t dropsSeen() const { return drops_; }

  private:
    // Reports folded so far; a segment is closed by a report that changed the buttons.
    struct Segment {
        LONG dx = 0;
        LONG dy = 0;
        BYTE buttons = 0;  // after the segment
        bool closed = false;
    };
    struct Frame {
        LONG dx = 0;
        LONG dy = 0;
        BYTE buttons = 0;
        int wheel = 0;
        int hwheel = 0;
        int wheelHiRes = 0;
        int hwheelHiRes = 0;
    };

    void endFrame();
    void commitButtons(BYTE buttons);
    void addMotion(LONG dx, LONG dy);
    void queueDetents(int detents, BYTE positive, BYTE negative);
    void startFrame();

    ButtonQuery buttonQuery_;
    bool hiResWheel_ = false;
    bool hiResHWheel_ = false;
    int wheelRest_ = 0;  // high-resolution units short of a whole detent
    int hwheelRest_ = 0;
    Frame frame_;
    bool dropping_ = false;
    BYTE buttons_ = 0;  // as of the last complete report
    std::deque<Segment> segments_;
    std::deque<BYTE> scrolls_;
    std::size_t drops_ = 0;
};

}  // namespace host::evdev
