#include <clocale>

#include "startup/entry/entry.h"

int main(int argc, char** argv) {
    // Options are compared through the user's case table.
    std::setlocale(LC_CTYPE, "");
    return ambidexMain(argc, argv);
}
