// A mutex and a condition variable straight over POSIX threads. The host waits with these,
// not with std::condition_variable, because a thread killed in a wait must unwind through
// the wait (the standard library's waits are noexcept, so unwinding through them ends the
// process). Waits measure against the monotonic clock.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <ctime>

namespace host::sync {

class Mutex {
  public:
    Mutex() { pthread_mutex_init(&m_, nullptr); }
    ~Mutex() { pthread_mutex_destroy(&m_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() { pthread_mutex_lock(&m_); }
    void unlock() { pthread_mutex_unlock(&m_); }
    pthread_mutex_t* native() { return &m_; }

  private:
    pthread_mutex_t m_;
};

// A point on the monotonic clock, or none (wait without end).
struct Deadline {
    bool forever = true;
    timespec at{};

    static Deadline never() { return {}; }
    static Deadline afterMicros(std::int64_t micros);
    bool passed() const;
};

class Cond {
  public:
    Cond();
    ~Cond() { pthread_cond_destroy(&c_); }
    Cond(const Cond&) = delete;
    Cond& operator=(const Cond&) = delete;
    // False when the deadline passed. A cancellation point when cancellation is enabled.
    bool wait(pthread_mutex_t* m, const Deadline& deadline);
    bool wait(Mutex& m, const Deadline& deadline) { return wait(m.native(), deadline); }
    void wait(Mutex& m) { wait(m.native(), Deadline::never()); }
    void notifyAll() { pthread_cond_broadcast(&c_); }
    void reinitialise();

  private:
    pthread_cond_t c_;
};

// Initialises a condition variable for the monotonic clock, optionally process-shared.
void initMonotonicCond(pthread_cond_t* c, bool processShared);
bool waitMonotonic(pthread_cond_t* c, pthread_mutex_t* m, const Deadline& deadline);

}  // namespace host::sync
