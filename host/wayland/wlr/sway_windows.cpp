// The other programs' windows as sway knows them: the tree's views with their rectangles,
// moved with `move absolute position` and raised by focus (sway has no raise that leaves the
// keyboard where it is).
#include <algorithm>
#include <cstdlib>

#include "host/wayland/wlr/sway_ipc.h"
#include "host/wayland/wlr/wlr_parts.h"

namespace host::wayland::wlr {
namespace {

// Every view (a container with a process) in drawing order: tiled ones first, then the
// floating ones in their stacking order.
void collect(const nlohmann::json& node, bool floating, std::vector<ForeignWindow>& out) {
    const std::string type = node.value("type", std::string());
    if (node.contains("pid") && !node["pid"].is_null() &&
        (type == "con" || type == "floating_con") && node.value("visible", true)) {
        ForeignWindow w;
        w.id = node.value("id", std::uint64_t{0});
        if (node.contains("app_id") && node["app_id"].is_string())
            w.appId = node["app_id"].get<std::string>();
        else if (node.contains("window_properties") && node["window_properties"].is_object())
            w.appId = node["window_properties"].value("class", std::string());
        if (node.contains("name") && node["name"].is_string())
            w.title = node["name"].get<std::string>();
        const auto& r = node.value("rect", nlohmann::json::object());
        w.rect = {r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
        w.floating = floating;
        out.push_back(std::move(w));
    }
    if (node.contains("nodes"))
        for (const auto& child : node["nodes"])
            collect(child, floating, out);
    if (node.contains("floating_nodes"))
        for (const auto& child : node["floating_nodes"])
            collect(child, true, out);
}

std::vector<ForeignWindow> frontToBack(const nlohmann::json& tree) {
    std::vector<ForeignWindow> drawn;
    collect(tree, false, drawn);
    // Floating windows are drawn above the tiled ones; front to back is the reverse.
    std::stable_partition(drawn.begin(), drawn.end(),
                          [](const ForeignWindow& w) { return !w.floating; });
    return std::vector<ForeignWindow>(drawn.rbegin(), drawn.rend());
}

class TreeRequest : public WindowsRequest {
  public:
    explicit TreeRequest(std::unique_ptr<SwayIpc::Pending> pending)
        : pending_(std::move(pending)) {}
    int fd() const override { return pending_->fd(); }
    void read() override { pending_->read(); }
    bool wait() override { return pending_->wait(); }
    std::optional<std::vector<ForeignWindow>> take() override {
        auto tree = pending_->reply();
        if (!tree)
            return std::nullopt;
        return frontToBack(*tree);
    }

  private:
    std::unique_ptr<SwayIpc::Pending> pending_;
};

class SwayWindows : public WindowManager {
  public:
    explicit SwayWindows(std::string path) : ipc_(std::move(path)) {}

    std::optional<std::vector<ForeignWindow>> windows() override {
        std::string error;
        auto tree = ipc_.call(SwayIpc::kGetTree, "", error);
        if (!tree)
            return std::nullopt;
        return frontToBack(*tree);
    }

    std::unique_ptr<WindowsRequest> requestWindows() override {
        std::string error;
        auto pending = ipc_.request(SwayIpc::kGetTree, "", error);
        if (!pending)
            return nullptr;
        return std::make_unique<TreeRequest>(std::move(pending));
    }

    bool makeMovable(std::uint64_t id, std::string& error) override {
        // Only a floating window has a position of its own; making it so re-tiles the others.
        return ipc_.command("[con_id=" + std::to_string(id) + "] floating enable", error);
    }

    bool move(std::uint64_t id, int x, int y, std::string& error) override {
        return ipc_.command("[con_id=" + std::to_string(id) + "] move absolute position " +
                                std::to_string(x) + " " + std::to_string(y),
                            error);
    }

    bool raise(std::uint64_t id, std::string& error) override {
        return ipc_.command("[con_id=" + std::to_string(id) + "] focus", error);
    }

  private:
    SwayIpc ipc_;
};

}  // namespace

std::unique_ptr<WindowManager> makeSwayWindows(std::string& why) {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) {
        why = "the compositor has no window list we can read (SWAYSOCK is not set: not sway)";
        return nullptr;
    }
    SwayIpc probe(path);
    if (!probe.call(SwayIpc::kGetVersion, "", why))
        return nullptr;
    return std::make_unique<SwayWindows>(path);
}

}  // namespace host::wayland::wlr
