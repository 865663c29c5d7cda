// What DosExit(EXIT_PROCESS) runs before it ends the process at once. No static object is
// destroyed then, so a module that changed something outside the process (the console's
// terminal mode) registers here how to put it back.
#pragma once

namespace host {

// Hooks run on the exiting thread, latest first. Safe to call from any thread.
void atProcessExit(void (*hook)());

}  // namespace host
