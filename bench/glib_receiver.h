// The peer of a hand-off to a sleeping thread: a thread asleep in g_async_queue_pop, which
// records each number it is woken for. A negative number ends it.
#pragma once

#include <glib.h>
#include <pthread.h>

#include <thread>

#include "bench/wake_timing.h"

namespace bench {

class GlibReceiver {
  public:
    Receipt receipt;

    GlibReceiver() : thread_([this] { run(); }) {}
    ~GlibReceiver() {
        g_async_queue_push(queue_, GINT_TO_POINTER(-1));
        thread_.join();
        g_async_queue_unref(queue_);
    }
    GlibReceiver(const GlibReceiver&) = delete;
    GlibReceiver& operator=(const GlibReceiver&) = delete;

    void post(long seq) { g_async_queue_push(queue_, GINT_TO_POINTER(static_cast<gint>(seq))); }
    pthread_t handle() { return thread_.native_handle(); }

  private:
    void run() {
        for (;;) {
            long seq = GPOINTER_TO_INT(g_async_queue_pop(queue_));
            if (seq < 0)
                return;
            receipt.mark(seq);
        }
    }

    GAsyncQueue* queue_ = g_async_queue_new();
    std::thread thread_;
};

}  // namespace bench
