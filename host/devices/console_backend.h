// The console seam: where the keys of host/console.h come from. The real backend reads
// standard input (makeTerminalConsole); the simulated one answers the keys a test or a
// scenario queued.
#pragma once

#include <memory>

namespace host {

class ConsoleKeys {
  public:
    virtual ~ConsoleKeys() = default;
    virtual bool keyWaiting() = 0;
    virtual int readKey() = 0;  // -1 when no key is waiting; never waits
};

// The console keys behind the seam; installed once, kept to the end of the process.
void installConsole(std::unique_ptr<ConsoleKeys> keys);

std::unique_ptr<ConsoleKeys> makeTerminalConsole();

}  // namespace host
