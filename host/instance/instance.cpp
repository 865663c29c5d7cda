/*
 * Sets this process up as one instance on its desktop and gives the rest of the host access to the
 * result. The first start() runs startLocked(), which takes the runtime directory, a process tag,
 * the shared area and the post socket in that order and gives back what it holds when a later step
 * fails. From then on, calls for windows carrying another process's tag go out through postRemote
 * and remoteIsWindow, while incoming ones reach the window system on the receiver's thread.
 * DesktopLock is a file lock in the same directory, so it needs a successful start() first.
 */
#include "host/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/base/desktop_scope.h"
#include "host/host_config.h"
#include "host/instance/post_socket.h"
#include "host/instance/process_tag.h"
#include "host/instance/runtime_dir.h"
#include "host/instance/shared_area.h"
#include "host/win/window_internal.h"

namespace host::instance {
namespace {

struct Instance {
    std::mutex lock;
    // Stays set after a failure too, so a later start() repeats the first result and error instead
    // of trying again.
    bool tried = false;
    bool ok = false;
    std::string error;
    std::string dir;
    ProcessTag tag;
    SharedArea area;
    PostReceiver receiver;
};

// Never destroyed: the receiver thread and other threads may still use it while the process
// exits.
Instance& instance() {
    static Instance* i = new Instance;
    return *i;
}

BOOL postRemote(const std::string& dir, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // A handle without a tag, or with our own, belongs to no other process; answering here keeps
    // this process from connecting to its own socket.
    ULONG tag = windowTag(hwnd);
    if (tag == 0 || tag == processTag())
        return FALSE;
    return postToSocket(socketFile(dir, tag), hwnd, msg, mp1, mp2);
}

BOOL remoteIsWindow(const std::string& dir, HWND hwnd) {
    ULONG tag = windowTag(hwnd);
    if (tag == 0 || tag == processTag())
        return FALSE;
    return windowAliveAtSocket(socketFile(dir, tag), hwnd);
}

bool startLocked(Instance& self) {
    RuntimeDir dir = openRuntimeDir(runtimeDirPath());
    if (!dir.ok) {
        self.error = dir.error;
        return false;
    }
    // The window system's own choice comes from the process id, which is unique among live
    // processes already; starting there keeps handles of different runs apart.
    if (!self.tag.claim(dir.path, processTag(), self.error))
        return false;
    // The claimed tag may differ from the preferred one when a live process already holds that
    // one, so the window system has to be given the final value.
    if (!setProcessTag(self.tag.tag())) {
        self.error = "the process tag was chosen after the first window was made";
        self.tag.release();
        return false;
    }
    std::string areaFile = dir.path + "/area-" + desktopName();
    if (!self.area.open(areaFile, self.error)) {
        self.tag.release();
        return false;
    }
    // Other processes can connect as soon as this succeeds, so it comes after the tag that names
    // the socket and after the shared area.
    if (!self.receiver.start(
            socketFile(dir.path, self.tag.tag()),
            [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
                return deliverPostedMessage(hwnd, msg, mp1, mp2);
            },
            [](HWND hwnd) { return win::isOwnWindow(hwnd); }, self.error)) {
        self.area.close();
        self.tag.release();
        return false;
    }
    self.dir = dir.path;
    // A process that ends normally leaves nothing behind; a killed one leaves its tag file
    // and socket to whoever takes the tag next.
    std::atexit([] {
        // The socket name goes before the tag file: once the tag file is gone another process can
        // claim the tag and bind the same path, and a later unlink here would remove its socket.
        Instance& self = instance();
        self.receiver.unlinkName();
        self.tag.forget();
    });
    // The handlers carry their own copy of the path, so a remote call does not have to take the
    // instance lock.
    std::string where = dir.path;
    setRemoteWindowHandler({
        [where](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
            return postRemote(where, hwnd, msg, mp1, mp2);
        },
        [where](HWND hwnd) { return remoteIsWindow(where, hwnd); },
    });
    return true;
}

}  // namespace

bool start(std::string& error) {
    Instance& self = instance();
    std::lock_guard guard(self.lock);
    if (!self.tried) {
        self.tried = true;
        self.ok = startLocked(self);
    }
    error = self.error;
    return self.ok;
}

bool started() {
    Instance& self = instance();
    std::lock_guard guard(self.lock);
    return self.ok;
}

void* sharedArea() {
    Instance& self = instance();
    std::lock_guard guard(self.lock);
    return self.ok ? self.area.data() : nullptr;
}

const std::string& runtimeDir() {
    Instance& self = instance();
    std::lock_guard guard(self.lock);
    return self.dir;
}

std::string desktopName() {
    return desktopScope();
}

DesktopLock::DesktopLock(const char* purpose) {
    // The directory is empty until start() has succeeded; the lock is then simply not held, and no
    // message is printed.
    const std::string& dir = runtimeDir();
    if (dir.empty())
        return;
    std::string file = dir + "/" + purpose + "-" + desktopName() + ".lock";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Without the lock, servers started at the same moment may both run: the user is told.
    auto unlocked = [&](int error) {
        std::fprintf(stderr, "Ambidex: cannot take the %s lock %s: %s; going on without it\n",
                     purpose, file.c_str(), std::strerror(error));
    };
    if (fd < 0) {
        unlocked(errno);
        return;
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        unlocked(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

// Closing the descriptor drops the lock. The file stays, because removing it could leave two
// processes holding locks on different files of the same name.
DesktopLock::~DesktopLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace host::instance
