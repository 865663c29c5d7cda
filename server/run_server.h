// runServer: the body of the server thread.
#pragma once

#include "host/types.h"

// -1 when a second server was refused (or the server could not run), 0 after a requested
// stop.
LONG runServer(int argc, char** argv);
