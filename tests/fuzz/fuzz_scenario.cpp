// The scenario loader: any document loads or is refused with a reason, never a crash or
// undefined behaviour. What would reach outside the process is left out (the event log
// file, programs the timeline runs, snapshots), and the steps all come due at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "host/clock.h"
#include "host/sim/desktop.h"
#include "host/sim/mouse_driver.h"
#include "host/sim/scenario.h"
#include "host/sim/screen.h"
#include "host/sim/serial_mouse.h"

namespace {

void dueAtOnce(nlohmann::json& doc, const char* member) {
    if (!doc.contains(member) || !doc[member].is_array())
        return;
    for (auto& step : doc[member])
        if (step.is_object())
            step["at"] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    if (doc.is_object()) {
        doc.erase("timeline");
        doc.erase("event_log");
        dueAtOnce(doc, "device");
        dueAtOnce(doc, "pointer");
    }
    host::sim::resetForeignWindows();
    host::sim::resetDesktop();
    host::sim::resetSerialPorts();
    host::sim::installMouseDriver();
    std::string error;
    if (host::sim::startScenario(doc, "/nonexistent", error) &&
        !host::sim::waitForScenarioTimeline(10000))
        std::abort();  // a timeline of steps due at once never ended
    host::clock::setScale(1);
    return 0;
}
