// A host service that answers for a named event semaphore on demand: the hook runs on the
// querying thread at the start of every DosQueryEventSem on that semaphore, before the post
// count is read, so whatever it posts is in the answer. One hook at a time; null removes it.
#pragma once

#include "host/types.h"

namespace host {

using EventSemQueryHook = void (*)();
// False when the name is not a valid semaphore name.
bool setEventSemQueryHook(PCSZ name, EventSemQueryHook hook);

}  // namespace host
