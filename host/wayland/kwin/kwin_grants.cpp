/*
 * Finds the installed desktop file whose Exec value resolves to a given executable and returns the
 * two interface lists written in it. grantsFor resolves the executable's path, walks the
 * applications folders in the order dataDirs gives and parses each .desktop file with read; the
 * first match ends the search. Nothing is cached, so a later call sees files changed since.
 */
#include "host/wayland/kwin/kwin_grants.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host::wayland::kwin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> list(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    // Empty items are dropped, so "a,,b," gives a and b. Items are not trimmed.
    while (std::getline(in, item, separator))
        if (!item.empty())
            out.push_back(item);
    return out;
}

std::vector<std::string> dataDirs() {
    std::vector<std::string> dirs;
    // A relative XDG_DATA_HOME counts as unset and falls through to HOME.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
        dirs.push_back(home);
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
        dirs.push_back(std::string(h) + "/.local/share");
    const char* system = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS counts as unset too. list drops empty items, so front() has a
    // character to read.
    for (const std::string& d :
         list(system && *system ? system : "/usr/local/share:/usr/share", ':'))
        if (d.front() == '/')
            dirs.push_back(d);
    return dirs;
}

// The keys of a desktop file's main group.
bool read(const fs::path& file, std::string& exec, std::string& wayland, std::string& dbus) {
    std::ifstream in(file);
    std::string line;
    bool main = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // The flag falls again at the next group header, so the Exec of a later action group
            // cannot replace the main one.
            main = line == "[Desktop Entry]";
            continue;
        }
        if (!main)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Exec")
            exec = value;
        else if (key == "X-KDE-Wayland-Interfaces")
            wayland = value;
        else if (key == "X-KDE-DBUS-Restricted-Interfaces")
            dbus = value;
    }
    return !exec.empty();
}

std::string canonical(const std::string& path) {
    // Links are resolved so that a link and its target compare equal. A path that cannot be
    // resolved is compared as written: "/usr/bin/x --flag" names no file and so does not match
    // /usr/bin/x.
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    return ec ? path : p.string();
}

}  // namespace

bool Grants::wayland(const std::string& name) const {
    return std::find(waylandInterfaces.begin(), waylandInterfaces.end(), name) !=
           waylandInterfaces.end();
}

bool Grants::dbus(const std::string& name) const {
    return std::find(dbusInterfaces.begin(), dbusInterfaces.end(), name) != dbusInterfaces.end();
}

Grants grantsFor(const std::string& executable) {
    const std::string target = canonical(executable);
    for (const std::string& dir : dataDirs()) {
        std::error_code ec;
        // A missing or unreadable folder sets ec, which skips it and goes on to the next one.
        for (fs::recursive_directory_iterator it(dir + "/applications", ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().extension() != ".desktop")
                continue;
            std::string exec, wayland, dbus;
            // KWin compares the whole Exec value with the executable's path.
            if (!read(it->path(), exec, wayland, dbus) || canonical(exec) != target)
                continue;
            Grants g;
            g.desktopFile = it->path().string();
            g.waylandInterfaces = list(wayland, ',');
            g.dbusInterfaces = list(dbus, ',');
            return g;
        }
    }
    return {};
}

std::string serverExecutable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without the link's target there is no folder to build a path from, so the bare name is
    // returned.
    if (ec)
        return "ambidex";
    if (self.filename() == "ambidex")
        return self.string();
    // For example, /opt/a/status gives /opt/a/ambidex; whether that file exists is not checked.
    return (self.parent_path() / "ambidex").string();
}

}  // namespace host::wayland::kwin
