// The window's strings are translated through gettext, in the text domain "ambidex-settings".
#pragma once

#include <libintl.h>

#define _(text) gettext(text)
#define N_(text) (text)

constexpr const char* kTextDomain = "ambidex-settings";
