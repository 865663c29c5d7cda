// Reading and replacing a profile file safely. A reader always sees a whole file, the old
// one or the new one, because a new version is written beside it and renamed over it.
// Writers, in this process or another, take turns through an flock on "PATH.lock" and
// re-read the file under it, so that two writers changing different keys lose nothing.
// A profile that is a symbolic link is read and written through the link (a dangling one
// creates its target) only while every link on the way, the file at its end and, through a
// link, the folder that holds it belong to the user the program runs as: a program run as root
// never writes through a link a user planted, and nobody replaces or puts a lock file beside a file
// of another user. A profile that is not a regular file (a device, a FIFO, a folder) is never
// opened for reading, written or replaced.
//
// Other programs write the profile too, some in place (truncate, then write) and some by a
// rename of their own, without the lock: a write of ours checks just before its rename, and
// again on the file its rename displaced, that the file is still the version its text was
// made from, and starts again from a fresh read when it is not. An empty file that was
// written a moment ago, and a file another program holds open for writing, are given time to
// be filled (a second at most for one write of ours). What another program writes into the
// old file after that last look, through an open it began before our rename, cannot be seen
// by any writer that replaces the file and takes no lock the other takes.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace host::profile {

// Which version of a file: a change made in place or by a rename shows in one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& other) const;
};

struct ReadResult {
    std::shared_ptr<const std::string> text;  // null when the file exists but cannot be read
    std::string error;                        // why not, for the message
    std::optional<FileStamp> stamp;           // none for a missing file
};

// A missing file reads as empty text.
ReadResult readProfileFile(const std::string& path);

// The stamp of the file as it is now (following links); none when it is missing; an error
// when it is not a regular file.
std::optional<FileStamp> stampOf(const std::string& path, std::string& error);

// The file that writes to `path` really change: a chain of symbolic links followed to its
// end, which may not exist yet. Empty, with a reason, for a link loop.
std::string writeTarget(const std::string& path, std::string& error);

// One change under the lock, given the file really written: the new text, nothing when
// nothing changes, or a reason to give up.
struct Edit {
    std::optional<std::string> text;
    std::string error;
    std::optional<FileStamp> basis;  // the version the text was made from; none: no file
    std::shared_ptr<const std::string> basisText;  // its bytes
};
using Editor = std::function<Edit(const std::string& target)>;

// Under the lock: lets `edit` make the new text and writes it back atomically (temporary
// file in the same folder with the old file's mode, fsync, rename, fsync of the folder).
// Missing folders are created. On failure prints "Ambidex: cannot write profile PATH:
// reason" on standard error (once for each path and reason, until a write there succeeds),
// leaves the old file as it was and returns false. `written`, when given, receives the
// target and the new file's stamp after a write.
struct Written {
    std::string target;
    FileStamp stamp;
    std::shared_ptr<const std::string> text;
};
bool updateProfileFile(const std::string& path, const Editor& edit, Written* written = nullptr);

}  // namespace host::profile
