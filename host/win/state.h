// The window system's own records: windows, classes, message queues, and the tables that
// find them. Private to host/win/; other host code uses host/win/window_internal.h.
//
// Locks, always taken in this order and never held while a window procedure runs:
//   1. registry().lock  - the window tree, window fields, classes, the queue table;
//   2. Queue::lock      - one queue's cross-thread inbox, sent messages, timers, paint marks.
// Posting and dispatching take neither lock on the owning thread: a window's slot holds its
// owner queue atomically, and a queue's local ring is touched by its own thread only.
#pragma once

#include <sched.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/types.h"
#include "host/win/ring.h"
#include "host/win/wait_cond.h"
#include "host/win/wake_token.h"

namespace host::win {

struct Queue;

// A message sent from one thread to a window of another; lives until it is answered.
struct SentMessage {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    MRESULT result = 0;
    bool done = false;
    Queue* replyQueue = nullptr;  // the sender's queue, or none: then the fields below wake it
    std::mutex lock;
    WaitCond cv;
};

struct Timer {
    HWND hwnd;
    ULONG id;
    ULONG timeout;
    ULONG due;  // host milliseconds
};

// A lock for the few instructions a post spends in a queue's inbox: waiting in the kernel,
// as a mutex does when poster and owner meet, costs more than the whole post.
class SpinLock {
  public:
    void lock() {
        for (int spins = 0; locked_.exchange(true, std::memory_order_acquire);)
            while (locked_.load(std::memory_order_relaxed))
                if (++spins > 64)
                    sched_yield();
#if defined(__x86_64__) || defined(__i386__)
                else
                    __builtin_ia32_pause();
#endif
    }
    void unlock() {
        locked_.store(false, std::memory_order_release);
    }

  private:
    std::atomic<bool> locked_{false};
};

// One thread's message queue. Queue records are pooled and never freed, so a thread that
// read a queue pointer from a window slot may always lock it and then check it still fits.
struct Queue {
    static constexpr unsigned kIncoming = 1;
    static constexpr unsigned kSent = 2;

    // Set when the queue is made; the owner's fields are touched by the owner only.
    HMQ hmq = 0;
    TID tid = 0;
    PID pid = 0;
    LONG cmsg = 0;
    bool mainThread = false;    // made by the process's first thread
    Ring<QMSG> posted;          // owner only: messages in arrival order
    std::vector<QMSG> drained;  // owner only: spare buffer swapped with `incoming`

    std::mutex lock;
    WakeToken wakeup;
    std::atomic<unsigned> pending{0};  // kIncoming (under `inbox`) / kSent (under `lock`)
    bool alive = false;                // changed under both locks
    // The owner is (about to be) asleep on `wakeup`; whoever clears it gives the token.
    std::atomic<bool> waiting{false};
    SpinLock inbox;  // `incoming`; taken inside `lock` when both are
    bool shutdownCancelled = false;
    std::vector<QMSG> incoming;  // `inbox`: posts from other threads, not yet in `posted`
    std::vector<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    std::vector<HWND> invalid;       // showing windows that need WM_PAINT, in order of invalidation
    std::uint64_t changes = 0;       // bumped when timers or paint marks change, to end a wait
    std::atomic<bool> timed{false};  // there are timers or paint marks (set by `changed`)

    std::vector<HWND> windows;  // registry lock: the windows this queue's thread owns
};

struct WindowClass {
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWindowData = 0;
};

// Guarded by registry().lock except `proc` (atomic) and the fields fixed at creation.
struct Window {
    HWND hwnd = 0;           // fixed
    Queue* queue = nullptr;  // fixed: the owning thread's queue
    std::string className;   // fixed
    ULONG classStyle = 0;    // fixed
    std::atomic<PFNWP> proc{nullptr};
    ULONG style = 0;
    USHORT id = 0;
    HWND parent = 0;
    HWND owner = 0;
    std::vector<HWND> children;         // bottom to top
    LONG x = 0, y = 0, cx = 0, cy = 0;  // relative to the parent
    std::vector<unsigned char> words;
    ULONG cbWords = 0;  // what the class asked for; `words` may be longer to hold a pointer
    std::string title;
    HWND client = 0;  // frames: the client window
    LONG borderX = 0, borderY = 0;
    bool frame = false;
    bool destroying = false;
    // Dialogs.
    bool dialog = false;
    bool dismissed = false;
    ULONG result = 0;
};

// Serials are never reused, so each field goes from set to cleared once.
struct Slot {
    std::atomic<Window*> window{nullptr};
    std::atomic<Queue*> owner{nullptr};  // cleared with `window`, when the record is freed
    std::atomic<bool> accepting{false};  // cleared (under the queue lock) when destroying starts
};

struct Enumeration {
    std::vector<HWND> windows;  // front to back
    std::size_t next = 0;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, WindowClass> classes;
    std::vector<HWND> desktopChildren;  // bottom to top, our top-level windows
    std::vector<HWND> objectChildren;
    std::unordered_map<HMQ, Queue*> queues;
    std::vector<Queue*> spareQueues;
    std::unordered_map<HENUM, Enumeration> enumerations;
    HENUM nextEnum = 1;
    HMQ nextQueue = 0x100;  // clear of HMQ_CURRENT
    HAB nextAnchor = 1;
    std::size_t windowCount = 0;
    std::vector<std::pair<int, std::function<void(HWND)>>> destroyListeners;
    int nextListener = 1;
};

Registry& registry();

// ---- Handles (handles.cpp) ----
constexpr ULONG kSerialBits = 20;
constexpr ULONG kSerialMask = (1u << kSerialBits) - 1;
ULONG processTag();
inline ULONG tagOf(HWND hwnd) {
    return hwnd >> kSerialBits;
}
bool isOwnHandle(HWND hwnd);
// The slot of one of our handles, or none; never allocates.
Slot* slotOf(HWND hwnd);
// A new handle and its slot; registry lock held. 0 when the serials are used up.
HWND allocateHandle();

// The window record for hwnd, or none. Registry lock held, or the caller owns the window.
Window* findWindow(HWND hwnd);
// The record when the calling thread owns the window; lock-free.
Window* ownedWindow(HWND hwnd);

// ---- Threads (anchor.cpp) ----
struct ThreadState {
    HAB hab = 0;
    Queue* queue = nullptr;
    ERRORID lastError = 0;
    ~ThreadState();
};
ThreadState& thread();
// ThreadState::queue again, in a plain thread-local that costs no initialisation check: every
// post and get asks for it.
inline constinit thread_local Queue* callingThreadQueue = nullptr;
inline Queue* currentQueue() {
    return callingThreadQueue;
}
inline void setCurrentQueue(Queue* q) {
    thread().queue = q;
    callingThreadQueue = q;
}
void setError(ERRORID error);
// Fails with the error (for `return fail(...)` in BOOL/handle returning calls).
inline ULONG fail(ERRORID error) {
    setError(error);
    return 0;
}

// Which queued messages a get or peek looks at: one window (0: any) and a message range
// (both 0: all; first > last: everything outside last+1 .. first-1).
struct Filter {
    HWND hwnd = 0;
    ULONG first = 0;
    ULONG last = 0;
    bool takesAll() const { return hwnd == 0 && first == 0 && last == 0; }
    bool matches(HWND h, ULONG msg) const {
        if (hwnd && h != hwnd)
            return false;
        if (first == 0 && last == 0)
            return true;
        if (first <= last)
            return msg >= first && msg <= last;
        return msg >= first || msg <= last;
    }
};

// ---- Queues (queue.cpp) ----
Queue* makeQueue();  // registry lock held
// Removes the queue of the calling thread; `callProcedures` false when the thread is ending
// and its window objects may be gone.
void retireQueue(Queue* queue, bool callProcedures);
// Queue a message; the check ensures the target still accepts it. Thread-safe.
QMSG makeMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);  // stamped with the time
bool postToWindow(Slot* slot, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
bool postToQueue(Queue* queue, HMQ hmq, const QMSG& message);
void wake(Queue* queue);     // after a change the owner's wait looks at: ends that wait
void changed(Queue* queue);  // queue lock held: timers or paint marks changed; wakes it
// Answers a sent message and wakes its sender.
void complete(const std::shared_ptr<SentMessage>& sent, MRESULT result);
// Runs the sent messages waiting for the calling thread.
void processSent(Queue* queue);
// Stops a window taking posts and drops what is queued for it (timers, paint, posts but
// WM_QUIT); pending sends to it are answered 0. Owner thread, no lock held.
void closeWindow(Queue* queue, Slot* slot, HWND hwnd);
// The next message for the filter, or false; sent messages are run first. Owner thread.
bool nextMessage(Queue* queue, const Filter& filter, bool remove, QMSG& out);
// Blocks until something may have arrived for the filter (or a timer fell due).
void waitForMessage(Queue* queue, const Filter& filter);
// Blocks the calling thread until the sent message is answered, running messages sent to
// it meanwhile (so two threads sending to each other do not deadlock).
void waitForReply(Queue* mine, SentMessage& sent);

// ---- Messages (messages.cpp) ----
BOOL isRemoteWindow(HWND hwnd);  // another process's handle, through the installed handler
// Host-generated and WinSendMsg: direct call on the owning thread, else a cross-thread send.
MRESULT sendMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Tree (tree.cpp) ----
std::vector<HWND>* siblingsOf(Window* window);  // registry lock held; the parent's child list
bool isShowing(Window* window);                 // registry lock held
// Origin of a window's coordinate space in desktop coordinates. Registry lock held.
POINTL desktopOrigin(Window* window);

// ---- Painting (positions.cpp) ----
void markInvalid(Window* window, bool includeChildren);  // registry lock held
void clearInvalid(Window* window);                       // registry lock held, whole subtree

// ---- Creation and destruction (frames.cpp) ----
struct NewWindow {
    HWND parent = HWND_DESKTOP;
    HWND owner = 0;
    std::string className;
    PFNWP proc = nullptr;
    ULONG classStyle = 0;
    ULONG cbWords = 0;
    ULONG style = 0;
    USHORT id = 0;
    std::string title;
    bool frame = false;
    bool dialog = false;
};
// Makes the record and links it in; no message is sent yet. 0 with the last error set.
HWND createWindow(const NewWindow& desc);
MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void destroyWindowTree(HWND hwnd, bool callProcedures);

// ---- Desktop (desktop seam) notifications ----
void notifyTopLevelChanged(HWND hwnd);  // registry lock NOT held

}  // namespace host::win
