// Which family of compositors this one belongs to, from its globals. Each family lives in a
// folder of its own (wlr/ now); a new family adds its test here, before the wlroots one,
// which also serves a compositor that offers none of its protocols (and says so).
#pragma once

#include "host/wayland/family.h"

namespace host::wayland {

// With the connection's lock held: the family's parts, bound and made.
Family chooseFamily(Connection& connection);

// The family's name and what it lacks, from the globals alone: nothing is made.
Family describeFamily(const Connection& connection);

}  // namespace host::wayland
