/*
 * Compares two lists of strings and describes only the first difference: the first unequal entry
 * with both texts, or, if the shorter list matches the start of the longer, both sizes and the
 * first entry beyond it.
 */
#include "tests/support/sequence.h"

#include <algorithm>

namespace testing_support {

::testing::AssertionResult sameSequence(const std::vector<std::string>& actual,
                                        const std::vector<std::string>& expected) {
    std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "first difference at entry " << i << ": got \"" << actual[i]
                   << "\", expected \"" << expected[i] << "\"";
    }
    // The shared part is equal here, so `common` indexes the longer list: 3 entries against 2
    // reports actual[2].
    if (actual.size() != expected.size()) {
        auto failure = ::testing::AssertionFailure();
        failure << "got " << actual.size() << " entries, expected " << expected.size();
        if (actual.size() > common)
            failure << "; first extra: \"" << actual[common] << "\"";
        else
            failure << "; first missing: \"" << expected[common] << "\"";
        return failure;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
