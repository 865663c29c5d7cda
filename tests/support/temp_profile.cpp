#include "tests/support/temp_profile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {

TempProfile::TempProfile() : path_(dir_.file("profile.ini")) {
    ::setenv("AMBIDEX_PROFILE", path_.c_str(), 1);
}

TempProfile::~TempProfile() {
    ::unsetenv("AMBIDEX_PROFILE");
}

std::string TempProfile::text() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempProfile::setText(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace testing_support
