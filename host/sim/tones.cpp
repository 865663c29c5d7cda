/*
 * A stateless tone backend that plays nothing and does not wait out the duration; the log record
 * is its whole effect.
 */
#include "host/sim/tones.h"

#include "host/event_log.h"

namespace host::sim {
namespace {

class SimulatedTones : public ToneBackend {
  public:
    void start(ULONG frequency, ULONG duration) override {
        log::record("tone", {{"frequency", frequency}, {"duration", duration}});
    }
};

}  // namespace

std::unique_ptr<ToneBackend> makeSimulatedTones() {
    return std::make_unique<SimulatedTones>();
}

}  // namespace host::sim
