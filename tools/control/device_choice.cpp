/*
 * Resolves a stored choice to an index in the candidate list: text after "name:" is compared with
 * the names, anything else is followed as a path.
 */
#include "tools/control/device_choice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace control {
namespace {

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

int chosenIndex(const std::string& choice, const std::vector<host::SecondDeviceCandidate>& list) {
    if (choice.empty())
        return -1;
    if (choice.starts_with("name:")) {
        std::string wanted = lower(choice.substr(5));
        int partial = -1, partials = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string name = lower(list[i].name);
            // A whole-name match wins at once, even after partial matches were counted.
            if (name == wanted)
                return static_cast<int>(i);
            // For "Foo Mouse" and "Foo Pad", "name:pad" gives 1, but "name:foo" counts two
            // partials and gives -1.
            if (!wanted.empty() && name.find(wanted) != std::string::npos)
                partial = static_cast<int>(i), ++partials;
        }
        return partials == 1 ? partial : -1;
    }
    std::error_code ec;
    auto target = std::filesystem::canonical(choice, ec);
    if (ec)
        return -1;
    // A dangling link sets ec and is passed over; the next canonical call resets it.
    for (std::size_t i = 0; i < list.size(); ++i)
        for (const std::string* link : {&list[i].byId, &list[i].byPath})
            if (!link->empty() && std::filesystem::canonical(*link, ec) == target && !ec)
                return static_cast<int>(i);
    return -1;
}

std::string candidateNode(const host::SecondDeviceCandidate& candidate) {
    return candidate.byId.empty() ? candidate.byPath : candidate.byId;
}

}  // namespace control
