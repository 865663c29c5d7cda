// The user's private runtime directory, where the instances of one user meet: the shared
// area, the process tags and the post sockets. Everything in it is reachable only by that
// user, so a directory that others could enter or that another user owns is refused.
#pragma once

#include <string>

namespace host::instance {

// $AMBIDEX_RUNTIME_DIR when set, else $XDG_RUNTIME_DIR/ambidex, else /tmp/ambidex-<uid>.
std::string runtimeDirPath();

struct RuntimeDir {
    bool ok = false;
    std::string path;
    std::string error;  // a sentence for the user when !ok
};

// Creates the directory (mode 0700) if it is missing and checks that it is a real directory
// owned by this user with no group or world access.
RuntimeDir openRuntimeDir(const std::string& path);

}  // namespace host::instance
