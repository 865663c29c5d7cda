#include "host/instance/shared_area.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::instance {
namespace {

std::string failure(const std::string& what, const std::string& file) {
    return what + " " + file + ": " + std::strerror(errno);
}

int lockRetrying(int fd, int operation) {
    int rc;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

SharedArea::~SharedArea() {
    close();
}

bool SharedArea::open(const std::string& file, std::string& error) {
    close();
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        error = failure("cannot open the shared area", file);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = failure("cannot examine the shared area", file);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = "the shared area " + file + " is not a file of this user";
        return false;
    }
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
        error = failure("cannot make private the shared area", file);
        return false;
    }

    // Alone: nobody else holds the area, so whatever it holds is left over from instances
    // that have ended (perhaps killed) and must not be believed.
    bool alone = lockRetrying(fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (alone) {
        if (::ftruncate(fd.get(), 0) != 0 ||
            ::ftruncate(fd.get(), static_cast<off_t>(kSharedAreaSize)) != 0) {
            error = failure("cannot clear the shared area", file);
            return false;
        }
    }
    // Turning the exclusive lock into a shared one may let another lone starter in between;
    // it zeroes the area too, which is harmless because nobody has written to it yet.
    if (lockRetrying(fd.get(), LOCK_SH) != 0) {
        error = failure("cannot lock the shared area", file);
        return false;
    }
    if (::fstat(fd.get(), &st) != 0) {
        error = failure("cannot examine the shared area", file);
        return false;
    }
    if (st.st_size < static_cast<off_t>(kSharedAreaSize) &&
        ::ftruncate(fd.get(), static_cast<off_t>(kSharedAreaSize)) != 0) {
        error = failure("cannot size the shared area", file);
        return false;
    }
    void* data = ::mmap(nullptr, kSharedAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) {
        error = failure("cannot map the shared area", file);
        return false;
    }
    fd_ = std::move(fd);
    data_ = data;
    zeroed_ = alone;
    return true;
}

void SharedArea::close() {
    if (data_)
        ::munmap(data_, kSharedAreaSize);
    data_ = nullptr;
    fd_.reset();
    zeroed_ = false;
}

}  // namespace host::instance
