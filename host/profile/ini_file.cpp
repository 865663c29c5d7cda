/*
 * Edits INI text as a vector of line views. parse cuts the text into lines and marks headers and
 * entries; find, set and the removals locate them through headers_, by way of blocksOf and
 * entriesOf. serialise joins the lines again, so text parsed and not edited comes back byte for
 * byte. The views need their text alive: storage_ holds the parsed source and the text of lines
 * made later. Line indexes go stale once insertLine or eraseLines runs, and both rebuild headers_
 * before they return.
 */
#include "host/profile/ini_file.h"

#include <algorithm>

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

// Looks at the first character only, so callers pass a trimmed line.
bool isComment(std::string_view s) {
    return !s.empty() && (s.front() == ';' || s.front() == '#');
}

// No valid section name holds a "[", so no query reaches a section of this name.
constexpr std::string_view kUnreadableSection = "[";

// The name of a header line (s trimmed, starting with "["): what lies between the brackets,
// trimmed, when nothing but a comment follows the closing one.
std::string_view headerName(std::string_view s) {
    // The first closing bracket ends the name. In "[ Name ] ; note" it is at 7, and the six
    // characters before it trim to "Name"; "[a]b]" leaves "b]" behind it and is unreadable.
    std::size_t close = s.find(']');
    if (close == std::string_view::npos)
        return kUnreadableSection;
    std::string_view rest = trimBlanks(s.substr(close + 1));
    if (!rest.empty() && !isComment(rest))
        return kUnreadableSection;
    return trimBlanks(s.substr(1, close - 1));
}

}  // namespace

IniFile IniFile::parse(std::string text) {
    return parse(std::make_shared<const std::string>(std::move(text)));
}

IniFile IniFile::parse(std::shared_ptr<const std::string> source) {
    IniFile file;
    file.storage_.push_back(source);
    std::string_view rest = *source;
    file.lines_.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1);
    bool styleKnown = false;
    bool inSection = false;
    while (!rest.empty()) {
        std::size_t newline = rest.find('\n');
        Line line;
        if (newline == std::string_view::npos) {
            line.text = rest;
            rest = {};
        } else {
            line.text = rest.substr(0, newline);
            line.end = rest.substr(newline, 1);
            // For "a\r\n" newline is 2: the text shrinks to "a" and the ending widens to the two
            // characters from index 1.
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.remove_suffix(1);
                line.end = rest.substr(newline - 1, 2);
            }
            rest.remove_prefix(newline + 1);
            // Only a line that has an ending sets the style; a text without one leaves newline_ at
            // "\n".
            if (!styleKnown)
                file.newline_ = line.end;
            styleKnown = true;
        }
        std::string_view s = trimBlanks(line.text);
        line.blank = s.empty();
        // Headers are tested first, so "[a=b" is never an entry. An entry needs a header above it
        // and a key that is not blank: "=x", or "a=1" before the first header, stays Other, which
        // lookups pass over.
        if (!s.empty() && s.front() == '[') {
            line.kind = Kind::Header;
            line.name = headerName(s);
            inSection = true;
        } else if (std::size_t eq = s.find('='); inSection && !isComment(s) &&
                                                 eq != std::string_view::npos &&
                                                 !trimBlanks(s.substr(0, eq)).empty()) {
            line.kind = Kind::Entry;
            line.name = trimBlanks(s.substr(0, eq));
        }
        file.lines_.push_back(line);
    }
    file.indexHeaders();
    return file;
}

std::string IniFile::serialise() const {
    std::size_t size = 0;
    for (const Line& line : lines_)
        size += line.text.size() + line.end.size();
    std::string out;
    out.reserve(size);
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

std::string_view IniFile::keep(std::string text) {
    // The string sits behind a pointer, so when storage_ grows its characters stay put. A short
    // string held directly in the vector could move and leave the views dangling.
    storage_.push_back(std::make_shared<const std::string>(std::move(text)));
    return *storage_.back();
}

void IniFile::indexHeaders() {
    headers_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Header)
            headers_.push_back(i);
}

std::vector<std::pair<std::size_t, std::size_t>> IniFile::blocksOf(std::string_view section) const {
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t h = 0; h < headers_.size(); ++h) {
        if (lines_[headers_[h]].name != section)
            continue;
        // With headers at 0 and 4 in nine lines the blocks are [0, 4) and [4, 9).
        std::size_t end = h + 1 < headers_.size() ? headers_[h + 1] : lines_.size();
        blocks.emplace_back(headers_[h], end);
    }
    return blocks;
}

// Indexes come out in file order, so front() is the entry that find answers with and set rewrites.
std::vector<std::size_t> IniFile::entriesOf(std::string_view section, std::string_view key) const {
    std::vector<std::size_t> found;
    for (auto [first, end] : blocksOf(section))
        for (std::size_t i = first + 1; i < end; ++i)
            if (lines_[i].kind == Kind::Entry && lines_[i].name == key)
                found.push_back(i);
    return found;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    auto found = entriesOf(section, key);
    if (found.empty())
        return std::nullopt;
    std::string_view text = lines_[found.front()].text;
    // The parser ended the key at the first "=", so the value starts there: "a=b=c" gives "b=c".
    return decodeValue(text.substr(text.find('=') + 1));
}

IniFile::Line IniFile::makeEntry(std::string_view key, std::string_view bytes) {
    std::string text = std::string(key) + "=" + encodeValue(bytes);
    Line line;
    line.text = keep(std::move(text));
    line.kind = Kind::Entry;
    // The name views the kept text and not the caller's key, which may be gone before this line
    // is.
    line.name = line.text.substr(0, key.size());
    line.end = newline_;
    return line;
}

void IniFile::insertLine(std::size_t at, Line line) {
    // A file that ended without a line ending goes on ending without one.
    if (at == lines_.size() && !lines_.empty() && lines_.back().end.empty()) {
        // Without this ending the new line would run on into the old last one.
        lines_.back().end = newline_;
        line.end = {};
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
    indexHeaders();
}

void IniFile::eraseLines(const std::vector<bool>& drop) {
    // Read before the erase: if the unterminated last line is dropped, the line that becomes last
    // must give up its ending instead.
    bool lastHadNoEnd = !lines_.empty() && lines_.back().end.empty();
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!drop[i])
            kept.push_back(lines_[i]);
    lines_ = std::move(kept);
    if (lastHadNoEnd && !lines_.empty())
        lines_.back().end = {};
    indexHeaders();
}

// Rewrites a key where it stands, or else adds it to the section's first block, or else to a new
// section at the end of the file. Names are written unchecked, so the caller must have validated
// them.
bool IniFile::set(std::string_view section, std::string_view key, std::string_view bytes) {
    auto found = entriesOf(section, key);
    if (!found.empty()) {
        Line entry = makeEntry(key, bytes);
        Line& first = lines_[found.front()];
        // Whole lines are compared, so turning "key = v" into "key=v" counts as a change although
        // the value is the same.
        bool changed = first.text != entry.text || found.size() > 1;
        // makeEntry gave the file's first style; the replaced line's own ending may differ, or be
        // empty on the last line.
        entry.end = first.end;
        first = entry;
        // later copies would reappear once this one is deleted
        if (found.size() > 1) {
            std::vector<bool> drop(lines_.size(), false);
            for (std::size_t k = 1; k < found.size(); ++k)
                drop[found[k]] = true;
            eraseLines(drop);
        }
        return changed;
    }

    auto blocks = blocksOf(section);
    if (!blocks.empty()) {
        // After the last entry of the section's first block, so that comments introducing the
        // next section stay in front of it; in a block without entries, after the comments
        // that open it.
        auto [first, end] = blocks.front();
        std::size_t at = first + 1;
        bool anyEntry = false;
        for (std::size_t i = first + 1; i < end; ++i)
            if (lines_[i].kind == Kind::Entry) {
                at = i + 1;
                anyEntry = true;
            }
        if (!anyEntry)
            while (at < end && isComment(trimBlanks(lines_[at].text)))
                ++at;
        insertLine(at, makeEntry(key, bytes));
        return true;
    }

    // A blank line parts the new section from what precedes it, unless the file is empty or
    // already ends in one. If the file had no final line ending, each insert passes that state on,
    // until the new entry is the line without one.
    if (!lines_.empty() && !lines_.back().blank)
        insertLine(lines_.size(), Line{{}, newline_, Kind::Other, {}, true});
    Line header;
    header.text = keep(std::string("[").append(section).append("]"));
    header.end = newline_;
    header.kind = Kind::Header;
    header.name = header.text.substr(1, section.size());
    insertLine(lines_.size(), header);
    insertLine(lines_.size(), makeEntry(key, bytes));
    return true;
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    auto found = entriesOf(section, key);
    if (found.empty())
        return false;
    // Every copy is dropped; removing just the first would let the next one answer.
    std::vector<bool> drop(lines_.size(), false);
    for (std::size_t i : found)
        drop[i] = true;
    eraseLines(drop);
    return true;
}

bool IniFile::removeSection(std::string_view section) {
    // The marks are gathered over all blocks and erased once at the end, so the ranges from
    // blocksOf stay valid throughout the loop.
    std::vector<bool> drop(lines_.size(), false);
    bool any = false;
    for (auto [first, end] : blocksOf(section)) {
        bool onlyBlanks = true;
        for (std::size_t i = first + 1; i < end; ++i) {
            if (lines_[i].kind == Kind::Entry)
                drop[i] = any = true;
            else if (!lines_[i].blank)
                onlyBlanks = false;
        }
        // The header goes too: "[A]", "x=1" and a blank line all vanish, but with a comment among
        // them only "x=1" does. A block of just a header and comments marks nothing, so it alone
        // makes the result false.
        if (onlyBlanks) {
            std::fill(drop.begin() + static_cast<std::ptrdiff_t>(first),
                      drop.begin() + static_cast<std::ptrdiff_t>(end), true);
            any = true;
        }
    }
    if (any)
        eraseLines(drop);
    return any;
}

}  // namespace host::ini
