// The scenario loader and its timeline: any document loads or is refused with a reason, and
// its timeline (settings writes, keys, closes, programs run, snapshots) plays to its end,
// never a crash or undefined behaviour. Each run has a sandbox folder of its own holding a
// picture, a FIFO and a folder for the file members to name; a path that would leave the
// sandbox is cut to its last part, programs run are the fuzzer itself asked for its help,
// and the steps all come due at once.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "host/clock.h"
#include "host/event_log.h"
#include "host/graphics/png_file.h"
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

// A file member names something in the sandbox, whatever it said.
void confine(nlohmann::json& value) {
    if (!value.is_string())
        return;
    std::string path = value.get<std::string>();
    path = path.substr(path.rfind('/') + 1);
    value = path.empty() || path == "." || path == ".." ? "_" : path;
}

void confineFiles(nlohmann::json& doc) {
    if (doc.contains("event_log"))
        confine(doc["event_log"]);
    if (doc.contains("screen") && doc["screen"].is_object() && doc["screen"].contains("image"))
        confine(doc["screen"]["image"]);
    if (!doc.contains("timeline") || !doc["timeline"].is_array())
        return;
    bool ran = false;
    for (auto& step : doc["timeline"]) {
        if (!step.is_object())
            continue;
        if (step.contains("snapshot"))
            confine(step["snapshot"]);
        if (step.contains("run")) {
            // One program a document, each a process start; without arguments the fuzzer
            // would fuzz on for ever.
            if (ran)
                step.erase("run");
            else
                step["run"] = nlohmann::json::array({"-help=1"});
            ran = true;
        }
    }
}

std::string makeSandbox() {
    char folder[] = "/tmp/ambidex-fuzz-scenario-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    const std::string base = folder;
    host::png::write(base + "/image.png", host::Image(4, 3, 0x00336699));
    ::mkfifo((base + "/fifo").c_str(), 0600);
    ::mkdir((base + "/folder").c_str(), 0700);
    ::setenv("AMBIDEX_PROFILE", (base + "/profile.ini").c_str(), 1);
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    if (doc.is_object()) {
        confineFiles(doc);
        dueAtOnce(doc, "device");
        dueAtOnce(doc, "pointer");
        dueAtOnce(doc, "timeline");
    }
    const std::string sandbox = makeSandbox();
    host::sim::resetForeignWindows();
    host::sim::resetDesktop();
    host::sim::resetSerialPorts();
    host::sim::installMouseDriver();
    std::string error;
    if (host::sim::startScenario(doc, sandbox, error) && !host::sim::waitForScenarioTimeline(10000))
        std::abort();  // a timeline of steps due at once never ended
    host::log::writeTo("");
    host::clock::setScale(1);
    std::error_code ec;
    std::filesystem::remove_all(sandbox, ec);
    return 0;
}
