// Input devices the guest tests make through uinput (the guest's kernel has it; the build
// machine's has not): a mouse, a wheel, a pointing stick, with the axes and buttons asked for.
#pragma once

#include <libevdev/libevdev-uinput.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace guest {

struct DeviceSpec {
    DeviceSpec(std::string name, std::vector<unsigned> rel = {REL_X, REL_Y},
               std::vector<unsigned> keys = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE},
               std::vector<unsigned> props = {})
        : name(std::move(name)),
          rel(std::move(rel)),
          keys(std::move(keys)),
          props(std::move(props)) {}
    std::string name;
    std::vector<unsigned> rel;
    std::vector<unsigned> keys;
    std::vector<unsigned> props;  // INPUT_PROP_*
};

class VirtualDevice {
  public:
    explicit VirtualDevice(const DeviceSpec& spec);
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    bool ok() const { return ui_ != nullptr; }
    std::string node() const;     // /dev/input/eventN
    std::string sysName() const;  // eventN
    void write(unsigned type, unsigned code, int value);
    void report() { write(EV_SYN, SYN_REPORT, 0); }
    void move(int dx, int dy);
    // The device goes away (its node and sysfs entry with it).
    void unplug();

  private:
    libevdev* dev_ = nullptr;
    libevdev_uinput* ui_ = nullptr;
};

// Polls done every 2 ms until it holds or the time is up.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// udev: a rule file of this run's own (removed by the returned guard), reload, settle.
class UdevRule {
  public:
    UdevRule(std::string file, const std::string& text);
    ~UdevRule();

  private:
    std::string path_;
};
void udevSettle();
// Runs udev's rules again for one input device (eventN), as a rule change would.
void udevRetrigger(const std::string& sysName);

// A group of this guest's own (created if missing); its id.
unsigned ensureGroup(const std::string& name);
// A user of this guest's own, in the given supplementary groups (created if missing).
unsigned ensureUser(const std::string& name);

// Runs body in a child process under uid with exactly these groups; its exit status (the
// body's return value), or -1 when it died. The child's standard error goes to errText.
int runAs(unsigned uid, std::vector<unsigned> groups, const std::function<int()>& body,
          std::string* errText = nullptr);

}  // namespace guest
