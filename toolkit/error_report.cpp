#include "toolkit/error_report.h"

#include <cstdio>
#include <cstdlib>

#include "host/kernel.h"
#include "host/window.h"

const char* const errorCategories[4] = {"Base OS Error", "Visulon Error", "Windowing System Error",
                                        "Application Error"};

namespace {

constexpr ULONG reportToneHz = 500;
constexpr ULONG reportToneMs = 100;
constexpr size_t boxTextSize = 200;  // the box shows at most 199 characters

PCSZ orEmpty(PCSZ text) {
    return text ? text : "";
}

}  // namespace

void reportError(PCSZ category, UCHAR fatal, PCSZ function, LONG code, PCSZ procedure,
                 LONG parameter) {
    category = orEmpty(category);
    function = orEmpty(function);
    procedure = orEmpty(procedure);
    // The hexadecimal part shows the code's 32-bit pattern, so -1 reads 0xffffffff.
    const unsigned hex = static_cast<ULONG>(code);

    // Failures of the streams themselves are ignored: there is nowhere left to report them.
    std::fprintf(stderr, "Error: %s in function %s RC=%d/0x%x in procedure %s Parm=%d\n", category,
                 function, static_cast<int>(code), hex, procedure, static_cast<int>(parameter));
    std::fflush(stderr);
    std::fprintf(stdout, "Error: %s in function %s RC=%d/0x%x in procedure %s Parm=%d\n", category,
                 function, static_cast<int>(code), hex, procedure, static_cast<int>(parameter));
    std::fflush(stdout);

    DosBeep(reportToneHz, reportToneMs);
    if (!fatal)
        return;

    char text[boxTextSize];
    std::snprintf(text, sizeof text, "Error: %s in function %s RC=%d/0x%x\nin procedure %s Parm=%d",
                  category, function, static_cast<int>(code), hex, procedure,
                  static_cast<int>(parameter));
    WinMessageBox(HWND_DESKTOP, 0, text, "Fatal Error", 0, MB_CANCEL);
    DosExit(EXIT_PROCESS, static_cast<ULONG>(code));
    // A fatal report must never return to its caller, whatever the host's exit did.
    std::_Exit(static_cast<int>(code));
}

void reportWindowError(UCHAR fatal, PCSZ function, PCSZ procedure, LONG parameter) {
    const LONG code = static_cast<LONG>(WinGetLastError(0));
    reportError(errorCategories[VisulonError], fatal, function, code, procedure, parameter);
}

void reportAppError(UCHAR fatal, PCSZ function, LONG code, PCSZ procedure) {
    reportError(errorCategories[ApplicationError], fatal, function, code, procedure, 0);
}
