/*
 * Puts the simulated mouse driver and the shared settings into a known state before each input
 * test, and reads back from the event log what the devices were asked to do. Settings outlives a
 * single test, so SetUp assigns its fields anew each time.
 */
#include "tests/support/input_fixture.h"

#include <cstdlib>

#include "host/devices/power_driver.h"
#include "host/event_log.h"
#include "startup/settings/server_settings.h"

namespace input_test {

void InputTest::SetUp() {
    setenv("AMBIDEX_PROFILE", home.file("profile.ini").c_str(), 1);
    sim = &host::sim::installMouseDriver();
    host::installPowerDriver();
    ServerSettings& s = Settings;
    s.MouseScrollingSpeed = 0;
    s.MousePagekeys = 1;
    s.MouseTabkeys = 1;
    s.PtsOn = s.PtsDrag = s.PtsPR = 0;
    s.PtsLeft = 1;
    s.Speed = 0;
    s.Touch = 0;
    s.Pace = 7;
    s.UseVLScroll = 0;
    s.stopRequested = 0;
    s.inputStopRequested = 0;
    s.controlWindow = 0;
    setSource(2);
    // Clearing comes last, so that nothing logged by the setup counts as the test's own.
    clearLog();
}

void InputTest::TearDown() {
    // The pointer is global, so it is reset to keep the next test from starting with this one's
    // device.
    SecondMouse = nullptr;
}

// With two-handed use on and Func at 2, effectiveSource() gives exactly this source.
void InputTest::setSource(BYTE source) {
    Settings.TwoEnabled = 1;
    Settings.Func = 2;
    Settings.Source = source;
}

std::unique_ptr<SecondPointer> InputTest::makeDevice() {
    const char* argv[] = {"ambidex", nullptr};
    return std::make_unique<SecondPointer>(argv);
}

std::vector<std::string> InputTest::mouseFunctions() {
    std::vector<std::string> out;
    for (const auto& e : host::log::events("ioctl"))
        if (e.data.value("device", "") == "MOUSE$")
            out.push_back(std::to_string(e.data["function"].get<int>()));
    return out;
}

std::vector<nlohmann::json> InputTest::mouseRequests(int function) {
    std::vector<nlohmann::json> out;
    for (const auto& e : host::log::events("ioctl"))
        if (e.data["device"] == "MOUSE$" && e.data["function"] == function)
            out.push_back(e.data);
    return out;
}

std::vector<std::string> InputTest::stickCommands() {
    std::vector<std::string> out;
    for (const auto& e : host::log::events("stick"))
        out.push_back(e.data["command"]);
    return out;
}

void InputTest::clearLog() {
    host::log::clear();
}

}  // namespace input_test
