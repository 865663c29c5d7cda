// A profile file held as its lines: "[Section]" headers, "key=value" entries, and every other
// line (blank, comment, not understood) kept as it stands so that rewriting the file changes
// only what was asked. Names compare exactly (case matters). Where a hand-edited file holds a
// key twice, the first one is the answer; a section may appear in several blocks, which read
// as one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::ini {

class IniFile {
  public:
    static IniFile parse(std::string_view text);
    std::string serialise() const;

    // The stored bytes (terminating NUL included for text), or nothing for a missing key.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    void set(std::string_view section, std::string_view key, std::string_view bytes);
    void removeKey(std::string_view section, std::string_view key);
    // The section's header, entries, comments and blank lines go; lines the parser did not
    // understand stay where they were.
    void removeSection(std::string_view section);

  private:
    enum class Kind { Other, Header, Entry };
    struct Line {
        std::string raw;
        Kind kind = Kind::Other;
        std::string name;        // section name of a header, key of an entry
        bool understood = true;  // false for a line that is neither blank, comment nor ours
    };

    // Calls visit(index, section of that line) for every line; "" before the first header.
    template <typename Visit>
    void forEachLine(Visit visit) const;
    std::vector<std::size_t> entriesOf(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
};

}  // namespace host::ini
