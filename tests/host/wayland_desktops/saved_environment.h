// A test's changes to the environment, undone when it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Puts the variables back as they were, for the tests that run after this one in the process.
class SavedEnvironment {
  public:
    explicit SavedEnvironment(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string& n : names_) {
            const char* v = std::getenv(n.c_str());
            values_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~SavedEnvironment() {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (values_[i])
                setenv(names_[i].c_str(), values_[i]->c_str(), 1);
            else
                unsetenv(names_[i].c_str());
    }

  private:
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> values_;
};
