// Enough of udev's rule language to tell what the project's rules do to one device: the
// match keys ACTION, SUBSYSTEM, KERNEL, DRIVER, ENV{}, ATTR{} and TAG with == and != (glob
// patterns, alternatives split by |), and TAG+=, RUN+=, GOTO and LABEL. Anything else is a
// parse error, so that a rule this matcher does not model cannot pass unnoticed.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// One device as `udevadm info` prints it (P:, N: and E: lines), with its own attributes as
// the first block of `udevadm info --attribute-walk` prints them (ATTR{name}=="value").
struct UdevDevice {
    std::string devpath;
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> attributes;

    std::string sysname() const { return devpath.substr(devpath.rfind('/') + 1); }
};
UdevDevice readUdevDevice(const std::string& file);

struct UdevOutcome {
    std::set<std::string> tags;
    std::vector<std::string> run;  // with %p, %k and $$ substituted
};

struct UdevKey {
    std::string name;       // "ENV", "ATTR", "TAG", ...
    std::string attribute;  // what stands in braces
    std::string op;
    std::string value;
};

class UdevRules {
  public:
    // False with a reason (and the line) for anything outside the modelled language.
    bool parse(const std::string& text, std::string& error);
    UdevOutcome apply(const UdevDevice& device, const std::string& action) const;

  private:
    std::vector<std::vector<UdevKey>> rules_;
};

// Splits a RUN value into its program and arguments as udev does: at blanks, with single
// or double quotes keeping an argument whole.
std::vector<std::string> splitUdevCommand(const std::string& command);

}  // namespace testing_support
