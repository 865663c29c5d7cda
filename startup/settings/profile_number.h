// Decimal settings read from profile text, the way atoi reads it (blanks, a sign, digits up
// to the first other character; no digits give 0), except that a number too large for its
// 32-bit field is refused rather than wrapped: the default is used and one line says why.
#pragma once

#include "host/types.h"

LONG profileNumber(const char* section, const char* key, const char* text, const char* defaultText);
