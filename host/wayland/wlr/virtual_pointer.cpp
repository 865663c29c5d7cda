// Input through zwlr_virtual_pointer_v1: the compositor treats it as one more pointing device
// of the seat, so its motion moves the shared cursor and its wheel reaches whatever surface
// is under it, exactly as the user's own mouse would.
#include <linux/input-event-codes.h>

#include "host/wayland/connection.h"
#include "host/wayland/wlr/wlr_parts.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace host::wayland::wlr {
namespace {

// Scroll distance of one wheel step, as a mouse wheel's detent reports it.
constexpr double kStepDistance = 15.0;

class VirtualPointer : public PointerInjector {
  public:
    VirtualPointer(Connection& c, zwlr_virtual_pointer_manager_v1* m, zwlr_virtual_pointer_v1* p)
        : c_(c), m_(m), p_(p) {}
    ~VirtualPointer() override {
        zwlr_virtual_pointer_v1_destroy(p_);
        zwlr_virtual_pointer_manager_v1_destroy(m_);
    }

    void moveTo(int x, int y) override {
        const SIZEL size = c_.outputSize();
        const auto clamp = [](int v, LONG extent) {
            return static_cast<std::uint32_t>(std::max(0, std::min<int>(v, extent - 1)));
        };
        zwlr_virtual_pointer_v1_motion_absolute(
            p_, eventTime(), clamp(x, size.cx), clamp(y, size.cy),
            static_cast<std::uint32_t>(size.cx), static_cast<std::uint32_t>(size.cy));
        zwlr_virtual_pointer_v1_frame(p_);
    }
    void nudge() override {
        zwlr_virtual_pointer_v1_motion(p_, eventTime(), 0, 0);
        zwlr_virtual_pointer_v1_frame(p_);
    }
    void button(std::uint32_t code, bool pressed) override {
        zwlr_virtual_pointer_v1_button(
            p_, eventTime(), code,
            pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(p_);
    }
    void wheelStep(bool vertical, int direction) override {
        const std::uint32_t axis =
            vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
        zwlr_virtual_pointer_v1_axis_source(p_, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(
            p_, eventTime(), axis, wl_fixed_from_double(kStepDistance * direction), direction);
        zwlr_virtual_pointer_v1_frame(p_);
    }

  private:
    Connection& c_;
    zwlr_virtual_pointer_manager_v1* m_;
    zwlr_virtual_pointer_v1* p_;
};

}  // namespace

std::unique_ptr<PointerInjector> makeVirtualPointer(Connection& c) {
    auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        c.bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
    if (!manager)
        return nullptr;
    auto* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, c.seat());
    return std::make_unique<VirtualPointer>(c, manager, pointer);
}

}  // namespace host::wayland::wlr
