#include "startup/entry/command_line.h"

#include <cctype>

bool sameOption(const char* argument, const char* option) {
    for (;; ++argument, ++option) {
        int a = std::tolower(static_cast<unsigned char>(*argument));
        int b = std::tolower(static_cast<unsigned char>(*option));
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}

Invocation classifyInvocation(int argc, char** argv) {
    if (argc < 2 || !argv[1])
        return Invocation::none;
    if (sameOption(argv[1], "-h"))
        return Invocation::server;
    if (sameOption(argv[1], "-i"))
        return Invocation::reset;
    if (sameOption(argv[1], "-q"))
        return Invocation::quit;
    // A long option is never a device option: refused rather than handed to a server that
    // the user did not ask for and that would never end.
    if (sameOption(argv[1], "--help"))
        return Invocation::help;
    if (sameOption(argv[1], "--version"))
        return Invocation::version;
    if (argv[1][0] == '-' && argv[1][1] == '-')
        return Invocation::unknownLongOption;
    return Invocation::other;
}
