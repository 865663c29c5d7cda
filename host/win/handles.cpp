// Window handles: process tag and never-reused serial, and the slot table they index.
#include <unistd.h>

#include <array>

#include "host/win/state.h"
#include "host/win/window_internal.h"

namespace host::win {
namespace {

constexpr std::size_t kChunkBits = 10;
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
constexpr std::size_t kChunks = (std::size_t{1} << kSerialBits) / kChunkSize;

struct Chunk {
    std::array<Slot, kChunkSize> slots;
};

// Chunks are made under the registry lock and never freed, so a reader needs no lock.
std::array<std::atomic<Chunk*>, kChunks> chunks{};
std::atomic<ULONG> tag{0};
ULONG nextSerial = 1;  // registry lock; serial 0 is never used

ULONG defaultTag() {
    return static_cast<ULONG>(getpid()) % 0xFFFu + 1;
}

}  // namespace

Registry& registry() {
    static Registry* r = new Registry;  // outlives threads that still call in at exit
    return *r;
}

ULONG processTag() {
    ULONG t = tag.load(std::memory_order_relaxed);
    if (t == 0) {
        ULONG expected = 0;
        tag.compare_exchange_strong(expected, defaultTag());
        t = tag.load(std::memory_order_relaxed);
    }
    return t;
}

bool isOwnHandle(HWND hwnd) {
    return tagOf(hwnd) == processTag();
}

Slot* slotOf(HWND hwnd) {
    if (!isOwnHandle(hwnd))
        return nullptr;
    ULONG serial = hwnd & kSerialMask;
    Chunk* chunk = chunks[serial >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? &chunk->slots[serial & (kChunkSize - 1)] : nullptr;
}

HWND allocateHandle() {
    if (nextSerial > kSerialMask)
        return 0;
    ULONG serial = nextSerial++;
    auto& entry = chunks[serial >> kChunkBits];
    if (!entry.load(std::memory_order_relaxed))
        entry.store(new Chunk, std::memory_order_release);
    return (processTag() << kSerialBits) | serial;
}

Window* findWindow(HWND hwnd) {
    Slot* slot = slotOf(hwnd);
    return slot ? slot->window.load(std::memory_order_acquire) : nullptr;
}

Window* ownedWindow(HWND hwnd) {
    Slot* slot = slotOf(hwnd);
    Queue* mine = currentQueue();
    if (!slot || !mine)
        return nullptr;
    // Only the owner frees a window, so the owner may read it without the lock.
    if (slot->owner.load(std::memory_order_acquire) != mine)
        return nullptr;
    return slot->window.load(std::memory_order_acquire);
}

}  // namespace host::win

namespace host {

bool setProcessTag(ULONG newTag) {
    if (newTag == 0 || newTag > 0xFFF)
        return false;
    std::lock_guard guard(win::registry().lock);
    if (win::nextSerial != 1)
        return false;  // handles already carry the old tag
    win::tag.store(newTag);
    return true;
}

ULONG processTag() {
    return win::processTag();
}

}  // namespace host
