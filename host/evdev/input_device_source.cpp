#include "host/evdev/input_device_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/evdev/device_list.h"

namespace host::evdev {
namespace {

namespace fs = std::filesystem;

constexpr const char* NAME_PREFIX = "name:";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string resolveChoice(const std::string& choice, const DeviceRoots& roots, std::string& error) {
    if (choice.compare(0, std::strlen(NAME_PREFIX), NAME_PREFIX) != 0)
        return choice;
    std::string wanted = lower(choice.substr(std::strlen(NAME_PREFIX)));
    std::vector<InputDeviceInfo> devices = listInputDevices(roots);
    for (const InputDeviceInfo& d : devices)
        if (lower(d.name) == wanted)
            return d.node;
    std::vector<const InputDeviceInfo*> partial;
    for (const InputDeviceInfo& d : devices)
        if (!wanted.empty() && lower(d.name).find(wanted) != std::string::npos)
            partial.push_back(&d);
    if (partial.size() == 1)
        return partial.front()->node;
    error = partial.empty() ? "no input device has that name"
                            : "more than one input device has that in its name";
    return "";
}

InputDeviceSource::InputDeviceSource(std::string choice, DeviceRoots roots, bool grab)
    : choice_(std::move(choice)), roots_(std::move(roots)), grab_(grab) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    controlFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    notifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watchFolders();
    tryOpen(Why::Start);  // at once, so the first status read already finds the device
    thread_ = std::thread([this] { run(); });
}

InputDeviceSource::~InputDeviceSource() {
    poke(stopFd_);
    thread_.join();
    reader_.close();
    close(stopFd_);
    close(controlFd_);
    if (notifyFd_ >= 0)
        close(notifyFd_);
}

void InputDeviceSource::poke(int fd) {
    std::uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // The counter is far from zero already: the thread is woken anyway.
    }
}

void InputDeviceSource::say(const std::string& line) {
    std::fprintf(stderr, "Ambidex: %s\n", line.c_str());
}

void InputDeviceSource::watchFolders() {
    if (notifyFd_ < 0)
        return;
    // The folder the path lives in, the input folder (by-id/ itself may come and go) and the
    // path's own node, whose permissions a udev rule may change. Watches already there stay.
    constexpr uint32_t CHANGES = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;
    inotify_add_watch(notifyFd_, roots_.input.c_str(), CHANGES);
    if (choice_.compare(0, std::strlen(NAME_PREFIX), NAME_PREFIX) != 0) {
        fs::path path(choice_);
        inotify_add_watch(notifyFd_, path.parent_path().c_str(), CHANGES);
        inotify_add_watch(notifyFd_, path.c_str(), IN_ATTRIB);
    }
}

bool InputDeviceSource::tryOpen(Why why) {
    std::string error;
    std::string path = resolveChoice(choice_, roots_, error);
    std::string problem;
    if (!path.empty()) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            problem = "no permission to read the second device " + choice_ +
                      ": add yourself to the group input (then log in again), or give "
                      "yourself this one device with a udev rule (docs/pointing-devices.md)";
        } else if (fd < 0) {
            problem = "the second device " + choice_ + " is not plugged in (" +
                      std::strerror(errno) + "); waiting for it";
        } else {
            RecordReader reader = RecordReader::open(fd, grab_, error);
            if (reader.isOpen()) {
                std::string name = reader.name();
                {
                    std::lock_guard guard(lock_);
                    decoder_.reset();
                    reader.attach(decoder_);
                    reader_ = std::move(reader);
                    gone_ = false;
                }
                connected_ = true;
                ++opens_;
                lastProblem_.clear();
                say(std::string(why == Why::Start ? "the second device is "
                                                  : "the second device is back: ") +
                    choice_ + (name.empty() ? "" : " (" + name + ")"));
                return true;
            }
            problem = "cannot use the second device " + choice_ + ": " + error;
        }
    } else {
        problem = "the second device " + choice_ + ": " + error + "; waiting for it";
    }
    if (problem != lastProblem_)
        say(problem);
    lastProblem_ = problem;
    return false;
}

// The status reads drain the device themselves and their pauses wait on it, so the device
// costs this thread no wake-up. It closes a device found gone and waits for it to come back.
void InputDeviceSource::run() {
    for (;;) {
        bool open;
        {
            std::lock_guard guard(lock_);
            open = reader_.isOpen() && !gone_;
        }
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}, {-1, POLLIN, 0}};
        if (!open && reader_.isOpen()) {
            closeGone();
            continue;
        }
        if (!open)
            fds[2].fd = notifyFd_;
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("Ambidex: InputDeviceSource poll");
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents) {
            std::uint64_t count;
            while (read(controlFd_, &count, sizeof count) > 0) {
            }
        }
        if (!fds[2].revents)
            continue;
        if (!open)
            waitForChange();
    }
}

[[gnu::hot]] void InputDeviceSource::drainLocked() {
    if (gone_ || !reader_.isOpen())
        return;
    if (reader_.readAvailable(decoder_) == ReadResult::Gone) {
        decoder_.reset();  // no motion, buttons up, until it is back
        gone_ = true;
        poke(controlFd_);  // the thread closes it and waits for it to come back
    }
}

void InputDeviceSource::closeGone() {
    {
        std::lock_guard guard(lock_);
        reader_.close();
    }
    connected_ = false;
    say("the second device " + choice_ + " was unplugged; it is taken again when it is back");
    lastProblem_ = "unplugged";
    watchFolders();
    tryOpen(Why::Back);
}

void InputDeviceSource::waitForChange() {
    // Drain the notifications; any change in the watched folders is a reason to try again.
    alignas(inotify_event) char buffer[4096];
    while (read(notifyFd_, buffer, sizeof buffer) > 0) {
    }
    watchFolders();
    tryOpen(Why::Back);
}

[[gnu::hot]] SecondDeviceState InputDeviceSource::take() {
    std::lock_guard guard(lock_);
    drainLocked();
    SecondDeviceState s = decoder_.take();
    if (!decoder_.pending()) {
        // Read dry: the reader's next pause ends at the device's next report, for which the
        // sleeper waits on the device itself. A device that is away has nothing to wait on;
        // its return is the thread's to notice.
        wake_->armCallingThread(reader_.isOpen() && !gone_ ? reader_.fd() : -1);
    } else {
        SleepWake::disarmCallingThread();  // more is waiting: the next read comes soon
    }
    return s;
}

}  // namespace host::evdev
