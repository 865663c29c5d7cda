/*
 * Opens a bus connection with its own GLib main context, makes blocking calls over it and
 * dispatches that context on demand. open() has to succeed before calls or pumping, since it sets
 * the conn_ and context_ they use. A call gives back an owned reply, or null with a sentence in
 * error. Handlers registered under OnContext wait until the context is iterated, which is the work
 * of pump().
 */
#include "host/wayland/session/session_bus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace host::wayland {

void VariantUnref::operator()(GVariant* v) const {
    g_variant_unref(v);
}

std::string takeError(GError* error) {
    if (!error)
        return "unknown D-Bus failure";
    // Copied first, as the message belongs to the error and is freed with it.
    std::string text = error->message;
    g_error_free(error);
    return text;
}

bool SessionBus::open(const std::string& address, std::string& error) {
    std::string where = address;
    if (where.empty()) {
        const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!env || !*env) {
            error = "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
            return false;
        }
        where = env;
    }
    // Made before OnContext, which reads context_. When connecting fails it stays for the
    // destructor to release.
    context_ = g_main_context_new();
    OnContext on(*this);
    GError* e = nullptr;
    conn_ = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!conn_) {
        error = "the session bus does not answer: " + takeError(e);
        return false;
    }
    // A bus that goes away must not take the process with it: the desktop reports it.
    g_dbus_connection_set_exit_on_close(conn_, FALSE);
    uniqueName_ = g_dbus_connection_get_unique_name(conn_);
    return true;
}

SessionBus::~SessionBus() {
    if (conn_) {
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }
    if (context_) {
        // Dispatches what is still due, without blocking, before the context is released.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }
}

Variant SessionBus::call(const char* service, const char* path, const char* interface,
                         const char* method, GVariant* args, const char* replyType,
                         std::string& error, int timeoutMs) {
    GError* e = nullptr;
    // Without auto start, a service that is not running makes the call fail instead of being
    // launched. A reply of a type other than replyType is also an error.
    GVariant* reply =
        g_dbus_connection_call_sync(conn_, service, path, interface, method, args,
                                    replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &e);
    if (!reply)
        error = std::string(method) + ": " + takeError(e);
    return Variant(reply);
}

Variant SessionBus::callWithFd(const char* service, const char* path, const char* interface,
                               const char* method, GVariant* args, int fd, const char* replyType,
                               std::string& error, int timeoutMs) {
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* e = nullptr;
    // The list holds a duplicate, so the caller still owns fd. The first entry has index 0, the
    // handle that args names.
    if (g_unix_fd_list_append(fds, fd, &e) < 0) {
        g_object_unref(fds);
        // No call consumes args on this path, so its floating reference is sunk and dropped here.
        if (args)
            g_variant_unref(g_variant_ref_sink(args));
        error = std::string(method) + ": " + takeError(e);
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        conn_, service, path, interface, method, args,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs,
        fds, nullptr, nullptr, &e);
    g_object_unref(fds);
    if (!reply)
        error = std::string(method) + ": " + takeError(e);
    return Variant(reply);
}

// A failed or late call also reads as no owner, since its error text is dropped.
std::string SessionBus::ownerOf(const char* name) {
    std::string ignored;
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", name), "(s)", ignored, 1000);
    if (!reply)
        return {};
    const char* owner = nullptr;
    // The string is borrowed from reply; the return copies it before reply is freed.
    g_variant_get(reply.get(), "(&s)", &owner);
    return owner;
}

bool SessionBus::pump(const std::function<bool()>& done, int timeoutMs) {
    // Recursive, so that a handler run from here may itself pump on the same thread.
    std::lock_guard<std::recursive_mutex> turn(pumping_);
    g_main_context_push_thread_default(context_);
    bool expired = false;
    // Attached to the same context, the timer wakes the blocking iteration below when nothing else
    // comes. A negative timeout counts as 0, as it would turn into a huge guint.
    GSource* deadline = g_timeout_source_new(static_cast<guint>(timeoutMs > 0 ? timeoutMs : 0));
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(deadline, context_);
    // A condition already met returns true with nothing dispatched. It is tested again after each
    // iteration, so one met together with the deadline still counts.
    bool met = done();
    while (!met && !expired) {
        g_main_context_iteration(context_, TRUE);
        met = done();
    }
    // The callback writes to expired on this stack frame, so the timer must be gone before the
    // return, even when done() came first.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_pop_thread_default(context_);
    return met;
}

// Pushes and pops nest per thread, so the object must end on the thread that made it.
SessionBus::OnContext::OnContext(SessionBus& bus) : context_(bus.context_) {
    g_main_context_push_thread_default(context_);
}

SessionBus::OnContext::~OnContext() {
    g_main_context_pop_thread_default(context_);
}

}  // namespace host::wayland
