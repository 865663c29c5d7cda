#include "host/profile/ini_file.h"

#include "host/profile/ini_escape.h"

namespace host::ini {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A line without its CR when the file came from an editor that writes CR LF.
std::string_view content(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    return raw;
}

}  // namespace

IniFile IniFile::parse(std::string_view text) {
    IniFile file;
    bool inSection = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        Line line{std::string(raw), Kind::Other, {}};
        std::string_view s = trimBlanks(content(raw));
        if (s.empty() || s.front() == ';' || s.front() == '#') {
            // blank or comment: understood, kept as it stands
        } else if (s.front() == '[' && s.back() == ']' && s.size() >= 2) {
            line.kind = Kind::Header;
            line.name = trimBlanks(s.substr(1, s.size() - 2));
            inSection = true;
        } else if (std::size_t eq = s.find('='); inSection && eq != std::string_view::npos &&
                                                 !trimBlanks(s.substr(0, eq)).empty()) {
            line.kind = Kind::Entry;
            line.name = trimBlanks(s.substr(0, eq));
        } else {
            line.understood = false;
        }
        file.lines_.push_back(std::move(line));
    }
    return file;
}

std::string IniFile::serialise() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

template <typename Visit>
void IniFile::forEachLine(Visit visit) const {
    std::string_view section;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Header)
            section = lines_[i].name;
        visit(i, section);
    }
}

std::vector<std::size_t> IniFile::entriesOf(std::string_view section, std::string_view key) const {
    std::vector<std::size_t> found;
    forEachLine([&](std::size_t i, std::string_view in) {
        if (in == section && lines_[i].kind == Kind::Entry && lines_[i].name == key)
            found.push_back(i);
    });
    return found;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    auto found = entriesOf(section, key);
    if (found.empty())
        return std::nullopt;
    std::string_view raw = content(lines_[found.front()].raw);
    return decodeValue(raw.substr(raw.find('=') + 1));
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view bytes) {
    Line entry{std::string(key) + "=" + encodeValue(bytes), Kind::Entry, std::string(key)};
    auto found = entriesOf(section, key);
    if (!found.empty()) {
        lines_[found.front()] = std::move(entry);
        // later copies would reappear once this one is deleted
        for (auto it = found.rbegin(); it + 1 != found.rend(); ++it)
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
        return;
    }

    // After the last entry of the section's first block, so that comments introducing the
    // next section stay in front of it.
    std::optional<std::size_t> insertAt;
    bool inFirstBlock = false;
    bool seen = false;
    forEachLine([&](std::size_t i, std::string_view in) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Header) {
            inFirstBlock = !seen && in == section;
            seen = seen || inFirstBlock;
            if (inFirstBlock)
                insertAt = i + 1;
        } else if (inFirstBlock && line.kind == Kind::Entry) {
            insertAt = i + 1;
        }
    });
    if (insertAt) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(entry));
        return;
    }

    if (!lines_.empty() && !trimBlanks(content(lines_.back().raw)).empty())
        lines_.push_back({"", Kind::Other, {}});
    lines_.push_back({"[" + std::string(section) + "]", Kind::Header, std::string(section)});
    lines_.push_back(std::move(entry));
}

void IniFile::removeKey(std::string_view section, std::string_view key) {
    auto found = entriesOf(section, key);
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
}

void IniFile::removeSection(std::string_view section) {
    std::vector<bool> drop(lines_.size(), false);
    forEachLine([&](std::size_t i, std::string_view in) {
        drop[i] = in == section && lines_[i].understood;
    });
    std::vector<Line> kept;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(lines_[i]));
    lines_ = std::move(kept);
}

}  // namespace host::ini
