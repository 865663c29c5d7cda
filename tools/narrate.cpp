// Reads a scenario's event log and tells, in plain words, what each part of the server did:
// the second device's motion and what it scrolled, beeps, settings changes, the lens, window
// moves and raises, snapshots.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The two message numbers, as they stand in the log's "msg" field, that count as scrolling.
constexpr int WM_VSCROLL = 0x31;
constexpr int WM_HSCROLL = 0x32;

// For a vertical message, commands 1 to 4 give "lines up", "lines down", "pages up" and "pages
// down". The unit is plural here; flushScrolls makes it singular for a count of one.
std::string scrollWords(int msg, int command) {
    bool page = command >= 3;
    bool first = command == 1 || command == 3;  // up or left
    std::string unit = page ? "page" : "line";
    if (msg == WM_VSCROLL)
        return unit + "s " + (first ? "up" : "down");
    return unit + "s " + (first ? "left" : "right");
}

// Motion of the second device since the last thing it caused.
struct Motion {
    // Net sums, positive for right and down: a dy of 5 followed by -5 ends at 0 and is told as
    // "still".
    long dx = 0, dy = 0;
    // Tells motion that cancelled out from no device record at all, which gets no "2nd mouse"
    // prefix.
    bool any = false;
    std::string words() const {
        std::string text = "2nd mouse";
        if (dy < 0)
            text += " up " + std::to_string(-dy) + " counts";
        if (dy > 0)
            text += " down " + std::to_string(dy) + " counts";
        if (dx > 0)
            text += " right " + std::to_string(dx) + " counts";
        if (dx < 0)
            text += " left " + std::to_string(-dx) + " counts";
        if (dx == 0 && dy == 0)
            text += " still";
        return text;
    }
};

// Turns records into lines, holding back scrolls and moves so that a run of them becomes one
// sentence. Device motion gathers in motion_ and scroll counts in scrolls_ until another kind of
// record calls flushScrolls; a run of moves gathers in moving_, from_, to_ and moves_ until say or
// a different moving thing ends it. finish() has to follow the last record, or what is still held
// is lost.
class Narrator {
  public:
    void event(const json& e) {
        std::string type = e.value("event", "");
        if (type == "device") {
            // Nothing is printed for motion alone; it waits for the scrolls it leads to.
            motion_.dx += e.value("dx", 0L);
            motion_.dy += e.value("dy", 0L);
            motion_.any = true;
            if (e.value("buttons", 0) & 1)
                say("2nd mouse button 1 pressed");
        } else if (type == "post" &&
                   (e.value("msg", 0) == WM_VSCROLL || e.value("msg", 0) == WM_HSCROLL)) {
            // The command sits in bits 16 to 31 of mp2: 0x30000 gives 3, a page up or left.
            int command = static_cast<int>((e.value("mp2", 0UL) >> 16) & 0xFFFF);
            // Window and direction together form the key, so one window scrolled both ways keeps
            // two counts.
            scrolls_[e.value("window", std::string("?")) + "\t" +
                     scrollWords(e.value("msg", 0), command)]++;
        } else if (type == "tone") {
            flushScrolls();
            say("beep " + std::to_string(e.value("frequency", 0)) + " Hz for " +
                std::to_string(e.value("duration", 0)) + " ms" + toneMeaning(e));
        } else if (type == "settings-changed") {
            flushScrolls();
            // Lets the first raise after a settings change be told again.
            raised_ = false;
            std::string text;
            // get<std::string> throws on a value that is not text, and main then reports the line
            // as bad.
            for (auto& [k, v] : e.items())
                if (k != "event")
                    text += " " + k + "=" + v.get<std::string>();
            say("settings changed:" + text + " (the server starts a new cycle)");
        } else if (type == "pointer") {
            // Tells nothing itself, but closes the current group of scrolls.
            flushScrolls();
        } else if (type == "own-window" && e.value("showing", false) && e.value("x", 0) > -1000) {
            // A hidden lens, or one at x -1000 or less, does not get here. The size is part of the
            // name given to track, so a resized lens starts a new run.
            flushScrolls();
            track("the lens (" + std::to_string(e.value("cx", 0)) + " x " +
                      std::to_string(e.value("cy", 0)) + ")",
                  e);
        } else if (type == "move") {
            flushScrolls();
            track("'" + e.value("window", std::string("?")) + "'", e);
        } else if (type == "move-refused") {
            flushScrolls();
            say("'" + e.value("window", std::string("?")) + "' was not moved to " + at(e) + ": " +
                e.value("reason", std::string("the window manager refused it")));
        } else if (type == "raise-refused") {
            flushScrolls();
            say("'" + e.value("window", std::string("?")) +
                "' was not raised: the window manager refused it");
            // A refused raise clears the flag, so a later one that succeeds is told.
            raised_ = false;
        } else if (type == "replay" && !e.value("delivered", true)) {
            flushScrolls();
            say("a click on the lens is still held by the window manager");
        } else if (type == "raise") {
            // Only the first of several raises is told; the flag stays set until a settings change
            // or a refusal.
            if (!raised_)
                say("'" + e.value("window", std::string("?")) + "' raised");
            raised_ = true;
        } else if (type == "snapshot") {
            flushScrolls();
            say("snapshot written: " + e.value("path", std::string("?")));
        } else if (type == "run") {
            flushScrolls();
            std::string args;
            for (auto& a : e["args"])
                args += " " + a.get<std::string>();
            say("ran ambidex" + args);
        }
    }
    // The log folds a record that came again and again in a row into one line counting the
    // copies: they are told as that many more of the record before.
    void repeat(const json& e, long long count) {
        std::string type = e.value("event", "");
        if (type == "device") {
            // The first copy was already added by event(), so a dx of 2 with a count of 3 adds 6
            // more.
            motion_.dx += e.value("dx", 0L) * count;
            motion_.dy += e.value("dy", 0L) * count;
        } else if (type == "post" &&
                   (e.value("msg", 0) == WM_VSCROLL || e.value("msg", 0) == WM_HSCROLL)) {
            int command = static_cast<int>((e.value("mp2", 0UL) >> 16) & 0xFFFF);
            scrolls_[e.value("window", std::string("?")) + "\t" +
                     scrollWords(e.value("msg", 0), command)] += count;
        } else if (type == "own-window" || type == "move") {
            // Without an open run there is no sentence for the copies to be counted in.
            if (!moving_.empty())
                moves_ += count;
        } else if (type == "tone" || type == "snapshot" || type == "run" ||
                   type == "settings-changed") {
            say("the same " + std::to_string(count) + " more time" + (count == 1 ? "" : "s"));
        }
    }
    void finish() {
        // Scrolls go first because printing them also prints a pending run of moves; flushMoves
        // then covers the case where no scrolls were held.
        flushScrolls();
        flushMoves();
    }

  private:
    static std::string toneMeaning(const json& e) {
        int f = e.value("frequency", 0), d = e.value("duration", 0);
        if (f == 500 && d == 50)
            return " (no scroll bars under the pointer)";
        if (f == 1000 && d == 20)
            return " (window picked up)";
        return "";
    }
    static std::string at(const json& e) {
        std::string s = "(";
        s += std::to_string(e.value("x", 0));
        s += ", ";
        s += std::to_string(e.value("y", 0));
        return s += ")";
    }
    // Consecutive moves of one thing are told as one: from where to where.
    void track(const std::string& what, const json& e) {
        // A different thing ends the earlier run. from_ is the first position recorded for the new
        // one, not where it stood before that move.
        if (what != moving_) {
            flushMoves();
            moving_ = what;
            from_ = at(e);
        }
        to_ = at(e);
        moves_++;
    }
    void flushMoves() {
        if (moving_.empty())
            return;
        // Positions (10, 10), (20, 15) and (30, 20) read as from (10, 10) to (30, 20) in 3 moves;
        // a single move names only its target.
        std::string line =
            moving_ + (moves_ == 1 ? " moved to " + to_
                                   : " followed the 2nd mouse from " + from_ + " to " + to_ +
                                         " in " + std::to_string(moves_) + " moves");
        // An empty moving_ is the mark that no run is open, so the next track call starts afresh.
        moving_.clear();
        moves_ = 0;
        std::printf("%s\n", line.c_str());
    }
    void say(const std::string& line) {
        // A held run of moves happened before this line, so it is printed first. flushMoves prints
        // directly, since calling say would lead back here.
        flushMoves();
        std::printf("%s\n", line.c_str());
    }
    void flushScrolls() {
        // Returns without touching motion_, so motion keeps adding up until a scroll is there to
        // explain.
        if (scrolls_.empty())
            return;
        std::string text = motion_.any ? motion_.words() + ": " : "";
        bool first = true;
        // The map walks its keys in sorted order, so the windows come out by name and not in the
        // order they scrolled.
        for (auto& [key, count] : scrolls_) {
            auto tab = key.find('\t');
            std::string unit = key.substr(tab + 1);
            // The first 's' in the unit is the plural's, since neither "line" nor "page" contains
            // one.
            if (count == 1)
                unit.erase(unit.find('s'), 1);  // "lines up" -> "line up"
            text += (first ? "" : ", ") + std::string("'") + key.substr(0, tab) + "' scrolled " +
                    std::to_string(count) + " " + unit;
            first = false;
        }
        // With a dy of 12 and three line-down posts this reads: 2nd mouse down 12 counts: 'Editor'
        // scrolled 3 lines down.
        say(text);
        scrolls_.clear();
        // The motion has been told with these scrolls, so the next group counts from zero.
        motion_ = Motion{};
    }

    Motion motion_;
    std::map<std::string, long long> scrolls_;
    std::string moving_, from_, to_;
    long long moves_ = 0;
    bool raised_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ambidex-narrate EVENT_LOG\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "ambidex-narrate: cannot read %s\n", argv[1]);
        return 1;
    }
    // A line that cannot be told is named, and the story goes on with the next one.
    Narrator narrator;
    int bad = 0;
    long number = 0;
    json previous;  // the last record told, which a "repeated" line counts copies of
    for (std::string line; std::getline(in, line);) {
        ++number;
        // With exceptions switched off, bad text gives a discarded value instead of a throw. An
        // empty line is not JSON either and counts as bad.
        json e = json::parse(line, nullptr, false);
        const char* problem = nullptr;
        std::string detail;
        if (e.is_discarded()) {
            problem = "is not JSON";
        } else if (!e.is_object()) {
            problem = "is not an event object";
        } else {
            try {
                if (e.value("event", "") == "repeated") {
                    // previous starts as null, so a "repeated" line before any told record is
                    // passed over. A missing count makes at() throw, which the catch below
                    // reports.
                    if (previous.is_object())
                        narrator.repeat(previous, e.at("count").get<long long>());
                } else {
                    narrator.event(e);
                    // Moved only after event() has finished reading it, as the move empties e.
                    previous = std::move(e);
                }
            } catch (const json::exception& error) {
                problem = "has a field of the wrong type";
                detail = error.what();
                // The library's messages open with a bracketed identifier; only the text after "]
                // " is shown.
                if (auto close = detail.find("] "); close != std::string::npos)
                    detail = detail.substr(close + 2);
            }
        }
        if (problem) {
            ++bad;
            // Pushes out the buffered story first, so the complaint lands in its place when both
            // streams go to one terminal or file.
            std::fflush(stdout);
            std::fprintf(stderr, "ambidex-narrate: %s line %ld %s%s%s\n", argv[1], number, problem,
                         detail.empty() ? "" : ": ", detail.c_str());
        }
    }
    narrator.finish();
    // Bad lines do not stop the telling, but a single one makes the exit status 1; wrong usage
    // gives 2.
    return bad ? 1 : 0;
}
