// A user profile of one test's own: AMBIDEX_PROFILE points into a private directory for as
// long as the object lives.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

class TempProfile {
  public:
    TempProfile();
    ~TempProfile();

    const std::string& path() const { return path_; }
    const TempDir& dir() const { return dir_; }

    std::string text() const;  // the file's bytes; empty when it does not exist
    void setText(const std::string& text) const;

    static std::string readFile(const std::string& path);
    static void writeFile(const std::string& path, const std::string& text);

  private:
    TempDir dir_;
    std::string path_;
};

}  // namespace testing_support
