/*
 * Turns stored bytes into the text of one line and back. encodeValue chooses by the last byte:
 * data ending in NUL is written as text without that NUL, other data, empty data too, as "\h" and
 * hex. decodeValue trims, tries the binary form first, and otherwise undoes the escapes and puts
 * the NUL back. The name checks guard the rest of the line, since names have no escapes to fall
 * back on.
 */
#include "host/profile/ini_escape.h"

#include <optional>

namespace host::ini {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Takes an unsigned char because a plain char above 0x7F can be negative and would then count as
// below 0x20.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

void appendHex(std::string& out, unsigned char c) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// "\h" followed by an even number of hex digits; anything else is read as text.
std::optional<std::string> decodeBinary(std::string_view text) {
    // Text that itself starts with these two characters is not mistaken for binary, as encodeValue
    // doubles its backslash: "\h41" is stored as "\\h41".
    if (text.substr(0, 2) != "\\h")
        return std::nullopt;
    text.remove_prefix(2);
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto hi = hexDigit(text[i]);
        auto lo = hexDigit(text[i + 1]);
        if (!hi || !lo)
            return std::nullopt;
        // The digits "4" and "1" give 4 * 16 + 1, the byte 0x41.
        out += static_cast<char>(*hi << 4 | *lo);
    }
    return out;
}

}  // namespace

std::string encodeValue(std::string_view bytes, bool asciiOnly) {
    std::string out;
    // Empty data becomes a bare "\h", which keeps it apart from the empty string: that is a single
    // NUL and is written as nothing.
    if (bytes.empty() || bytes.back() != '\0') {
        out = "\\h";
        for (char c : bytes)
            appendHex(out, static_cast<unsigned char>(c));
        return out;
    }
    std::string_view text = bytes.substr(0, bytes.size() - 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case ' ':
                // Inner blanks stay readable: " a b " becomes "\sa b\s".
                out += (i == 0 || i + 1 == text.size()) ? "\\s" : " ";
                break;
            default: {
                auto byte = static_cast<unsigned char>(c);
                if (isControl(byte) || (asciiOnly && byte > 0x7F)) {
                    out += "\\x";
                    appendHex(out, byte);
                } else {
                    out += c;
                }
            }
        }
    }
    return out;
}

std::string decodeValue(std::string_view text) {
    // Trimming comes before unescaping, so the blanks that "\s" and "\t" stand for survive it.
    text = trimBlanks(text);
    if (auto binary = decodeBinary(text))
        return *binary;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[i + 1];
        switch (next) {
            case '\\':
                out += '\\';
                ++i;
                break;
            case 'n':
                out += '\n';
                ++i;
                break;
            case 'r':
                out += '\r';
                ++i;
                break;
            case 't':
                out += '\t';
                ++i;
                break;
            case 's':
                out += ' ';
                ++i;
                break;
            case 'x': {
                // Both digits must lie inside the text. For "\x4" only the backslash is added
                // here, and the loop then copies "x4" as ordinary characters.
                auto hi = i + 2 < text.size() ? hexDigit(text[i + 2]) : std::nullopt;
                auto lo = i + 3 < text.size() ? hexDigit(text[i + 3]) : std::nullopt;
                if (hi && lo) {
                    out += static_cast<char>(*hi << 4 | *lo);
                    // The loop's own ++i makes the fourth step over "\xHH".
                    i += 3;
                } else {
                    out += c;
                }
                break;
            }
            default:
                out += c;  // not an escape of ours: keep the backslash
        }
    }
    out += '\0';
    return out;
}

namespace {

bool plainName(std::string_view name) {
    if (name.empty() || isBlank(name.front()) || isBlank(name.back()))
        return false;
    for (char c : name)
        if (isControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

bool validSectionName(std::string_view name) {
    return plainName(name) && name.find_first_of("[]") == std::string_view::npos;
}

bool validKeyName(std::string_view name) {
    // plainName runs first and refuses an empty name, so front() has a character to read.
    return plainName(name) && name.find('=') == std::string_view::npos && name.front() != '[' &&
           name.front() != ';' && name.front() != '#';
}

}  // namespace host::ini
