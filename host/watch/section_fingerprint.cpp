/*
 * Reduces a profile's text to a string that can be compared with an earlier one to see whether the
 * watched sections changed. One pass cuts the text into trimmed lines; a header line switches the
 * watching on or off, and the lines after it are copied or skipped accordingly. With A watched,
 * "[A]" and then "x = 1" give A, a zero byte, "x=1" and a newline.
 */
#include "host/watch/section_fingerprint.h"

#include <algorithm>
#include <optional>

namespace host::watch {
namespace {

std::string_view trimmed(std::string_view s) {
    if (!s.empty() && s.back() == '\r')
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// As the profile reader has it: every "[" line ends the section before it, and names one
// only when nothing but a comment follows its "]".
std::optional<std::string_view> headerName(std::string_view line) {
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = trimmed(line.substr(close + 1));
    if (!rest.empty() && rest.front() != ';' && rest.front() != '#')
        return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

}  // namespace

std::string sectionFingerprint(std::string_view text, const std::vector<std::string>& sections) {
    std::string out;
    bool watched = false;
    std::string_view section;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack its newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (!line.empty() && line.front() == '[') {
            auto name = headerName(line);
            section = name.value_or(std::string_view());
            // A malformed header has no name, so the lines under it are left out too. Names must
            // match exactly, case included.
            watched = name && std::find(sections.begin(), sections.end(), *name) != sections.end();
            continue;
        }
        if (!watched || line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // "key = value" and "key=value" read alike.
        out.append(section).append(1, '\0');
        // Only the first "=" splits: "a = b = c" gives "a=b = c".
        if (std::size_t eq = line.find('='); eq != std::string_view::npos)
            out.append(trimmed(line.substr(0, eq)))
                .append(1, '=')
                .append(trimmed(line.substr(eq + 1)));
        else
            out.append(line);
        out.append(1, '\n');
    }
    return out;
}

}  // namespace host::watch
