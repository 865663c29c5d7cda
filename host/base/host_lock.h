// Kill safety for code inside the host. DosKillThread uses deferred cancellation, so a thread
// dies only at a cancellation point; every host region that holds a lock (or calls a driver
// that may) runs inside a HostLockRegion, where cancellation is off. A kill that arrives
// meanwhile takes effect when the outermost region ends, after every lock is released.
// Use HostLockRegion only as a local variable: its destructor may unwind the thread.
#pragma once

#include <atomic>

namespace host {

class HostLockRegion {
  public:
    HostLockRegion();
    ~HostLockRegion() noexcept(false);
    HostLockRegion(const HostLockRegion&) = delete;
    HostLockRegion& operator=(const HostLockRegion&) = delete;
};

namespace detail {

// Brackets one wait inside a HostLockRegion during which the thread may be killed (the wait
// must unwind cleanly: a pthread condition wait or sleep with RAII unlocks around it). Call
// returned() right after the wait; if the scope ends without it the thread is being killed,
// and the host's destructors on the way out stop re-taking what they released.
class CancelPoint {
  public:
    CancelPoint();
    ~CancelPoint();
    CancelPoint(const CancelPoint&) = delete;
    CancelPoint& operator=(const CancelPoint&) = delete;
    void returned() { returned_ = true; }

  private:
    int saved_;
    bool returned_ = false;
};

// True once the calling thread has started unwinding because it was killed (or is ending).
bool threadIsDying();
void markThreadDying();

// The calling thread's kill flag, which a killer raises before it cancels the thread: a
// region that ends looks for a pending kill only when it is raised, so the common case costs
// no call into the C++ runtime.
std::atomic<bool>& killPendingFlag();

}  // namespace detail
}  // namespace host
