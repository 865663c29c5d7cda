// The one Wayland connection of the process: the display, the globals every family needs
// (compositor, shm, seat, the first output, xdg-shell), what else the compositor offers, and
// the seat's pointer, whose events go to one sink. Every request and every dispatch is made
// with the connection's lock held (WlLock); the service thread reads the socket without it
// and dispatches with it. Host code only.
#pragma once

#include <wayland-client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "host/base/host_lock.h"
#include "host/types.h"
#include "host/wayland/pending_answer.h"

struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace host::wayland {

// Pointer events on our own surfaces (surface-local coordinates, logical pels).
class PointerSink {
  public:
    virtual ~PointerSink() = default;
    virtual void pointerEnter(wl_surface* surface, double x, double y) = 0;
    virtual void pointerLeave(wl_surface* surface) = 0;
    virtual void pointerMotion(double x, double y) = 0;
    virtual void pointerButton(std::uint32_t time, std::uint32_t button, bool pressed) = 0;
};

class Connection {
  public:
    // Connects to the display (empty: $WAYLAND_DISPLAY) and reads its globals. False with a
    // sentence in error when it does not answer or lacks the core globals.
    bool open(const std::string& name, std::string& error);
    ~Connection();

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    wl_output* output() const { return output_; }
    xdg_wm_base* wmBase() const { return wmBase_; }
    const std::string& name() const { return name_; }
    std::recursive_mutex& lock() { return lock_; }

    // A global by interface name, bound at no more than maxVersion; null when not offered.
    void* bind(const wl_interface* interface, std::uint32_t maxVersion);
    std::uint32_t offeredVersion(const char* interface) const;  // 0: not offered

    // The output's logical size (what surfaces and captures are measured in).
    SIZEL outputSize() const { return {outputWidth_.load(), outputHeight_.load()}; }
    bool hasPointer() const { return pointer_ != nullptr; }
    void setPointerSink(PointerSink* sink) { sink_ = sink; }

    // Dispatches, the lock held, until done() holds or timeoutMs passes; false on a timeout
    // or when the connection is lost. An answer beside, asked for on another socket, is read
    // in the same waits as it comes.
    bool dispatchUntil(const std::function<bool()>& done, int timeoutMs,
                       PendingAnswer* beside = nullptr);
    bool roundtrip(int timeoutMs = 2000);
    void flush();

    // The service thread's turn: waits for the socket or a wake (without the lock), then
    // dispatches what came (with it). False once the connection is lost.
    bool serviceOnce(int timeoutMs);
    void wake();

    bool lost() const { return lost_; }

  private:
    static void onGlobal(void*, wl_registry*, std::uint32_t, const char*, std::uint32_t);
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t);
    static void onSeatCapabilities(void*, wl_seat*, std::uint32_t);
    static void onSeatName(void*, wl_seat*, const char*);
    static void onMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t);
    static void onLogicalSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t);
    void markLost();

    struct Offer {
        std::uint32_t name, version;
    };
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_output* output_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zxdg_output_v1* xdgOutput_ = nullptr;
    std::map<std::string, Offer> offers_;
    // Written by dispatches, read by every thread without the lock.
    std::atomic<LONG> outputWidth_{0}, outputHeight_{0};
    bool logicalSize_ = false;  // the xdg-output size, once known, wins over the mode's
    PointerSink* sink_ = nullptr;
    std::recursive_mutex lock_;
    std::atomic<bool> lost_{false};
    int wake_[2] = {-1, -1};
    std::string name_;
};

// Holds the connection's lock, kills held off meanwhile.
class WlLock {
  public:
    explicit WlLock(Connection& c) : c_(c) { c_.lock().lock(); }
    ~WlLock() noexcept(false) { c_.lock().unlock(); }
    WlLock(const WlLock&) = delete;
    WlLock& operator=(const WlLock&) = delete;

  private:
    HostLockRegion noKill_;  // made before the lock is taken, ended after it is given back
    Connection& c_;
};

// Milliseconds of the monotonic clock, for the time stamps of input we make.
std::uint32_t eventTime();

}  // namespace host::wayland
