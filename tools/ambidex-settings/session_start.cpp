/*
 * Switches the server's start with the session on and off, either by a systemd user unit or by a
 * desktop entry copied to the autostart folder. setEnabled() takes the unit when haveUnit() finds
 * it and the copy otherwise, while enabled() accepts either as on. Nothing is remembered between
 * calls: each asks the file system or systemctl afresh and waits for the answer.
 */
#include "tools/ambidex-settings/session_start.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace session_start {
namespace {

constexpr const char* kUnit = "ambidex.service";

// systemctl --user with the arguments: its exit status, -1 when it could not be run.
int systemctl(std::initializer_list<const char*> args, std::string* out = nullptr) {
    std::vector<char*> argv = {const_cast<char*>("systemctl"), const_cast<char*>("--user")};
    for (const char* arg : args)
        argv.push_back(const_cast<char*>(arg));
    // The spawn call finds the end of the arguments by this null.
    argv.push_back(nullptr);
    gchar* text = nullptr;
    gint status = 0;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &text, nullptr, &status, &error);
    if (!ran) {
        g_clear_error(&error);
        return -1;
    }
    if (out && text)
        *out = text;
    g_free(text);
    // Reduced to 0 for success and 1 for any other end, a signal included.
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// A user manager answers and knows the unit.
bool haveUnit() {
    std::string state;
    // The exit status is passed over because is-enabled also fails for a disabled unit; the
    // printed word tells a known unit from none.
    systemctl({"is-enabled", kUnit}, &state);
    return state.starts_with("enabled") || state.starts_with("disabled");
}

std::filesystem::path autostartCopy() {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" / "ambidex.desktop";
}

// The entry the package installs, found from this program's folder (bin/ beside share/).
std::filesystem::path installedEntry() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto entry = self.parent_path().parent_path() / "share/ambidex/ambidex.desktop";
    if (!ec && std::filesystem::exists(entry, ec))
        return entry;
    return "/usr/share/ambidex/ambidex.desktop";
}

}  // namespace

bool enabled() {
    std::error_code ec;
    // Looked at first, as it needs no process started.
    if (std::filesystem::exists(autostartCopy(), ec))
        return true;
    std::string state;
    // The word is checked too, since is-enabled also succeeds for states such as "static".
    return systemctl({"is-enabled", kUnit}, &state) == 0 && state.starts_with("enabled");
}

bool setEnabled(bool on, std::string& error) {
    std::error_code ec;
    if (!on) {
        if (haveUnit() && systemctl({"disable", kUnit}) != 0) {
            error = "systemctl --user disable ambidex.service failed";
            return false;
        }
        // A copy that is not there is no error: remove() then returns false and leaves ec clear.
        std::filesystem::remove(autostartCopy(), ec);
        if (ec) {
            error = "cannot remove " + autostartCopy().string() + ": " + ec.message();
            return false;
        }
        return true;
    }
    // With the unit known, the entry is not copied even if enabling fails, so the two ways are not
    // set up together here.
    if (haveUnit()) {
        if (systemctl({"enable", kUnit}) == 0)
            return true;
        error = "systemctl --user enable ambidex.service failed";
        return false;
    }
    auto source = installedEntry();
    std::filesystem::create_directories(autostartCopy().parent_path(), ec);
    // Sets ec anew, so a folder that could not be made shows up as the copy's failure.
    std::filesystem::copy_file(source, autostartCopy(),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + source.string() + " to " + autostartCopy().string() + ": " +
                ec.message();
        return false;
    }
    return true;
}

}  // namespace session_start
