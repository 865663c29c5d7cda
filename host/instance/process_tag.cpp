#include "host/instance/process_tag.h"

#include <fcntl.h>
#include <sys/file.h>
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

bool ProcessTag::claim(const std::string& dir, ULONG preferred, std::string& error) {
    release();
    ULONG start = preferred >= 1 && preferred <= kLastTag ? preferred : 1;
    for (ULONG i = 0; i < kLastTag; ++i) {
        ULONG tag = (start - 1 + i) % kLastTag + 1;
        UniqueFd fd(
            ::open(tagFile(dir, tag).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            error = "cannot create " + tagFile(dir, tag) + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            fd_ = std::move(fd);
            tag_ = tag;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "cannot lock " + tagFile(dir, tag) + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "every process tag in " + dir + " is taken";
    return false;
}

void ProcessTag::release() {
    fd_.reset();
    tag_ = 0;
}

}  // namespace host::instance
