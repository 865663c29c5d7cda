#include "host/profile.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/event_log.h"
#include "host/profile/ini_escape.h"
#include "host/profile/ini_file.h"
#include "host/profile/profile_file.h"
#include "host/profile/profile_transaction.h"

namespace host::profile {

std::string userProfilePath() {
    if (const char* path = std::getenv("AMBIDEX_PROFILE"); path && *path)
        return path;
    std::string config;
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !*home)
            return {};
        config = std::string(home) + "/.config";
    }
    return config + "/ambidex/profile.ini";
}

namespace {

struct Handles {
    std::mutex lock;
    std::map<HINI, std::string> paths;
    HINI next = 1;
};

Handles& handles() {
    static Handles* table = new Handles;  // usable until the very end of the process
    return *table;
}

std::optional<std::string> pathOf(HINI hini) {
    if (hini == HINI_USERPROFILE)
        return userProfilePath();
    Handles& table = handles();
    std::lock_guard guard(table.lock);
    auto it = table.paths.find(hini);
    if (it == table.paths.end())
        return std::nullopt;
    return it->second;
}

// An unreadable profile reads as empty; say so once, not on every one of a load's queries.
void reportReadFailure(const std::string& path, const std::string& error) {
    static std::mutex lock;
    static std::string lastReport;
    std::string report = "Ambidex: cannot read profile " + path + ": " + error;
    std::lock_guard guard(lock);
    if (report == lastReport)
        return;
    lastReport = report;
    std::fprintf(stderr, "%s\n", report.c_str());
}

// The profile files parsed, so that a load's many queries read and parse the file once.
// An entry is used again while the file's stamp is unchanged. A file changed twice within
// the file system's time granularity could keep its stamp, so a stamp no older than that
// when it was seen is checked against the bytes on every use ("racy" entries).
class ParsedFiles {
  public:
    // The file parsed; null, with a reason, when it cannot be read.
    // `version`, when given, receives the stamp and the bytes of the version returned (no
    // stamp: no file).
    struct Version {
        std::optional<FileStamp> stamp;
        std::shared_ptr<const std::string> text;
    };
    std::shared_ptr<const ini::IniFile> get(const std::string& path, std::string& error,
                                            Version* version = nullptr) {
        std::string statError;
        std::optional<FileStamp> stamp = stampOf(path, statError);
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(path);
            if (it != entries_.end() && stamp && it->second.stamp == *stamp && !racy(it->second)) {
                if (version)
                    *version = {stamp, it->second.text};
                return it->second.file;
            }
        }
        ReadResult read = readProfileFile(path);
        if (!read.text) {
            error = read.error;
            forget(path);
            return nullptr;
        }
        if (version)
            *version = {read.stamp, read.text};
        std::lock_guard guard(lock_);
        auto it = entries_.find(path);
        if (it != entries_.end() && read.stamp && it->second.stamp == *read.stamp &&
            *it->second.text == *read.text) {
            it->second.seenAt = realNow();
            return it->second.file;
        }
        auto file = std::make_shared<const ini::IniFile>(ini::IniFile::parse(read.text));
        if (read.stamp)
            remember(path, {*read.stamp, realNow(), read.text, file});
        else
            entries_.erase(path);
        return file;
    }

    // What a write of ours has just put there.
    void wrote(const Written& written) {
        auto file = std::make_shared<const ini::IniFile>(ini::IniFile::parse(written.text));
        std::lock_guard guard(lock_);
        remember(written.target, {written.stamp, realNow(), written.text, file});
    }

    void forget(const std::string& path) {
        std::lock_guard guard(lock_);
        entries_.erase(path);
    }

  private:
    struct Entry {
        FileStamp stamp;
        timespec seenAt;
        std::shared_ptr<const std::string> text;
        std::shared_ptr<const ini::IniFile> file;
    };

    static timespec realNow() {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }
    static bool racy(const Entry& e) {
        constexpr long long kGranularityNs = 100'000'000;  // well above any file system's tick
        auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
        return ns(e.seenAt) - ns(e.stamp.modified) < kGranularityNs;
    }
    void remember(const std::string& path, Entry entry) {
        if (entries_.size() >= 4 && !entries_.count(path))
            entries_.clear();  // a few files at a time: the user's profile and tests' own
        entries_[path] = std::move(entry);
    }

    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

ParsedFiles& parsedFiles() {
    static ParsedFiles* files = new ParsedFiles;  // usable until the very end of the process
    return *files;
}

std::optional<std::string> lookup(HINI hini, PCSZ app, PCSZ key) {
    if (!app || !key || !ini::validSectionName(app) || !ini::validKeyName(key))
        return std::nullopt;
    auto path = pathOf(hini);
    if (!path)
        return std::nullopt;
    if (ini::IniFile* copy = transactionCopy(*path))
        return copy->find(app, key);
    std::string error;
    auto file = parsedFiles().get(*path, error);
    if (!file) {
        reportReadFailure(*path, error);
        return std::nullopt;
    }
    return file->find(app, key);
}

// The log carries text as it is; bytes that are not a NUL-terminated UTF-8 string go in
// their file form with every byte above 0x7F escaped, which JSON can hold.
nlohmann::json loggedValue(const std::string& bytes) {
    nlohmann::json entry;
    if (!bytes.empty() && bytes.back() == '\0' && bytes.find('\0') == bytes.size() - 1) {
        std::string text = bytes.substr(0, bytes.size() - 1);
        try {
            (void)nlohmann::json(text).dump();
            return {{"value", text}};
        } catch (const nlohmann::json::exception&) {
        }
    }
    return {{"data", ini::encodeValue(bytes, true)}};
}

BOOL logWrite(PCSZ app, PCSZ key, const std::optional<std::string>& bytes);

// One change of the file: a value stored (bytes), a key deleted (no bytes) or a section
// removed (no key).
BOOL write(HINI hini, PCSZ app, PCSZ key, const std::optional<std::string>& bytes) {
    if (!app || !ini::validSectionName(app) || (key && !ini::validKeyName(key)))
        return FALSE;
    auto path = pathOf(hini);
    if (!path)
        return FALSE;
    if (ini::IniFile* copy = transactionCopy(*path)) {
        if (!key)
            copy->removeSection(app);
        else if (!bytes)
            copy->removeKey(app, key);
        else
            copy->set(app, key, *bytes);
        return logWrite(app, key, bytes);
    }
    Written written;
    std::string before;
    OwnWrite underWay;
    bool ok = updateProfileFile(
        *path,
        [&](const std::string& target) -> Edit {
            std::string error;
            ParsedFiles::Version version;
            auto current = parsedFiles().get(target, error, &version);
            if (!current)
                return {std::nullopt, error, std::nullopt, nullptr};
            // Most writes of a save change nothing: answer those without copying the file.
            if (!key ? !current->hasSection(app)
                     : (!bytes ? !current->find(app, key) : current->find(app, key) == *bytes))
                return {};
            ini::IniFile file = *current;
            bool changed = !key     ? file.removeSection(app)
                           : !bytes ? file.removeKey(app, key)
                                    : file.set(app, key, *bytes);
            if (!changed)
                return {};
            if (writeObserved())
                before = current->serialise();
            return {file.serialise(), {}, version.stamp, version.text};
        },
        &written);
    if (!ok)
        return FALSE;
    if (written.text) {
        parsedFiles().wrote(written);
        notifyWrite(*path, before, *written.text);
    }
    return logWrite(app, key, bytes);
}

BOOL logWrite(PCSZ app, PCSZ key, const std::optional<std::string>& bytes) {
    nlohmann::json event{{"app", app}};
    if (key)
        event["key"] = key;
    if (!key || !bytes)
        event["deleted"] = true;
    else
        event.update(loggedValue(*bytes));
    host::log::record("profile", std::move(event));
    return TRUE;
}

}  // namespace

std::optional<std::string> pathOfHandle(HINI hini) {
    return pathOf(hini);
}

}  // namespace host::profile

using namespace host::profile;

HINI PrfOpenProfile(HAB, PCSZ fileName) {
    if (!fileName || !*fileName)
        return 0;
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(fileName, ec);
    if (ec || std::filesystem::is_directory(path, ec))
        return 0;

    Handles& table = handles();
    std::lock_guard guard(table.lock);
    HINI hini = table.next++;
    if (table.next == HINI_USERPROFILE)
        table.next = 1;
    table.paths[hini] = path.string();
    return hini;
}

BOOL PrfCloseProfile(HINI hini) {
    Handles& table = handles();
    std::lock_guard guard(table.lock);
    return table.paths.erase(hini) ? TRUE : FALSE;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ app, PCSZ key, PULONG size) {
    if (!size)
        return FALSE;
    auto value = lookup(hini, app, key);
    *size = value ? static_cast<ULONG>(value->size()) : 0;
    return value ? TRUE : FALSE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, PULONG size) {
    if (!size)
        return FALSE;
    auto value = lookup(hini, app, key);
    if (!value) {
        *size = 0;
        return FALSE;
    }
    std::size_t n = std::min<std::size_t>(*size, value->size());
    if (n && !buffer)
        return FALSE;
    if (n)
        std::memcpy(buffer, value->data(), n);
    *size = static_cast<ULONG>(n);
    return TRUE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ defaultText, PVOID buffer,
                            ULONG cbMax) {
    if (!buffer || cbMax == 0)
        return 0;
    auto* out = static_cast<char*>(buffer);
    std::string text;
    if (auto value = lookup(hini, app, key)) {
        text = std::move(*value);
        if (text.empty() || text.back() != '\0')
            text += '\0';
    } else if (defaultText) {
        text = std::string(defaultText) + '\0';
    } else {
        out[0] = '\0';
        return 0;
    }
    std::size_t n = std::min<std::size_t>(cbMax, text.size());
    std::memcpy(out, text.data(), n);
    out[n - 1] = '\0';
    return static_cast<ULONG>(n);
}

BOOL PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ text) {
    if (!key)
        return FALSE;
    return write(hini, app, key,
                 text ? std::optional<std::string>(std::string(text) + '\0') : std::nullopt);
}

BOOL PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, PVOID data, ULONG size) {
    if (key && !data)
        return write(hini, app, key, std::nullopt);
    std::optional<std::string> bytes;
    if (key)
        bytes.emplace(static_cast<const char*>(data), size);
    return write(hini, app, key, bytes);
}
