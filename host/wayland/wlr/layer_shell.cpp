// Our windows on zwlr_layer_shell_v1's overlay layer: above every window, anchored to the
// output's top-left corner and placed by margins, taking no keyboard and pushing nothing
// aside (exclusive zone -1).
#include "host/wayland/connection.h"
#include "host/wayland/wlr/wlr_parts.h"
// The protocol names an argument "namespace", which C++ reserves.
#define namespace role_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace host::wayland::wlr {
namespace {

class LayerSurface : public OverlaySurface {
  public:
    LayerSurface(zwlr_layer_surface_v1* l, bool whole) : l_(l), whole_(whole) {
        static const zwlr_layer_surface_v1_listener listener = {onConfigure, onClosed};
        zwlr_layer_surface_v1_add_listener(l_, &listener, this);
        const std::uint32_t anchor =
            ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
            (whole ? ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT : 0);
        zwlr_layer_surface_v1_set_anchor(l_, anchor);
        zwlr_layer_surface_v1_set_exclusive_zone(l_, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(l_, 0);
    }
    ~LayerSurface() override { zwlr_layer_surface_v1_destroy(l_); }

    void place(const OutRect& where) override {
        if (whole_)
            return;
        zwlr_layer_surface_v1_set_size(l_, static_cast<std::uint32_t>(std::max(where.cx, 1)),
                                       static_cast<std::uint32_t>(std::max(where.cy, 1)));
        zwlr_layer_surface_v1_set_margin(l_, where.y, 0, 0, where.x);
    }
    bool configured() const override { return configured_ && !closed_; }
    bool closed() const override { return closed_; }

  private:
    static void onConfigure(void* data, zwlr_layer_surface_v1* l, std::uint32_t serial,
                            std::uint32_t, std::uint32_t) {
        auto* self = static_cast<LayerSurface*>(data);
        // A whole-output surface is the cursor look's, which commits once, its buffer, after
        // the first configure: the one that follows that buffer needs no ack, and sending one
        // while the look waits for the pointer's enter would make its wait a second one.
        if (!(self->whole_ && self->configured_))
            zwlr_layer_surface_v1_ack_configure(l, serial);
        self->configured_ = true;
    }
    static void onClosed(void* data, zwlr_layer_surface_v1*) {
        static_cast<LayerSurface*>(data)->closed_ = true;
    }

    zwlr_layer_surface_v1* l_;
    bool whole_;
    bool configured_ = false, closed_ = false;
};

class LayerShell : public OverlayShell {
  public:
    explicit LayerShell(Connection& c, zwlr_layer_shell_v1* s) : c_(c), s_(s) {}
    ~LayerShell() override { zwlr_layer_shell_v1_destroy(s_); }

    std::unique_ptr<OverlaySurface> make(wl_surface* surface, const char* role,
                                         bool wholeOutput) override {
        auto* l = zwlr_layer_shell_v1_get_layer_surface(s_, surface, c_.output(),
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, role);
        return std::make_unique<LayerSurface>(l, wholeOutput);
    }

  private:
    Connection& c_;
    zwlr_layer_shell_v1* s_;
};

}  // namespace

std::unique_ptr<OverlayShell> makeLayerShell(Connection& c) {
    auto* shell = static_cast<zwlr_layer_shell_v1*>(c.bind(&zwlr_layer_shell_v1_interface, 4));
    if (!shell)
        return nullptr;
    return std::make_unique<LayerShell>(c, shell);
}

}  // namespace host::wayland::wlr
