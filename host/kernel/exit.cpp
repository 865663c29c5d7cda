#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include "host/kernel.h"
#include "host/kernel/process_exit.h"
#include "host/kernel/thread_registry.h"

#if AMBIDEX_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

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

void endProcessAtOnce(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    runProcessExitHooks();
#if AMBIDEX_ADDRESS_SANITIZER
    // The exit status a leak gives at an ordinary exit (the test script asks for 23).
    if (__lsan_do_recoverable_leak_check() != 0)
        status = 23;
#endif
    _exit(status);
}

}  // namespace host

void DosExit(ULONG action, ULONG result) {
    bool endProcess = action == EXIT_PROCESS;
    if (!endProcess) {
        host::threads::ThreadRecord& me = host::threads::current();
        // The first thread ending ends the process, as on the host.
        endProcess = me.ordinal == 1 && !me.createdByHost;
    }
    if (endProcess)
        host::endProcessAtOnce(static_cast<int>(result));
    pthread_exit(nullptr);  // unwinds, so the thread's host state is released
}
