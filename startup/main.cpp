#include <clocale>

#include "host/host_start.h"
#include "startup/entry/command_line.h"
#include "startup/entry/entry.h"
#include "startup/entry/usage.h"

int main(int argc, char** argv) {
    // Options are compared through the user's case table.
    std::setlocale(LC_CTYPE, "");
    // Answered before any backend starts, so that they work wherever the binary runs.
    if (auto status = answerAboutProgram(classifyInvocation(argc, argv), argc > 1 ? argv[1] : ""))
        return *status;
    if (!host::startHost())
        return 2;
    return ambidexMain(argc, argv);
}
