#include "host/wayland/families.h"

#include "host/wayland/wlr/wlr_family.h"

namespace host::wayland {

Family chooseFamily(Connection& connection) {
    return wlr::makeFamily(connection);
}

Family describeFamily(const Connection& connection) {
    return wlr::describeFamily(connection);
}

}  // namespace host::wayland
