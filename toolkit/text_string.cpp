// TextString core: construction, room, assignment, access, overlay, search, words, numbers.
#include "toolkit/text_string.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>

namespace {

// Never written: every write path reserves first, which moves off it.
char sharedEmpty[1] = {0};

char* allocate(std::uint64_t bytes) {
    void* p = std::malloc(bytes);
    if (!p)
        textStringOutOfMemory(bytes);
    return static_cast<char*>(p);
}

bool isDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

void textStringOutOfMemory(std::uint64_t bytes) {
    std::fprintf(stderr, "TextString: out of memory (%llu bytes requested)\n",
                 static_cast<unsigned long long>(bytes));
    std::fflush(stderr);
    // Static destructors may still be in use on other threads: end without running them.
    std::_Exit(kTextStringOutOfMemoryStatus);
}

// A capacity of 0 also marks the text as not owned, which is why every free is guarded by it.
TextString::TextString() : capacity(0), text(sharedEmpty) {}

TextString::TextString(const char* source) : TextString() {
    assign(source);
}

// The larger need wins: room 10 with "abc" reserves 10 bytes, room 2 reserves 4, counting the
// terminator.
TextString::TextString(ULONG room, const char* source) : TextString() {
    std::size_t needed = source ? std::strlen(source) + 1 : 0;
    reserveWide(room > needed ? room : static_cast<std::int64_t>(needed));
    assign(source);
}

TextString::TextString(const TextString& other) : TextString() {
    assign(other.text);
}

// The buffer changes hands, and the source goes back to the shared empty text so that its
// destructor frees nothing.
TextString::TextString(TextString&& other) noexcept : capacity(other.capacity), text(other.text) {
    other.capacity = 0;
    other.text = sharedEmpty;
}

TextString::~TextString() {
    if (capacity)
        std::free(text);
}

TextString& TextString::operator=(TextString&& other) noexcept {
    if (this == &other)
        return *this;
    if (other.capacity == 0) {
        // Keep this object's buffer, as an ordinary assignment would.
        if (capacity)
            text[0] = 0;
        return *this;
    }
    // This object's old buffer passes to the other one, which reuses or frees it.
    std::swap(capacity, other.capacity);
    std::swap(text, other.text);
    return *this;
}

bool TextString::owns(const char* p) const {
    if (!capacity)
        return false;
    // The library comparators give a total order even for pointers into different buffers, where
    // the built-in operators promise none.
    std::less_equal<const char*> le;
    std::less<const char*> lt;
    return le(text, p) && lt(p, text + capacity);
}

void TextString::reserve(ULONG n) {
    if (capacity >= n) {
        if (capacity == 0)
            text = sharedEmpty;
        return;
    }
    if (capacity == 0) {
        text = allocate(n);
        text[0] = 0;
        capacity = n;
        return;
    }
    // Grow from the request, not from the old room, so a large jump is not doubled twice.
    std::uint64_t grown = n < 2000 ? 2ull * n : (3ull * n) / 2;
    // Outgrowing a buffer with a request for 100 gives 200 bytes, and one for 3000 gives 4500. A
    // request for 3000000000 would give 4500000000 and is capped at 4294967295, still enough for
    // the request.
    if (grown > UINT32_MAX)
        grown = UINT32_MAX;
    char* fresh = allocate(grown);
    // The whole old buffer is copied, not just the text, because callers may have written past the
    // terminator through buffer or at.
    std::memcpy(fresh, text, capacity);
    std::free(text);
    text = fresh;
    capacity = static_cast<ULONG>(grown);
}

// Takes 64 bits so that callers can add positions and lengths without wrapping; zero or less
// reserves nothing.
void TextString::reserveWide(std::int64_t n) {
    if (n > static_cast<std::int64_t>(UINT32_MAX))
        textStringOutOfMemory(n);
    reserve(n > 0 ? static_cast<ULONG>(n) : 0);
}

char* TextString::buffer(ULONG n) {
    reserve(n);
    return n == 0 ? text : text + n - 1;
}

char* TextString::at(LONG n) {
    if (n <= 0)
        return text;
    return buffer(static_cast<ULONG>(n));
}

TextString& TextString::assign(const char* source) {
    if (!source)
        source = "";
    // Also covers two empty strings that both point at the shared text.
    if (source == text)
        return *this;
    std::size_t len = std::strlen(source);
    if (len == 0) {
        if (capacity)
            text[0] = 0;
        return *this;
    }
    if (owns(source)) {
        // A tail of the own text fits the current buffer; memmove handles the overlap.
        std::memmove(text, source, len + 1);
        return *this;
    }
    // Growing may free the old buffer, which is why a source inside it was dealt with above.
    reserveWide(static_cast<std::int64_t>(len) + 1);
    std::memcpy(text, source, len + 1);
    return *this;
}

TextString& TextString::assign(const TextString& other) {
    return assign(other.text);
}

LONG TextString::length() const {
    return static_cast<LONG>(std::strlen(text));
}

const char* TextString::position(LONG n) const {
    if (n < 1)
        return text + std::strlen(text);
    // Scan no further than needed: the position exists when n - 1 bytes precede it.
    std::size_t want = static_cast<std::size_t>(n) - 1;
    // For "ab", position 2 is the "b", while 3 and 4 both give the terminator, since at most two
    // bytes are found.
    std::size_t have = strnlen(text, want);
    return text + (have < want ? have : want);
}

void TextString::overlay(const char* source, LONG n, LONG length, char pad) {
    overlayWide(source, n, length, pad);
}

void TextString::overlay(const TextString& source, LONG n, LONG length, char pad) {
    overlayWide(source.text, n, length, pad);
}

TextString TextString::overlay(const char* target, const char* source, LONG n, LONG length,
                               char pad) {
    TextString result(target);
    result.overlayWide(source, n, length, pad);
    return result;
}

TextString TextString::overlay(const TextString& target, const TextString& source, LONG n,
                               LONG length, char pad) {
    return overlay(target.text, source.text, n, length, pad);
}

void TextString::overlayWide(const char* source, std::int64_t n, std::int64_t length, char pad) {
    if (!source)
        source = "";
    // Reserving could free the source and writing could overwrite it, so a private copy is used.
    // The copy lies outside this buffer, so the recursion goes one level deep.
    if (owns(source)) {
        TextString copy(source);
        overlayWide(copy.text, n, length, pad);
        return;
    }
    std::int64_t sourceLen =
        length < 0 ? std::strlen(source) : strnlen(source, static_cast<std::size_t>(length));
    if (length < 0)
        length = sourceLen;
    // Position 0 writes nothing; a negative one names no byte of the string either.
    if (n < 1 || length == 0)
        return;
    // The last byte written is at position n + length - 1, and one more is needed for the
    // terminator. Overlaying "xy" on "abc" at 6 with length 3 and pad "." reserves 9 bytes and
    // gives "abc..xy.".
    reserveWide(n + length);
    std::int64_t current = std::strlen(text);
    if (n - 1 > current)
        std::memset(text + current, pad, n - 1 - current);
    std::int64_t copied = length < sourceLen ? length : sourceLen;
    std::memcpy(text + n - 1, source, copied);
    std::memset(text + n - 1 + copied, pad, length - copied);
    // An overlay that ends within the text keeps the tail and its terminator: "XY" over "abcdef"
    // at 2 gives "aXYdef".
    if (current < n + length - 1)
        text[n + length - 1] = 0;
}

// A start below 1 or past the end searches from the terminator, where only an empty needle
// matches; a null needle counts as empty. In "banana", "an" from 3 is found at 4.
LONG TextString::pos(const char* needle, LONG start) const {
    const char* hit = std::strstr(position(start), needle ? needle : "");
    return hit ? static_cast<LONG>(hit - text + 1) : 0;
}

// A position inside a word is returned unchanged, not moved back to the word's first letter; 0
// means that only delimiters remain.
LONG TextString::wordStart(LONG p) const {
    const char* at = position(p);
    while (*at && isDelimiter(*at))
        ++at;
    return *at ? static_cast<LONG>(at - text + 1) : 0;
}

// Gives the position just after the word: in " ab cd" the word starting at 2 ends at 4.
LONG TextString::wordEnd(LONG p) const {
    const char* at = position(p);
    while (*at && !isDelimiter(*at))
        ++at;
    return static_cast<LONG>(at - text + 1);
}

// Alternates wordEnd and wordStart: in "a bb c" the third word from 1 is reached through starts 1,
// 3 and 6. It gives 0 once the words run out, and the first word for n below 2.
LONG TextString::wordIndex(LONG start, LONG n) const {
    LONG w = wordStart(start);
    for (LONG i = 1; i < n && w; ++i)
        w = wordStart(wordEnd(w));
    return w;
}

LONG TextString::words() const {
    // One pass; the same count as stepping with wordIndex(w, 2) from the first word.
    LONG count = 0;
    bool inWord = false;
    for (const char* at = text; *at; ++at) {
        bool delimiter = isDelimiter(*at);
        if (!delimiter && !inWord)
            ++count;
        inWord = !delimiter;
    }
    return count;
}

// Skips leading white space, takes one optional sign and stops at the first non-digit, so " -12x"
// gives -12 and a text without digits gives 0.
LONG TextString::toNumber(LONG start, LONG length) const {
    if (length == 0)
        return 0;
    const char* at = position(start);
    std::size_t available = std::strlen(at);
    std::size_t count = (length < 0 || static_cast<std::size_t>(length) > available)
                            ? available
                            : static_cast<std::size_t>(length);
    const char* end = at + count;
    while (at < end && std::isspace(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = false;
    if (at < end && (*at == '+' || *at == '-'))
        negative = *at++ == '-';
    // Unsigned arithmetic: an overlong number wraps instead of overflowing.
    std::uint32_t value = 0;
    // The value is kept modulo 2 to the 32nd, so "4294967297" gives 1.
    for (; at < end && *at >= '0' && *at <= '9'; ++at)
        value = value * 10u + (*at - '0');
    return static_cast<LONG>(negative ? 0u - value : value);
}

void TextString::putNumber(LONG value, LONG position, LONG width, char pad, int radix) {
    if (radix < 2 || radix > 36)
        return;  // no digits to write in such a radix
    // The longest result is 32 binary digits and the terminator, so 40 bytes suffice.
    char digits[40];
    char* end = digits + sizeof digits;
    char* first = end;
    *--first = 0;
    // Only decimal shows a sign; in other radixes the 32-bit pattern is written, so -1 in radix 16
    // reads "ffffffff".
    bool negative = radix == 10 && value < 0;
    // Negating as unsigned also handles the lowest value, whose magnitude 2147483648 does not fit
    // a LONG.
    std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        *--first = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix];
        magnitude /= radix;
    } while (magnitude);
    if (negative)
        *--first = '-';
    std::int64_t count = end - first - 1;

    std::int64_t at = position;
    // Position 0 replaces the whole text, a negative position appends, and a positive one overlays
    // in place.
    if (at == 0) {
        if (capacity)
            text[0] = 0;
        at = 1;
    } else if (at < 0) {
        at = length() + 1;
    }
    std::int64_t field = width < 0 ? count : width;
    // Value -42 in width 6 has 3 characters, so 3 fill bytes go in front; with pad "0" the field
    // reads "000-42".
    std::int64_t fill = field > count ? field - count : 0;
    overlayWide(first, at + fill, field - fill, ' ');
    // Written after the digits, because overlayWide has by then reserved the room and blanked any
    // gap; the pad replaces only the blanks inside the field.
    if (fill)
        std::memset(text + at - 1, pad, fill);
}

std::ostream& operator<<(std::ostream& out, const TextString& s) {
    return out << s.c_str();
}
