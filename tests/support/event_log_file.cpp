/*
 * Reads a log of one JSON record per line, in order, and skips lines that do not parse.
 */
#include "tests/support/event_log_file.h"

#include <fstream>

namespace testing_support {

std::vector<nlohmann::json> readEventLog(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded())
            continue;  // a line still being written
        if (e.value("event", "") == "repeated" && !records.empty()) {
            // This must be a copy, since push_back can move the records. A count of 3 adds three
            // more after the one already there.
            const nlohmann::json previous = records.back();
            for (long n = e.value("count", 0L); n > 0; --n)
                records.push_back(previous);
        } else {
            records.push_back(std::move(e));
        }
    }
    return records;
}

}  // namespace testing_support
