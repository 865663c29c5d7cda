#include "host/instance/process_tag.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::instance {

std::string tagFile(const std::string& dir, ULONG tag) {
    return dir + "/tag-" + std::to_string(tag);
}

bool tagInUse(const std::string& dir, ULONG tag) {
    UniqueFd fd(::open(tagFile(dir, tag).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return false;
    // Our own claim is held through another descriptor, so this probe sees it as busy too.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0)
        return false;
    return errno == EWOULDBLOCK;
}

namespace {

// Whether path still names the file open at fd: a holder that is ending removes its file
// while it still holds the lock, so a lock got on a file that is no longer there is no claim.
bool stillNamed(const std::string& path, int fd) {
    struct stat atPath {
    }, open{};
    return ::stat(path.c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0 &&
           atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

}  // namespace

bool ProcessTag::claim(const std::string& dir, ULONG preferred, std::string& error) {
    release();
    ULONG start = preferred >= 1 && preferred <= kLastTag ? preferred : 1;
    for (ULONG i = 0; i < kLastTag; ++i) {
        ULONG tag = (start - 1 + i) % kLastTag + 1;
        std::string path = tagFile(dir, tag);
        for (int attempt = 0; attempt < 3; ++attempt) {
            UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd.valid()) {
                error = "cannot create " + path + ": " + std::strerror(errno);
                return false;
            }
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    error = "cannot lock " + path + ": " + std::strerror(errno);
                    return false;
                }
                break;  // a live process holds it
            }
            if (stillNamed(path, fd.get())) {
                dir_ = dir;
                fd_ = std::move(fd);
                tag_ = tag;
                return true;
            }
        }
    }
    error = "every process tag in " + dir + " is taken";
    return false;
}

void ProcessTag::release() {
    if (fd_.valid())
        ::unlink(tagFile(dir_, tag_).c_str());  // still ours while the lock is held
    fd_.reset();
    tag_ = 0;
}

void ProcessTag::forget() {
    if (fd_.valid())
        ::unlink(tagFile(dir_, tag_).c_str());
}

}  // namespace host::instance
