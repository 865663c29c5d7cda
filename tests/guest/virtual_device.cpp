#include "tests/guest/virtual_device.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace guest {

VirtualDevice::VirtualDevice(const DeviceSpec& spec) {
    dev_ = libevdev_new();
    libevdev_set_name(dev_, spec.name.c_str());
    libevdev_set_id_bustype(dev_, BUS_VIRTUAL);
    libevdev_set_id_vendor(dev_, 0x1d6b);
    libevdev_set_id_product(dev_, 0x0100);
    for (unsigned code : spec.rel)
        libevdev_enable_event_code(dev_, EV_REL, code, nullptr);
    for (unsigned code : spec.keys)
        libevdev_enable_event_code(dev_, EV_KEY, code, nullptr);
    for (unsigned prop : spec.props)
        libevdev_enable_property(dev_, prop);
    if (libevdev_uinput_create_from_device(dev_, LIBEVDEV_UINPUT_OPEN_MANAGED, &ui_) != 0)
        ui_ = nullptr;
}

VirtualDevice::~VirtualDevice() {
    unplug();
    libevdev_free(dev_);
}

std::string VirtualDevice::node() const {
    const char* n = ui_ ? libevdev_uinput_get_devnode(ui_) : nullptr;
    return n ? n : "";
}

std::string VirtualDevice::sysName() const {
    return std::filesystem::path(node()).filename();
}

void VirtualDevice::write(unsigned type, unsigned code, int value) {
    if (ui_)
        libevdev_uinput_write_event(ui_, type, code, value);
}

void VirtualDevice::move(int dx, int dy) {
    write(EV_REL, REL_X, dx);
    write(EV_REL, REL_Y, dy);
    report();
}

void VirtualDevice::unplug() {
    if (ui_)
        libevdev_uinput_destroy(ui_);
    ui_ = nullptr;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {
int shell(const std::string& command) {
    return std::system(command.c_str());
}
}  // namespace

UdevRule::UdevRule(std::string file, const std::string& text)
    : path_("/run/udev/rules.d/" + std::move(file)) {
    std::filesystem::create_directories("/run/udev/rules.d");
    std::ofstream(path_) << text;
    shell("udevadm control --reload");
}

UdevRule::~UdevRule() {
    std::filesystem::remove(path_);
    shell("udevadm control --reload");
}

void udevSettle() {
    shell("udevadm settle -t 10");
}

void udevRetrigger(const std::string& sysName) {
    shell("udevadm trigger --action=change --settle /sys/class/input/" + sysName);
}

unsigned ensureGroup(const std::string& name) {
    if (group* g = getgrnam(name.c_str()))
        return g->gr_gid;
    shell("groupadd --system " + name);
    group* g = getgrnam(name.c_str());
    return g ? g->gr_gid : 0;
}

unsigned ensureUser(const std::string& name) {
    if (passwd* p = getpwnam(name.c_str()))
        return p->pw_uid;
    shell("useradd --no-create-home --shell /bin/false " + name);
    passwd* p = getpwnam(name.c_str());
    return p ? p->pw_uid : 0;
}

int runAs(unsigned uid, std::vector<unsigned> groups, const std::function<int()>& body,
          std::string* errText) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        std::vector<gid_t> g(groups.begin(), groups.end());
        gid_t primary = g.empty() ? uid : g.front();
        if (setgroups(g.size(), g.data()) != 0 || setresgid(primary, primary, primary) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(126);
        int rc = body();
        std::fflush(nullptr);
        _exit(rc);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (errText)
        *errText = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace guest
