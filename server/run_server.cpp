#include "server/run_server.h"

#include "host/kernel.h"
#include "startup/settings/server_settings.h"
#include "startup/settings/shared_instance_data.h"

// TEMPORARY: stands in for the server's cycles until they are built. It keeps the refusal
// of a second server, which the start-up's race rules depend on, and otherwise only waits
// for the stop request.
LONG runServer(int, char**) {
    if (sharedWord(sharedInstanceData().serverStartCount).fetch_add(1) != 0)
        return -1;  // another server thread has run while the shared area existed
    while (!Settings.stopRequested)
        DosSleep(100);
    return 0;
}
