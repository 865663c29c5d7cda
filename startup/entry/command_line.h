// The entry's view of the command line: only the first argument chooses what an invocation
// does, compared without regard to letter case.
#pragma once

enum class Invocation { none, server, reset, quit, other, help, version, unknownLongOption };

// "-h", "-i", "-q", "--help", "--version" in any letter case (through the locale's case
// table); unknownLongOption for any other first argument that begins with "--"; none when
// there is no first argument.
Invocation classifyInvocation(int argc, char** argv);

bool sameOption(const char* argument, const char* option);
