#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/console.h"
#include "host/kernel.h"
#include "host/kernel/thread_registry.h"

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
        host::consoleRestore();  // the terminal the serial loop read keys from
        _exit(static_cast<int>(result));
    }
    pthread_exit(nullptr);  // unwinds, so the thread's host state is released
}
