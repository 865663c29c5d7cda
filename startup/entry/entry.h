// The program's entry: decides from the first argument and from whether a server already
// runs on this desktop what one invocation does (open the desktop's mouse settings object,
// reset the settings, stop the server, or become the server), and runs the server's main
// thread until it is told to stop.
#pragma once

#include "host/types.h"

// The whole invocation; its result is the process's exit status.
int ambidexMain(int argc, char** argv);

// The server thread: runs the server with the stored arguments, then asks the control
// window to stop whatever the reason it returned.
void serverThreadMain(ULONG parameter);
