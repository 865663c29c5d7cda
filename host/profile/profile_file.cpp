#include "host/profile/profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Writes `text` into a new file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& text, std::string& error) {
    std::string folder = folderOf(path);
    std::string base = std::filesystem::path(path).filename().string();
    removeStaleTemporaries(folder, base + ".tmp.");

    std::string temp = folder + "/" + base + ".tmp.XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = errorText(errno);
        return false;
    }
    auto fail = [&](int err) {
        error = errorText(err);
        ::unlink(temp.c_str());
        return false;
    };
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd.get(), old.st_mode & 07777);
    if (!writeAll(fd.get(), text, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);

    // The rename itself reaches the disk only with the folder; some file systems refuse to
    // sync a folder, which leaves the new file in place all the same.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

// Writes go to the file a symbolic link points to, so a linked profile stays linked.
std::string targetOf(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    auto target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

}  // namespace

ReadResult readProfileFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {std::string(), {}};
        return {std::nullopt, errorText(errno)};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, errorText(errno)};
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return {std::move(text), {}};
}

bool updateProfileFile(const std::string& path, const std::function<void(std::string&)>& change) {
    std::string error;
    auto report = [&] {
        std::fprintf(stderr, "Ambidex: cannot write profile %s: %s\n", path.c_str(), error.c_str());
        return false;
    };
    if (path.empty()) {
        error = "no profile file name";
        return report();
    }
    std::string target = targetOf(path);
    if (!makeFolders(folderOf(target), error))
        return report();

    Fd lock(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        error = errorText(errno);
        return report();
    }
    int locked;
    while ((locked = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        error = errorText(errno);
        return report();
    }

    ReadResult old = readProfileFile(target);
    if (!old.text) {
        // Rewriting what could not be read would lose it.
        error = old.error;
        return report();
    }
    std::string text = *old.text;
    change(text);
    if (text == *old.text)
        return true;
    if (!replaceFile(target, text, error))
        return report();
    return true;
}

}  // namespace host::profile
