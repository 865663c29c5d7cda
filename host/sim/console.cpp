/*
 * Keeps one process-wide queue of typed bytes, which a test fills and the simulated console drains
 * from the front. The console objects hold no state of their own, so a second one carries on where
 * the first stopped. One mutex guards the queue, so keys may be typed from a thread other than the
 * reading one.
 */
#include "host/sim/console.h"

#include <deque>
#include <mutex>

#include "host/devices/console_backend.h"

namespace host::sim {
namespace {

std::mutex keysLock;
std::deque<unsigned char> queuedKeys;

class SimulatedConsole : public ConsoleKeys {
  public:
    bool keyWaiting() override {
        std::lock_guard guard(keysLock);
        return !queuedKeys.empty();
    }
    int readKey() override {
        std::lock_guard guard(keysLock);
        if (queuedKeys.empty())
            return -1;
        // The queue holds unsigned bytes, so a key of 0xFF comes back as 255 and cannot be
        // mistaken for the -1 that means no key.
        int key = queuedKeys.front();
        queuedKeys.pop_front();
        return key;
    }
};

}  // namespace

std::unique_ptr<ConsoleKeys> makeSimulatedConsole() {
    return std::make_unique<SimulatedConsole>();
}

void queueConsoleKeys(const std::string& keys) {
    std::lock_guard guard(keysLock);
    queuedKeys.insert(queuedKeys.end(), keys.begin(), keys.end());
}

void clearConsoleKeys() {
    std::lock_guard guard(keysLock);
    queuedKeys.clear();
}

}  // namespace host::sim
