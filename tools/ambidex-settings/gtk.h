// GTK and libadwaita for the window's files. GLib names its truth values TRUE and FALSE as
// macros, which would hide the host's constants of the same names: the host's come first and
// the macros go, so GLib code then uses the host's (the same 1 and 0).
#pragma once

#include "host/types.h"

#include <adwaita.h>
#undef TRUE
#undef FALSE
