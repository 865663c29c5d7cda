/*
 * Directs AMBIDEX_PROFILE to a file in a temporary directory and reads and writes that file in
 * binary. The variable belongs to the whole process, so two such objects should not be alive
 * together.
 */
#include "tests/support/temp_profile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {

// path_ is built from dir_, so dir_ must stay declared before it.
TempProfile::TempProfile() : path_(dir_.file("profile.ini")) {
    ::setenv("AMBIDEX_PROFILE", path_.c_str(), 1);
}

TempProfile::~TempProfile() {
    ::unsetenv("AMBIDEX_PROFILE");
}

std::string TempProfile::text() const {
    return readFile(path_);
}

void TempProfile::setText(const std::string& text) const {
    writeFile(path_, text);
}

std::string TempProfile::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempProfile::writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace testing_support
