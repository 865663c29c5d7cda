/*
 * Holds the process-wide fault hook in an atomic, so threads can ask callFails while another
 * replaces it.
 */
#include "host/win/call_faults.h"

#include <atomic>

namespace host {
namespace {

std::atomic<CallFaultHook> hook{nullptr};

}  // namespace

void setCallFaultHook(CallFaultHook h) {
    hook.store(h);
}

bool callFails(std::string_view function) {
    CallFaultHook h = hook.load(std::memory_order_acquire);
    return h && h(function);
}

}  // namespace host
