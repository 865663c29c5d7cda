/*
 * Builds short JavaScript bodies for KWinScripts::run and checks the JSON they answer. The
 * scripts' describe and fromJson here form a pair whose field names must agree. raiseWindow and
 * moveWindow look their window up by id inside the script, which answers {gone: true} when it is
 * missing, and the helper gone turns that into an error. No window state is kept here, so each
 * call asks KWin afresh.
 */
#include "host/wayland/kwin/kwin_windows.h"

namespace host::wayland::kwin {
namespace {

// A window as the scripts describe it: the same fields in every answer.
constexpr const char* kDescribe =
    "function describe(c) { var g = c.frameGeometry; return {id: String(c.internalId), "
    "caption: String(c.caption), cls: String(c.resourceClass), pid: c.pid, "
    "x: Math.round(g.x), y: Math.round(g.y), w: Math.round(g.width), h: Math.round(g.height)}; }\n"
    "function shown(c) { return (c.normalWindow || c.dialog) && !c.minimized && !c.deleted && "
    "(c.onAllDesktops || c.desktop == workspace.currentDesktop); }\n"
    "function clients() { return workspace.stackingOrder || workspace.clientList(); }\n";

bool fromJson(const nlohmann::json& j, KWinWindow& w) {
    // Only id and x are required; another field that is missing becomes empty or 0. On false, w is
    // left as it was.
    if (!j.is_object() || !j.contains("id") || !j.contains("x"))
        return false;
    w.id = j.value("id", "");
    w.caption = j.value("caption", "");
    w.resourceClass = j.value("cls", "");
    w.pid = j.value("pid", 0);
    w.x = j.value("x", 0);
    w.y = j.value("y", 0);
    w.width = j.value("w", 0);
    w.height = j.value("h", 0);
    return true;
}

}  // namespace

std::optional<KWinWindow> KWinView::windowAt(int x, int y) const {
    // The list runs from the topmost window down, so the first hit is the one in front. contains
    // leaves out the far edges: x 100 with width 50 covers 100 to 149.
    for (const KWinWindow& w : windows)
        if (w.contains(x, y))
            return w;
    return std::nullopt;
}

bool queryView(KWinScripts& scripts, KWinView& view, std::string& error) {
    // stackingOrder lists the lowest window first, so the script walks it backwards to give
    // windowAt the order it relies on. clientList is the fallback where stackingOrder does not
    // exist.
    const std::string body = std::string(kDescribe) +
                             "var list = clients(), out = [];\n"
                             "for (var i = list.length - 1; i >= 0; --i)\n"
                             "  if (shown(list[i])) out.push(describe(list[i]));\n"
                             "var p = workspace.cursorPos;\n"
                             "reply({x: p.x, y: p.y, windows: out});";
    nlohmann::json answer;
    if (!scripts.run(body, answer, error))
        return false;
    if (!answer.is_object() || !answer.contains("windows") || !answer["windows"].is_array()) {
        error = "KWin's script answered no window list";
        return false;
    }
    // Reset only once the answer has the right shape, so the failures above leave the caller's
    // view untouched.
    view = {};
    view.pointerX = answer.value("x", 0);
    view.pointerY = answer.value("y", 0);
    for (const nlohmann::json& j : answer["windows"]) {
        KWinWindow w;
        // An entry that is not a usable window is skipped and does not fail the whole query.
        if (fromJson(j, w))
            view.windows.push_back(std::move(w));
    }
    return true;
}

namespace {

// The script text that finds the window with KWin's id in c, or answers that it is gone.
std::string findWindow(const std::string& id) {
    // The text ends inside an open else block, so the caller's script must supply the closing
    // brace. The id is compared as a string because describe handed it out as one.
    return "var list = workspace.clientList(), c = null;\n"
           "for (var i = 0; i < list.length; ++i)\n"
           "  if (String(list[i].internalId) == " +
           nlohmann::json(id).dump() +
           ") c = list[i];\n"
           "if (!c) { reply({gone: true}); } else {\n";
}

bool gone(const nlohmann::json& answer, std::string& error) {
    // value throws on anything but an object, so the type is tested first. Other answers give
    // false and are left to the caller to judge.
    if (answer.is_object() && answer.value("gone", false)) {
        error = "the window is gone";
        return true;
    }
    return false;
}

}  // namespace

bool pointerPosition(KWinScripts& scripts, int& x, int& y, std::string& error) {
    nlohmann::json answer;
    if (!scripts.run("var p = workspace.cursorPos; reply({x: p.x, y: p.y});", answer, error))
        return false;
    // Both coordinates must be there before either is written, so x and y change only on success.
    if (!answer.is_object() || !answer.contains("x") || !answer.contains("y")) {
        error = "KWin's script answered no position";
        return false;
    }
    x = answer.value("x", 0);
    y = answer.value("y", 0);
    return true;
}

bool raiseWindow(KWinScripts& scripts, const std::string& id, std::string& error) {
    // The script reads activeClient back after setting it, so the answer tells whether KWin took
    // the change, not merely that it was asked.
    const std::string body = std::string(kDescribe) + findWindow(id) +
                             "  workspace.activeClient = c;\n"
                             "  reply({active: workspace.activeClient == c}); }";
    nlohmann::json answer;
    // gone is reached only when run succeeded, so a failed run keeps its own reason in error.
    if (!scripts.run(body, answer, error) || gone(answer, error))
        return false;
    if (!answer.value("active", false)) {
        error = "KWin did not raise the window";
        return false;
    }
    return true;
}

bool moveWindow(KWinScripts& scripts, const std::string& id, int x, int y, bool raise,
                KWinWindow& after, std::string& error) {
    // The frame is assigned as a whole with its present width and height, so only the position
    // changes. describe runs after the move and the optional raise, so the answer is the geometry
    // KWin then holds.
    const std::string body =
        std::string(kDescribe) + "var list = workspace.clientList(), c = null;\n" +
        "for (var i = 0; i < list.length; ++i)\n" +
        "  if (String(list[i].internalId) == " + nlohmann::json(id).dump() + ") c = list[i];\n" +
        "if (!c) { reply({gone: true}); } else {\n" + "  var g = c.frameGeometry;\n" +
        "  c.frameGeometry = {x: " + std::to_string(x) + ", y: " + std::to_string(y) +
        ", width: g.width, height: g.height};\n" +
        (raise ? "  workspace.activeClient = c;\n" : "") + "  reply(describe(c)); }";
    nlohmann::json answer;
    if (!scripts.run(body, answer, error) || gone(answer, error))
        return false;
    if (!fromJson(answer, after)) {
        error = "KWin's script answered no window";
        return false;
    }
    // describe rounds, so a frame at 99.6 passes for a requested 100, while one held at 98 fails.
    // after is already filled, and the caller can read where the window ended up.
    if (after.x != x || after.y != y) {
        error = "KWin put the window at " + std::to_string(after.x) + "," +
                std::to_string(after.y) + ", not " + std::to_string(x) + "," + std::to_string(y);
        return false;
    }
    return true;
}

}  // namespace host::wayland::kwin
