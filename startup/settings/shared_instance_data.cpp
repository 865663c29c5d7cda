/*
 * Looks up the shared area on each call, falling back to a process-local static.
 */
#include "startup/settings/shared_instance_data.h"

#include "host/instance.h"

SharedInstanceData& sharedInstanceData() {
    static SharedInstanceData own{};
    void* area = host::instance::sharedArea();
    return area ? *static_cast<SharedInstanceData*>(area) : own;
}
