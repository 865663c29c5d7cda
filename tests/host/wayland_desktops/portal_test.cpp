// The desktop portal's remote desktop against a portal of the test's own on a private bus:
// the consent the portal gives is kept as a restore token and offered at the next start, a
// declined start is reported and forgets the token, and the token file is trusted only when
// it is the user's own and holds a token.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/wayland/mutter/portal_remote_desktop.h"
#include "host/wayland/mutter/restore_token.h"
#include "tests/host/wayland_desktops/desktop_session.h"
#include "tests/host/wayland_desktops/saved_environment.h"
#include "tests/support/temp_dir.h"

#include <gio/gio.h>

namespace {

using host::wayland::SessionBus;
using namespace host::wayland::mutter;

// A fake portal on a private bus plays the desktop's side while PortalRemoteDesktop, on a second
// connection, plays the client's. The client calls CreateSession, SelectDevices and Start; each
// call returns a request path at once, and the outcome follows as a Response signal on that path.
// Start's outcome carries the restore token the client is to keep in a file and offer in a later
// SelectDevices. The fake answers on its own thread, so the tests set its answers and read what it
// recorded under a lock. The last tests check the token file's rules without a bus.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.RemoteDesktop'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='SelectDevices'><arg type='o' direction='in'/><arg type='a{sv}' "
    "direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='Start'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='NotifyPointerAxisDiscrete'><arg type='o' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='i' direction='in'/></method>"
    "<method name='NotifyPointerButton'><arg type='o' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='in'/></method>"
    "</interface></node>";

// A portal that answers every request at once, as one whose user already consented (or
// declined) would.
class FakePortal {
  public:
    // Set before a start, read after it; the portal's thread uses them under the lock.
    void answer(unsigned startAnswer, const std::string& issuedToken) {
        std::lock_guard guard(lock_);
        startAnswer_ = startAnswer;
        issuedToken_ = issuedToken;
    }
    std::string offeredToken() {  // what the last SelectDevices was given
        std::lock_guard guard(lock_);
        return offeredToken_;
    }
    void refuseInput() {  // as a portal whose session the user ended
        std::lock_guard guard(lock_);
        refuse_ = true;
    }
    void allowInput() {
        std::lock_guard guard(lock_);
        refuse_ = false;
    }
    std::vector<std::string> notified() {
        std::lock_guard guard(lock_);
        return notified_;
    }

    // The object is registered before the name is requested, so a client that finds the name also
    // finds the object. The thread starts last, because until then this thread uses bus_ itself.
    // On failure no thread is running.
    bool start(const std::string& address, std::string& why) {
        if (!bus_.open(address, why))
            return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakePortal::onCall, nullptr, nullptr, {}};
        {
            // GDBus delivers an object's calls to the context that is the thread's default when
            // the object is registered. It has to be the bus's own context here, or pumping bus_
            // would not run onCall.
            SessionBus::OnContext on(bus_);
            g_dbus_connection_register_object(bus_.connection(), "/org/freedesktop/portal/desktop",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        }
        // The registration holds its own reference to the interface, so the parsed node can go.
        g_dbus_node_info_unref(node);
        host::wayland::Variant owned = bus_.call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), "(u)", why);
        if (!owned)
            return false;
        thread_ = std::thread([this] {
            // stop_ is looked at between pumps as well as inside them, so the thread ends soon
            // after it is set.
            while (!stop_)
                bus_.pump([this] { return stop_.load(); }, 100);
        });
        return true;
    }
    ~FakePortal() {
        // stop_ is set before the wakeup so that the woken pump sees it. The join must come before
        // the members go, since the thread uses them; after a failed start there is nothing to
        // join.
        stop_ = true;
        if (thread_.joinable()) {
            g_main_context_wakeup(bus_.context());
            thread_.join();
        }
    }

  private:
    // The portal's way of putting a bus name into an object path: drop the leading colon and turn
    // dots into underscores, so ":1.42" becomes "1_42".
    static std::string sender(const char* unique) {
        std::string s = unique + 1;
        for (char& c : s)
            if (c == '.')
                c = '_';
        return s;
    }
    // The signal goes to the caller alone. The @ in the format takes results as a finished
    // dictionary, whose floating reference the new tuple consumes.
    void respond(const char* to, const std::string& path, unsigned code, GVariant* results) {
        g_dbus_connection_emit_signal(bus_.connection(), to, path.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", code, results), nullptr);
    }
    static void onCall(GDBusConnection*, const char* from, const char*, const char*,
                       const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                       void* self) {
        auto* p = static_cast<FakePortal*>(self);
        // Held to the end of the call, so a test never reads a half-recorded request.
        std::lock_guard guard(p->lock_);
        const std::string m = method;
        // Comes before the recording below, so refused input does not show up in notified().
        if (m.rfind("Notify", 0) == 0 && p->refuse_) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.AccessDenied", "the session is closed");
            return;
        }
        if (m.rfind("Notify", 0) == 0) {
            p->notified_.push_back(m);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // The options dictionary is the last argument of these three methods: index 0 for
        // CreateSession, 1 for SelectDevices after the session, 2 for Start after the session and
        // the parent window.
        GVariant* options = g_variant_get_child_value(params, m == "CreateSession" ? 0
                                                              : m == "Start"       ? 2
                                                                                   : 1);
        // The &s lookups borrow their text from options, which must therefore stay alive until the
        // strings are copied. A missing key leaves the empty default.
        const char* token = "";
        g_variant_lookup(options, "handle_token", "&s", &token);
        // The caller can work out this path from its own name and token and listen before it
        // calls: ":1.7" with the token "t1" gives a path ending in request/1_7/t1.
        const std::string request =
            "/org/freedesktop/portal/desktop/request/" + sender(from) + "/" + token;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        unsigned code = 0;
        if (m == "CreateSession") {
            const char* session = "";
            g_variant_lookup(options, "session_handle_token", "&s", &session);
            const std::string path =
                "/org/freedesktop/portal/desktop/session/" + sender(from) + "/" + session;
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(path.c_str()));
        } else if (m == "SelectDevices") {
            const char* offered = "";
            g_variant_lookup(options, "restore_token", "&s", &offered);
            // Overwritten at each SelectDevices, so a start that offers no token leaves it empty.
            p->offeredToken_ = offered;
        } else if (m == "Start") {
            code = p->startAnswer_;
            // A declined start carries its code and an empty dictionary, without a token.
            if (code == 0) {
                g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(2));
                g_variant_builder_add(&results, "{sv}", "restore_token",
                                      g_variant_new_string(p->issuedToken_.c_str()));
            }
        }
        g_variant_unref(options);
        // The request path is returned before the Response is sent, and the bus keeps that order
        // for the caller.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        p->respond(from, request, code, g_variant_builder_end(&results));
    }

    SessionBus bus_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    unsigned startAnswer_ = 0;  // 0 granted, 1 declined
    std::string issuedToken_ = "restore-2";
    std::string offeredToken_;
    std::vector<std::string> notified_;
    bool refuse_ = false;
};

class PortalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!session.startBus(why))
            GTEST_SKIP() << "no private session bus: " << why;
        ASSERT_TRUE(portal.start(session.busAddress(), why)) << why;
        ASSERT_TRUE(bus.open(session.busAddress(), why)) << why;
        tokenPath = state.file("ambidex/remote-desktop-token");
    }
    // The session comes first so that it is destroyed last, after both connections to its bus; bus
    // goes before the portal it talks to.
    wayland_session::Session session;
    testing_support::TempDir state;
    FakePortal portal;
    SessionBus bus;
    std::string tokenPath;
};

TEST_F(PortalTest, TheConsentIsKeptAndOfferedAtTheNextStart) {
    std::string why;
    {
        // The inner scope destroys the first client before the second starts, so only the token
        // file carries the consent over.
        PortalRemoteDesktop remote;
        ASSERT_TRUE(remote.start(bus, tokenPath, why, 5000)) << why;
        EXPECT_EQ(portal.offeredToken(), "");  // the first start has nothing to offer
        EXPECT_EQ(loadRestoreToken(tokenPath), "restore-2");
        struct stat st;
        ASSERT_EQ(stat(tokenPath.c_str(), &st), 0);
        // The file is for its owner alone, and so is its directory below; the mask leaves just the
        // permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(state.file("ambidex").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The session drives the pointer through the portal.
        EXPECT_TRUE(remote.scroll(true, 1, why)) << why;
        EXPECT_TRUE(remote.button(BTN_LEFT, true, why)) << why;
        EXPECT_EQ(portal.notified(),
                  (std::vector<std::string>{"NotifyPointerAxisDiscrete", "NotifyPointerButton"}));
    }
    // A new token tells the two apart: the second start must offer restore-2 and then store
    // restore-3.
    portal.answer(0, "restore-3");
    portal.allowInput();
    PortalRemoteDesktop again;
    ASSERT_TRUE(again.start(bus, tokenPath, why, 5000)) << why;
    EXPECT_EQ(portal.offeredToken(), "restore-2");
    EXPECT_EQ(loadRestoreToken(tokenPath), "restore-3");  // the portal's newest one is kept
}

TEST_F(PortalTest, ADeclinedStartIsReportedAndForgetsTheToken) {
    std::string why;
    // Puts a token in place as if an earlier start had been granted, so that its removal can be
    // seen.
    ASSERT_TRUE(saveRestoreToken(tokenPath, "restore-1", why)) << why;
    portal.answer(1, "");
    PortalRemoteDesktop remote;
    EXPECT_FALSE(remote.start(bus, tokenPath, why, 5000));
    EXPECT_EQ(why, "the user declined the portal's remote desktop request");
    // The old token was offered before the user declined; only then is it dropped.
    EXPECT_EQ(portal.offeredToken(), "restore-1");
    EXPECT_EQ(loadRestoreToken(tokenPath), "");
    EXPECT_FALSE(remote.scroll(true, 1, why));  // nothing is reported done
}

TEST(RestoreToken, OnlyTheUsersOwnFileWithOneTokenIsTrusted) {
    testing_support::TempDir dir;
    const std::string path = dir.file("token");
    struct Case {
        const char* content;
        mode_t mode;
        const char* loaded;
    };
    // The newline at the end is optional, but a blank inside or an empty line makes the token
    // unusable. Write permission for the group alone (0620) is enough to refuse the file.
    const Case cases[] = {
        {"abc-123\n", 0600, "abc-123"}, {"abc-123", 0600, "abc-123"},
        {"two words\n", 0600, ""},      {"\n", 0600, ""},
        {"abc-123\n", 0666, ""},  // others may write it
        {"abc-123\n", 0620, ""},
    };
    for (const Case& c : cases) {
        { std::ofstream(path, std::ios::trunc) << c.content; }
        // The mode is set explicitly because the umask trims it at creation, and truncating a file
        // keeps the mode the previous case left.
        chmod(path.c_str(), c.mode);
        EXPECT_EQ(loadRestoreToken(path), c.loaded) << c.content << " " << c.mode;
    }
    std::string why;
    // Saving refuses a token with a blank, one of 300 characters, and an empty path.
    EXPECT_FALSE(saveRestoreToken(path, "has a blank", why));
    EXPECT_FALSE(saveRestoreToken(path, std::string(300, 'x'), why));
    EXPECT_FALSE(saveRestoreToken("", "abc", why));
    // A missing file loads as an empty string, just as a refused one does.
    EXPECT_EQ(loadRestoreToken(dir.file("none")), "");
}

TEST(RestoreToken, LivesInTheStateDirectory) {
    SavedEnvironment saved({"XDG_STATE_HOME", "HOME"});
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(restoreTokenPath(), "/state/ambidex/remote-desktop-token");
    // A relative XDG_STATE_HOME is ignored, and the path falls back to .local/state under HOME.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(restoreTokenPath(), "/home/u/.local/state/ambidex/remote-desktop-token");
}

}  // namespace
