// mutter's own remote desktop interface (org.gnome.Mutter.RemoteDesktop) on the session bus:
// a session of ours, started without asking the user, where the session allows it. mutter
// ends the session when our bus connection closes. Host code only.
#pragma once

#include <string>

#include "host/wayland/mutter/remote_pointer.h"
#include "host/wayland/session/session_bus.h"

namespace host::wayland::mutter {

class MutterRemoteDesktop : public RemotePointer {
  public:
    // Creates and starts a session; false with a sentence when mutter is not on the bus or
    // refuses one.
    bool start(SessionBus& bus, std::string& error);
    ~MutterRemoteDesktop() override;

    bool scroll(bool vertical, int steps, std::string& error) override;
    bool moveBy(double dx, double dy, std::string& error) override;
    bool button(std::uint32_t code, bool pressed, std::string& error) override;

  private:
    bool notify(const char* method, GVariant* args, std::string& error);
    SessionBus* bus_ = nullptr;
    std::string session_;
};

}  // namespace host::wayland::mutter
