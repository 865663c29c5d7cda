// The 32-byte area shared by every instance on one desktop: a file in the runtime directory,
// mapped shared. It reads as zero whenever no instance runs, because every instance holds a
// shared lock on the file for its lifetime and the one that can lock it exclusively at
// start-up (no other instance alive) zeroes it before anyone writes.
#pragma once

#include <cstddef>
#include <string>

#include "host/instance/unique_fd.h"

namespace host::instance {

constexpr std::size_t kSharedAreaSize = 32;

class SharedArea {
  public:
    SharedArea() = default;
    ~SharedArea();
    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    // Opens (creating it mode 0600) and maps the area file; error says why not.
    bool open(const std::string& file, std::string& error);
    // Drops the mapping and the lock.
    void close();

    void* data() const { return data_; }
    // Whether this instance found no other and zeroed the area.
    bool zeroedAtOpen() const { return zeroed_; }

  private:
    UniqueFd fd_;
    void* data_ = nullptr;
    bool zeroed_ = false;
};

}  // namespace host::instance
