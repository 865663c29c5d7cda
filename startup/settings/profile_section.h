// ProfileSection: one application section of a profile, read and written as text values.
// A handle of 0 means no section: every operation then does nothing and returns 0. The
// handle HINI_USERPROFILE is the user profile (never closed here); any other handle is a
// profile file this object opened and closes again when it is destroyed.
#pragma once

#include <functional>

#include "host/profile.h"
#include "host/types.h"
#include "toolkit/text_string.h"

class ProfileSection {
  public:
    // An absent or empty name gives no section. Without a file name the section lives in the
    // user profile.
    explicit ProfileSection(const char* name, const char* fileName = nullptr);
    ~ProfileSection();
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

    // Reads a key's text into out. A missing key gives the default text and 0; no section or
    // no key leaves out untouched and gives 0; otherwise the result of the data read. The
    // text form writes at most outSize - 1 characters and always terminates them.
    ULONG queryString(const char* key, TextString& out, const char* defaultText) const;
    ULONG queryString(const char* key, char* out, ULONG outSize, const char* defaultText) const;

    ULONG writeString(const char* key, const char* text) const;
    ULONG writeString(const char* key, const TextString& text) const;

    // Removes the whole application section.
    ULONG deleteAll() const;

    // Runs `change` as one rewrite of the profile file: its writes reach the file together
    // or not at all, and its reads see them. Nested inside another change of the same file,
    // it joins that one.
    void asOneChange(const std::function<void()>& change) const;

    const char* name() const { return applicationName; }
    HINI handle() const { return profileHandle; }

  private:
    char applicationName[512];
    HINI profileHandle;
    ULONG ownsProfile;
};
