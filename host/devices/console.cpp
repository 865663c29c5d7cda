/*
 * Passes the console key calls to one installed backend, choosing it at the first call if none was
 * installed, and supplies the backend that reads standard input. That backend saves and switches
 * the terminal once, at the first key request. Normal exit, process exit through the host, the
 * caught signals and consoleRestore all lead to restoreTerminal, which acts only while the
 * terminal is marked as changed.
 */
#include "host/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "host/base/backend_choice.h"
#include "host/devices/console_backend.h"
#include "host/kernel/process_exit.h"

namespace host {
namespace {

// The terminal as found; written once before the handlers that read it are installed.
termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;
bool endOfInput = false;

void restoreTerminal() {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
}

void restoreAndReraise(int signal) {
    restoreTerminal();
    // With the default action back in place, raising the signal again ends the process as that
    // signal would have, so its parent sees the true cause.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void catchIfDefault(int signal) {
    // A signal that is ignored or already has a handler keeps that setting.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(signal, restoreAndReraise);
}

// Unbuffered, no echo, signals still work; only for a foreground terminal.
void prepareTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp())
        return;
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return;
    termios keys = savedTerminal;
    keys.c_lflag &= ~(ICANON | ECHO);
    // With both at zero a terminal read returns at once, even when no byte is there.
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        catchIfDefault(signal);
    std::atexit(restoreTerminal);
    host::atProcessExit(restoreTerminal);  // DosExit ends the process without atexit
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0)
        terminalChanged = 1;
}

bool realKeyWaiting() {
    static std::once_flag prepared;
    std::call_once(prepared, prepareTerminal);
    if (endOfInput)
        return false;
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp())
        return false;  // reading would stop the process
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP));
}

int realReadKey() {
    // This check also prepares the terminal and keeps a background process from reading, so the
    // read must not be moved ahead of it.
    if (!realKeyWaiting())
        return -1;
    unsigned char key = 0;
    ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got == 0)
        endOfInput = true;  // a closed pipe or file stays readable; stop asking it
    return got == 1 ? key : -1;
}

class TerminalConsole : public ConsoleKeys {
  public:
    bool keyWaiting() override { return realKeyWaiting(); }
    int readKey() override { return realReadKey(); }
};

std::atomic<ConsoleKeys*> installed{nullptr};

ConsoleKeys& console() {
    if (ConsoleKeys* keys = installed.load(std::memory_order_acquire))
        return *keys;
    static std::once_flag once;
    std::call_once(once, [] {
        // Looked at again because a backend may have been installed since the first load; that one
        // is kept.
        if (!installed.load())
            chooseBackend(Seam::console);
    });
    ConsoleKeys* keys = installed.load(std::memory_order_acquire);
    if (!keys)
        missingBackend("console");
    return *keys;
}

}  // namespace

void installConsole(std::unique_ptr<ConsoleKeys> keys) {
    // Ownership is given up here and the object is not deleted, so references returned by
    // console() stay valid.
    installed.store(keys.release(), std::memory_order_release);
}

std::unique_ptr<ConsoleKeys> makeTerminalConsole() {
    return std::make_unique<TerminalConsole>();
}

bool consoleKeyWaiting() {
    return console().keyWaiting();
}

int consoleReadKey() {
    return console().readKey();
}

void consoleRestore() {
    restoreTerminal();
}

}  // namespace host
