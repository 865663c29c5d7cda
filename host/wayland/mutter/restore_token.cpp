/*
 * Keeps one short text token in a file between runs. Loading treats any doubt, from a missing file
 * to a malformed token, as having none, so the caller simply goes on without it. Saving writes a
 * temporary file beside the real one and renames it into place, after the same validity test that
 * loading applies. An empty path means there is nowhere to keep it: loading gives nothing, saving
 * fails with a reason and forgetting does nothing.
 */
#include "host/wayland/mutter/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::wayland::mutter {
namespace {

bool makeFolder(const std::string& path, mode_t mode, std::string& error) {
    // A folder that already exists is the usual case and counts as success.
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return true;
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

// Makes every folder above path's file; the last one is the user's alone.
bool makeParents(const std::string& path, std::string& error) {
    // The search starts at 1 to skip the root's slash. For /home/a/x/token it makes /home, /home/a
    // and /home/a/x in turn, only the last with mode 0700.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const bool last = path.find('/', slash + 1) == std::string::npos;
        if (!makeFolder(path.substr(0, slash), last ? 0700 : 0755, error))
            return false;
    }
    return true;
}

}  // namespace

std::string restoreTokenPath() {
    // Relative values are invalid and would depend on the working directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/ambidex/remote-desktop-token";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state/ambidex/remote-desktop-token";
    return {};
}

bool validRestoreToken(const std::string& text) {
    if (text.empty() || text.size() > 256)
        return false;
    for (unsigned char c : text)
        if (c <= ' ' || c >= 0x7f)
            return false;
    return true;
}

std::string loadRestoreToken(const std::string& path) {
    if (path.empty())
        return {};
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st;
    std::string text;
    // Another user's file, or one others may write, is not ours to trust.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 022) == 0) {
        // Larger than the 256 characters allowed, so that a token of 300 is read whole and
        // refused, not cut to a length that would pass.
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.assign(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return validRestoreToken(text) ? text : std::string();
}

bool saveRestoreToken(const std::string& path, const std::string& token, std::string& error) {
    if (path.empty()) {
        error = "there is no state directory to keep the portal's token in";
        return false;
    }
    if (!validRestoreToken(token)) {
        error = "the portal's token is not one we can keep";
        return false;
    }
    if (!makeParents(path, error))
        return false;
    // In the same folder, as rename cannot cross file systems. Until the rename, the old token
    // stays whole.
    const std::string temporary = path + ".new";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = token + "\n";
    // A short write counts as failure, and fsync puts the data on disk before the rename makes it
    // the current token.
    const bool written =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void forgetRestoreToken(const std::string& path) {
    // The result is ignored: a file that is already gone is what the caller wanted.
    if (!path.empty())
        unlink(path.c_str());
}

}  // namespace host::wayland::mutter
