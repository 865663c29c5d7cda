/*
 * Walks the whole scenario document before set-up touches the host and throws ScenarioError at the
 * first thing that is wrong, naming the place as a path such as windows[2].x. Objects with fixed
 * members are tested for unknown names first, then member by member, going down into lists and
 * nested windows. Two things are remembered along the way: the names of windows and how many there
 * are. Windows must therefore be visited before the timeline, in the order set-up makes them. The
 * document is only read, and nothing is returned when it passes.
 */
#include "host/sim/scenario_check.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string_view>

#include "host/profile/ini_escape.h"

namespace host::sim {
namespace {

using nlohmann::json;

// What a value is, for a message; structures are not printed (they may be deep or large).
std::string shown(const json& v) {
    if (v.is_object())
        return "an object";
    if (v.is_array())
        return "a list";
    std::string text = v.dump();
    // Cut to 40 characters plus "..."; the quotes that dump() puts round a text count among them.
    return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

// The document itself has an empty path, so its members appear as "screen" and not ".screen";
// deeper ones read "screen.width".
std::string member(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Together with member this builds paths like "windows[2].children[0].cx", counting from 0.
std::string element(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// It never returns, and callers rely on that: after a test they use the value as the tested type
// without asking again.
[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ScenarioError(path + ": " + why);
}

// Good for one document: names_ and windowCount_ only grow, so checkScenario makes a new one for
// each call.
class Checker {
  public:
    void scenario(const json& doc);

  private:
    void object(const json& v, const std::string& path,
                std::initializer_list<std::string_view> members);
    const json& list(const json& v, const std::string& path, long most);
    void integer(const json& v, const std::string& path, double low, double high);
    void text(const json& v, const std::string& path);
    void flag(const json& v, const std::string& path);
    void colour(const json& v, const std::string& path);
    // Checks obj[key] with `check` when it is there.
    template <typename Check>
    void optional(const json& obj, const std::string& path, const char* key, Check check) {
        // A member left out passes, since set-up can do without it. One given as null counts as
        // present and goes to its check.
        if (auto it = obj.find(key); it != obj.end())
            check(*it, member(path, key));
    }
    void windows(const json& v, const std::string& path, int depth);
    void stick(const json& v, const std::string& path);
    void serial(const json& v, const std::string& path);
    void timelineEntry(const json& v, const std::string& path);

    std::set<std::string> names_;  // windows made so far, in the order they are made
    long windowCount_ = 0;
};

void Checker::object(const json& v, const std::string& path,
                     std::initializer_list<std::string_view> members) {
    if (!v.is_object())
        fail(path.empty() ? "the scenario" : path, "must be an object, not " + shown(v));
    // Refusing unknown names turns a misspelling such as "widht" into an error; otherwise set-up
    // would silently use the default.
    for (auto& [key, value] : v.items()) {
        bool known = false;
        for (std::string_view m : members)
            known = known || key == m;
        if (!known)
            fail(member(path, key), "unknown member");
    }
}

const json& Checker::list(const json& v, const std::string& path, long most) {
    if (!v.is_array())
        fail(path, "must be a list, not " + shown(v));
    if (static_cast<long>(v.size()) > most)
        fail(path, "holds " + std::to_string(v.size()) + " entries; at most " +
                       std::to_string(most) + " are allowed");
    return v;
}

// Compares as double, so a number far too large for LONG is refused here, before set-up narrows
// it. A bound such as 4294967295 is held exactly in a double.
void Checker::integer(const json& v, const std::string& path, double low, double high) {
    auto range = [&] {
        char text[96];
        std::snprintf(text, sizeof text, "must be a whole number from %.0f to %.0f", low, high);
        return std::string(text);
    };
    if (!v.is_number())
        fail(path, range() + ", not " + shown(v));
    double d = v.get<double>();
    // 3 and 3.0 pass, 3.5 does not. Both bounds are allowed values.
    if (!std::isfinite(d) || d != std::trunc(d) || d < low || d > high)
        fail(path, range() + ", not " + shown(v));
}

void Checker::text(const json& v, const std::string& path) {
    if (!v.is_string())
        fail(path, "must be a text, not " + shown(v));
}

void Checker::flag(const json& v, const std::string& path) {
    if (!v.is_boolean())
        fail(path, "must be true or false, not " + shown(v));
}

void Checker::colour(const json& v, const std::string& path) {
    if (v.is_number()) {
        integer(v, path, 0, 0xFFFFFF);
        return;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // Length and digits are both tested, because set-up reads the six digits with stoul, which
        // would stop quietly at a bad one: "#12zz00" would give 0x12. "#0f8" is too short.
        bool ok = s.size() == 7 && s[0] == '#';
        for (std::size_t i = 1; ok && i < s.size(); ++i)
            ok = std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
        if (ok)
            return;
    }
    fail(path, "a colour must be \"#rrggbb\" or a number from 0 to 16777215, not " + shown(v));
}

// depth is 1 for the desktop's own windows and one more for each level of children, so exactly
// kNesting levels pass. The checks follow the order in which set-up makes windows: a window, then
// its children, then the next in the list.
void Checker::windows(const json& v, const std::string& path, int depth) {
    // Bounded here, so a document nested without end cannot exhaust the stack.
    if (depth > limits::kNesting)
        fail(path, "windows are nested more than " + std::to_string(limits::kNesting) + " deep");
    list(v, path, limits::kWindows);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& w = v[i];
        std::string at = element(path, i);
        object(w, at,
               {"name", "class", "style", "vertical", "id", "x", "y", "cx", "cy", "color",
                "visible", "owner", "children"});
        // Counts this window too, so the limit holds for the document as a whole: many short child
        // lists that each pass list() still add up here.
        if (++windowCount_ > limits::kWindows)
            fail(at, "more than " + std::to_string(limits::kWindows) + " windows");
        optional(w, at, "name", [&](const json& x, const std::string& p) { text(x, p); });
        optional(w, at, "class", [&](const json& x, const std::string& p) { text(x, p); });
        optional(w, at, "style",
                 [&](const json& x, const std::string& p) { integer(x, p, 0, 4294967295.0); });
        optional(w, at, "vertical", [&](const json& x, const std::string& p) { flag(x, p); });
        optional(w, at, "id",
                 [&](const json& x, const std::string& p) { integer(x, p, 0, 65535); });
        for (const char* k : {"x", "y"})
            optional(w, at, k, [&](const json& x, const std::string& p) {
                integer(x, p, -limits::kCoordinate, limits::kCoordinate);
            });
        for (const char* k : {"cx", "cy"})
            optional(w, at, k, [&](const json& x, const std::string& p) {
                integer(x, p, 0, limits::kWindowSide);
            });
        optional(w, at, "color", [&](const json& x, const std::string& p) { colour(x, p); });
        optional(w, at, "visible", [&](const json& x, const std::string& p) { flag(x, p); });
        // names_ does not hold this window's name yet, so a window cannot name itself and must
        // name one that comes earlier. The text test comes first so that get<std::string>() cannot
        // fail with an error that lacks the path.
        optional(w, at, "owner", [&](const json& x, const std::string& p) {
            text(x, p);
            if (!names_.count(x.get<std::string>()))
                fail(p, "no window is named \"" + x.get<std::string>() + "\" before this one");
        });
        // Stored after the owner test and before the children are visited, so a child may name its
        // parent as owner. The name is known to be a text from the test above.
        if (auto name = w.find("name"); name != w.end())
            names_.insert(name->get<std::string>());
        optional(w, at, "children",
                 [&](const json& x, const std::string& p) { windows(x, p, depth + 1); });
    }
}

void Checker::stick(const json& v, const std::string& path) {
    object(v, path, {"id", "version", "memory"});
    for (const char* k : {"id", "version"})
        optional(v, path, k, [&](const json& x, const std::string& p) { integer(x, p, 0, 255); });
    optional(v, path, "memory", [&](const json& memory, const std::string& p) {
        if (!memory.is_object())
            fail(p, "must be an object of locations, not " + shown(memory));
        for (auto& [location, value] : memory.items()) {
            std::string at = member(p, location);
            char* end = nullptr;
            unsigned long n = std::strtoul(location.c_str(), &end, 0);
            // strtoul is forgiving, so several cases need a test: "" would read as 0, "12x" leaves
            // end at the x, and "-1" would wrap round to a huge number. A number too large for the
            // type comes back as the greatest one and fails the 255 test.
            if (location.empty() || *end || n > 255 || location[0] == '-' || location[0] == '+')
                fail(at, "a stick memory location is a number from 0 to 255 (\"0x2c\")");
            integer(value, at, 0, 255);
        }
    });
}

// A mouse's port is numbered from 1 to 9, but "ports" is a count and may be 0.
void Checker::serial(const json& v, const std::string& path) {
    object(v, path, {"ports", "mice"});
    optional(v, path, "ports", [&](const json& x, const std::string& p) { integer(x, p, 0, 9); });
    optional(v, path, "mice", [&](const json& mice, const std::string& p) {
        list(mice, p, 9);
        for (std::size_t i = 0; i < mice.size(); ++i) {
            const json& m = mice[i];
            std::string at = element(p, i);
            object(m, at, {"port", "id", "script"});
            optional(m, at, "port",
                     [&](const json& x, const std::string& q) { integer(x, q, 1, 9); });
            optional(m, at, "id", [&](const json& id, const std::string& q) {
                list(id, q, 16);
                for (std::size_t b = 0; b < id.size(); ++b)
                    integer(id[b], element(q, b), 0, 255);
            });
            optional(m, at, "script", [&](const json& script, const std::string& q) {
                list(script, q, limits::kEntries);
                for (std::size_t s = 0; s < script.size(); ++s) {
                    const json& item = script[s];
                    std::string it = element(q, s);
                    object(item, it, {"packet", "pause", "bytes"});
                    // Unknown names are already refused, so a size of 1 means exactly one of the
                    // three. Set-up relies on this: it tests them in turn and would pass over a
                    // second one. An empty item is refused as well.
                    if (item.size() != 1)
                        fail(it, "takes one of \"packet\", \"pause\" or \"bytes\"");
                    optional(item, it, "packet", [&](const json& packet, const std::string& r) {
                        object(packet, r, {"left", "right", "dx", "dy"});
                        for (const char* k : {"left", "right"})
                            optional(packet, r, k,
                                     [&](const json& x, const std::string& t) { flag(x, t); });
                        for (const char* k : {"dx", "dy"})
                            optional(packet, r, k, [&](const json& x, const std::string& t) {
                                integer(x, t, -limits::kMotion, limits::kMotion);
                            });
                    });
                    optional(item, it, "pause", [&](const json& x, const std::string& r) {
                        integer(x, r, 0, limits::kPause);
                    });
                    // The limit holds for each "bytes" item by itself, not for the script as a
                    // whole.
                    optional(item, it, "bytes", [&](const json& bytes, const std::string& r) {
                        list(bytes, r, limits::kEntries);
                        for (std::size_t b = 0; b < bytes.size(); ++b)
                            integer(bytes[b], element(r, b), 0, 255);
                    });
                }
            });
        }
    });
}

void Checker::timelineEntry(const json& step, const std::string& at) {
    // Entries may not hold "pointer" or "report", although steps made by set-up do: those come
    // from the "pointer" and "device" lists at the top of the document.
    object(step, at, {"at", "settings", "key", "up", "close", "snapshot", "rect", "run"});
    optional(step, at, "at",
             [&](const json& x, const std::string& p) { integer(x, p, 0, limits::kTime); });
    // "at", "up" and "rect" only qualify something else, so an entry such as {"at": 5, "up": true}
    // is refused.
    if (!step.contains("settings") && !step.contains("key") && !step.contains("close") &&
        !step.contains("snapshot") && !step.contains("run"))
        fail(at, "does nothing: give \"settings\", \"key\", \"close\", \"snapshot\" or \"run\"");
    optional(step, at, "settings", [&](const json& settings, const std::string& p) {
        if (!settings.is_object())
            fail(p, "must be an object of keys and values, not " + shown(settings));
        for (auto& [key, value] : settings.items()) {
            if (!ini::validKeyName(key))
                fail(member(p, key), "is not a key the profile can hold");
            // The timeline writes a text as it is and a number in its printed form; true, null,
            // lists and objects are refused here.
            if (!value.is_string() && !value.is_number())
                fail(member(p, key), "must be a text or a number, not " + shown(value));
        }
    });
    optional(step, at, "key", [&](const json& x, const std::string& p) {
        // A value that is not a text compares unequal to both, so no type test is needed first.
        // virtualKey knows the same two names, and a new key must go into both places.
        if (x != "esc" && x != "end")
            fail(p, "must be \"esc\" or \"end\", not " + shown(x));
    });
    optional(step, at, "up", [&](const json& x, const std::string& p) { flag(x, p); });
    optional(step, at, "close", [&](const json& x, const std::string& p) {
        text(x, p);
        // All windows have been visited by now, so a window can be named here wherever it stands
        // in the document, unlike an owner.
        if (!names_.count(x.get<std::string>()))
            fail(p, "no window is named \"" + x.get<std::string>() + "\"");
    });
    optional(step, at, "snapshot", [&](const json& x, const std::string& p) { text(x, p); });
    optional(step, at, "rect", [&](const json& rect, const std::string& p) {
        if (!step.contains("snapshot"))
            fail(p, "belongs to a \"snapshot\"");
        if (!rect.is_array() || rect.size() != 4)
            fail(p, "takes four numbers: left, bottom, right, top");
        for (std::size_t i = 0; i < 4; ++i)
            integer(rect[i], element(p, i), -limits::kCoordinate, limits::kCoordinate);
        // Left may equal right and bottom may equal top: [0, 0, 100, 50] and [5, 5, 5, 5] pass,
        // [100, 0, 0, 50] does not.
        if (rect[0].get<double>() > rect[2].get<double>() ||
            rect[1].get<double>() > rect[3].get<double>())
            fail(p, "left must not be right of right, nor bottom above top");
    });
    optional(step, at, "run", [&](const json& run, const std::string& p) {
        list(run, p, 16);
        for (std::size_t i = 0; i < run.size(); ++i)
            text(run[i], element(p, i));
    });
}

void Checker::scenario(const json& doc) {
    object(doc, "",
           {"event_log", "clock_scale", "screen", "windows", "pointer", "device", "mouse_driver",
            "stick", "serial", "console_keys", "timeline"});
    optional(doc, "", "event_log", [&](const json& x, const std::string& p) { text(x, p); });
    optional(doc, "", "clock_scale", [&](const json& x, const std::string& p) {
        // A scale may be a fraction, so integer() does not serve. The range is written as a
        // negated "inside" test because comparisons with NaN are false: NaN is refused too.
        double scale = x.is_number() ? x.get<double>() : 0;
        if (!x.is_number() ||
            !(scale >= limits::kClockScaleLow && scale <= limits::kClockScaleHigh))
            fail(p, "must be a number from 0.001 to 1000, not " + shown(x));
    });
    optional(doc, "", "screen", [&](const json& screen, const std::string& p) {
        object(screen, p, {"width", "height", "background", "image"});
        for (const char* k : {"width", "height"})
            optional(screen, p, k, [&](const json& x, const std::string& q) {
                integer(x, q, 1, limits::kScreenSide);
            });
        optional(screen, p, "background",
                 [&](const json& x, const std::string& q) { colour(x, q); });
        optional(screen, p, "image", [&](const json& x, const std::string& q) { text(x, q); });
    });
    optional(doc, "", "windows", [&](const json& x, const std::string& p) { windows(x, p, 1); });
    optional(doc, "", "pointer", [&](const json& pointer, const std::string& p) {
        list(pointer, p, limits::kEntries);
        for (std::size_t i = 0; i < pointer.size(); ++i) {
            std::string at = element(p, i);
            object(pointer[i], at, {"at", "x", "y"});
            optional(pointer[i], at, "at",
                     [&](const json& x, const std::string& q) { integer(x, q, 0, limits::kTime); });
            for (const char* k : {"x", "y"})
                optional(pointer[i], at, k, [&](const json& x, const std::string& q) {
                    integer(x, q, -limits::kCoordinate, limits::kCoordinate);
                });
        }
    });
    optional(doc, "", "device", [&](const json& device, const std::string& p) {
        list(device, p, limits::kEntries);
        for (std::size_t i = 0; i < device.size(); ++i) {
            const json& r = device[i];
            std::string at = element(p, i);
            object(r, at, {"at", "dx", "dy", "buttons", "scroll"});
            optional(r, at, "at",
                     [&](const json& x, const std::string& q) { integer(x, q, 0, limits::kTime); });
            for (const char* k : {"dx", "dy"})
                optional(r, at, k, [&](const json& x, const std::string& q) {
                    integer(x, q, -limits::kMotion, limits::kMotion);
                });
            optional(r, at, "buttons",
                     [&](const json& x, const std::string& q) { integer(x, q, 0, 3); });
            optional(r, at, "scroll",
                     [&](const json& x, const std::string& q) { integer(x, q, 0, 4); });
        }
    });
    optional(doc, "", "mouse_driver", [&](const json& x, const std::string& p) { flag(x, p); });
    optional(doc, "", "stick", [&](const json& x, const std::string& p) { stick(x, p); });
    optional(doc, "", "serial", [&](const json& x, const std::string& p) { serial(x, p); });
    optional(doc, "", "console_keys", [&](const json& x, const std::string& p) {
        text(x, p);
        // The size of a std::string is in bytes, so a character outside ASCII counts more than
        // once toward 4096.
        if (x.get_ref<const std::string&>().size() > 4096)
            fail(p, "holds more than 4096 keys");
    });
    // Must stay after "windows": the "close" rule looks in names_, which is empty until the
    // windows have been visited.
    optional(doc, "", "timeline", [&](const json& timeline, const std::string& p) {
        list(timeline, p, limits::kEntries);
        for (std::size_t i = 0; i < timeline.size(); ++i)
            timelineEntry(timeline[i], element(p, i));
    });
}

}  // namespace

void checkScenario(const json& doc) {
    Checker().scenario(doc);
}

}  // namespace host::sim
