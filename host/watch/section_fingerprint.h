// What the server's settings look like in a profile file's text: the lines of the sections it
// reads, so that a change elsewhere in the file (another program's section, a comment at the
// top) can be told from a change of its settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::watch {

// The lines of `sections`, in file order, each tagged with its section. A line that starts
// with "[" but is no header the profile reader would accept belongs to no one for certain,
// so it always counts: doubt costs an extra reload, never a missed one.
std::string sectionFingerprint(std::string_view text, const std::vector<std::string>& sections);

}  // namespace host::watch
