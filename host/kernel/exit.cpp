#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include "host/kernel.h"
#include "host/kernel/process_exit.h"
#include "host/kernel/thread_registry.h"

namespace host {
namespace {

std::mutex& hooksLock() {
    static auto* lock = new std::mutex;  // never destroyed: DosExit may come from any thread
    return *lock;
}

std::vector<void (*)()>& hooks() {
    static auto* list = new std::vector<void (*)()>;
    return *list;
}

void runProcessExitHooks() {
    std::lock_guard guard(hooksLock());
    for (auto hook = hooks().rbegin(); hook != hooks().rend(); ++hook)
        (*hook)();
}

}  // namespace

void atProcessExit(void (*hook)()) {
    std::lock_guard guard(hooksLock());
    hooks().push_back(hook);
}

}  // namespace host

void DosExit(ULONG action, ULONG result) {
    bool endProcess = action == EXIT_PROCESS;
    if (!endProcess) {
        host::threads::ThreadRecord& me = host::threads::current();
        // The first thread ending ends the process, as on the host.
        endProcess = me.ordinal == 1 && !me.createdByHost;
    }
    if (endProcess) {
        // At once: no other thread is joined and no static object is destroyed.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        host::runProcessExitHooks();
        _exit(static_cast<int>(result));
    }
    pthread_exit(nullptr);  // unwinds, so the thread's host state is released
}
