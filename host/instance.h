// The instance layer: how the processes of this program on one desktop find each other.
// start() gives the process a unique tag for its window handles, maps the 32-byte area the
// instances share and listens for posts from the others, so that WinPostMsg and WinIsWindow
// work on another instance's windows. All of it lives in the user's runtime directory
// ($AMBIDEX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/ambidex, else /tmp/ambidex-<uid>).
#pragma once

#include <string>

#include "host/types.h"

namespace host::instance {

// Once per process, before its first window is made. False, with a sentence for the user in
// error, when the runtime directory is unsafe or unusable; nothing is then set up. Later calls
// answer as the first did.
bool start(std::string& error);
bool started();

// The area shared by every instance on this desktop (32 bytes, zero when no other instance
// runs); null until start() has succeeded. Read and write its words atomically.
void* sharedArea();

const std::string& runtimeDir();

// The name of the desktop this process serves or talks to, which every file, lock and shared
// object scoped to a desktop carries: desktopScope() (host/base/desktop_scope.h), file-safe.
std::string desktopName();

// The process id of the instance that owns `hwnd` (this process for its own windows); 0 when
// the window is gone or its owner cannot be asked.
int windowProcessId(HWND hwnd);

// While held, no other process of this desktop holds it. Blocks until it is free.
class DesktopLock {
  public:
    explicit DesktopLock(const char* purpose);
    ~DesktopLock();
    DesktopLock(const DesktopLock&) = delete;
    DesktopLock& operator=(const DesktopLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace host::instance
