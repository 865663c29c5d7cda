#include "host/wayland/kwin/kde_family.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "fake-input-client-protocol.h"
#include "host/wayland/connection.h"
#include "host/wayland/kwin/fake_input.h"
#include "host/wayland/kwin/kwin_grants.h"
#include "host/wayland/kwin/kwin_screenshot.h"
#include "host/wayland/kwin/kwin_windows.h"
#include "host/wayland/wlr/wlr_parts.h"

namespace host::wayland::kde {
namespace {

constexpr char kNoFakeInput[] =
    "scrolling, click replay and pointer moves are not available: KWin offers fake input "
    "only to a program whose installed desktop file lists org_kde_kwin_fake_input in "
    "X-KDE-Wayland-Interfaces (the package installs one for /usr/bin/ambidex)";
constexpr char kNoLayer[] =
    "the lens and the pointer position are not available: KWin offers no layer shell "
    "(zwlr_layer_shell_v1)";
constexpr char kNoScripts[] =
    "moving windows is not available and the whole screen is one window: KWin's scripting "
    "does not answer on the session bus";

std::string noScreenshot(const std::string& why) {
    return "the lens shows nothing: KWin's screenshot service refused a read (" + why +
           "); it serves only a program whose installed desktop file lists "
           "org.kde.KWin.ScreenShot2 in X-KDE-DBUS-Restricted-Interfaces";
}

class FakeInputPointer : public PointerInjector {
  public:
    FakeInputPointer(Connection& c, org_kde_kwin_fake_input* fake, std::uint32_t version) : c_(c) {
        fake_.adopt(fake, version);
    }
    // KWin gives the surface under the new position the pointer focus only once it has read
    // the motion: a button sent with it in one batch goes to the window left behind.
    void moveTo(int x, int y) override {
        fake_.moveTo(x, y);
        c_.roundtrip();
    }
    void nudge() override { fake_.moveBy(0, 0); }
    void button(std::uint32_t code, bool pressed) override { fake_.button(code, pressed); }
    void wheelStep(bool vertical, int direction) override { fake_.scroll(vertical, direction); }

  private:
    Connection& c_;
    kwin::FakeInput fake_;
};

class KWinCapture : public ScreenCapture {
  public:
    explicit KWinCapture(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}
    bool capture(const OutRect& area, std::vector<std::uint32_t>& out) override {
        std::string ignored;
        return kwin::captureRegion(*bus_, {area.x, area.y, area.cx, area.cy}, out, ignored);
    }

  private:
    std::shared_ptr<SessionBus> bus_;
};

// The scripts are shared by the window list and the pointer's position, one at a time.
struct SharedScripts {
    std::shared_ptr<SessionBus> bus;
    std::mutex lock;
    kwin::KWinScripts scripts;

    bool start(std::string& error) {
        // Scripts are files KWin reads: they go in a folder of ours that only we may write.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string folder = std::string(runtime && *runtime == '/' ? runtime : "/tmp") +
                                   "/ambidex-kwin-" + std::to_string(geteuid());
        mkdir(folder.c_str(), 0700);
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 077) != 0) {
            error = "the folder for KWin's scripts, " + folder + ", is not ours alone";
            return false;
        }
        return scripts.start(*bus, folder, error);
    }
};

class KWinPointer : public PointerLocator {
  public:
    explicit KWinPointer(std::shared_ptr<SharedScripts> shared) : shared_(std::move(shared)) {}
    bool position(int& x, int& y) override {
        std::lock_guard guard(shared_->lock);
        std::string ignored;
        return kwin::pointerPosition(shared_->scripts, x, y, ignored);
    }

  private:
    std::shared_ptr<SharedScripts> shared_;
};

// KWin names its windows by UUIDs; the desktop's window table wants numbers, so each UUID
// seen gets one for the life of the process.
class KWinWindows : public WindowManager {
  public:
    explicit KWinWindows(std::shared_ptr<SharedScripts> shared) : shared_(std::move(shared)) {}

    std::optional<std::vector<ForeignWindow>> windows() override {
        std::lock_guard guard(shared_->lock);
        kwin::KWinView view;
        std::string ignored;
        if (!kwin::queryView(shared_->scripts, view, ignored))
            return std::nullopt;
        std::vector<ForeignWindow> out;
        for (const kwin::KWinWindow& w : view.windows) {
            ForeignWindow f;
            f.id = numberOf(w.id);
            f.appId = w.resourceClass;
            f.title = w.caption;
            f.rect = {w.x, w.y, w.width, w.height};
            f.floating = true;  // every KWin window has a place of its own
            out.push_back(std::move(f));
        }
        return out;
    }
    bool makeMovable(std::uint64_t, std::string&) override { return true; }
    bool move(std::uint64_t id, int x, int y, std::string& error) override {
        std::lock_guard guard(shared_->lock);
        kwin::KWinWindow after;
        return kwin::moveWindow(shared_->scripts, uuidOf(id), x, y, false, after, error);
    }
    bool raise(std::uint64_t id, std::string& error) override {
        std::lock_guard guard(shared_->lock);
        return kwin::raiseWindow(shared_->scripts, uuidOf(id), error);
    }

  private:
    std::uint64_t numberOf(const std::string& uuid) {
        auto [it, added] = numbers_.try_emplace(uuid, numbers_.size() + 1);
        if (added)
            uuids_[it->second] = uuid;
        return it->second;
    }
    std::string uuidOf(std::uint64_t id) {
        auto it = uuids_.find(id);
        return it == uuids_.end() ? std::string() : it->second;
    }

    std::shared_ptr<SharedScripts> shared_;
    std::unordered_map<std::string, std::uint64_t> numbers_;  // guarded by shared_->lock
    std::unordered_map<std::uint64_t, std::string> uuids_;
};

}  // namespace

Family makeFamily(Connection& c, std::shared_ptr<SessionBus> bus) {
    Family f;
    f.name = "KDE, KWin";
    const std::uint32_t offered = c.offeredVersion(org_kde_kwin_fake_input_interface.name);
    const std::uint32_t version = offered < 4 ? offered : 4;
    if (auto* fake = version ? static_cast<org_kde_kwin_fake_input*>(
                                   c.bind(&org_kde_kwin_fake_input_interface, version))
                             : nullptr)
        f.pointer = std::make_unique<FakeInputPointer>(c, fake, version);
    else
        f.missing.push_back(kNoFakeInput);
    if (!(f.overlay = wlr::makeLayerShell(c)))
        f.missing.push_back(kNoLayer);
    // One pel read tells whether KWin serves our screen reads at all.
    std::vector<std::uint32_t> pel;
    std::string why;
    if (kwin::captureRegion(*bus, {0, 0, 1, 1}, pel, why))
        f.capture = std::make_unique<KWinCapture>(bus);
    else
        f.missing.push_back(noScreenshot(why));
    auto shared = std::make_shared<SharedScripts>();
    shared->bus = bus;
    if (shared->start(why)) {
        f.windows = std::make_unique<KWinWindows>(shared);
        f.locator = std::make_unique<KWinPointer>(shared);
    } else {
        f.missing.push_back(kNoScripts);
    }
    return f;
}

Family describeFamily(const Connection& c, SessionBus& bus) {
    // KWin hides its restricted globals and refuses its screenshots to every program but
    // the one a desktop file grants them; what the server gets is in that file.
    Family f;
    f.name = "KDE, KWin";
    const kwin::Grants grants = kwin::grantsFor(kwin::serverExecutable());
    if (!grants.wayland(org_kde_kwin_fake_input_interface.name))
        f.missing.push_back(kNoFakeInput);
    if (!c.offeredVersion("zwlr_layer_shell_v1"))
        f.missing.push_back(kNoLayer);
    if (!grants.dbus("org.kde.KWin.ScreenShot2"))
        f.missing.push_back(
            noScreenshot("no desktop file grants it to " + kwin::serverExecutable()));
    if (bus.ownerOf("org.kde.KWin").empty())
        f.missing.push_back(kNoScripts);
    return f;
}

}  // namespace host::wayland::kde
