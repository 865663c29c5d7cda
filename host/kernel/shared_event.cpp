#include "host/kernel/shared_event.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/base/desktop_scope.h"
#include "host/host_config.h"

namespace host {
namespace {

// Taken when the program starts, so that a forked child keeps its parent's scope.
const pid_t processAtLoad = getpid();

// Never destroyed: the semaphores still open at exit are unlinked by an exit handler that
// may run after static objects are gone.
const std::string& scope() {
    static const std::string* value = new std::string([] {
        if (const char* s = std::getenv("AMBIDEX_SEM_SCOPE"); s && *s)
            return std::string(s);
        if (!hostConfig().simulated)  // two servers of one user on two desktops
            return desktopScope();
        return std::string("p").append(std::to_string(processAtLoad));
    }());
    return *value;
}

std::string userPrefix() {
    return "ambidex-" + std::to_string(getuid()) + "-sem-";
}

std::string objectName(const std::string& suffix) {
    std::string name = "/";
    name += userPrefix();
    for (char c : scope() + "-" + suffix) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", static_cast<unsigned char>(c));
            name += hex;
        }
    }
    return name;
}

// The object must be ours: another user's object under our name is not trusted.
bool ownedByUs(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_uid == getuid();
}

// Serialises create, open and close of named semaphores across processes.
class NameTableLock {
  public:
    NameTableLock() {
        static std::mutex inProcess;  // flock does not order threads of one process
        local_ = std::unique_lock(inProcess);
        std::string name = "/ambidex-" + std::to_string(getuid()) + "-sem-names";
        fd_ = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~NameTableLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

  private:
    std::unique_lock<std::mutex> local_;
    int fd_ = -1;
};

// Nobody holds the object open when an exclusive lock can be had at once.
bool unheld(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    flock(fd, LOCK_UN);
    return true;
}

// Objects of this user that no process holds were left by processes that ended without
// closing them; they are removed once per process. Called with the name table locked.
void sweepLeftovers() {
    static bool swept = false;
    if (swept)
        return;
    swept = true;
    DIR* dir = opendir("/dev/shm");
    if (!dir)
        return;
    std::string prefix = userPrefix();
    while (dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0 || file == prefix + "names")
            continue;
        int fd = shm_open(("/" + file).c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (ownedByUs(fd) && unheld(fd))
            shm_unlink(("/" + file).c_str());
        close(fd);
    }
    closedir(dir);
}

APIRET mapCore(int fd, SharedEventMapping& out) {
    void* addr = mmap(nullptr, sizeof(EventCore), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    out.fd = fd;
    out.pid = getpid();
    out.core = static_cast<EventCore*>(addr);
    return NO_ERROR;
}

}  // namespace

APIRET createSharedEvent(const std::string& key, bool posted, SharedEventMapping& out) {
    NameTableLock names;
    if (!names.ok())
        return ERROR_NOT_ENOUGH_MEMORY;
    sweepLeftovers();
    std::string name = objectName(key);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY;
    if (!ownedByUs(fd)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    if (!unheld(fd)) {
        close(fd);
        return ERROR_DUPLICATE_NAME;
    }
    // Free: new, or left by a process that ended without closing it. Start it afresh.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(EventCore)) != 0) {
        close(fd);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    APIRET rc = mapCore(fd, out);
    if (rc != NO_ERROR) {
        close(fd);
        return rc;
    }
    initEventCore(*out.core, true, posted);
    flock(fd, LOCK_SH);
    return NO_ERROR;
}

APIRET openSharedEvent(const std::string& key, SharedEventMapping& out) {
    NameTableLock names;
    if (!names.ok())
        return ERROR_NOT_ENOUGH_MEMORY;
    sweepLeftovers();
    std::string name = objectName(key);
    int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_SEM_NOT_FOUND;
    struct stat st;
    if (!ownedByUs(fd) || fstat(fd, &st) != 0 ||
        st.st_size < static_cast<off_t>(sizeof(EventCore)) || unheld(fd)) {
        close(fd);
        return ERROR_SEM_NOT_FOUND;  // nobody has it open: it is a leftover
    }
    APIRET rc = mapCore(fd, out);
    if (rc != NO_ERROR) {
        close(fd);
        return rc;
    }
    if (__atomic_load_n(&out.core->magic, __ATOMIC_ACQUIRE) != kEventCoreMagic) {
        munmap(out.core, sizeof(EventCore));
        close(fd);
        out = {};
        return ERROR_SEM_NOT_FOUND;
    }
    flock(fd, LOCK_SH);
    return NO_ERROR;
}

void closeSharedEvent(const std::string& key, SharedEventMapping& mapping) {
    if (mapping.fd < 0)
        return;
    munmap(mapping.core, sizeof(EventCore));
    if (mapping.pid != getpid()) {
        // A forked child shares the parent's lock on the object: leave it to the parent.
        close(mapping.fd);
        mapping = {};
        return;
    }
    NameTableLock names;
    // Converting our shared lock succeeds at once only when no other process holds one.
    if (!mapping.unlinked && flock(mapping.fd, LOCK_EX | LOCK_NB) == 0)
        shm_unlink(objectName(key).c_str());
    close(mapping.fd);
    mapping = {};
}

void unlinkSharedEventIfLast(const std::string& key, SharedEventMapping& mapping) {
    if (mapping.fd < 0 || mapping.pid != getpid())
        return;
    NameTableLock names;
    if (flock(mapping.fd, LOCK_EX | LOCK_NB) != 0)
        return;
    shm_unlink(objectName(key).c_str());
    mapping.unlinked = true;
    flock(mapping.fd, LOCK_SH);
}

}  // namespace host
