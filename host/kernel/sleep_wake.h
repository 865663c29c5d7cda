// Lets a device cut short the next DosSleep of the thread that has just read it dry: a polling
// loop's pause then ends as soon as the device has input, while a resting device still costs
// no wake-up at all. Only the sleep right after the arming read is affected; a loop that
// sleeps again after it has been woken sleeps the full time unless it has read once more.
#pragma once

#include <atomic>
#include <memory>

namespace host {

class SleepWake : public std::enable_shared_from_this<SleepWake> {
  public:
    SleepWake();
    ~SleepWake();
    SleepWake(const SleepWake&) = delete;
    SleepWake& operator=(const SleepWake&) = delete;

    // The calling thread's next DosSleep also ends when ring() is called (earlier rings are
    // forgotten) or, given a deviceFd, when the device becomes readable: the sleeper then
    // waits on the device itself, with no thread between, and only on it: such a sleep does
    // not hear ring(), so a device read at every report costs one read and one wait, as any
    // reader's does. Call it under the same lock as the reads that drained the device and as
    // ring().
    void armCallingThread(int deviceFd = -1);
    // The calling thread's next DosSleep runs its full time again.
    static void disarmCallingThread();
    // Ends the armed sleep, or makes it return at once if it has not begun.
    void ring();

    int fd() const { return fd_; }
    int deviceFd() const { return deviceFd_.load(); }

  private:
    int fd_;
    std::atomic<int> deviceFd_{-1};
};

namespace detail {
// DosSleep's side: the wake armed for this thread, which it consumes (null when none).
std::shared_ptr<SleepWake> takeArmedWake();
}  // namespace detail

}  // namespace host
