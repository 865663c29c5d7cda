// A private connection to the user's session bus, for the desktops whose services live there
// (KWin's scripting and screenshots, mutter's remote desktop, the desktop portal). Calls are
// synchronous with a deadline; replies and signals for objects of ours are dispatched only
// while a caller pumps the connection's own main context, so nothing runs behind the
// program's back on GLib's threads. Host code only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// GLib's types, declared here so that this header does not bring GLib's TRUE and FALSE
// macros into host code, whose own constants have those names. Files that call GLib include
// <gio/gio.h> after the host's headers.
typedef struct _GVariant GVariant;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GError GError;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace host::wayland {

struct VariantUnref {
    void operator()(GVariant* v) const;
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class SessionBus {
  public:
    // Connects to address, or to $DBUS_SESSION_BUS_ADDRESS when it is empty; false with a
    // sentence in error when no bus answers there.
    bool open(const std::string& address, std::string& error);
    ~SessionBus();

    // Calls a method and waits at most timeoutMs for its reply, which must have replyType
    // (null: any). Null with the bus's sentence in error when the call failed. args is
    // floating or null; it is consumed.
    Variant call(const char* service, const char* path, const char* interface, const char* method,
                 GVariant* args, const char* replyType, std::string& error, int timeoutMs = 2000);
    // The same, with one file descriptor passed along (args refers to it as handle 0).
    Variant callWithFd(const char* service, const char* path, const char* interface,
                       const char* method, GVariant* args, int fd, const char* replyType,
                       std::string& error, int timeoutMs = 2000);

    // Whether a name has an owner on the bus now, and its unique name (empty when none).
    std::string ownerOf(const char* name);
    const std::string& uniqueName() const { return uniqueName_; }

    // Exported objects and signal subscriptions are made on the connection's own context,
    // so their handlers run only inside pump().
    GDBusConnection* connection() const { return conn_; }
    GMainContext* context() const { return context_; }
    // Runs the handlers that are due until done() says so or timeoutMs passed; false on
    // the timeout. Callers on different threads take turns.
    bool pump(const std::function<bool()>& done, int timeoutMs);
    // Makes the connection's context the calling thread's default while it lives, for
    // registrations whose handlers must run inside pump().
    class OnContext {
      public:
        explicit OnContext(SessionBus& bus);
        ~OnContext();
        OnContext(const OnContext&) = delete;
        OnContext& operator=(const OnContext&) = delete;

      private:
        GMainContext* context_;
    };

  private:
    GDBusConnection* conn_ = nullptr;
    GMainContext* context_ = nullptr;
    std::string uniqueName_;
    std::recursive_mutex pumping_;
};

// The text of a GError, which it frees.
std::string takeError(GError* error);

}  // namespace host::wayland
