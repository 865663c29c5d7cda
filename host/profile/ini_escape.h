// How a profile value's bytes are written after "key=" so that they read back exactly.
// A value is normally NUL-terminated text, written without its NUL; plain text stays plain
// and only what an editor or the line format would damage is escaped:
//   \\  backslash          \n  newline     \r  carriage return     \t  tab
//   \s  a blank at either end of the value (editors and the parser drop bare ones there)
//   \xHH any other control byte, NUL included
// Data without a terminating NUL (binary data) is written as "\h" and two hex digits a byte.
// Reading is lenient with hand-edited text: an unknown escape stays as it stands.
#pragma once

#include <string>
#include <string_view>

namespace host::ini {

// `bytes` is the whole stored value, its terminating NUL (if any) included. With `asciiOnly`
// bytes above 0x7F are escaped too (the file keeps them, so UTF-8 text stays readable).
std::string encodeValue(std::string_view bytes, bool asciiOnly = false);

// The stored bytes for the text after "=": blanks at either end are dropped first.
std::string decodeValue(std::string_view text);

// Section and key names are written as they stand, so names the line format could not
// hold unchanged are refused: empty ones, control bytes, blanks at either end; "=" or a
// leading "[", ";" or "#" in a key; "[" or "]" in a section name.
bool validSectionName(std::string_view name);
bool validKeyName(std::string_view name);

}  // namespace host::ini
