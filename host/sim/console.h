// Test API of the simulated console keyboard: keys a test (or a scenario) has typed.
#pragma once

#include <string>

namespace host::sim {

// The keys become waiting keys at once, in order.
void queueConsoleKeys(const std::string& keys);
void clearConsoleKeys();

}  // namespace host::sim
