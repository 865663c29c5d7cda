// One lens move with MagAbove 0, the large lens at 3x: the two block transfers that keep
// the copy of the screen under the lens true (screen to scratch, the old copy over it; the
// repaired read then becomes the copy by an exchange of bitmaps), the move itself and the
// paint that stretches the centre onto the lens. The 5 ms pause after every move is skipped by a sleep observer; it is not work.
// Nothing else does this work, so the figure has a goal: a move done within one frame of a
// 60 Hz screen (16.7 ms) never leaves the lens a frame behind the pointer.
#include <benchmark/benchmark.h>

#include <optional>

#include "actions/mag_window.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/screen.h"
#include "startup/settings/server_settings.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

void LensMove_Ours(benchmark::State& state) {
    LiteWindowResources::threadInit(false);
    host::clock::setSleepObserver([](ULONG) { return false; });
    host::sim::addDesktopArea({0, 0, 512, 768}, 0x336699);
    host::sim::addDesktopArea({300, 200, 700, 500}, 0xCC9933);
    Settings.MagAbove = 0;
    {
        std::optional<MagWindow> lens;
        lens.emplace();
        LiteWindow::drainMessages();
        lens->postMsg(UM_DEVICE_COMMAND, CMD_BUTTON1_CLICK, 0);  // 3x
        lens->postMsg(UM_DEVICE_COMMAND, CMD_BUTTON2_CLICK, 0);  // 200 x 200
        LiteWindow::drainMessages();
        if (lens->lensWidth != 200 || lens->zoomLevel != 2)
            state.SkipWithError("the lens did not reach 200 x 200 at 3x");

        // Back and forth across an edge between two desktop areas, each move overlapping
        // the last place, as a lens does when the pointer moves steadily.
        LONG x = 250;
        LONG step = 7;
        for (auto _ : state) {
            lens->moveTo(x, 300);
            LiteWindow::drainMessages();  // the paint
            x += step;
            if (x > 450 || x < 250)
                step = -step;
        }
    }
    host::clock::setSleepObserver({});
    LiteWindowResources::threadTerm();
    state.counters["Goal"] = 1e9 / 60;
}
BENCHMARK(LensMove_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
