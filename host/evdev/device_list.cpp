/*
 * Walks class/input under the sysfs root, keeps the entries named event plus digits, and parses
 * each one's attribute files into an InputDeviceInfo. The by-id and by-path links are gathered
 * first into tables keyed by node name, which the walk then looks up. An attribute that cannot be
 * read gives an empty line, and so no name or no capabilities, rather than an error. The candidate
 * list is a filter over the full one.
 */
#include "host/evdev/device_list.h"

#include <linux/input.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace host::evdev {
namespace {

namespace fs = std::filesystem;

std::string readLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A capability attribute: hexadecimal words of the machine's long, most significant first.
bool hasBit(const std::string& mask, unsigned bit) {
    std::istringstream words(mask);
    std::vector<std::string> list;
    for (std::string w; words >> w;)
        list.push_back(w);
    constexpr unsigned WORD_BITS = sizeof(long) * 8;
    std::size_t index = bit / WORD_BITS;
    // Words absent from the front of the mask count as zero, so a short or empty mask simply lacks
    // the bit.
    if (index >= list.size())
        return false;
    // The last word holds the lowest bits, hence the count from the end. With 64-bit words
    // BTN_LEFT (272) is bit 16 of word 4, so in "1f0000 0 0 0 0" it is found in the first word,
    // and bits 16 to 20 make five buttons.
    unsigned long long word = std::strtoull(list[list.size() - 1 - index].c_str(), nullptr, 16);
    return (word >> (bit % WORD_BITS)) & 1;
}

int eventNumber(const std::string& name) {
    // The bare word "event" is refused too, so std::stoi below has at least one digit to read.
    if (name.size() <= 5 || name.compare(0, 5, "event") != 0)
        return -1;
    if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(name.substr(5));
}

// eventN -> the link in folder that points at it.
std::map<std::string, std::string> linksIn(const fs::path& folder) {
    std::map<std::string, std::string> links;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code lec;
        fs::path target = fs::read_symlink(entry.path(), lec);
        if (lec)
            continue;
        std::string node = target.filename().string();
        // Links are matched by the last part of their target: "../event5" is filed under event5.
        // When several links lead to one node, the first one met is kept.
        if (eventNumber(node) >= 0 && !links.count(node))
            links[node] = entry.path().string();
    }
    return links;
}

}  // namespace

std::vector<InputDeviceInfo> listInputDevices(const DeviceRoots& roots) {
    std::vector<std::pair<int, InputDeviceInfo>> found;
    fs::path classFolder = fs::path(roots.sysfs) / "class" / "input";
    auto byId = linksIn(fs::path(roots.input) / "by-id");
    auto byPath = linksIn(fs::path(roots.input) / "by-path");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(classFolder, ec)) {
        std::string node = entry.path().filename().string();
        int number = eventNumber(node);
        if (number < 0)
            continue;
        fs::path device = entry.path() / "device";
        InputDeviceInfo info;
        info.node = (fs::path(roots.input) / node).string();
        info.name = readLine(device / "name");
        info.byId = byId.count(node) ? byId[node] : "";
        info.byPath = byPath.count(node) ? byPath[node] : "";
        std::string rel = readLine(device / "capabilities" / "rel");
        std::string key = readLine(device / "capabilities" / "key");
        info.pointing = hasBit(rel, REL_X) && hasBit(rel, REL_Y);
        info.wheel = hasBit(rel, REL_WHEEL) || hasBit(rel, REL_HWHEEL);
        info.stick = hasBit(readLine(device / "properties"), INPUT_PROP_POINTING_STICK);
        for (unsigned code = BTN_LEFT; code <= BTN_TASK; ++code)
            info.buttons += hasBit(key, code);
        found.emplace_back(number, std::move(info));
    }
    // Sorted by number, not by name: as text, event10 would come before event2.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InputDeviceInfo> out;
    for (auto& [n, info] : found)
        out.push_back(std::move(info));
    return out;
}

std::vector<InputDeviceInfo> listCandidates(const DeviceRoots& roots) {
    std::vector<InputDeviceInfo> out;
    // The loop keeps the returned vector alive until it ends, so its elements can be moved out.
    for (InputDeviceInfo& d : listInputDevices(roots))
        if (d.pointing || d.stick)
            out.push_back(std::move(d));
    return out;
}

}  // namespace host::evdev
