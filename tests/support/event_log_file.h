// An event log file as its records: the "repeated" lines the log folds identical records
// into are given back as the copies they stand for.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

std::vector<nlohmann::json> readEventLog(const std::string& path);

}  // namespace testing_support
