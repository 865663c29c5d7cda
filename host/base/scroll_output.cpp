/*
 * Keeps one process-wide wheel handler behind a mutex and passes posted steps to it.
 */
#include "host/base/scroll_output.h"

#include <memory>
#include <mutex>

namespace host {
namespace {
std::mutex outputLock;
std::shared_ptr<const WheelOutput> installedOutput;
}  // namespace

void installWheelOutput(WheelOutput output) {
    std::lock_guard guard(outputLock);
    installedOutput = output ? std::make_shared<const WheelOutput>(std::move(output)) : nullptr;
}

WheelPost postWheelOutput(bool vertical, int steps, std::string& error) {
    std::shared_ptr<const WheelOutput> output;
    {
        std::lock_guard guard(outputLock);
        // This reference keeps the handler alive once the lock is dropped, so installing another
        // meanwhile cannot destroy it during the call.
        output = installedOutput;
    }
    if (!output)
        return WheelPost::NotInstalled;
    return (*output)(vertical, steps, error) ? WheelPost::Done : WheelPost::Failed;
}

}  // namespace host
