// Process tags: the number every window handle of a process carries (see
// host/win/window_internal.h). Tags must be unique among the live instances that share a runtime
// directory, because a handle's tag says where a post to it goes. A process claims a tag by
// holding an exclusive lock on the file "tag-N" for its lifetime; a tag whose lock is free
// belongs to nobody, whatever files it left behind. A process that ends normally removes its
// file, so the directory does not fill up with the tags of every process there ever was.
#pragma once

#include <string>

#include "host/instance/unique_fd.h"
#include "host/types.h"

namespace host::instance {

constexpr ULONG kLastTag = 0xFFF;

std::string tagFile(const std::string& dir, ULONG tag);

// Whether a live process holds the tag.
bool tagInUse(const std::string& dir, ULONG tag);

class ProcessTag {
  public:
    // Claims the first free tag from `preferred` on (wrapping, never 0); false when all 4095
    // are held or the directory cannot be used.
    bool claim(const std::string& dir, ULONG preferred, std::string& error);
    ULONG tag() const { return tag_; }
    // Gives the tag up and removes its file.
    void release();
    // Removes the file but keeps the lock until the process ends (at exit, when threads may
    // still post through the tag).
    void forget();

  private:
    std::string dir_;
    UniqueFd fd_;
    ULONG tag_ = 0;
};

}  // namespace host::instance
