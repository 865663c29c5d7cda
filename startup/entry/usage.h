// What `ambidex --help` and `ambidex --version` print. The usage text is the one place that
// lists the command line's options and environment variables; the manual page is checked
// against it.
#pragma once

#include <cstdio>
#include <optional>

#include "startup/entry/command_line.h"

// The usage text, ending in a newline.
const char* usageText();
// "ambidex VERSION", the version being the build's project version.
const char* versionText();

// For help and version: the text on standard output and status 0; for an unknown long option:
// a line naming it and the usage on standard error, status 2. None for every other
// invocation.
std::optional<int> answerAboutProgram(Invocation invocation, const char* firstArgument);
