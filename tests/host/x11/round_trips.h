// Round trips made on an X connection, counted in front of libxcb, which every Xlib call goes
// through. A round trip is a wait for an answer that the client could not have had without
// waiting for the one before: a wait counts when the request it waits for was sent after the
// last counted wait began. So a thousand questions sent before the first answer is awaited
// cost one round trip, and a thousand asked one by one cost a thousand, whatever the order
// the answers are collected in (libX11 also waits twice for some single answers).
#pragma once

#include <xcb/xcb.h>

namespace round_trips {

// Counts the connection's round trips from now on (again from zero when already counted).
void watch(xcb_connection_t* c);
void unwatch(xcb_connection_t* c);
// The round trips of the watched connections so far.
long count();

}  // namespace round_trips
