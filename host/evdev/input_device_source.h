// The second device as a real input device: the chosen device (a path, or name:TEXT matched
// against the devices' names) opened non-blocking and grabbed, read by a thread of its own
// that waits in poll, so a resting device costs nothing. Unplugged, it reads as still with
// its buttons up, and it is opened and grabbed again when it comes back (inotify on the
// folders its path lives in). The status read is take(); a read that finds nothing arms
// the reading thread's next pause to end as soon as the device has input.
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
    void readDevice();
    void say(const std::string& line);

    std::string choice_;
    DeviceRoots roots_;
    bool grab_;
    std::string lastProblem_;  // said once until it changes

    std::mutex lock_;  // the decoder, armed_
    RecordDecoder decoder_;
    BYTE takenButtons_ = 0;
    bool armed_ = false;
    std::shared_ptr<SleepWake> wake_ = std::make_shared<SleepWake>();

    RecordReader reader_;  // the reading thread's only
    std::string openedPath_;
    int stopFd_ = -1;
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
