#include "host/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "host/host_config.h"
#include "host/kernel/process_exit.h"
#include "host/sim/console.h"

namespace host {
namespace {

std::mutex keysLock;
std::deque<unsigned char> simulatedKeys;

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
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void catchIfDefault(int signal) {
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
    if (!realKeyWaiting())
        return -1;
    unsigned char key = 0;
    ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got == 0)
        endOfInput = true;  // a closed pipe or file stays readable; stop asking it
    return got == 1 ? key : -1;
}

bool simulated() {
    static const bool answer = hostConfig().simulated;
    return answer;
}

}  // namespace

bool consoleKeyWaiting() {
    if (!simulated())
        return realKeyWaiting();
    std::lock_guard guard(keysLock);
    return !simulatedKeys.empty();
}

int consoleReadKey() {
    if (!simulated())
        return realReadKey();
    std::lock_guard guard(keysLock);
    if (simulatedKeys.empty())
        return -1;
    int key = simulatedKeys.front();
    simulatedKeys.pop_front();
    return key;
}

void consoleRestore() {
    restoreTerminal();
}

namespace sim {

void queueConsoleKeys(const std::string& keys) {
    std::lock_guard guard(keysLock);
    simulatedKeys.insert(simulatedKeys.end(), keys.begin(), keys.end());
}

void clearConsoleKeys() {
    std::lock_guard guard(keysLock);
    simulatedKeys.clear();
}

}  // namespace sim
}  // namespace host
