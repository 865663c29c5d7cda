// The program's one way of reporting a failure: a fixed-format line on standard error and
// standard output and a short beep; a fatal report also shows a message box and ends the
// whole process with the report's code as its exit status. Any thread may report; the
// reporter takes no lock, so two reports at once may interleave their lines.
#pragma once

#include "host/types.h"

// Category texts, indexed by ErrorCategory.
enum ErrorCategory {
    BaseOsError = 0,
    VisulonError = 1,
    WindowingSystemError = 2,
    ApplicationError = 3
};
extern const char* const errorCategories[4];

// Does not return when fatal is non-zero.
void reportError(PCSZ category, UCHAR fatal, PCSZ function, LONG code, PCSZ procedure,
                 LONG parameter);

// A failed window-system or graphics call: the code is the window system's last error.
void reportWindowError(UCHAR fatal, PCSZ function, PCSZ procedure, LONG parameter);

// Misuse of the program's own classes; the parameter is 0.
void reportAppError(UCHAR fatal, PCSZ function, LONG code, PCSZ procedure);
