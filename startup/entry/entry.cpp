#include "startup/entry/entry.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "host/host_start.h"
#include "host/instance.h"
#include "host/kernel.h"
#include "host/window.h"
#include "server/run_server.h"
#include "startup/entry/command_line.h"
#include "startup/entry/control_window.h"
#include "startup/entry/desktop_object.h"
#include "startup/entry/usage.h"
#include "startup/settings/server_settings.h"
#include "startup/settings/shared_instance_data.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

// Stored for the server thread, which reads them once.
int serverArgc = 0;
char** serverArgv = nullptr;
char emptyArgument[] = "";

// A stopping server saves its settings after a one-second pause; give it a few seconds.
// Real time: a stopped server's socket answers only after its own timeout.
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr ULONG kStopPollMs = 50;

HWND publishedServer() {
    return sharedWord(sharedInstanceData().serverControlWindow).load();
}

bool serverRuns(HWND server) {
    return server != 0 && WinIsWindow(0, server);
}

// Posts the stop and, when asked, waits until the server's control window has gone, which
// happens only after the server has saved its settings.
bool stopServer(bool waitUntilGone) {
    HWND server = publishedServer();
    if (!serverRuns(server))
        return true;
    WinPostMsg(server, UM_SERVER_QUIT, 0, 0);
    if (!waitUntilGone)
        return true;
    auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (WinIsWindow(0, server)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        DosSleep(kStopPollMs);
    }
    return true;
}

// "-i": the running server is stopped first, so that its saving on the way out cannot
// overwrite the defaults written here.
int resetSettings() {
    if (!stopServer(true))
        std::fprintf(stderr,
                     "Ambidex: the running server did not stop; it may save its settings over "
                     "the defaults\n");
    Settings.deleteAll();
    Settings.load();
    Settings.loadStickTables();
    return 0;
}

int runAsServer(int argc, char** argv) {
    ControlWindow* control = nullptr;
    {
        // Checking for a running server and publishing our control window happen as one step
        // between processes, so of many starting at once exactly one publishes and the
        // others find it running.
        host::instance::DesktopLock lock("start");
        if (serverRuns(publishedServer()))
            return 0;
        host::reportBackends();
        serverArgc = argc;
        serverArgv = argv;
        LiteWindowResources::threadInit(false);
        control = new ControlWindow;
        Settings.controlWindow = control->hwnd;
    }

    TID tid = 0;
    DosCreateThread(&tid, serverThreadMain, 0, 0, 20480);

    LiteWindow::messageLoop();

    if (!Settings.stopRequested) {
        Settings.stopRequested = 1;
        Settings.requestInputStop();
        DosSleep(1000);
    }
    Settings.saveKeepingEdits();

    delete control;
    LiteWindowResources::threadTerm();
    return 0;
}

}  // namespace

void serverThreadMain(ULONG) {
    runServer(serverArgc, serverArgv);
    WinPostMsg(publishedServer(), UM_SERVER_QUIT, 0, 0);
}

int ambidexMain(int argc, char** argv) {
    Invocation invocation = classifyInvocation(argc, argv);
    if (auto status = answerAboutProgram(invocation, argc > 1 ? argv[1] : ""))
        return *status;
    if (invocation != Invocation::server)
        openMouseObjectIfAny();

    // Without the instance layer no invocation can do its job soundly: a server could not be
    // found or stopped, nor a second one kept from starting.
    std::string error;
    if (!host::instance::start(error)) {
        std::fprintf(stderr, "Ambidex: %s; cannot coordinate with other instances\n",
                     error.c_str());
        return 1;
    }

    Settings.loadStickTables();
    Settings.load();

    switch (invocation) {
        case Invocation::reset:
            argv[1] = emptyArgument;
            return resetSettings();
        case Invocation::quit:
            argv[1] = emptyArgument;
            stopServer(false);
            return 0;
        case Invocation::server:
            // Blanked so that the device's own parser skips it; the rest reach it unchanged.
            argv[1] = emptyArgument;
            break;
        case Invocation::none:
        case Invocation::other:
            break;
        case Invocation::help:
        case Invocation::version:
        case Invocation::unknownLongOption:
            return 0;  // answered above
    }
    return runAsServer(argc, argv);
}
