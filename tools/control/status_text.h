// The settings' function and input source in words, as status reports show them.
#pragma once

#include <string>

#include "host/types.h"

namespace control {

// func and source as ServerSettings holds them (1 to 4 "NSMV", 1 to 6 "NAB32S").
const char* functionText(BYTE func);
std::string sourceText(BYTE source);

}  // namespace control
