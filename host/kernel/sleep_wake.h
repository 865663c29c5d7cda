// Lets a device cut short the next DosSleep of the thread that has just read it and found
// nothing: a polling loop's idle pause then ends as soon as the device has input, while a
// resting device still costs no wake-up at all. Only the sleep right after the arming read is
// affected, so a loop that finds input on every read keeps its own pace.
#pragma once

#include <memory>

namespace host {

class SleepWake : public std::enable_shared_from_this<SleepWake> {
  public:
    SleepWake();
    ~SleepWake();
    SleepWake(const SleepWake&) = delete;
    SleepWake& operator=(const SleepWake&) = delete;

    // The calling thread's next DosSleep also ends when ring() is called; earlier rings are
    // forgotten. Call it under the same lock as the reads that found nothing and as ring().
    void armCallingThread();
    // The calling thread's next DosSleep runs its full time again.
    static void disarmCallingThread();
    // Ends the armed sleep, or makes it return at once if it has not begun.
    void ring();

    int fd() const { return fd_; }

  private:
    int fd_;
};

namespace detail {
// DosSleep's side: the wake armed for this thread, which it consumes (null when none).
std::shared_ptr<SleepWake> takeArmedWake();
}  // namespace detail

}  // namespace host
