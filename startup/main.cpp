#include <clocale>

#include "host/host_start.h"
#include "startup/entry/entry.h"

int main(int argc, char** argv) {
    // Options are compared through the user's case table.
    std::setlocale(LC_CTYPE, "");
    if (!host::startHost())
        return 2;
    return ambidexMain(argc, argv);
}
