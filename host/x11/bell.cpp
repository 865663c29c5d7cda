// Tones on the X display: the bell at the asked pitch and duration, the keyboard's own bell
// settings put back right after.
#include "host/devices/tone_backend.h"
#include "host/event_log.h"
#include "host/x11/x11_desktop.h"
#include "host/x11/x11_desktop_impl.h"

namespace host::x11 {
namespace {

// makeBell gives a Bell for an X desktop and console tones for any other; start puts its ring
// between two changes of the keyboard settings, under one hold of the connection's lock.
class Bell : public ToneBackend {
  public:
    explicit Bell(X11Desktop& desktop) : desktop_(desktop) {}
    void start(ULONG frequency, ULONG duration) override {
        Connection& c = desktop_.connection();
        {
            XLock lock(c);
            Display* d = c.display();
            XKeyboardState saved;
            // Read before the change below, or the asked values would be put back as the
            // keyboard's own.
            XGetKeyboardControl(d, &saved);
            XKeyboardControl asked{};
            asked.bell_pitch = static_cast<int>(frequency);
            asked.bell_duration = static_cast<int>(duration);
            XChangeKeyboardControl(d, KBBellPitch | KBBellDuration, &asked);
            // Percent 0 rings at the keyboard's base volume, neither louder nor softer.
            XBell(d, 0);
            XKeyboardControl back{};
            back.bell_pitch = static_cast<int>(saved.bell_pitch);
            back.bell_duration = static_cast<int>(saved.bell_duration);
            XChangeKeyboardControl(d, KBBellPitch | KBBellDuration, &back);
            // Sends the buffered requests without waiting for the tone to end.
            XFlush(d);
        }
        log::record("tone", {{"frequency", frequency}, {"duration", duration}, {"bell", true}});
    }

  private:
    // Not owned, so the desktop must outlive this object.
    X11Desktop& desktop_;
};

}  // namespace

std::unique_ptr<ToneBackend> makeBell(Desktop& desktop) {
    auto* x = dynamic_cast<X11Desktop*>(&desktop);
    return x ? std::make_unique<Bell>(*x) : makeConsoleTones();
}

}  // namespace host::x11
