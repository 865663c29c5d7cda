/*
 * Turns profile text into a LONG: the digits are summed in 64 bits and given up once they leave
 * the range of LONG, in which case the refusal is printed and the default text converted instead.
 */
#include "startup/settings/profile_number.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "toolkit/text_string.h"

namespace {

// The value, or nothing when its digits do not fit a LONG.
std::optional<LONG> fitting(const char* text) {
    const char* at = text;
    while (std::isspace(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = *at == '-';
    if (*at == '+' || *at == '-')
        ++at;
    // The negative side reaches one further: -2147483648 fits, 2147483648 does not.
    const std::int64_t limit =
        static_cast<std::int64_t>(std::numeric_limits<LONG>::max()) + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        // The check after each digit keeps value within ten times the limit plus 9, so 64 bits
        // cannot overflow.
        value = value * 10 + (*at - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<LONG>(negative ? -value : value);
}

}  // namespace

LONG profileNumber(const char* section, const char* key, const char* text,
                   const char* defaultText) {
    if (auto value = fitting(text))
        return *value;
    std::printf("Ambidex: profile %s %s=%s is too large for the setting; %s is used\n", section,
                key, text, defaultText);
    std::fflush(stdout);
    return TextString(defaultText).toNumber(1, -1);
}
