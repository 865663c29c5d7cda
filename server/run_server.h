// runServer: the body of the server thread. It repeats the server cycle (device object,
// input thread, action windows) until a stop is requested.
#pragma once

#include "host/types.h"

// -1 when a second server was refused or the input source could not be used, 0 after a
// requested stop.
LONG runServer(int argc, char** argv);
