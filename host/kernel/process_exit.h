// What DosExit(EXIT_PROCESS) runs before it ends the process at once. No static object is
// destroyed then, so a module that changed something outside the process (the console's
// terminal mode) registers here how to put it back.
#pragma once

// Builds with the address sanitizer (g++ and clang say so in different ways).
#if defined(__SANITIZE_ADDRESS__)
#define AMBIDEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMBIDEX_ADDRESS_SANITIZER 1
#endif
#endif

namespace host {

// Hooks run on the exiting thread, latest first. Safe to call from any thread.
void atProcessExit(void (*hook)());

// Ends the process at once with `status`, as DosExit(EXIT_PROCESS) does: output flushed, the
// hooks run, no thread joined and no static object destroyed. In a build with the address
// sanitizer the leak check an ordinary exit makes is made first (status 23 when it finds a
// leak), so a process that ends this way is checked as well.
[[noreturn]] void endProcessAtOnce(int status);

}  // namespace host
