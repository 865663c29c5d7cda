// The console keyboard, as the serial mouse's debugging loop reads it: is a key waiting,
// and read one key without echo. Neither call ever waits.
// Real host: standard input. When it is the controlling terminal and this process is in the
// foreground, the terminal is switched to unbuffered input without echo at the first call
// and put back when the process ends (normally, through DosExit, or on SIGINT, SIGTERM,
// SIGHUP, SIGQUIT); a background process reads no keys, so it is never stopped for
// touching the terminal. Simulated host: the keys a test queued (host/sim/console.h).
#pragma once

namespace host {

bool consoleKeyWaiting();
// The next key's character code (0..255), or -1 when no key is waiting.
int consoleReadKey();

// Puts the terminal back as it was found; safe to call more than once.
void consoleRestore();

}  // namespace host
