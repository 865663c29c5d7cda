// Files a scenario or a log names, opened only when they are (or become) regular files: a FIFO
// would stop the caller until some other process opened its other end, and a device may do
// something when opened. A name that is a symbolic link is not followed.
#pragma once

#include <cstdio>
#include <string>

namespace host {

enum class FileUse { read, replace, append };

// A stdio stream on the regular file at `path`, made when missing (replace, append); null,
// with the reason in `why`, for anything else or when it cannot be opened. Never waits.
std::FILE* openRegularFile(const std::string& path, FileUse use, std::string& why);

}  // namespace host
