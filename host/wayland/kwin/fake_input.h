// KWin's fake input: pointer motion (relative and absolute), buttons and axis values from a
// client, which KWin hands to the surface under its cursor. KWin offers it only to an
// executable whose installed desktop file lists org_kde_kwin_fake_input in
// X-KDE-Wayland-Interfaces. It has no wheel source and no discrete steps: one wheel detent
// is an axis value of 15, which is what KWin's own wheel sends. Host code only.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <string>

struct org_kde_kwin_fake_input;

namespace host::wayland::kwin {

// The axis value of one wheel detent.
constexpr double kDetentValue = 15.0;

class FakeInput {
  public:
    // Binds fake input on display, with an event queue of its own so that the desktop's own
    // dispatching is not disturbed. False with a sentence when KWin does not offer it here.
    bool bind(wl_display* display, std::string& error);
    // Uses fake input that the desktop's connection bound (on its own queue), and
    // authenticates; sync() is then the connection's business.
    void adopt(org_kde_kwin_fake_input* fake, std::uint32_t version);
    ~FakeInput();
    bool bound() const { return fake_ != nullptr; }

    // Wheel detents on the vertical or horizontal axis: positive scrolls down or right.
    void scroll(bool vertical, int detents);
    // Compositor coordinates: pixels from the top left of the layout.
    void moveTo(double x, double y);
    void moveBy(double dx, double dy);
    void button(std::uint32_t code, bool pressed);
    // Sends what was asked and waits until KWin has read it; false when the connection is
    // gone.
    bool sync();

  private:
    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    org_kde_kwin_fake_input* fake_ = nullptr;
    std::uint32_t version_ = 0;
};

}  // namespace host::wayland::kwin
