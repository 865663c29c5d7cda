// Expected sequences (driver requests, stick commands, posted messages, tones) as tables:
// one comparison that names the first entry where the two differ.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

::testing::AssertionResult sameSequence(const std::vector<std::string>& actual,
                                        const std::vector<std::string>& expected);

}  // namespace testing_support
