// Test API of the simulated console keyboard: keys a test (or a scenario) has typed.
#pragma once

#include <memory>
#include <string>

#include "host/devices/console_backend.h"

namespace host::sim {

// The backend behind the console seam on the simulated host: the queued keys.
std::unique_ptr<ConsoleKeys> makeSimulatedConsole();

// The keys become waiting keys at once, in order.
void queueConsoleKeys(const std::string& keys);
void clearConsoleKeys();

}  // namespace host::sim
