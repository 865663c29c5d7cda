// Profile calls: application sections holding values under keys, kept in INI files
// (docs/profile.md describes the file). HINI_USERPROFILE is the user's profile; other
// handles come from PrfOpenProfile. A value is a run of bytes: a string is stored with its
// terminating NUL, and sizes count it. Every write is atomic and safe against other
// processes writing the same file; a write that fails says so on standard error and
// returns FALSE. Safe to call from any thread.
#pragma once

#include <functional>
#include <string>

#include "host/types.h"

using HINI = ULONG;
constexpr HINI HINI_USERPROFILE = static_cast<HINI>(-1);

// A handle on the profile file `fileName` (created by its first write), or 0 when the name
// is missing or names a folder. The anchor block is not checked.
HINI PrfOpenProfile(HAB hab, PCSZ fileName);
BOOL PrfCloseProfile(HINI hini);

// The stored size of a value (a string's NUL included); FALSE when the key is missing.
BOOL PrfQueryProfileSize(HINI hini, PCSZ app, PCSZ key, PULONG size);
// Copies at most *size bytes of the value and sets *size to the number copied.
BOOL PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, PULONG size);
// Copies the value, or `defaultText` when the key is missing, as a string of at most cbMax
// bytes (cut and always NUL-terminated). Returns the bytes copied, NUL included; 0 when
// nothing was copied.
ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ defaultText, PVOID buffer,
                            ULONG cbMax);

// Stores text and its NUL; a null text deletes the key.
BOOL PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ text);
// Stores `size` bytes; a null key removes the whole section, null data deletes the key.
BOOL PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, PVOID data, ULONG size);

namespace host::profile {

// Where HINI_USERPROFILE lives right now: $AMBIDEX_PROFILE, else
// $XDG_CONFIG_HOME/ambidex/profile.ini, else ~/.config/ambidex/profile.ini.
std::string userProfilePath();

// Runs `body` as one change of the profile file behind `hini`: the file is read once under
// its lock, every profile call this thread makes on that file inside `body` reads and edits
// that copy, and the copy is written back atomically, once, before the lock is released.
// Other writers wait meanwhile, so none of their writes is lost and nobody sees half of the
// change. With `commit` false nothing is written and no lock is taken: `body` reads one
// whole version of the file. False, after a line on standard error, when the file could not
// be read or written: `body` has then not run, or what it changed was dropped.
bool transact(HINI hini, const std::function<void()>& body, bool commit = true);

}  // namespace host::profile
