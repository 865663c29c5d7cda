// TextString: the program's growable, zero-terminated byte string with 1-based positions.
//
// Positions: the first character is position 1; position n is the byte at offset n - 1.
// Operations that may have to create positions beyond the text fill them with an explicit
// pad character. Words are maximal runs of characters other than blank, tab and newline.
// A negative length means "to the end". In-place forms change the object; copy forms are
// static members that take a source (a TextString or a zero-terminated text) and return a
// new TextString, leaving the source alone. A text argument may point into the object's own
// buffer: it is read before the buffer is changed or replaced.
//
// Representation: `capacity` bytes owned at `text`, or `capacity` 0 and `text` pointing at
// one process-wide empty text that is never written nor freed. The length is not stored.
// Room grows from the requested size (doubling below 2000 bytes, half again from there on);
// the first buffer is exact-sized, and no operation hands a buffer back (only a moved-from
// object returns to the shared empty text).
//
// Out of memory: when a buffer cannot be allocated, or a request would need more than the
// 32-bit capacity can describe, the process writes one line to standard error
// ("TextString: out of memory (N bytes requested)") and ends at once with status
// kTextStringOutOfMemoryStatus. No operation ever returns with a half-built string.
//
// Objects are used by one thread at a time; the shared empty text is only read.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "host/types.h"

constexpr int kTextStringOutOfMemoryStatus = 70;

class TextString {
  public:
    TextString();
    TextString(const char* source);  // NOLINT: a plain text converts freely; none is empty
    explicit TextString(ULONG room, const char* source = nullptr);
    TextString(const TextString& other);
    TextString(TextString&& other) noexcept;
    ~TextString();

    TextString& operator=(const TextString& other) { return assign(other); }
    TextString& operator=(TextString&& other) noexcept;
    TextString& operator=(const char* source) { return assign(source); }

    // Room.
    void reserve(ULONG n);
    // buffer reserves n bytes and points at position n (n = 0: the text); at does the same
    // for n > 0 and gives the text unreserved for n <= 0. While room() is 0 the text pointer
    // is the shared empty text, which must not be written.
    char* buffer(ULONG n);
    char* at(LONG n);

    // Assignment.
    TextString& assign(const char* source);
    TextString& assign(const TextString& other);

    // Access.
    const char* c_str() const { return text; }
    ULONG room() const { return capacity; }
    LONG length() const;
    const char* position(LONG n) const;  // the terminator for n < 1 or n > length + 1

    // Overlay: writes `length` characters of `source` (padded) at position n.
    void overlay(const char* source, LONG n, LONG length, char pad);
    void overlay(const TextString& source, LONG n, LONG length, char pad);
    static TextString overlay(const char* target, const char* source, LONG n, LONG length,
                              char pad);
    static TextString overlay(const TextString& target, const TextString& source, LONG n,
                              LONG length, char pad);

    // Search: 1-based positions, 0 when not found.
    LONG pos(const char* needle, LONG start) const;
    LONG pos(const TextString& needle, LONG start) const { return pos(needle.text, start); }
    LONG posChar(char c, LONG start) const;
    LONG spanIn(const char* set, LONG start) const;     // first character in the set
    LONG spanNotIn(const char* set, LONG start) const;  // first character not in the set

    // Words.
    LONG words() const;
    LONG wordStart(LONG p) const;
    LONG wordEnd(LONG p) const;
    LONG wordIndex(LONG start, LONG n) const;
    TextString word(LONG n, LONG start) const;
    TextString subWord(LONG n, LONG count, LONG start) const;

    // Numbers.
    LONG toNumber(LONG start, LONG length) const;
    void putNumber(LONG value, LONG position, LONG width, char pad, int radix);

    // Substrings.
    void substr(LONG start, LONG length, char pad);
    void left(LONG length, char pad);
    void right(LONG length, char pad);
    static TextString substr(const char* source, LONG start, LONG length, char pad);
    static TextString substr(const TextString& source, LONG start, LONG length, char pad);
    static TextString left(const char* source, LONG length, char pad);
    static TextString left(const TextString& source, LONG length, char pad);
    static TextString right(const char* source, LONG length, char pad);
    static TextString right(const TextString& source, LONG length, char pad);

    // Insertion after position n (0: in front); deletion from position n.
    void insert(const char* source, LONG n, LONG length, char pad);
    void insert(const TextString& source, LONG n, LONG length, char pad);
    static TextString insert(const char* target, const char* source, LONG n, LONG length, char pad);
    static TextString insert(const TextString& target, const TextString& source, LONG n,
                             LONG length, char pad);
    void delStr(LONG n, LONG length);
    static TextString delStr(const char* source, LONG n, LONG length);
    static TextString delStr(const TextString& source, LONG n, LONG length);

    // Case and translation, byte by byte (case through the current locale's tables).
    void upper();
    void lower();
    static TextString upper(const char* source);
    static TextString upper(const TextString& source);
    static TextString lower(const char* source);
    static TextString lower(const TextString& source);
    void translate(const char* output, const char* input, char pad);
    static TextString translate(const char* source, const char* output, const char* input,
                                char pad);
    static TextString translate(const TextString& source, const char* output, const char* input,
                                char pad);

    // Repetition and checksum.
    static TextString copies(const char* source, LONG count);
    static TextString copies(const TextString& source, LONG count);
    USHORT checksum() const;  // Internet checksum (RFC 1071) of the text's bytes

  private:
    bool owns(const char* p) const;
    void reserveWide(std::int64_t n);
    void overlayWide(const char* source, std::int64_t n, std::int64_t length, char pad);
    void substrFrom(const char* source, std::int64_t start, std::int64_t length, char pad);
    void insertWide(const char* source, std::int64_t n, std::int64_t length, char pad);

    ULONG capacity;
    char* text;
};

std::ostream& operator<<(std::ostream& out, const TextString& s);

// Ends the process as described above; shared by every allocation of the family.
[[noreturn]] void textStringOutOfMemory(std::uint64_t bytes);
