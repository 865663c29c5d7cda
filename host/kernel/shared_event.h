// Inside the host only: named event semaphores shared between the processes of one user.
// Each lives in a POSIX shared-memory object named from the user id, a scope and the
// semaphore's name. Every process that has it open holds a shared file lock on it, so an
// object nobody holds (left by a process that crashed) is recognised as free; the last
// process to close it removes it. One more locked object serialises creation and opening.
//
// The scope keeps independent runs apart: AMBIDEX_SEM_SCOPE when set; otherwise, on the real
// host, the desktop the process serves (desktopScope(), host/base/desktop_scope.h), so that
// two servers of one user on two displays never take each other's settings signal; on the
// simulated host the id the process started with (a forked child
// keeps its parent's), so test programs running side by side do not see each other's.
#pragma once

#include <string>

#include "host/kernel/event_core.h"
#include "host/types.h"

namespace host {

struct SharedEventMapping {
    int fd = -1;
    int pid = 0;  // the process that opened it
    bool unlinked = false;
    EventCore* core = nullptr;
};

// key is the checked upper-case name. ERROR_DUPLICATE_NAME when it exists already.
APIRET createSharedEvent(const std::string& key, bool posted, SharedEventMapping& out);
// ERROR_SEM_NOT_FOUND when no process has it open.
APIRET openSharedEvent(const std::string& key, SharedEventMapping& out);
void closeSharedEvent(const std::string& key, SharedEventMapping& mapping);
// Removes the name (the mapping stays usable) when no other process has it open.
void unlinkSharedEventIfLast(const std::string& key, SharedEventMapping& mapping);

}  // namespace host
