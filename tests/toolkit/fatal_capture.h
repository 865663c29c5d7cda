// What a death test's child process left behind: its standard output and the host events it
// recorded. The parent makes the capture, the child calls start() first thing inside the
// death-test statement, and the parent reads both after the child has ended.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/event_log.h"
#include "tests/support/temp_dir.h"

class FatalCapture {
  public:
    void start() const {
        std::freopen(dir_.file("stdout").c_str(), "w", stdout);
        host::log::writeTo(dir_.file("events"));
    }

    std::string output() const {
        std::ifstream in(dir_.file("stdout"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<nlohmann::json> events(const std::string& type) const {
        std::vector<nlohmann::json> found;
        std::ifstream in(dir_.file("events"));
        for (std::string line; std::getline(in, line);) {
            auto event = nlohmann::json::parse(line);
            if (event["event"] == type)
                found.push_back(event);
        }
        return found;
    }

  private:
    testing_support::TempDir dir_;
};
