/*
 * Drives the pointer through the desktop portal, where setting up a session takes three requests
 * in a fixed order: CreateSession, SelectDevices, Start. Each goes through request, which makes
 * the call and then pumps the bus until onResponse has stored the matching answer in code_ and
 * results_. Only one request can be waited for at a time, since they share waitingPath_ and
 * answered_. Once start has set started_, events go out through notify as plain calls with no
 * Response to wait for.
 */
#include "host/wayland/mutter/portal_remote_desktop.h"

#include <gio/gio.h>

#include <unistd.h>

#include "host/wayland/mutter/restore_token.h"

namespace host::wayland::mutter {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr unsigned kPointer = 2;         // device types
constexpr unsigned kPersistForever = 2;  // until the user revokes it

// The path the portal gives the request named token from the sender unique.
std::string requestPath(const std::string& unique, const std::string& token) {
    // The portal builds the path from the sender's unique name without its colon and with dots
    // made underscores. For ":1.42" and the token "ambidex7_1" the path ends in
    // "/request/1_42/ambidex7_1".
    std::string sender = unique.substr(unique.front() == ':' ? 1 : 0);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string answerText(unsigned code) {
    return code == 1 ? "the user declined the portal's remote desktop request"
                     : "the portal could not start a remote desktop session";
}

}  // namespace

void PortalRemoteDesktop::onResponse(GDBusConnection*, const char* sender, const char* path,
                                     const char*, const char*, GVariant* params, gpointer self) {
    auto* portal = static_cast<PortalRemoteDesktop*>(self);
    // A Response counts only if it comes from the portal's own connection, for the request now
    // waited for, and with the expected types. The type test must come before g_variant_get, which
    // requires a matching format.
    if (!sender || portal->portal_ != sender || portal->waitingPath_ != path ||
        !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})")))
        return;
    GVariant* results = nullptr;
    // The @ in the format hands over a reference to the dictionary itself, which results_ then
    // owns beyond this callback.
    g_variant_get(params, "(u@a{sv})", &portal->code_, &results);
    portal->results_.reset(results);
    portal->answered_ = true;
}

bool PortalRemoteDesktop::request(const char* method, GVariant* args, const std::string& token,
                                  unsigned& code, Variant& results, std::string& error,
                                  int timeoutMs) {
    // The path is worked out and set before the call, because the Response may arrive before the
    // method's reply has been handled. Waiting only for the returned handle could miss it.
    waitingPath_ = requestPath(bus_->uniqueName(), token);
    answered_ = false;
    results_.reset();
    Variant reply = bus_->call(kPortal, kPortalPath, kRemoteDesktop, method, args, "(o)", error);
    if (!reply) {
        waitingPath_.clear();
        return false;
    }
    // An older portal names the request itself; its answer then comes on that path.
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    // Once the answer is in, the predicted path was the right one and there is nothing left to
    // wait for.
    if (waitingPath_ != handle && !answered_)
        waitingPath_ = handle;
    if (!bus_->pump([this] { return answered_; }, timeoutMs)) {
        error = std::string("the portal did not answer ") + method + " within " +
                std::to_string(timeoutMs / 1000) + " s";
        // With no path to match, a Response that comes after the timeout is ignored and cannot
        // pass for the answer to a later request.
        waitingPath_.clear();
        return false;
    }
    waitingPath_.clear();
    code = code_;
    results = std::move(results_);
    return true;
}

bool PortalRemoteDesktop::start(SessionBus& bus, const std::string& tokenPath, std::string& error,
                                int consentMs) {
    bus_ = &bus;
    // Signals carry the sender's unique name, not the well-known one, so the owner is looked up
    // for onResponse to compare with.
    portal_ = bus.ownerOf(kPortal);
    if (portal_.empty()) {
        error = "the desktop portal is not on the session bus";
        return false;
    }
    {
        // GIO delivers a signal on the context that is the thread's default when subscribing, so
        // the subscription is made inside this scope.
        SessionBus::OnContext on(bus);
        subscription_ = g_dbus_connection_signal_subscribe(
            bus.connection(), kPortal, "org.freedesktop.portal.Request", "Response", nullptr,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalRemoteDesktop::onResponse, this, nullptr);
    }
    const std::string prefix = "ambidex" + std::to_string(getpid()) + "_";
    // The counter gives each request its own token and so its own path: process 7 uses ambidex7_1,
    // ambidex7_2 and ambidex7_3.
    auto token = [&] { return prefix + std::to_string(++requests_); };
    unsigned code = 2;
    Variant results;

    // The session.
    std::string t = token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(t.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string((prefix + "session").c_str()));
    // g_variant_new consumes the builder's contents, which is why options is initialised again
    // before each request.
    if (!request("CreateSession", g_variant_new("(a{sv})", &options), t, code, results, error,
                 5000))
        return false;
    const char* session = nullptr;
    // A granted answer without a session handle is a failure too; answerText(0) then gives the
    // general sentence, not the one about declining.
    if (code != 0 || !g_variant_lookup(results.get(), "session_handle", "&s", &session)) {
        error = answerText(code);
        return false;
    }
    // Copied now, because session points into results, which the next request replaces.
    session_ = session;

    // The pointer, with the consent kept from last time.
    const std::string stored = loadRestoreToken(tokenPath);
    t = token();
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(t.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kPointer));
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistForever));
    // With nothing stored the option is left out altogether, not sent as an empty string.
    if (!stored.empty())
        g_variant_builder_add(&options, "{sv}", "restore_token",
                              g_variant_new_string(stored.c_str()));
    if (!request("SelectDevices", g_variant_new("(oa{sv})", session_.c_str(), &options), t, code,
                 results, error, 5000))
        return false;
    if (code != 0) {
        error = answerText(code);
        return false;
    }

    // The user's consent: the dialog, unless the token stood for it.
    t = token();
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(t.c_str()));
    // This wait depends on a person, so it has its own limit: consentMs, 120 seconds by default,
    // against 5 for the earlier steps. The empty string is the parent window: the dialog gets
    // none.
    if (!request("Start", g_variant_new("(osa{sv})", session_.c_str(), "", &options), t, code,
                 results, error, consentMs))
        return false;
    if (code != 0) {
        // A declined start leaves no consent to restore next time.
        if (code == 1)
            forgetRestoreToken(tokenPath);
        error = answerText(code);
        return false;
    }
    unsigned devices = 0;
    // devices is a set of bits, so it is masked and not compared: 3 includes the pointer's bit 2
    // and passes, 1 does not.
    if (!g_variant_lookup(results.get(), "devices", "u", &devices) || !(devices & kPointer)) {
        error = "the portal's remote desktop session came without the pointer";
        return false;
    }
    // session_ has been set since the first step, before any consent, so notify tests this flag
    // instead.
    started_ = true;
    const char* fresh = nullptr;
    // The file is written only when the portal hands back a token that differs from the stored
    // one.
    if (g_variant_lookup(results.get(), "restore_token", "&s", &fresh) && fresh != stored) {
        std::string why;
        if (!saveRestoreToken(tokenPath, fresh, why))
            error = why;  // the session works; only the next start will ask again
    }
    return true;
}

PortalRemoteDesktop::~PortalRemoteDesktop() {
    std::string ignored;
    // The session is closed even if a later step of start failed, since session_ is set as soon as
    // it is created.
    if (!session_.empty())
        bus_->call(kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                   nullptr, ignored, 500);
    // The subscription holds a bare pointer to this object, so it must not outlast it.
    if (subscription_)
        g_dbus_connection_signal_unsubscribe(bus_->connection(), subscription_);
}

bool PortalRemoteDesktop::notify(const char* method, GVariant* args, std::string& error) {
    if (!started_) {
        // Frees the floating arguments, which no call will take.
        g_variant_unref(g_variant_ref_sink(args));
        error = "no remote desktop session";
        return false;
    }
    return bus_->call(kPortal, kPortalPath, kRemoteDesktop, method, args, nullptr, error) !=
           nullptr;
}

bool PortalRemoteDesktop::scroll(bool vertical, int steps, std::string& error) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    return notify(
        "NotifyPointerAxisDiscrete",
        g_variant_new("(oa{sv}ui)", session_.c_str(), &options, vertical ? 0u : 1u, steps), error);
}

bool PortalRemoteDesktop::moveBy(double dx, double dy, std::string& error) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    return notify("NotifyPointerMotion",
                  g_variant_new("(oa{sv}dd)", session_.c_str(), &options, dx, dy), error);
}

bool PortalRemoteDesktop::button(std::uint32_t code, bool pressed, std::string& error) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The portal takes the button state as an unsigned 1 or 0, where mutter's own interface takes
    // a boolean.
    return notify("NotifyPointerButton",
                  g_variant_new("(oa{sv}iu)", session_.c_str(), &options, static_cast<gint32>(code),
                                pressed ? 1u : 0u),
                  error);
}

}  // namespace host::wayland::mutter
