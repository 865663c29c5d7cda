/*
 * Models a small part of udev's rule language, so rules can be tested without udev or a device.
 * parse() splits each line into keys and refuses what the model does not cover; readUdevDevice()
 * loads a device from a text description. apply() then runs the rules over that device in order,
 * carrying tags and a pending jump from one rule to the next, and returns the tags and commands.
 * splitUdevCommand() breaks such a command into words.
 */
#include "tests/support/udev_rules.h"

#include <fnmatch.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

const std::set<std::string> kMatchKeys = {"ACTION", "SUBSYSTEM", "KERNEL", "DRIVER",
                                          "ENV",    "ATTR",      "TAG"};

// Reads one key at `at` and moves past it and its comma. ATTR{name}=="x", gives name ATTR,
// attribute name, op == and value x.
bool parseKey(const std::string& line, std::size_t& at, UdevKey& key, std::string& error) {
    auto skipBlanks = [&] {
        // The cast is needed because isspace() is undefined for negative char values.
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
    };
    skipBlanks();
    std::size_t start = at;
    while (at < line.size() &&
           (std::isupper(static_cast<unsigned char>(line[at])) || line[at] == '_'))
        ++at;
    key.name = line.substr(start, at - start);
    if (at < line.size() && line[at] == '{') {
        std::size_t close = line.find('}', at);
        if (close == std::string::npos) {
            error = "unclosed {";
            return false;
        }
        key.attribute = line.substr(at + 1, close - at - 1);
        at = close + 1;
    }
    skipBlanks();
    // "=" comes last, since it would also match the first character of "==".
    for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
        if (line.compare(at, std::string(op).size(), op) == 0) {
            key.op = op;
            at += key.op.size();
            break;
        }
    }
    skipBlanks();
    // An operator that was not recognised leaves key.op empty and is caught here as well.
    if (key.name.empty() || key.op.empty() || at >= line.size() || line[at] != '"') {
        error = "expected KEY op \"value\"";
        return false;
    }
    std::size_t close = line.find('"', at + 1);
    if (close == std::string::npos) {
        error = "unclosed \"";
        return false;
    }
    key.value = line.substr(at + 1, close - at - 1);
    at = close + 1;
    skipBlanks();
    if (at < line.size() && line[at] == ',')
        ++at;
    // The operator decides whether a key is a condition or an assignment, and each kind has its
    // own list of names. Anything else is an error, so a rule is not accepted with a part that
    // apply() would ignore.
    bool matching = key.op == "==" || key.op == "!=";
    bool known = matching ? kMatchKeys.count(key.name) > 0
                          : (key.name == "TAG" && key.op == "+=") ||
                                (key.name == "RUN" && key.op == "+=") ||
                                (key.name == "GOTO" && key.op == "=") ||
                                (key.name == "LABEL" && key.op == "=");
    if (!known) {
        error = "key " + key.name + " " + key.op + " is outside the modelled language";
        return false;
    }
    return true;
}

bool matchesPattern(const std::string& pattern, const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        // Tries the alternatives between bars one by one. After the last bar the length passed to
        // substr() is huge and is cut at the end of the string. An empty alternative matches only
        // empty text, so "a|" accepts "a" or nothing.
        std::size_t bar = pattern.find('|', start);
        std::string one = pattern.substr(start, bar - start);
        if (one.empty() ? text.empty() : fnmatch(one.c_str(), text.c_str(), 0) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

// A missing entry reads as empty, so ENV{X}!="1" holds for a device without X.
std::string lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

std::string substitute(const std::string& value, const UdevDevice& device) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A doubled sign stands for itself, so "%%k" gives "%k" and not the device's name. An
        // unknown substitution leaves a visible marker in the command, which a comparison will
        // show. A sign at the very end is copied as it is.
        if ((value[i] == '%' || value[i] == '$') && i + 1 < value.size()) {
            char next = value[i + 1];
            if (next == value[i]) {
                out += next;
            } else if (value[i] == '%' && next == 'p') {
                out += device.devpath;
            } else if (value[i] == '%' && next == 'k') {
                out += device.sysname();
            } else {
                out += "<unmodelled substitution>";
            }
            ++i;
            continue;
        }
        out += value[i];
    }
    return out;
}

}  // namespace

UdevDevice readUdevDevice(const std::string& file) {
    UdevDevice device;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Attribute lines may be indented, so leading spaces are dropped before the prefixes are
        // tested.
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        line = line.substr(first);
        if (line.rfind("P: ", 0) == 0) {
            device.devpath = line.substr(3);
        } else if (line.rfind("E: ", 0) == 0) {
            // Only the first "=" divides name from value, so a value may contain more of them.
            std::size_t eq = line.find('=');
            device.properties[line.substr(3, eq - 3)] = line.substr(eq + 1);
        } else if (line.rfind("ATTR{", 0) == 0) {
            // In ATTR{id}=="7" the brace closes at 7 and the line has 13 characters: the name is
            // the 2 from position 5, the value the 13 - 7 - 5 = 1 from position 11, without its
            // quote. Lines starting with ATTRS{ do not match the prefix and are skipped.
            std::size_t close = line.find("}==\"");
            device.attributes[line.substr(5, close - 5)] =
                line.substr(close + 4, line.size() - close - 5);
        }
    }
    return device;
}

bool UdevRules::parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error is the line's place in the
        // text.
        ++number;
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line.back() == '\\') {
            error = "line " + std::to_string(number) + ": continued lines are not modelled";
            return false;
        }
        std::vector<UdevKey> rule;
        std::size_t at = first;
        while (at < line.size()) {
            UdevKey key;
            if (!parseKey(line, at, key, error)) {
                error = "line " + std::to_string(number) + ": " + error;
                return false;
            }
            rule.push_back(key);
            // Blanks after a final comma would otherwise be read as the start of another key and
            // fail.
            while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
                ++at;
        }
        // Rules are added to those already held, and the ones before a faulty line stay.
        rules_.push_back(rule);
    }
    return true;
}

UdevOutcome UdevRules::apply(const UdevDevice& device, const std::string& action) const {
    UdevOutcome outcome;
    std::string label;  // being jumped to
    for (const std::vector<UdevKey>& rule : rules_) {
        // While a jump is pending, rules are skipped until one that consists only of the wanted
        // LABEL. Jumps therefore only go forward, and a label that never comes skips all the
        // remaining rules.
        if (!label.empty()) {
            if (rule.size() == 1 && rule[0].name == "LABEL" && rule[0].value == label)
                label.clear();
            continue;
        }
        bool matches = true;
        for (const UdevKey& key : rule) {
            // Assignments are not conditions; a rule made only of them applies to every device.
            if (key.op != "==" && key.op != "!=")
                continue;
            std::string actual;
            if (key.name == "ACTION") {
                actual = action;
            } else if (key.name == "SUBSYSTEM") {
                actual = lookup(device.properties, "SUBSYSTEM");
            } else if (key.name == "DRIVER") {
                actual = lookup(device.properties, "DRIVER");
            } else if (key.name == "KERNEL") {
                actual = device.sysname();
            } else if (key.name == "ENV") {
                actual = lookup(device.properties, key.attribute);
            } else if (key.name == "ATTR") {
                // udev fails an attribute match, either way, when the attribute is missing.
                if (!device.attributes.count(key.attribute)) {
                    matches = false;
                    break;
                }
                actual = device.attributes.at(key.attribute);
            } else if (key.name == "TAG") {
                bool any = false;
                // Looks at the tags that earlier rules added. == needs one matching tag, while !=
                // needs that none matches.
                for (const std::string& tag : outcome.tags)
                    any = any || matchesPattern(key.value, tag);
                if (any != (key.op == "=="))
                    matches = false;
                continue;
            }
            // One comparison serves both operators: == wants a match and != wants none.
            if (matchesPattern(key.value, actual) != (key.op == "=="))
                matches = false;
        }
        if (!matches)
            continue;
        // Runs only after every condition held, so an assignment written before a condition still
        // depends on it.
        for (const UdevKey& key : rule) {
            if (key.name == "TAG" && key.op == "+=")
                outcome.tags.insert(key.value);
            else if (key.name == "RUN")
                outcome.run.push_back(substitute(key.value, device));
            else if (key.name == "GOTO")
                label = key.value;
        }
    }
    return outcome;
}

std::vector<std::string> splitUdevCommand(const std::string& command) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < command.size()) {
        if (command[at] == ' ') {
            ++at;
            continue;
        }
        // Quotes group words only where a word begins: prog 'a b' c gives prog, a b and c, while a
        // quote inside a word stays part of it.
        if (command[at] == '\'' || command[at] == '"') {
            std::size_t close = command.find(command[at], at + 1);
            words.push_back(command.substr(at + 1, close - at - 1));
            // A quote that is never closed takes the rest of the command as one word.
            at = close == std::string::npos ? command.size() : close + 1;
        } else {
            std::size_t blank = command.find(' ', at);
            words.push_back(command.substr(at, blank - at));
            at = blank == std::string::npos ? command.size() : blank;
        }
    }
    return words;
}

}  // namespace testing_support
