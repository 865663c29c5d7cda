// The desktop portal's restore token: what lets a remote desktop session be started again
// without the user's consent dialog. It is kept in the user's state directory
// ($XDG_STATE_HOME/ambidex, else ~/.local/state/ambidex), which outlives the session, so the
// dialog appears once and not at every log-in. The file is the user's alone (0600 in a
// 0700 folder) and holds one token; anything else in it is ignored. Host code only.
#pragma once

#include <string>

namespace host::wayland::mutter {

// Where the token is kept; empty when neither XDG_STATE_HOME nor HOME is an absolute path.
std::string restoreTokenPath();

// Whether text can be a token: 1 to 256 printable characters without blanks.
bool validRestoreToken(const std::string& text);

// The stored token, or empty when there is none or it is not a token.
std::string loadRestoreToken(const std::string& path);

// Replaces the stored token (the folders made as needed); false with the reason.
bool saveRestoreToken(const std::string& path, const std::string& token, std::string& error);

// Removes it, once the portal no longer honours it.
void forgetRestoreToken(const std::string& path);

}  // namespace host::wayland::mutter
