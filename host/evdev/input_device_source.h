// The second device as a real input device: the chosen device (a path, or name:TEXT matched
// against the devices' names) opened non-blocking and grabbed. The status read (take) drains
// it, and the reading thread's next pause ends at the device's next report (the pause waits
// on the device), so a resting device costs no wake-up and a moving one one per report.
// Unplugged, it reads as still with
// its buttons up, and it is opened and grabbed again when it comes back (inotify on the
// folders its path lives in).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/devices/pointing_device.h"
#include "host/evdev/record_decoder.h"
#include "host/evdev/record_reader.h"
#include "host/kernel/sleep_wake.h"

namespace host::evdev {

struct DeviceRoots {
    std::string input = "/dev/input";  // event nodes, by-id/ and by-path/
    std::string sysfs = "/sys";        // class/input/eventN/device/{name,capabilities,...}
};

class InputDeviceSource : public SecondDeviceSource {
  public:
    // choice: a path (a device node, or a stream of records for tests) or name:TEXT.
    InputDeviceSource(std::string choice, DeviceRoots roots, bool grab = true);
    ~InputDeviceSource() override;

    SecondDeviceState take() override;

    bool connected() const { return connected_.load(); }
    // How many times the device was opened (1 once it came up the first time).
    unsigned opens() const { return opens_.load(); }

  private:
    enum class Why { Start, Back };
    bool tryOpen(Why why);
    void run();
    void waitForChange();
    void watchFolders();
    void drainLocked();
    void closeGone();
    static void poke(int fd);
    void say(const std::string& line);

    std::string choice_;
    DeviceRoots roots_;
    bool grab_;
    std::string lastProblem_;  // said once until it changes

    std::mutex lock_;  // the decoder, the reader, gone_
    RecordDecoder decoder_;
    RecordReader reader_;  // opened and closed by the thread only
    bool gone_ = false;    // found unplugged; the thread closes it
    std::shared_ptr<SleepWake> wake_ = std::make_shared<SleepWake>();

    int stopFd_ = -1;
    int controlFd_ = -1;  // wakes the thread to look at gone_ again
    int notifyFd_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<unsigned> opens_{0};
    std::thread thread_;
};

// The node to open for a choice: the path itself, or for name:TEXT the event node of the
// device with that name (letter case ignored; else the one device whose name contains it).
// Empty, with the reason, when nothing matches.
std::string resolveChoice(const std::string& choice, const DeviceRoots& roots, std::string& error);

}  // namespace host::evdev
