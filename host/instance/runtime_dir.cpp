/*
 * Picks the path of the per-user directory from the environment and then, as a separate step,
 * creates and vets it. The vetting is a chain of checks that stops at the first failure, leaving a
 * sentence in error and ok false. An existing directory that fails is reported, never repaired.
 */
#include "host/instance/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::instance {
namespace {

// Expects a mode from lstat, since stat would follow a link and never report one.
const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "something else";
}

}  // namespace

std::string runtimeDirPath() {
    // An empty value counts as unset; a relative one is returned as it is and refused later by
    // openRuntimeDir.
    if (const char* own = std::getenv("AMBIDEX_RUNTIME_DIR"); own && *own)
        return own;
    // A relative XDG_RUNTIME_DIR is invalid and would depend on the working directory.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/')
        return std::string(xdg) + "/ambidex";
    return "/tmp/ambidex-" + std::to_string(::geteuid());
}

RuntimeDir openRuntimeDir(const std::string& path) {
    RuntimeDir dir;
    dir.path = path;
    if (path.empty()) {
        dir.error = "no runtime directory";
        return dir;
    }
    if (path[0] != '/') {
        dir.error = "the runtime directory " + path +
                    " is not an absolute path (it would depend on the current folder)";
        return dir;
    }
    // EEXIST passes because the checks below judge whatever is already there. Only the last
    // component is created, so a missing parent is an error.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        dir.error = "cannot create the runtime directory " + path + ": " + std::strerror(errno);
        return dir;
    }
    // lstat: a symbolic link planted in /tmp could point anywhere, even at a folder we own.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        dir.error = "cannot examine the runtime directory " + path + ": " + std::strerror(errno);
        return dir;
    }
    if (!S_ISDIR(st.st_mode)) {
        dir.error =
            "the runtime directory " + path + " is " + kindOf(st.st_mode) + ", not a directory";
        return dir;
    }
    if (st.st_uid != ::geteuid()) {
        dir.error = "the runtime directory " + path + " belongs to another user (uid " +
                    std::to_string(st.st_uid) + ")";
        return dir;
    }
    // Any group or world bit refuses the directory: 0755 & 077 leaves 055, and the message shows
    // 0755.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        dir.error = "the runtime directory " + path + " is open to other users (mode " + mode +
                    "; it must be 0700)";
        return dir;
    }
    dir.ok = true;
    return dir;
}

}  // namespace host::instance
