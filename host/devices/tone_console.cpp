// Real tones: a PC-speaker input device plays the frequency when one is writable; otherwise
// the terminal bell stands in for every tone.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/devices/tone_backend.h"

namespace host {
namespace {

// Reads two bitmaps: the event types the device supports, then the sound codes within EV_SND. One
// unsigned long is enough for both tests, as EV_SND is bit 18 and SND_TONE bit 2. A failed ioctl
// counts as no tone support.
bool hasToneEvents(int fd) {
    unsigned long types = 0;
    unsigned long sounds = 0;
    if (ioctl(fd, EVIOCGBIT(0, sizeof types), &types) < 0)
        return false;
    if (!(types & (1ul << EV_SND)))
        return false;
    if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), &sounds) < 0)
        return false;
    return sounds & (1ul << SND_TONE);
}

// Returns the first match in readdir order, which is not sorted, and leaves the open descriptor
// for the caller to close; -1 means none was found. Nodes that cannot be opened for writing are
// passed over.
int openSpeaker() {
    DIR* dir = opendir("/dev/input");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0)
            continue;
        std::string path = std::string("/dev/input/") + entry->d_name;
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (hasToneEvents(fd)) {
            found = fd;
            break;
        }
        close(fd);
    }
    closedir(dir);
    return found;
}

int openBell() {
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // A duplicate lets the destructor close bell_ without closing stderr itself.
    return isatty(STDERR_FILENO) ? dup(STDERR_FILENO) : -1;
}

class ConsoleTones : public ToneBackend {
  public:
    // Relies on speaker_ being declared before bell_, since members are initialised in declaration
    // order. At most one of the two is open.
    ConsoleTones() : speaker_(openSpeaker()), bell_(speaker_ < 0 ? openBell() : -1) {}
    ~ConsoleTones() override {
        if (speaker_ >= 0)
            close(speaker_);
        if (bell_ >= 0)
            close(bell_);
    }

    // The duration goes unused: a speaker tone sounds until stop() sends frequency 0, and the
    // bell's length is up to the terminal.
    void start(ULONG frequency, ULONG) override {
        if (speaker_ >= 0) {
            tone(static_cast<int>(frequency));
        } else if (bell_ >= 0) {
            ssize_t written = write(bell_, "\a", 1);
            (void)written;  // a bell that cannot ring is not worth a diagnostic per beep
        }
    }

    void stop() override {
        if (speaker_ >= 0)
            tone(0);
    }

  private:
    // Both records go out in one write, with SYN_REPORT closing the report.
    void tone(int frequency) {
        input_event events[2]{};
        events[0].type = EV_SND;
        events[0].code = SND_TONE;
        events[0].value = frequency;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        ssize_t written = write(speaker_, events, sizeof events);
        (void)written;
    }

    int speaker_;
    int bell_;
};

}  // namespace

std::unique_ptr<ToneBackend> makeConsoleTones() {
    return std::make_unique<ConsoleTones>();
}

}  // namespace host
