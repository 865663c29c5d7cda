// TextString editing: substrings, insertion, deletion, case, translation, character
// searches, word extraction, repetition and the checksum.
#include <cctype>
#include <cstring>

#include "toolkit/text_string.h"

// Replaces the text with the part of source that begins at the 1-based start, cut or padded to
// exactly length characters. A negative length takes the rest of source, or nothing when start
// lies outside it. For "hello", start 4, length 4 and pad '.', available is 2 and the text becomes
// "lo..".
void TextString::substrFrom(const char* source, std::int64_t start, std::int64_t length, char pad) {
    if (!source)
        source = "";
    // The source may be this object's own text: keep its offset across a reallocation
    // (reserve copies the old bytes) and move it with memmove.
    bool inside = owns(source);
    std::ptrdiff_t offset = inside ? source - text : 0;
    std::int64_t sourceLen = std::strlen(source);
    if (length < 0)
        length = (start >= 1 && start <= sourceLen) ? sourceLen - start + 1 : 0;
    reserveWide(length + 1);
    if (inside)
        source = text + offset;
    if (start < 1) {
        text[0] = 0;
        return;
    }
    // Counts the characters from start to the end of source. It is 0 when start lies past the end,
    // and then the whole result is padding.
    std::int64_t available = start - 1 < sourceLen ? sourceLen - (start - 1) : 0;
    if (available > length)
        available = length;
    if (available > 0)
        std::memmove(text, source + start - 1, available);
    // Padding must follow the move: when source is this object's own text, the pad bytes could
    // overwrite characters that still have to be moved.
    std::memset(text + available, pad, length - available);
    text[length] = 0;
}

void TextString::substr(LONG start, LONG length, char pad) {
    substrFrom(text, start, length, pad);
}

void TextString::left(LONG length, char pad) {
    substrFrom(text, 1, length, pad);
}

void TextString::right(LONG length, char pad) {
    // The 1-based start is worked out in 64 bits so that the subtraction cannot overflow a LONG.
    // Two characters from the right of "abcde" start at 5 - 2 + 1 = 4.
    substrFrom(text, std::int64_t{this->length()} - length + 1, length, pad);
}

TextString TextString::substr(const char* source, LONG start, LONG length, char pad) {
    TextString result;
    result.substrFrom(source, start, length, pad);
    return result;
}

TextString TextString::substr(const TextString& source, LONG start, LONG length, char pad) {
    return substr(source.text, start, length, pad);
}

TextString TextString::left(const char* source, LONG length, char pad) {
    return substr(source, 1, length, pad);
}

TextString TextString::left(const TextString& source, LONG length, char pad) {
    return substr(source.text, 1, length, pad);
}

TextString TextString::right(const char* source, LONG length, char pad) {
    std::int64_t sourceLen = source ? std::strlen(source) : 0;
    TextString result;
    result.substrFrom(source, sourceLen - length + 1, length, pad);
    return result;
}

TextString TextString::right(const TextString& source, LONG length, char pad) {
    return right(source.text, length, pad);
}

// Inserts source after the first n characters, cut or padded to length; n 0 puts it in front, and
// a negative length takes all of source. When n lies past the end, pad fills the gap: "ab" with n
// 4, source "X", length 2 and pad '.' has a gap of 2 and becomes "ab..X.".
void TextString::insertWide(const char* source, std::int64_t n, std::int64_t length, char pad) {
    if (!source)
        source = "";
    // Growing the buffer and shifting the tail would both disturb a source that lies inside this
    // text, so a separate copy is inserted instead.
    if (owns(source)) {
        TextString copy(source);
        insertWide(copy.text, n, length, pad);
        return;
    }
    if (n < 0)
        return;  // there is no position in front of the first one to insert after
    // A given length also bounds the count, so a long source is not scanned beyond the characters
    // that can be used.
    std::int64_t sourceLen =
        length < 0 ? std::strlen(source) : strnlen(source, static_cast<std::size_t>(length));
    if (length < 0)
        length = sourceLen;
    std::int64_t current = std::strlen(text);
    std::int64_t tail = current - n;
    std::int64_t gap = tail < 0 ? -tail : 0;
    reserveWide(length + current + 1 + gap);
    // The tail has to move before source is copied over its old place. The extra byte carries the
    // terminator along, which is why the last step writes one only when there was no tail.
    if (tail > 0)
        std::memmove(text + n + length, text + n, tail + 1);
    else if (gap)
        std::memset(text + current, pad, gap);
    std::int64_t copied = length < sourceLen ? length : sourceLen;
    std::memcpy(text + n, source, copied);
    std::memset(text + n + copied, pad, length - copied);
    if (tail <= 0)
        text[n + length] = 0;
}

void TextString::insert(const char* source, LONG n, LONG length, char pad) {
    insertWide(source, n, length, pad);
}

void TextString::insert(const TextString& source, LONG n, LONG length, char pad) {
    insertWide(source.text, n, length, pad);
}

TextString TextString::insert(const char* target, const char* source, LONG n, LONG length,
                              char pad) {
    TextString result(target);
    result.insertWide(source, n, length, pad);
    return result;
}

TextString TextString::insert(const TextString& target, const TextString& source, LONG n,
                              LONG length, char pad) {
    return insert(target.text, source.text, n, length, pad);
}

// Deletes length characters from the 1-based n; a negative length, or one reaching the end, cuts
// the text off there. A position outside the text changes nothing. With "abcdef", n 2 and length
// 3, remaining is 5, so 3 bytes ("ef" and the terminator) move down and leave "aef".
void TextString::delStr(LONG n, LONG length) {
    std::int64_t current = std::strlen(text);
    if (n < 1 || n > current)
        return;
    std::int64_t remaining = current - n + 1;
    if (length < 0 || length >= remaining)
        text[n - 1] = 0;
    else
        std::memmove(text + n - 1, text + n - 1 + length, remaining - length + 1);
}

TextString TextString::delStr(const char* source, LONG n, LONG length) {
    TextString result(source);
    result.delStr(n, length);
    return result;
}

TextString TextString::delStr(const TextString& source, LONG n, LONG length) {
    return delStr(source.text, n, length);
}

void TextString::upper() {
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which plain char can hold for bytes above 127.
    for (char* at = text; *at; ++at)
        *at = static_cast<char>(std::toupper(static_cast<unsigned char>(*at)));
}

void TextString::lower() {
    for (char* at = text; *at; ++at)
        *at = static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
}

TextString TextString::upper(const char* source) {
    TextString result(source);
    result.upper();
    return result;
}

TextString TextString::upper(const TextString& source) {
    return upper(source.text);
}

TextString TextString::lower(const char* source) {
    TextString result(source);
    result.lower();
    return result;
}

TextString TextString::lower(const TextString& source) {
    return lower(source.text);
}

// Builds a table of all byte values once, then replaces each character with a single lookup.
// Characters of input without a partner in output become pad: input "abc", output "xy" and pad '-'
// turn "cab" into "-xy".
void TextString::translate(const char* output, const char* input, char pad) {
    if (!input || !*input)
        return;
    unsigned char map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<unsigned char>(i);
    std::size_t outputLen = output ? std::strlen(output) : 0;
    // A character repeated in input takes its last partner, since later entries overwrite earlier
    // ones: input "aa" with output "xy" maps 'a' to 'y'.
    for (std::size_t i = 0; input[i]; ++i)
        map[static_cast<unsigned char>(input[i])] =
            static_cast<unsigned char>(i < outputLen ? output[i] : pad);
    for (char* at = text; *at; ++at)
        *at = static_cast<char>(map[static_cast<unsigned char>(*at)]);
}

TextString TextString::translate(const char* source, const char* output, const char* input,
                                 char pad) {
    TextString result(source);
    result.translate(output, input, pad);
    return result;
}

TextString TextString::translate(const TextString& source, const char* output, const char* input,
                                 char pad) {
    return translate(source.text, output, input, pad);
}

LONG TextString::posChar(char c, LONG start) const {
    if (c == 0)
        return 0;  // the terminator is not part of the text
    // The search begins at start, but the result counts from the beginning of the text; 0 means
    // not found.
    const char* hit = std::strchr(position(start), c);
    return hit ? static_cast<LONG>(hit - text + 1) : 0;
}

// Gives the 1-based position of the first character that is in set. Without a match, or with a
// null or empty set, it is one past the end rather than 0.
LONG TextString::spanIn(const char* set, LONG start) const {
    const char* at = position(start);
    return static_cast<LONG>(at - text + std::strcspn(at, set ? set : "") + 1);
}

// The counterpart of spanIn: it skips characters that are in set and gives the position of the
// first that is not, or one past the end.
LONG TextString::spanNotIn(const char* set, LONG start) const {
    const char* at = position(start);
    return static_cast<LONG>(at - text + std::strspn(at, set ? set : "") + 1);
}

TextString TextString::word(LONG n, LONG start) const {
    if (n < 1)
        return TextString();
    LONG w = wordIndex(start, n);
    if (!w)
        return TextString();
    return substr(text, w, wordEnd(w) - w, ' ');
}

TextString TextString::subWord(LONG n, LONG count, LONG start) const {
    if (n < 1 || count == 0)
        return TextString();
    LONG first = wordIndex(start, n);
    if (!first)
        return TextString();
    // Counting restarts at the first word, which is itself number 1. When fewer than count words
    // follow, last is 0 and the rest of the text is taken, trailing blanks included.
    LONG last = count < 0 ? 0 : wordIndex(first, count);
    if (!last)
        return substr(text, first, -1, ' ');
    return substr(text, first, wordEnd(last) - first, ' ');
}

TextString TextString::copies(const char* source, LONG count) {
    TextString result;
    if (!source || !*source || count <= 0)
        return result;
    std::int64_t len = std::strlen(source);
    result.reserveWide(len * count + 1);
    // Taken only after the reservation, which may move the buffer.
    char* at = result.text;
    for (LONG i = 0; i < count; ++i, at += len)
        std::memcpy(at, source, len);
    *at = 0;
    return result;
}

TextString TextString::copies(const TextString& source, LONG count) {
    return copies(source.text, count);
}

USHORT TextString::checksum() const {
    // A 64-bit sum keeps every carry however long the text; folding until no carry is left
    // gives the same value as the 16-bit ones'-complement sum.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t len = std::strlen(text);
    std::uint64_t sum = 0;
    std::size_t i = 0;
    // Pairs are put together low byte first, whatever the machine's byte order, and an odd last
    // byte counts as a low byte. "abc" gives 0x6261 + 0x63 = 0x62C4, and the complement is 0x9D3B;
    // an empty text gives 0xFFFF.
    for (; i + 1 < len; i += 2)
        sum += bytes[i] | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
    if (i < len)
        sum += bytes[i];
    // One fold can produce a new carry: 0x1FFFF becomes 0x10000 and only then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<USHORT>(~sum & 0xFFFF);
}
