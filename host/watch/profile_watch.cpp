#include "host/watch/profile_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "host/event_log.h"
#include "host/kernel.h"
#include "host/kernel/event_sem_hook.h"
#include "host/profile.h"
#include "host/profile/profile_file.h"
#include "host/profile/profile_transaction.h"
#include "host/watch/section_fingerprint.h"

namespace host::watch {
namespace {

constexpr const char* kSemaphore = "\\SEM32\\AUXPTR\\MAIN";
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using Clock = std::chrono::steady_clock;

// One folder watched for one file name in it: the profile, and where a symbolic link
// profile points, its target too (editors may write either).
struct Watched {
    std::string folder;
    std::string name;
    int wd = -1;
};

struct Watch {
    std::mutex lock;
    bool running = false;
    std::vector<std::string> sections;
    int fd = -1;
    HEV sem = 0;
    std::string path;  // the profile path the watches are for
    std::vector<Watched> watched;
    std::string baseline;  // the sections as last seen
    std::string posted;    // the sections as the server last learned them
    bool dirty = false;    // the file may differ from the baseline
    bool pending = false;  // it did, and the post is not made yet
    Clock::time_point firstChange;
    Clock::time_point lastEvent;  // when the folder last told of the profile
};

Watch& state() {
    static auto* w = new Watch;  // used by threads still running at exit
    return *w;
}

std::string fingerprintOfFile(const Watch& w, const std::string& path) {
    host::profile::ReadResult file = host::profile::readProfileFile(path);
    return sectionFingerprint(file.text ? std::string_view(*file.text) : std::string_view(),
                              w.sections);
}

void dropWatches(Watch& w) {
    for (Watched& one : w.watched)
        if (one.wd >= 0)
            ::inotify_rm_watch(w.fd, one.wd);
    w.watched.clear();
}

// (Re)points the watches at the profile's folder and, for a link, its target's folder.
void aimAt(Watch& w, const std::string& path) {
    dropWatches(w);
    w.path = path;
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    auto add = [&](const fs::path& file) {
        std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
        for (const Watched& one : w.watched)
            if (one.folder == folder && one.name == file.filename().string())
                return;
        w.watched.push_back({folder, file.filename().string(), -1});
    };
    add(fs::path(path));
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path target = fs::weakly_canonical(path, ec);
        if (!ec)
            add(target);
    }
}

// A folder that did not exist yet, or went away, is tried again at every check; finding it
// means the file may have changed unseen.
void addMissingWatches(Watch& w) {
    for (Watched& one : w.watched) {
        if (one.wd >= 0)
            continue;
        one.wd = ::inotify_add_watch(w.fd, one.folder.c_str(), kFolderEvents);
        if (one.wd >= 0)
            w.dirty = true;
    }
}

// True when an event about the profile came in.
bool readEvents(Watch& w) {
    bool seen = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = ::read(w.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return seen;  // EAGAIN: nothing more waiting
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                w.dirty = seen = true;
                continue;
            }
            for (Watched& one : w.watched) {
                if (one.wd != event->wd)
                    continue;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (event->mask & IN_IGNORED)
                        one.wd = -1;
                    w.dirty = seen = true;
                } else if (event->len && one.name == event->name) {
                    w.dirty = seen = true;
                }
            }
        }
    }
}

// How long ago the file was last written; a file that is gone is as good as old.
long long fileAgeMs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return kQuietMs;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - st.st_mtim.tv_sec) * 1000LL + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
}

void noteChange(Watch& w) {
    if (!w.pending)
        w.firstChange = Clock::now();
    w.pending = true;
}

bool check(Watch& w) {
    if (!w.running)
        return false;
    std::string path = host::profile::userProfilePath();
    if (path != w.path) {
        aimAt(w, path);
        w.dirty = true;
    }
    addMissingWatches(w);
    bool events = readEvents(w);
    if (events)
        w.lastEvent = Clock::now();
    if (w.dirty) {
        w.dirty = false;
        std::string now = fingerprintOfFile(w, w.path);
        if (now != w.baseline) {
            w.baseline = std::move(now);
            noteChange(w);
        }
    }
    if (!w.pending)
        return false;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    // Quiet: nothing new for a while, however often the loop looks (it may look every few
    // milliseconds while the device moves, more often than an editor saves).
    bool quiet = since(w.lastEvent) >= kQuietMs || fileAgeMs(w.path) >= kQuietMs;
    if (!quiet && since(w.firstChange) < kMaxDelayMs)
        return false;
    // A write of ours may have replaced the file and not told us yet (its thread may wait a
    // while for the processor on a busy machine): the next check judges it once it has.
    if (host::profile::ownWriteUnderWay())
        return false;
    w.pending = false;
    // A program that rewrites the file in place empties it first: our sections vanish and
    // come back as they were, which is no change to the server. Only what differs from what
    // the server last learned posts, judged on the file as it is now.
    w.baseline = fingerprintOfFile(w, w.path);
    if (w.baseline == w.posted)
        return false;
    w.posted = w.baseline;
    DosPostEventSem(w.sem);
    host::log::record("settings-signal", {{"profile", w.path}});
    return true;
}

void onQuery() {
    Watch& w = state();
    std::lock_guard guard(w.lock);
    check(w);
}

bool samePath(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Our own write shows what the file held just before it. When the server knew that text, it
// knows the file as we left it, even if a check read our new file before this call and took
// it for a change. When it did not, another writer got in first and its change still counts;
// a change the watch had not seen yet is looked at again.
void onOwnWrite(const std::string& path, const std::string& before, const std::string& after) {
    Watch& w = state();
    std::lock_guard guard(w.lock);
    if (!w.running || !samePath(path, w.path))
        return;
    std::string previous = sectionFingerprint(before, w.sections);
    std::string next = sectionFingerprint(after, w.sections);
    if (previous != w.baseline)
        noteChange(w);
    if (previous == w.posted)
        w.posted = next;
    w.baseline = std::move(next);
}

}  // namespace

bool startProfileWatch(std::vector<std::string> sections) {
    Watch& w = state();
    std::lock_guard guard(w.lock);
    if (w.running)
        return true;
    HEV sem = 0;
    if (DosOpenEventSem(kSemaphore, &sem) != NO_ERROR &&
        DosCreateEventSem(kSemaphore, &sem, DC_SEM_SHARED, FALSE) != NO_ERROR &&
        DosOpenEventSem(kSemaphore, &sem) != NO_ERROR)
        return false;
    w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) {
        DosCloseEventSem(sem);
        return false;
    }
    w.sem = sem;
    w.sections = std::move(sections);
    aimAt(w, host::profile::userProfilePath());
    addMissingWatches(w);
    w.baseline = w.posted = fingerprintOfFile(w, w.path);
    w.dirty = w.pending = false;
    w.running = true;
    host::profile::setWriteObserver(onOwnWrite);
    host::setEventSemQueryHook(kSemaphore, onQuery);
    return true;
}

void stopProfileWatch() {
    host::setEventSemQueryHook(kSemaphore, nullptr);
    host::profile::setWriteObserver(nullptr);
    Watch& w = state();
    std::lock_guard guard(w.lock);
    if (!w.running)
        return;
    dropWatches(w);
    ::close(w.fd);
    w.fd = -1;
    DosCloseEventSem(w.sem);
    w.sem = 0;
    w.path.clear();
    w.running = false;
}

bool checkProfileWatch() {
    Watch& w = state();
    std::lock_guard guard(w.lock);
    return check(w);
}

}  // namespace host::watch
