// Reading and replacing a profile file safely. A reader always sees a whole file, the old
// one or the new one, because a new version is written beside it and renamed over it.
// Writers, in this process or another, take turns through an flock on "PATH.lock" and
// re-read the file under it, so that two writers changing different keys lose nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace host::profile {

struct ReadResult {
    std::optional<std::string> text;  // nothing when the file exists but cannot be read
    std::string error;                // why not, for the message
};

// A missing file reads as empty text.
ReadResult readProfileFile(const std::string& path);

// Under the lock: reads the file, lets `change` edit its text, and when the text changed
// writes it back atomically (temporary file in the same folder, fsync, rename, fsync of the
// folder). Missing folders are created. On failure prints
// "Ambidex: cannot write profile PATH: reason" on standard error, leaves the old file as it
// was and returns false.
bool updateProfileFile(const std::string& path, const std::function<void(std::string&)>& change);

}  // namespace host::profile
