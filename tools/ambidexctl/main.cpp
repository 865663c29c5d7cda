// ambidexctl: the Ambidex settings and server from a terminal or a script.
#include "tools/ambidexctl/command.h"

int main(int argc, char** argv) {
    return ambidexctl::runCommandLine(argc, argv);
}
