// Turns the kernel's input_event records of one pointing device into what a status read hands
// on: motion summed exactly between reads, the buttons as they are now, and wheel detents as
// scroll commands, one per read. A read stops after a report that changed the buttons, so a
// click shorter than the time between two reads is still seen (the press in one read, the
// release in the next). Not thread-safe: the device source that owns it holds the lock.
#pragma once

#include <linux/input.h>

#include <array>
#include <cstddef>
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

    // A queue of at most N, kept inside the decoder: a moving device adds and takes one item a
    // report, and the queue starts again at its first slot once it is empty, so a report
    // touches the same few bytes each time and never the allocator.
    template <typename T, std::size_t N>
    class Ring {
      public:
        bool empty() const { return size_ == 0; }
        std::size_t size() const { return size_; }
        T& front() { return items_[head_]; }
        T& back() { return items_[(head_ + size_ - 1) % N]; }
        void push_back(const T& item) { items_[(head_ + size_++) % N] = item; }  // below N
        void pop_front() { head_ = --size_ == 0 ? 0 : (head_ + 1) % N; }
        void clear() { head_ = size_ = 0; }

      private:
        std::size_t head_ = 0;
        std::size_t size_ = 0;
        std::array<T, N> items_{};
    };

    // A reader that stops taking must not make the device grow memory without end: past
    // these, the oldest button changes are merged and further detents are forgotten.
    static constexpr std::size_t MAX_SEGMENTS = 256;
    static constexpr std::size_t MAX_SCROLLS = 64;

    ButtonQuery buttonQuery_;
    bool hiResWheel_ = false;
    bool hiResHWheel_ = false;
    int wheelRest_ = 0;  // high-resolution units short of a whole detent
    int hwheelRest_ = 0;
    Frame frame_;
    bool dropping_ = false;
    BYTE buttons_ = 0;                          // as of the last complete report
    Ring<Segment, MAX_SEGMENTS + 1> segments_;  // one past the bound before it is merged
    Ring<BYTE, MAX_SCROLLS> scrolls_;
    std::size_t drops_ = 0;
};

}  // namespace host::evdev
