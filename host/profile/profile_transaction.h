// Inside the profile module: the copy of a file that a transaction (host::profile::transact)
// holds on the calling thread, and the observer told about this process's own writes.
#pragma once

#include <optional>
#include <string>

#include "host/profile.h"
#include "host/profile/ini_file.h"

namespace host::profile {

// The file behind a handle; nothing for a handle that is not open.
std::optional<std::string> pathOfHandle(HINI hini);

// The copy that a transaction on `path` holds on this thread, or null when there is none:
// profile calls then read and change it instead of the file.
ini::IniFile* transactionCopy(const std::string& path);

// Told after every change this process has written to a profile file (the path as the
// profile calls name it), with the file's text just before and just after the change.
using WriteObserver = void (*)(const std::string& path, const std::string& before,
                               const std::string& after);
void setWriteObserver(WriteObserver observer);
bool writeObserved();
void notifyWrite(const std::string& path, const std::string& before, const std::string& after);

// Held by each of this process's writes from before the file changes until the observer has
// been told: a watch that finds the file changed meanwhile waits for the observer rather than
// take our change for another writer's.
class OwnWrite {
  public:
    OwnWrite();
    ~OwnWrite();
    OwnWrite(const OwnWrite&) = delete;
    OwnWrite& operator=(const OwnWrite&) = delete;
};
bool ownWriteUnderWay();

}  // namespace host::profile
