// Linked into every test program: tests read the event log back, so it keeps every record
// from the start of the process.
#include "host/event_log.h"

namespace {

[[maybe_unused]] const bool keepAll = [] {
    host::log::keepInMemory(host::log::kAll);
    return true;
}();

}  // namespace
