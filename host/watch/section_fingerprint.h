// What the server's settings look like in a profile file's text: the lines of the sections it
// reads, so that a change elsewhere in the file (another program's section, a comment at the
// top) can be told from a change of its settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::watch {

// The entries and other lines of `sections`, in file order, each tagged with its section;
// comments and blank lines left out, blanks around "=" ignored. Sections are found as the
// profile reader finds them (host/profile/ini_file.h).
std::string sectionFingerprint(std::string_view text, const std::vector<std::string>& sections);

}  // namespace host::watch
