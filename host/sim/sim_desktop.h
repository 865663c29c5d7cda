// The simulated desktop backend behind host/sim/desktop.h.
#pragma once

#include <mutex>
#include <optional>

#include "host/desktop.h"

namespace host::sim {

class SimDesktop : public Desktop {
  public:
    SIZEL screenSize() override;
    POINTL pointerPos() override;
    void ownWindowChanged(HWND hwnd, const SWP& pos, bool showing) override;
    void ownWindowDestroyed(HWND hwnd) override;
    BOOL trackRect(TRACKINFO& info) override;

    void setScreenSize(LONG cx, LONG cy);
    void setPointerPos(LONG x, LONG y);
    void scriptTrackMove(std::optional<POINTL> offset);

  private:
    std::mutex lock_;
    SIZEL screen_{1024, 768};
    POINTL pointer_{512, 384};
    std::optional<POINTL> trackOffset_;
};

// The simulated desktop when it is the chosen backend, else none.
SimDesktop* simDesktop();

}  // namespace host::sim
