#include "startup/settings/profile_section.h"

#include <cstring>

ProfileSection::ProfileSection(const char* name, const char* fileName)
    : applicationName{}, profileHandle(0), ownsProfile(0) {
    if (name)
        std::strncpy(applicationName, name, sizeof applicationName - 1);
    if (!applicationName[0])
        return;
    if (fileName) {
        profileHandle = PrfOpenProfile(0, fileName);
        ownsProfile = profileHandle != 0;
    } else {
        profileHandle = HINI_USERPROFILE;
    }
}

ProfileSection::~ProfileSection() {
    if (ownsProfile)
        PrfCloseProfile(profileHandle);
    profileHandle = 0;
}

ULONG ProfileSection::queryString(const char* key, TextString& out, const char* defaultText) const {
    if (!profileHandle || !key || !*key)
        return 0;
    ULONG size = 0;
    // The size check tells a missing key apart; a size that leaves no room for the
    // terminator cannot be a text this program stored.
    if (!PrfQueryProfileSize(profileHandle, applicationName, key, &size) || size == UINT32_MAX) {
        out.assign(defaultText);
        return 0;
    }
    out.reserve(size + 1);
    char* data = out.at(1);
    ULONG got = size;
    ULONG result = PrfQueryProfileData(profileHandle, applicationName, key, data, &got);
    if (!result) {
        // Gone between the two calls (another writer): read it as missing, not as garbage.
        out.assign(defaultText);
        return 0;
    }
    data[got < size ? got : size] = 0;
    return result;
}

ULONG ProfileSection::queryString(const char* key, char* out, ULONG outSize,
                                  const char* defaultText) const {
    if (!profileHandle || !key || !*key || !out || !outSize)
        return 0;
    TextString value;
    ULONG result = queryString(key, value, defaultText);
    std::size_t len = std::strlen(value.c_str());
    if (len > outSize - 1)
        len = outSize - 1;
    std::memcpy(out, value.c_str(), len);
    out[len] = 0;
    return result;
}

ULONG ProfileSection::writeString(const char* key, const char* text) const {
    if (!profileHandle || !key || !*key)
        return 0;
    return PrfWriteProfileString(profileHandle, applicationName, key, text);
}

ULONG ProfileSection::writeString(const char* key, const TextString& text) const {
    return writeString(key, text.c_str());
}

ULONG ProfileSection::deleteAll() const {
    if (!profileHandle)
        return 0;
    return PrfWriteProfileData(profileHandle, applicationName, nullptr, nullptr, 0);
}

void ProfileSection::asOneChange(const std::function<void()>& change) const {
    bool ran = false;
    if (profileHandle)
        host::profile::transact(profileHandle, [&] {
            ran = true;
            change();
        });
    // A file that could not be read or locked: the change runs call by call all the same,
    // so that its reads fill the record (an unreadable file reads as empty) and each write
    // fails with the reason, said once.
    if (!ran)
        change();
}
