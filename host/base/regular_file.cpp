/*
 * Opens a path in two stages: an open that neither blocks nor follows a final symbolic link, then
 * a check of the descriptor itself, so the file examined is the file used. Truncation and the
 * return to blocking mode wait for that check.
 */
#include "host/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::FILE* openRegularFile(const std::string& path, FileUse use, std::string& why) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= use == FileUse::read ? O_RDONLY : (O_WRONLY | O_CREAT);
    if (use == FileUse::append)
        flags |= O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        why = errno == ELOOP   ? "it is a symbolic link"
              : errno == ENXIO ? "it is not a regular file"  // a FIFO nobody reads
                               : std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ::close(fd);
        return nullptr;
    }
    // Truncated only now that it is known to be a regular file.
    if (use == FileUse::replace && ::ftruncate(fd, 0) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file =
        ::fdopen(fd, use == FileUse::read ? "rb" : (use == FileUse::append ? "ab" : "wb"));
    // A stream that was made owns the descriptor and closes it with fclose; after a failed fdopen
    // it is still ours to close.
    if (!file) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace host
