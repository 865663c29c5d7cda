/*
 * Folds input_event records into two queues, one of motion and button segments and one of scroll
 * commands, from which each status read takes at most one item apiece. Records gather in frame_
 * until SYN_REPORT commits them, so a half-built report is never handed out. Motion adds to the
 * newest segment while that is open; a button change closes it, and later motion starts another.
 * Only the newest segment can therefore be open.
 */
#include "host/evdev/record_decoder.h"

#include <cstdint>
#include <limits>

namespace host::evdev {
namespace {

// Values come from the device and are not to be trusted: sums stop at the ends of the range
// instead of wrapping (a burst of huge motions is still a huge motion the right way).
int saturatingAdd(int a, std::int64_t b) {
    // The sum is made in 64 bits so that it cannot overflow before the check: 2147483647 + 1
    // becomes 2147483648 and is cut back to 2147483647.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (sum < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(sum);
}

void accumulate(int& total, std::int64_t value) {
    total = saturatingAdd(total, value);
}

constexpr int HI_RES_PER_DETENT = 120;
constexpr BYTE SCROLL_UP = 1;
constexpr BYTE SCROLL_DOWN = 2;
constexpr BYTE SCROLL_LEFT = 3;
constexpr BYTE SCROLL_RIGHT = 4;

}  // namespace

BYTE buttonBit(unsigned code) {
    switch (code) {
        case BTN_LEFT:
            return 0x01;
        case BTN_RIGHT:
            return 0x02;
        // Other buttons give 0, which feed() ignores, so they never close a segment.
        default:
            return 0;
    }
}

void RecordDecoder::setHighResolution(bool vertical, bool horizontal) {
    hiResWheel_ = vertical;
    hiResHWheel_ = horizontal;
}

// Key records tell only of changes, so a frame starts from the committed buttons; starting from 0
// would release a held button at the next plain motion report.
void RecordDecoder::startFrame() {
    frame_ = Frame{};
    frame_.buttons = buttons_;
}

[[gnu::hot]] void RecordDecoder::feed(const input_event& e) {
    if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        // The kernel's buffer overflowed: the report being built is incomplete and everything
        // up to the next SYN_REPORT belongs to it.
        ++drops_;
        dropping_ = true;
        startFrame();
        return;
    }
    if (dropping_) {
        if (e.type != EV_SYN || e.code != SYN_REPORT)
            return;
        dropping_ = false;
        if (buttonQuery_)
            if (std::optional<BYTE> held = buttonQuery_())
                commitButtons(*held);
        startFrame();  // the next report starts from the buttons held now
        return;
    }
    switch (e.type) {
        case EV_REL:
            switch (e.code) {
                case REL_X:
                    accumulate(frame_.dx, e.value);
                    break;
                case REL_Y:
                    accumulate(frame_.dy, e.value);
                    break;
                case REL_WHEEL:
                    accumulate(frame_.wheel, e.value);
                    break;
                case REL_HWHEEL:
                    accumulate(frame_.hwheel, e.value);
                    break;
                case REL_WHEEL_HI_RES:
                    // Stays set from here on; reset() does not clear it.
                    hiResWheel_ = true;
                    accumulate(frame_.wheelHiRes, e.value);
                    break;
                case REL_HWHEEL_HI_RES:
                    hiResHWheel_ = true;
                    accumulate(frame_.hwheelHiRes, e.value);
                    break;
                default:
                    break;
            }
            break;
        case EV_KEY:
            // Any nonzero value counts as held, so an autorepeat (2) does not release the button.
            if (BYTE bit = buttonBit(e.code))
                frame_.buttons = e.value ? (frame_.buttons | bit) : (frame_.buttons & ~bit);
            break;
        case EV_SYN:
            if (e.code == SYN_REPORT)
                endFrame();
            break;
        default:
            break;
    }
}

[[gnu::hot]] void RecordDecoder::endFrame() {
    // Motion goes in before the buttons, so it lands in the segment that the button change closes:
    // a report with dx 3 and a left press becomes one segment with dx 3 and buttons 0x01.
    addMotion(frame_.dx, frame_.dy);
    if (frame_.buttons != buttons_)
        commitButtons(frame_.buttons);

    int detents = frame_.wheel;
    if (hiResWheel_) {
        accumulate(wheelRest_, frame_.wheelHiRes);
        // With a rest of 90, a further 60 makes 150: one detent is queued and 30 is kept. A rest
        // of -90 queues nothing and stays -90.
        detents = wheelRest_ / HI_RES_PER_DETENT;  // toward zero: a part-turn waits
        wheelRest_ -= detents * HI_RES_PER_DETENT;
    }
    queueDetents(detents, SCROLL_UP, SCROLL_DOWN);
    int hdetents = frame_.hwheel;
    if (hiResHWheel_) {
        accumulate(hwheelRest_, frame_.hwheelHiRes);
        hdetents = hwheelRest_ / HI_RES_PER_DETENT;
        hwheelRest_ -= hdetents * HI_RES_PER_DETENT;
    }
    queueDetents(hdetents, SCROLL_RIGHT, SCROLL_LEFT);
    startFrame();
}

void RecordDecoder::addMotion(LONG dx, LONG dy) {
    if (dx == 0 && dy == 0)
        return;
    if (segments_.empty() || segments_.back().closed)
        segments_.push_back({.buttons = buttons_});
    accumulate(segments_.back().dx, dx);
    accumulate(segments_.back().dy, dy);
}

void RecordDecoder::commitButtons(BYTE buttons) {
    if (buttons == buttons_)
        return;
    buttons_ = buttons;
    // A change without motion still gets a segment of its own, with zero motion, so that a read
    // sees it.
    if (segments_.empty() || segments_.back().closed)
        segments_.push_back({});
    segments_.back().buttons = buttons;
    segments_.back().closed = true;
    // Past the bound the oldest segment's motion moves into the next one and its button state is
    // lost, so total motion survives short of saturation. An open segment may stand as the 257th,
    // filling the ring, but another can be pushed only after this merge has made room.
    if (segments_.size() > MAX_SEGMENTS) {
        Segment first = segments_.front();
        segments_.pop_front();
        accumulate(segments_.front().dx, first.dx);
        accumulate(segments_.front().dy, first.dy);
    }
}

[[gnu::hot]] void RecordDecoder::queueDetents(int detents, BYTE positive, BYTE negative) {
    BYTE command = detents > 0 ? positive : negative;
    // In 64 bits: the magnitude of the most negative int has no int.
    const std::int64_t count = detents < 0 ? -static_cast<std::int64_t>(detents) : detents;
    // The size test ends the loop after at most 64 pushes, however large the count, and keeps the
    // ring within its capacity.
    for (std::int64_t n = count; n > 0 && scrolls_.size() < MAX_SCROLLS; --n)
        scrolls_.push_back(command);
}

[[gnu::hot]] SecondDeviceState RecordDecoder::take() {
    SecondDeviceState out;
    out.buttons = buttons_;
    if (!segments_.empty()) {
        const Segment& s = segments_.front();
        out.dx = s.dx;
        out.dy = s.dy;
        // A closed segment reports the buttons as they were at its end, even if buttons_ has moved
        // on: after a quick click the first take gives 0x01 and the second 0.
        out.buttons = s.closed ? s.buttons : buttons_;
        segments_.pop_front();
    }
    if (!scrolls_.empty()) {
        out.scroll = scrolls_.front();
        scrolls_.pop_front();
    }
    return out;
}

[[gnu::hot]] bool RecordDecoder::pending() const {
    return !segments_.empty() || !scrolls_.empty();
}

void RecordDecoder::reset() {
    segments_.clear();
    scrolls_.clear();
    // Cleared before startFrame(), which copies it into the new frame. No segment is queued for
    // the release; the next take() reads it from buttons_.
    buttons_ = 0;
    wheelRest_ = hwheelRest_ = 0;
    dropping_ = false;
    startFrame();
}

}  // namespace host::evdev
