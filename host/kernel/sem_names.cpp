/*
 * Folds a name to upper case while bounding its length; a rejected name can leave text in key.
 */
#include "host/kernel/sem_names.h"

#include <cctype>

namespace host {

APIRET semNameKey(const char* name, std::string& key) {
    static constexpr char kPrefix[] = "\\SEM32\\";
    static constexpr std::size_t kMaxName = 255;
    key.clear();
    for (const char* p = name; *p; ++p) {
        if (key.size() >= kMaxName)
            return ERROR_INVALID_NAME;
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    // sizeof counts the terminating zero: the prefix is 7 characters, so a key needs at least 8.
    if (key.size() <= sizeof kPrefix - 1 || key.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return ERROR_INVALID_NAME;
    return NO_ERROR;
}

}  // namespace host
