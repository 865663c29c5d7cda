// A profile file held as its lines: "[Section]" headers, "key=value" entries, and every other
// line (blank, comment, not understood) kept as it stands so that rewriting the file changes
// only what was asked. Names compare exactly (case matters). Where a hand-edited file holds a
// key twice, the first one is the answer; a section may appear in several blocks, which read
// as one.
//
// Every line that starts with "[" ends the section before it, so keys of another program are
// never taken for ours: "[Name]", "[ Name ]" and "[Name] ; comment" are headers of Name, and
// a bracket line that is none of these ("[Name] text", "[Name") starts a section that no name
// addresses. Lines keep their own line ending; new lines take the file's first one, and a
// file whose last line has no line ending keeps it that way.
//
// The lines point into the text they were parsed from (shared by copies), so a parsed
// 50 MB file costs about its size again, and a copy of it (for an edit) is cheap.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::ini {

class IniFile {
  public:
    static IniFile parse(std::string text);
    // The same over text the caller keeps too (the profile cache compares it with the file).
    static IniFile parse(std::shared_ptr<const std::string> text);
    std::string serialise() const;

    // The stored bytes (terminating NUL included for text), or nothing for a missing key.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const { return !blocksOf(section).empty(); }

    // Each returns whether the file changed.
    bool set(std::string_view section, std::string_view key, std::string_view bytes);
    bool removeKey(std::string_view section, std::string_view key);
    // The section's entries go; its comments, blank lines and the lines the parser did not
    // understand stay where they were, under their header. A block left with nothing but
    // blank lines goes as a whole.
    bool removeSection(std::string_view section);

  private:
    enum class Kind { Other, Header, Entry };
    struct Line {
        std::string_view text;  // without its line ending
        std::string_view end;   // "\n", "\r\n", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string_view name;  // section name of a header, key of an entry
        bool blank = false;     // empty or only blanks
    };

    // Text of lines made here; shared by copies, so views into it stay valid.
    std::string_view keep(std::string text);
    Line makeEntry(std::string_view key, std::string_view bytes);
    void insertLine(std::size_t at, Line line);
    void eraseLines(const std::vector<bool>& drop);
    void indexHeaders();
    // [first, end) line ranges of the section's blocks, header included.
    std::vector<std::pair<std::size_t, std::size_t>> blocksOf(std::string_view section) const;
    std::vector<std::size_t> entriesOf(std::string_view section, std::string_view key) const;

    std::vector<std::shared_ptr<const std::string>> storage_;
    std::vector<Line> lines_;
    std::vector<std::size_t> headers_;  // indexes of the header lines, in order
    std::string_view newline_ = "\n";
};

}  // namespace host::ini
