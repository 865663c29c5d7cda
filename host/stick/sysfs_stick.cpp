/*
 * Translates the stick protocol's one-byte locations into text reads and writes of small files in
 * one device folder. find chooses that folder and works out the stick's kind from its input
 * device's name. After that load and store take the same route: attributeFor first, then the
 * press-to-select location, then memory alone. They share shadow_ and unwritten_, which store sets
 * and load consults before it trusts a file.
 */
#include "host/stick/sysfs_stick.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/event_log.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The identification's second byte: a firmware new enough for every setting the kernel has.
constexpr BYTE FIRMWARE = 0x0E;
constexpr BYTE PRESS_TO_SELECT_LOCATION = 0x2C;
constexpr BYTE PRESS_TO_SELECT_BIT = 0x01;

struct Attribute {
    BYTE location;
    const char* name;
};
constexpr Attribute ATTRIBUTES[] = {
    {0x4A, "sensitivity"}, {0x60, "speed"}, {0x5C, "thresh"}, {0x5A, "upthresh"},
    {0x59, "mindrag"},     {0x5E, "ztime"}, {0x5D, "jenks"},  {0x58, "draghys"},
};

// The kinds of stick the kernel tells apart by the first identification byte; it puts the
// maker in the input device's name ("TPPS/2 Elan TrackPoint").
BYTE kindFromName(const std::string& name) {
    if (name.find("ALPS") != std::string::npos)
        return 0x02;
    if (name.find("Elan") != std::string::npos)
        return 0x03;
    if (name.find("NXP") != std::string::npos)
        return 0x04;
    // Also the answer for an empty name, so a stick whose name cannot be read is still given a
    // kind.
    return 0x01;
}

std::string inputName(const fs::path& serio) {
    std::error_code ec;
    // With ec passed, a missing input folder gives an empty loop instead of an exception, and the
    // result is "".
    for (const auto& entry : fs::directory_iterator(serio / "input", ec)) {
        std::ifstream in(entry.path() / "name");
        std::string name;
        if (std::getline(in, name))
            return name;
    }
    return "";
}

}  // namespace

// Null for the press-to-select location too: only one bit of that byte has a file, so load and
// store handle it themselves.
const char* SysfsStick::attributeFor(BYTE location) {
    for (const Attribute& a : ATTRIBUTES)
        if (a.location == location)
            return a.name;
    return nullptr;
}

SysfsStick::SysfsStick(std::string folder, BYTE kind, std::string name)
    : folder_(std::move(folder)), kind_(kind), name_(std::move(name)) {}

std::shared_ptr<SysfsStick> SysfsStick::find(const std::string& sysfsRoot) {
    fs::path devices = fs::path(sysfsRoot) / "bus" / "serio" / "devices";
    std::error_code ec;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(devices, ec))
        if (fs::exists(entry.path() / "sensitivity"))
            found.push_back(entry.path());
    if (found.empty())
        return nullptr;
    // Directory order is unspecified, so sorting keeps the choice repeatable. The order is by
    // text: serio10 comes before serio2.
    std::sort(found.begin(), found.end());
    std::string name = inputName(found.front());
    return std::make_shared<SysfsStick>(found.front().string(), kindFromName(name), name);
}

std::optional<int> SysfsStick::readAttribute(const char* name) {
    std::ifstream in(fs::path(folder_) / name);
    int value = 0;
    // A missing file and text that is not a number both end here, and load then keeps the value it
    // already had.
    if (!(in >> value))
        return std::nullopt;
    return value;
}

bool SysfsStick::writeAttribute(const char* name, int value) {
    fs::path path = fs::path(folder_) / name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    bool ok = f && std::fprintf(f, "%d\n", value) > 0;
    int error = f ? 0 : errno;
    // The text sits in the stdio buffer until the close, so a value the kernel refuses shows up as
    // a failed fclose, after fprintf has reported success.
    if (f && std::fclose(f) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok && !reportedReadOnly_) {
        reportedReadOnly_ = true;
        std::fprintf(stderr,
                     "Ambidex: the pointing stick's settings in %s cannot be written (%s); "
                     "they are kept in memory only. A udev rule gives the seat user write "
                     "access (docs/pointing-devices.md)\n",
                     folder_.c_str(), std::strerror(error ? error : EIO));
    }
    log::record("stick-attribute", {{"name", name}, {"value", value}, {"written", ok}});
    return ok;
}

BYTE SysfsStick::load(BYTE location) {
    // The mark stays until a later store to this location succeeds.
    if (unwritten_[location])
        return shadow_[location];  // what was written, since the kernel did not take it
    if (const char* name = attributeFor(location)) {
        if (std::optional<int> v = readAttribute(name))
            shadow_[location] = static_cast<BYTE>(*v);
    } else if (location == PRESS_TO_SELECT_LOCATION) {
        // Only bit 0 comes from the file: with 0xA4 in memory and 1 in the file the answer is
        // 0xA5.
        if (std::optional<int> v = readAttribute("press_to_select"))
            shadow_[location] = static_cast<BYTE>((shadow_[location] & ~PRESS_TO_SELECT_BIT) |
                                                  (*v ? PRESS_TO_SELECT_BIT : 0));
    }
    return shadow_[location];
}

void SysfsStick::store(BYTE location, BYTE value) {
    // The whole byte is kept before any write, so a refused value, or the seven bits that
    // press_to_select cannot hold, can still be read back.
    shadow_[location] = value;
    if (const char* name = attributeFor(location)) {
        unwritten_[location] = !writeAttribute(name, value);
        return;
    }
    if (location == PRESS_TO_SELECT_LOCATION) {
        unwritten_[location] =
            !writeAttribute("press_to_select", (value & PRESS_TO_SELECT_BIT) ? 1 : 0);
        return;
    }
    if (reportedUnmapped_.insert(location).second)
        std::fprintf(stderr,
                     "Ambidex: the pointing stick's location 0x%02X has no kernel setting; "
                     "kept, not applied\n",
                     location);
}

std::pair<BYTE, BYTE> SysfsStick::identify() {
    return {kind_, FIRMWARE};
}

}  // namespace host
