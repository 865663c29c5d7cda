// Marks a wait inside a blocking host call (a message wait, a modal box, a send to another
// thread). The calling thread gives up its share of the running lock for the wait, so a
// thread entering the critical section need not wait for it, and takes it back afterwards,
// waiting first while another thread is inside the critical section. Inside the critical
// section's own thread it does nothing. Use it only as a local variable around the wait;
// its destructor may unwind a thread that was killed meanwhile.
#pragma once

namespace host {

class BlockingRegion {
  public:
    BlockingRegion();
    ~BlockingRegion() noexcept(false);
    BlockingRegion(const BlockingRegion&) = delete;
    BlockingRegion& operator=(const BlockingRegion&) = delete;

  private:
    bool released_ = false;
};

// Makes the calling thread a host thread now (it would otherwise join on its first host
// call), for threads that run program code before their first control-program call.
void joinHostThreads();

// Marks the calling thread as one of the host's own service threads (a socket receiver, an
// X event reader): it runs host code only, never holds a share of the running lock, and so
// never holds up DosEnterCritSec however long it waits outside the host.
void markServiceThread();

// A wait a kill must not end by itself. A thread cancelled inside some library waits (a
// semaphore's) unwinds through code that never learns it ended, and ThreadSanitizer then
// loses track of the thread's locks; such a wait runs with kills held off, and the killer
// wakes it through the waker the thread named, after which the thread dies as it returns.
class KillWaker {
  public:
    virtual void wakeForKill() = 0;

  protected:
    ~KillWaker() = default;
};

// Names the calling thread's waker, which must stay valid for as long as the process runs.
void setKillWaker(KillWaker* waker);

}  // namespace host
