// Names a parameterised case after the rule it checks ("negative code shows ..." becomes
// negative_code_shows_...), so a failure says which rule broke.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

template <typename Case>
std::string ruleName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : std::string(info.param.rule))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
