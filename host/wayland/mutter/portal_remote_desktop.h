// The desktop portal's remote desktop, the route a session offers every client: the user
// consents once in the portal's dialog; the restore token it then gives is kept
// (restore_token.h), so later starts ask nothing. Each step is a request the portal answers
// with a Response signal; a user who declines ends the start with that sentence. Host code
// only.
#pragma once

#include <string>

#include "host/wayland/mutter/remote_pointer.h"
#include "host/wayland/session/session_bus.h"

namespace host::wayland::mutter {

class PortalRemoteDesktop : public RemotePointer {
  public:
    // Starts a session with the pointer, offering the token stored at tokenPath and keeping
    // the one the portal answers. consentMs bounds the wait for the user's answer.
    bool start(SessionBus& bus, const std::string& tokenPath, std::string& error,
               int consentMs = 120000);
    ~PortalRemoteDesktop() override;

    bool scroll(bool vertical, int steps, std::string& error) override;
    bool moveBy(double dx, double dy, std::string& error) override;
    bool button(std::uint32_t code, bool pressed, std::string& error) override;

  private:
    // Calls a portal method whose reply is a request, and waits for the request's Response.
    // False with the reason; code is the portal's answer (0 granted, 1 declined, 2 failed).
    bool request(const char* method, GVariant* args, const std::string& token, unsigned& code,
                 Variant& results, std::string& error, int timeoutMs);
    bool notify(const char* method, GVariant* args, std::string& error);
    static void onResponse(GDBusConnection*, const char*, const char* path, const char*,
                           const char*, GVariant* params, void* self);

    SessionBus* bus_ = nullptr;
    std::string portal_;  // the portal's unique name: the only sender of Responses we read
    std::string session_;
    bool started_ = false;  // the user consented: the session drives the pointer
    unsigned subscription_ = 0;
    unsigned long requests_ = 0;
    // The request being waited for, and its answer.
    std::string waitingPath_;
    bool answered_ = false;
    unsigned code_ = 2;
    Variant results_;
};

}  // namespace host::wayland::mutter
