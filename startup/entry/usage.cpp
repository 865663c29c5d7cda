/*
 * Holds the help and version texts and decides whether an invocation is answered just by printing
 * one of them. The caller hands over the classified first argument and ends with the status it
 * gets back; an empty optional means the program goes on. main asks before it starts the host, and
 * ambidexMain asks again for itself.
 */
#include "startup/entry/usage.h"

#ifndef AMBIDEX_VERSION
#error "the build passes the project version as AMBIDEX_VERSION"
#endif

const char* usageText() {
    // A raw string keeps line breaks and blanks exactly as typed, so the text begins right after
    // the opening delimiter and the closing one sits on its own line to give the final newline. A
    // closing parenthesis directly followed by a double quote would end the text early.
    return R"(Usage: ambidex -h [DEVICE-OPTION...]
       ambidex -q
       ambidex -i
       ambidex [ARGUMENT...]
       ambidex --help | --version

Ambidex turns a second pointing device, worked with the other hand, into desktop actions:
scrolling the window under the mouse pointer, a magnifier lens, or moving windows.

  -h          become the server of this desktop, in the foreground, unless one already
              runs (then end at once); the device options may follow
  -q          stop the running server
  -i          reset the settings to their defaults, stopping the running server first
  (none)      open the desktop's mouse settings if it has them, else act as -h; so does
              any other first argument, which then reaches the device options
  --help      show this text
  --version   show the version
Only the first argument chooses; -H is -h. Any other argument beginning with -- is refused.

Device options:
  /Cn         use the serial mouse on COMn only (n = 1..9)
  /D[n]       debug level n (0..9; 1 without a digit)
  /Q          no "Successfully Attached" message

Environment:
  AMBIDEX_PROFILE        the profile file holding the settings
  AMBIDEX_RUNTIME_DIR    where the instances of one user meet
  AMBIDEX_HOST           which backends run: x11 (or real) the X display of DISPLAY with the
                         real drivers, the default when it answers; x11:FILE that display
                         with the devices and clock of the scenario FILE; sim the simulated
                         desktop and drivers, sim:FILE the one the scenario FILE describes
  AMBIDEX_PAGE_CLICKS    wheel clicks per scroll page on the X11 desktop (1..100, default 3)
  AMBIDEX_SECOND_DEVICE  the second device (a by-id or by-path path, or name:TEXT), over the
                         profile's choice; a path that is no device node is read as a
                         stream of input_event records
  AMBIDEX_INPUT_ROOT     where the input devices and their links live (default /dev/input)
  AMBIDEX_SYSFS_ROOT     where the kernel's attributes live (default /sys)
  AMBIDEX_SHELL_OBJECTS  the desktop shell objects and the commands that open them
  AMBIDEX_SHELL_RUN      1: the simulated host really runs those commands
  AMBIDEX_SEM_SCOPE      which processes share named event semaphores
  AMBIDEX_EVENT_LOG      the file the simulated host appends its event log to
  AMBIDEX_COMn           the terminal device that COMn is

Exit status: 0; 1 when the runtime directory or the desktop cannot be used; 2 for a refused
option or a scenario that cannot be read; a fatal window-system error ends with its error code.
See ambidex(1).
)";
}

const char* versionText() {
    // The macro has to expand to a string literal, since the three pieces are joined at compile
    // time.
    return "ambidex " AMBIDEX_VERSION "\n";
}

// The argument is read only for an unknown long option, where it goes to %s and so must not be
// null; callers pass an empty string when there is none.
std::optional<int> answerAboutProgram(Invocation invocation, const char* firstArgument) {
    switch (invocation) {
        case Invocation::help:
            // fputs adds no newline of its own, and the text already ends in one.
            std::fputs(usageText(), stdout);
            return 0;
        case Invocation::version:
            std::fputs(versionText(), stdout);
            return 0;
        case Invocation::unknownLongOption:
            // The usage is passed as an argument and not as the format, so a percent sign in it
            // would print as it is.
            std::fprintf(stderr, "ambidex: unknown option %s\n%s", firstArgument, usageText());
            return 2;
        default:
            // An enumerator added later also lands here and lets the program go on, without a
            // compiler warning.
            return std::nullopt;
    }
}
