// A fresh simulated pointing-device driver, power driver and settings record for each test
// of the device object, and readers for what reached the drivers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/sim/mouse_driver.h"
#include "input/second_pointer.h"
#include "tests/support/temp_dir.h"

namespace input_test {

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Two-handed use on, the scroll function, so the effective source is `source`.
    static void setSource(BYTE source);
    std::unique_ptr<SecondPointer> makeDevice();

    // "MOUSE$" requests in order, each as its function number ("120", "112", ...).
    static std::vector<std::string> mouseFunctions();
    // The logged fields of the MOUSE$ requests with this function number.
    static std::vector<nlohmann::json> mouseRequests(int function);
    // Stick commands in order, as the stick received them ("E2 81 60 19").
    static std::vector<std::string> stickCommands();
    static void clearLog();

    host::sim::MouseDriverSim* sim = nullptr;
    testing_support::TempDir home;  // the profile a settings reload reads and writes
};

}  // namespace input_test
