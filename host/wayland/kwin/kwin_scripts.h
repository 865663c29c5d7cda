// KWin's scripting over D-Bus: a short script is loaded, run and unloaded, and hands its
// answer back by calling an object of ours on the session bus. That is the only way a client
// learns where the pointer is, which window lies under it, or moves one on KWin; each load
// and run costs about 30 ms, so the mover asks once per pick-up and once per move. Replies
// are taken only from the bus name that owns org.kde.KWin and only with the token of the
// script that was run. Host code only.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/wayland/session/session_bus.h"

namespace host::wayland::kwin {

class KWinScripts {
  public:
    // folder: a private directory of ours where each script is written before KWin loads
    // it. False with a sentence when KWin is not on the bus.
    bool start(SessionBus& bus, const std::string& folder, std::string& error);
    ~KWinScripts();

    // Runs body, a script that ends by calling reply(value); result is that value. A script
    // that throws, or does not answer within timeoutMs, fails with the reason in error.
    bool run(const std::string& body, nlohmann::json& result, std::string& error,
             int timeoutMs = 1000);

  private:
    static void onCall(GDBusConnection*, const char* sender, const char*, const char*,
                       const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                       void* self);

    SessionBus* bus_ = nullptr;
    std::string folder_;
    std::string kwin_;  // KWin's unique name: the only sender whose replies count
    unsigned registration_ = 0;
    unsigned long runs_ = 0;
    // The running script's token and, once it answered, its answer.
    std::string token_;
    bool answered_ = false;
    bool failed_ = false;
    std::string answer_;
};

}  // namespace host::wayland::kwin
