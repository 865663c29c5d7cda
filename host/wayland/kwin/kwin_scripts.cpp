/*
 * Runs a piece of JavaScript inside KWin and brings its answer back as JSON. start registers an
 * object on the session bus; run writes a wrapped script to a file, has KWin load and run it, and
 * pumps the bus until onCall has stored the answer, then unloads the script and deletes the file.
 * The token, the two flags and the answer text are shared by run and onCall, so an object handles
 * one script at a time. start must succeed before run, and the bus must outlive the object, whose
 * destructor still uses it.
 */
#include "host/wayland/kwin/kwin_scripts.h"

#include <gio/gio.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace host::wayland::kwin {
namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kReplyPath = "/org/ambidex/KWinScriptReply";
constexpr const char* kReplyInterface = "org.ambidex.KWinScriptReply";
// Both methods take the token first and the text second, which is the pair onCall unpacks. The
// interface name must stay equal to kReplyInterface.
constexpr const char* kReplyXml =
    "<node><interface name='org.ambidex.KWinScriptReply'>"
    "<method name='reply'><arg type='s' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='fail'><arg type='s' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

std::string newToken() {
    static std::random_device seed;
    static std::mt19937_64 random(seed());
    char text[24];
    // Sixteen hex digits and the final zero need 17 of the 24 bytes; the padding keeps each token
    // the same length.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// A JavaScript string literal of text.
std::string quoted(const std::string& text) {
    // A JSON string is escaped as JavaScript needs it, so quotes, backslashes and line breaks in
    // text cannot end the literal. text must be valid UTF-8, or dump throws.
    return nlohmann::json(text).dump();
}

}  // namespace

bool KWinScripts::start(SessionBus& bus, const std::string& folder, std::string& error) {
    bus_ = &bus;
    folder_ = folder;
    kwin_ = bus.ownerOf(kKWin);
    if (kwin_.empty()) {
        error = "KWin is not on the session bus (no org.kde.KWin)";
        return false;
    }
    GError* e = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kReplyXml, &e);
    if (!node) {
        error = takeError(e);
        return false;
    }
    static const GDBusInterfaceVTable vtable = {&KWinScripts::onCall, nullptr, nullptr, {}};
    // GLib delivers calls on a registered object to the main context that is the thread's default
    // at registration, so this guard has to come before it.
    SessionBus::OnContext on(bus);
    registration_ = g_dbus_connection_register_object(
        bus.connection(), kReplyPath, node->interfaces[0], &vtable, this, nullptr, &e);
    g_dbus_node_info_unref(node);
    if (!registration_) {
        error = "cannot offer KWin's scripts a reply: " + takeError(e);
        return false;
    }
    return true;
}

KWinScripts::~KWinScripts() {
    // The registration holds a raw pointer to this object, so it must end here. An id of 0 means
    // nothing was registered, and bus_ may then be null.
    if (registration_)
        g_dbus_connection_unregister_object(bus_->connection(), registration_);
}

void KWinScripts::onCall(GDBusConnection*, const char* sender, const char*, const char*,
                         const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                         void* self) {
    auto* scripts = static_cast<KWinScripts*>(self);
    const char* token = nullptr;
    const char* text = nullptr;
    g_variant_get(params, "(&s&s)", &token, &text);
    // token_ is empty between runs, and an empty token from a caller must not match it. A late
    // answer from a script that timed out is refused as well, since its token has been cleared or
    // replaced.
    if (!sender || scripts->kwin_ != sender || scripts->token_.empty() ||
        scripts->token_ != token) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.AccessDenied", "not a script of ours");
        return;
    }
    scripts->answered_ = true;
    scripts->failed_ = std::string(method) == "fail";
    // text points into params, so it is copied before the call returns.
    scripts->answer_ = text;
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// timeoutMs limits each bus call and the wait for the answer separately, so a whole run can take
// several times as long.
bool KWinScripts::run(const std::string& body, nlohmann::json& result, std::string& error,
                      int timeoutMs) {
    // KWin may have been restarted since: only its present bus name may answer.
    kwin_ = bus_->ownerOf(kKWin);
    if (kwin_.empty()) {
        error = "KWin is not on the session bus (no org.kde.KWin)";
        return false;
    }
    // The counter gives each run of this object a new script name and file, for example
    // ambidex-4242-1 and then ambidex-4242-2.
    const std::string plugin =
        "ambidex-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
    const std::string path = folder_ + "/" + plugin + ".js";
    token_ = newToken();
    // Flags left from the last run would satisfy the wait below at once, so they are reset before
    // KWin gets the script.
    answered_ = failed_ = false;
    answer_.clear();
    // The call is left open after the interface name; each use below adds the method, the token
    // and the text.
    const std::string call = "callDBus(" + quoted(bus_->uniqueName()) + ", " + quoted(kReplyPath) +
                             ", " + quoted(kReplyInterface) + ", ";
    {
        std::ofstream file(path, std::ios::trunc);
        // The function keeps the body's variables out of the global scope, and the catch turns a
        // throw into a fail call. A syntax error stops the whole file from running, catch
        // included, so it shows up as a timeout.
        file << "(function () {\n"
             << "function reply(value) { " << call << "\"reply\", " << quoted(token_)
             << ", JSON.stringify(value)); }\n"
             << "try {\n"
             << body << "\n} catch (e) { " << call << "\"fail\", " << quoted(token_)
             << ", String(e)); }\n"
             << "})();\n";
        // Flushed here to learn of a write error; the end of the block closes the file before KWin
        // is asked to read it.
        if (!file.flush()) {
            error = "cannot write KWin's script " + path;
            return false;
        }
    }
    bool ok = false;
    Variant loaded =
        bus_->call(kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                   g_variant_new("(ss)", path.c_str(), plugin.c_str()), "(i)", error, timeoutMs);
    if (loaded) {
        int id = -1;
        g_variant_get(loaded.get(), "(i)", &id);
        if (id < 0) {
            error = "KWin did not load the script " + plugin;
        } else {
            // KWin 5 names a script's object /N, KWin 6 /Scripting/ScriptN.
            std::string later;
            Variant ran =
                bus_->call(kKWin, ("/" + std::to_string(id)).c_str(), "org.kde.kwin.Script", "run",
                           nullptr, nullptr, error, timeoutMs);
            // Script 3 is tried as /3 and then as /Scripting/Script3. The second try reports into
            // later, so when both fail, error keeps the first reason.
            if (!ran)
                ran = bus_->call(kKWin, ("/Scripting/Script" + std::to_string(id)).c_str(),
                                 "org.kde.kwin.Script", "run", nullptr, nullptr, later, timeoutMs);
            if (ran) {
                // The first path may have failed and left its reason although the second one
                // worked.
                error.clear();
                if (!bus_->pump([this] { return answered_; }, timeoutMs))
                    error =
                        "KWin's script did not answer within " + std::to_string(timeoutMs) + " ms";
                else if (failed_)
                    error = "KWin's script failed: " + answer_;
                else {
                    // With exceptions turned off, bad JSON comes back as a discarded value, which
                    // is tested next.
                    result = nlohmann::json::parse(answer_, nullptr, false);
                    ok = !result.is_discarded();
                    if (!ok)
                        error = "KWin's script answered no JSON: " + answer_;
                }
            }
        }
        // A script that was loaded is unloaded whether or not it ran or answered. The call's error
        // goes to a separate string so that it cannot replace the run's own.
        std::string ignored;
        bus_->call(kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                   g_variant_new("(s)", plugin.c_str()), nullptr, ignored, timeoutMs);
    }
    // From here on onCall refuses every reply until the next run sets a new token.
    token_.clear();
    std::remove(path.c_str());
    return ok;
}

}  // namespace host::wayland::kwin
