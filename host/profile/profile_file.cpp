#include "host/profile/profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace host::profile {
namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every way out of a function.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

FileStamp stampFrom(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::string folderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// mkdir -p; folders we create are private to the user, as configuration folders should be.
bool makeFolders(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        error = errorText(ENOTDIR);
        return false;
    }
    std::string parent = std::filesystem::path(folder).parent_path().string();
    if (!parent.empty() && parent != folder && !makeFolders(parent, error))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view data, std::string& error) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errorText(errno);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Only the holder of the lock writes temporary files, so any the holder finds were left by
// a writer that died before its rename.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(prefix))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

enum class Replaced { done, changed, busy, failed };

// The file as it is now, for the check before a rename: none when it is missing.
std::optional<FileStamp> currentStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampFrom(st);
}

bool sameVersion(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// A file held open while it is looked at. A read lease on it, where the file system grants
// one, cannot be had while another program holds the file open for writing: a rewrite in
// place that opened the profile by its name before our rename took the name away, and has not
// yet truncated or written it, shows that way rather than not at all. While the lease is held
// a program that opens the file for writing waits for us, and the lease shows it came. No
// owner is set for the lease, so no signal reaches us.
class WatchedFile {
  public:
    WatchedFile(const std::string& name, bool heedWriters)
        : fd_(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_.get() < 0) {
            // A write lease of another program refuses us without waiting: it is theirs.
            heldForWriting_ = heedWriters && errno == EWOULDBLOCK;
            return;
        }
        if (!heedWriters)
            return;
        ::fcntl(fd_.get(), F_SETSIG, SIGURG);  // ignored by default, should a break come at once
        if (::fcntl(fd_.get(), F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
            ::fcntl(fd_.get(), F_SETOWN, 0);
        } else {
            heldForWriting_ = errno == EAGAIN;  // other errors: no leases here, nothing known
        }
    }
    ~WatchedFile() {
        if (leased_)
            ::fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
    }
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;

    // Another program has it open for writing, or opened it so since we looked.
    bool beingWritten() const {
        return heldForWriting_ || (leased_ && ::fcntl(fd_.get(), F_GETLEASE) != F_RDLCK);
    }

    // Whether the file holds exactly `stamp` and `text` (when given).
    bool holds(const FileStamp& stamp, const std::string* text) const {
        struct stat st {};
        if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !(stampFrom(st) == stamp))
            return false;
        if (!text)
            return true;
        std::string bytes;
        char buffer[65536];
        for (off_t at = 0;;) {
            ssize_t n = ::pread(fd_.get(), buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes == *text;
    }

  private:
    Fd fd_;
    bool leased_ = false;
    bool heldForWriting_ = false;
};

// Renames the finished `temp` over `path` only if what it replaces is the version `basis`.
// The check comes once before the rename, where most changes by another program show, and
// again after it: exchanged atomically, the file displaced is looked at when no other program
// can change which file that was, and another's save found there is put back. A file that
// another program has open for writing is put back too while `heedWriters`, as busy: its
// save is under way. Where the file system cannot exchange, only the check before a plain
// rename is made.
//
// What no writer that replaces the file can see is a rewrite in place that found the old file
// by its name before the exchange and takes hold of it only after that file was last looked
// at: its text goes into a file no longer named. The lease narrows that to the moment between
// its lookup of the name and its open taking hold of the file; only a lock the other program
// takes too could close it, and those programs take none.
Replaced putInPlace(const std::string& temp, const std::string& path,
                    const std::optional<FileStamp>& basis, const std::string* basisText,
                    const FileStamp& ours, const std::string& ourText, bool heedWriters,
                    std::string& error) {
    auto fallback = [&] {
        if (!sameVersion(currentStamp(path), basis))
            return Replaced::changed;
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            error = errorText(errno);
            return Replaced::failed;
        }
        return Replaced::done;
    };
    if (!basis) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return Replaced::done;
        if (errno == EEXIST)
            return Replaced::changed;
        if (errno == EINVAL || errno == ENOSYS)
            return fallback();
        error = errorText(errno);
        return Replaced::failed;
    }
    if (!sameVersion(currentStamp(path), basis))
        return Replaced::changed;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT)
            return Replaced::changed;  // deleted meanwhile
        if (errno == EINVAL || errno == ENOSYS)
            return fallback();
        error = errorText(errno);
        return Replaced::failed;
    }
    Replaced notPlaced = Replaced::changed;
    {
        // Timestamps are as coarse as the kernel's tick, and a file rewritten in place keeps
        // its inode and often its size: a stamp that matches is confirmed by the bytes.
        WatchedFile displaced(temp, heedWriters);
        if (!displaced.beingWritten() && displaced.holds(*basis, basisText) &&
            !displaced.beingWritten()) {
            ::unlink(temp.c_str());
            return Replaced::done;
        }
        if (displaced.beingWritten())
            notPlaced = Replaced::busy;
    }
    // Another program's save was displaced: it goes back. A save of theirs that went into our
    // file while it had the name, or came over it by a rename, is newer still and stays.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
        return notPlaced;
    bool oursUntouched;
    {
        WatchedFile back(temp, heedWriters);
        oursUntouched = !back.beingWritten() && back.holds(ours, &ourText);
    }
    if (!oursUntouched)
        (void)::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    return notPlaced;
}

// Writes `text` into a new file beside `path` with `mode` and renames it over `path`, unless
// `path` is no longer the version `basis` the text was made from (changed: nothing written)
// or, while `heedWriters`, another program has it open for writing (busy).
Replaced replaceFile(const std::string& path, const std::string& text, mode_t mode,
                     const Edit& basis, bool heedWriters, FileStamp& stamp, std::string& error) {
    std::string folder = folderOf(path);
    std::string base = std::filesystem::path(path).filename().string();
    removeStaleTemporaries(folder, base + ".tmp.");

    std::string temp = folder + "/" + base + ".tmp.XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = errorText(errno);
        return Replaced::failed;
    }
    auto fail = [&](int err) {
        error = errorText(err);
        ::unlink(temp.c_str());
        return Replaced::failed;
    };
    if (::fchmod(fd.get(), mode) != 0)
        return fail(errno);
    if (!writeAll(fd.get(), text, error)) {
        ::unlink(temp.c_str());
        return Replaced::failed;
    }
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    stamp = stampFrom(st);
    if (::close(fd.release()) != 0)
        return fail(errno);
    // The fsync takes long enough for another program to save in between (and its own
    // fsync ends with ours, so its rename comes just when ours would): its save wins and
    // ours is made again from it.
    Replaced placed =
        putInPlace(temp, path, basis.basis, basis.basisText.get(), stamp, text, heedWriters, error);
    if (placed != Replaced::done) {
        ::unlink(temp.c_str());
        return placed;
    }

    // The rename itself reaches the disk only with the folder; some file systems refuse to
    // sync a folder, which leaves the new file in place all the same.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return Replaced::done;
}

// A program that rewrites the file in place truncates it first: an empty file changed a
// moment ago is most likely one being rewritten, and so is one it holds open for writing.
// Either is given a little time to be filled before a write of ours is made from it; a file
// truly emptied, or held open for ever, is written after the wait. The text is made from a
// fresh read after the wait, which may find the file emptied again just then: a text made
// from a file just emptied waits and is made again, within the same limit.
constexpr long kSettleMs = 200;
constexpr long kSettleLimitMs = 1000;

long ageMs(const timespec& when) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - when.tv_sec) * 1000L + (now.tv_nsec - when.tv_nsec) / 1000000L;
}

bool justEmptied(const FileStamp& stamp) {
    return stamp.size == 0 && ageMs(stamp.modified) < kSettleMs;
}

// Waits while `path` is a file just emptied or one another program has open for writing, out
// of what is left of the limit (`leftMs`).
void waitWhileBeingRewritten(const std::string& path, long& leftMs) {
    for (; leftMs > 0; leftMs -= 10) {
        std::string ignored;
        std::optional<FileStamp> stamp = stampOf(path, ignored);
        if (!stamp || (!justEmptied(*stamp) && !WatchedFile(path, true).beingWritten()))
            return;
        ::usleep(10000);
    }
}

// Whether the program may write `path` through to `target`: every link on the way and the
// file at the end must be the user's own, and so must the folder a link leads to. A program
// run as root (sudo keeps the user's profile path) must not follow a link the user planted
// into a system file, nor anyone replace another user's file and make it theirs.
bool ownedAllTheWay(const std::string& path, const std::string& target, std::string& error) {
    const uid_t self = ::geteuid();
    auto foreign = [&](const std::string& what, const struct stat& st) {
        error = what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return false;
    };
    std::string at = path;
    for (int hops = 0; hops < 40 && at != target; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        if (st.st_uid != self)
            return foreign("the link " + at, st);
        char link[4096];
        ssize_t n = ::readlink(at.c_str(), link, sizeof link);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof link))
            break;
        std::string hop(link, static_cast<std::size_t>(n));
        at = hop[0] == '/' ? hop : folderOf(at) + "/" + hop;
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && st.st_uid != self)
        return foreign(target, st);
    // Where a link leads, the lock file goes beside its target: into a folder of our own.
    std::string folder = folderOf(target);
    if (target != path && ::stat(folder.c_str(), &st) == 0 && st.st_uid != self)
        return foreign("the folder " + folder, st);
    error.clear();
    return true;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string notRegular(mode_t mode) {
    return std::string("it is ") + kindOf(mode) + ", not a regular file";
}

// "cannot write profile" once for each path and reason: a save writes many keys, and a
// session many saves.
class WriteFailures {
  public:
    void report(const std::string& path, const std::string& error) {
        std::lock_guard guard(lock_);
        if (!said_.insert({path, error}).second)
            return;
        std::fprintf(stderr, "Ambidex: cannot write profile %s: %s\n", path.c_str(), error.c_str());
    }
    void succeeded(const std::string& path) {
        std::lock_guard guard(lock_);
        auto from = said_.lower_bound({path, {}});
        auto to = from;
        while (to != said_.end() && to->first == path)
            ++to;
        said_.erase(from, to);
    }

  private:
    std::mutex lock_;
    std::set<std::pair<std::string, std::string>> said_;
};

WriteFailures& writeFailures() {
    static WriteFailures* failures = new WriteFailures;  // writes may come during exit
    return *failures;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileStamp> stampOf(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            error = errorText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notRegular(st.st_mode);
        return std::nullopt;
    }
    return stampFrom(st);
}

std::string writeTarget(const std::string& path, std::string& error) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;  // the end of the chain, there or still to be made
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) {
            error = errorText(errno);
            return {};
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.empty() || link[0] != '/')
            link = folderOf(at) + "/" + link;
        at = link;
    }
    error = errorText(ELOOP);
    return {};
}

ReadResult readProfileFile(const std::string& path) {
    // Looked at before it is opened: opening a device may do something, and a FIFO would
    // wait for a writer.
    std::string error;
    std::optional<FileStamp> before = stampOf(path, error);
    if (!before) {
        if (!error.empty())
            return {nullptr, error, std::nullopt};
        return {std::make_shared<const std::string>(), {}, std::nullopt};
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {std::make_shared<const std::string>(), {}, std::nullopt};
        return {nullptr, errorText(errno), std::nullopt};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {nullptr, errorText(errno), std::nullopt};
    if (!S_ISREG(st.st_mode))
        return {nullptr, notRegular(st.st_mode), std::nullopt};
    auto text = std::make_shared<std::string>();
    text->reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {nullptr, errorText(errno), std::nullopt};
        if (n == 0)
            break;
        text->append(buffer, static_cast<std::size_t>(n));
    }
    return {std::move(text), {}, stampFrom(st)};
}

bool updateProfileFile(const std::string& path, const Editor& edit, Written* written) {
    std::string error;
    auto report = [&](const std::string& name) {
        writeFailures().report(name, error);
        return false;
    };
    if (path.empty()) {
        error = "no profile file name";
        return report(path);
    }
    std::string target = writeTarget(path, error);
    if (target.empty())
        return report(path);
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        error = notRegular(old.st_mode);
        return report(path);
    }
    if (!ownedAllTheWay(path, target, error) || !makeFolders(folderOf(target), error))
        return report(path);

    Fd lock(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        error = errorText(errno);
        return report(path);
    }
    int locked;
    while ((locked = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        error = errorText(errno);
        return report(path);
    }

    constexpr int kAttempts = 50;
    FileStamp stamp;
    Edit change;
    long settleLeftMs = kSettleLimitMs;
    for (int attempt = 1;;) {
        waitWhileBeingRewritten(target, settleLeftMs);
        change = edit(target);
        if (!change.error.empty()) {
            // Rewriting what could not be read would lose it.
            error = change.error;
            return report(path);
        }
        if (!change.text) {
            writeFailures().succeeded(path);
            return true;
        }
        if (change.basis && justEmptied(*change.basis) && settleLeftMs > 0) {
            ::usleep(10000);
            settleLeftMs -= 10;
            continue;
        }
        // The mode of the file replaced, read again under the lock; a new file is the
        // user's own.
        mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
        Replaced result =
            replaceFile(target, *change.text, mode, change, settleLeftMs > 0, stamp, error);
        if (result == Replaced::failed)
            return report(path);
        if (result == Replaced::done)
            break;
        if (result == Replaced::busy) {
            // Another program has the file open for writing: its save is given the same time
            // as an emptied file's, and the write is made again from it.
            ::usleep(10000);
            settleLeftMs -= 10;
            continue;
        }
        if (attempt++ == kAttempts) {
            error = "another program kept changing it while it was written";
            return report(path);
        }
    }
    writeFailures().succeeded(path);
    if (written)
        *written = {target, stamp, std::make_shared<const std::string>(std::move(*change.text))};
    return true;
}

}  // namespace host::profile
