/*
 * Keeps one process-wide set of object addresses behind one mutex, held for the whole of each
 * change or lookup.
 */
#include "toolkit/live_windows.h"

#include <mutex>
#include <unordered_set>

namespace {

// Allocated once and never freed, so objects destroyed during program exit can still use it.
std::mutex& liveLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::unordered_set<const LiteWindow*>& live() {
    static auto* objects = new std::unordered_set<const LiteWindow*>;
    return *objects;
}

}  // namespace

void addLiveWindow(const LiteWindow* object) {
    std::lock_guard guard(liveLock());
    live().insert(object);
}

void removeLiveWindow(const LiteWindow* object) {
    std::lock_guard guard(liveLock());
    live().erase(object);
}

bool isLiveWindow(const LiteWindow* object) {
    std::lock_guard guard(liveLock());
    return live().count(object) != 0;
}
