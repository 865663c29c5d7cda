// The lens's block transfers beside pixman doing the same work in the same run: a
// nearest-pel stretch of a 66 x 66 source onto 200 x 200 (the large lens at 3x) and a plain
// 200 x 200 copy. Each pair's ratio is printed at the end (the median, given repetitions).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/graphics.h"
#include "host/sim/screen.h"

namespace {

constexpr int kSource = 66;
constexpr int kLens = 200;

struct Ours {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    HPS hps = GpiCreatePS(0, hdc, nullptr, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    HBITMAP hbm = 0;

    explicit Ours(int side) {
        BITMAPINFOHEADER2 h;
        std::memset(&h, 0, sizeof h);
        h.cbFix = sizeof h;
        h.cx = h.cy = static_cast<ULONG>(side);
        h.cPlanes = 1;
        h.cBitCount = 32;
        std::vector<std::uint32_t> pels(static_cast<std::size_t>(side) * side);
        for (std::size_t i = 0; i < pels.size(); ++i)
            pels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
        hbm = GpiCreateBitmap(hps, &h, CBM_INIT, reinterpret_cast<PBYTE>(pels.data()), nullptr);
        GpiSetBitmap(hps, hbm);
    }
    ~Ours() {
        GpiSetBitmap(hps, 0);
        GpiDeleteBitmap(hbm);
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
    }
};

struct Pixman {
    std::vector<std::uint32_t> pels;
    pixman_image_t* image;

    explicit Pixman(int side) : pels(static_cast<std::size_t>(side) * side) {
        for (std::size_t i = 0; i < pels.size(); ++i)
            pels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
        image = pixman_image_create_bits(PIXMAN_x8r8g8b8, side, side, pels.data(), side * 4);
    }
    ~Pixman() { pixman_image_unref(image); }
};

void StretchBlit_Peer(benchmark::State& state) {
    Pixman src(kSource);
    Pixman dst(kLens);
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kSource) / kLens),
                                pixman_double_to_fixed(double(kSource) / kLens));
    pixman_image_set_transform(src.image, &scale);
    pixman_image_set_filter(src.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0,
                                 kLens, kLens);
        benchmark::DoNotOptimize(dst.pels.data());
        benchmark::ClobberMemory();
    }
}

void StretchBlit_Ours(benchmark::State& state) {
    Ours src(kSource);
    Ours dst(kLens);
    POINTL pts[4] = {{0, 0}, {kLens, kLens}, {0, 0}, {kSource, kSource}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GpiBitBlt(dst.hps, src.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE));
        benchmark::ClobberMemory();
    }
}

void CopyBlit_Peer(benchmark::State& state) {
    Pixman src(kLens);
    Pixman dst(kLens);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0,
                                 kLens, kLens);
        benchmark::DoNotOptimize(dst.pels.data());
        benchmark::ClobberMemory();
    }
}

void CopyBlit_Ours(benchmark::State& state) {
    Ours src(kLens);
    Ours dst(kLens);
    POINTL pts[3] = {{0, 0}, {kLens, kLens}, {0, 0}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GpiBitBlt(dst.hps, src.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(StretchBlit_Peer);
BENCHMARK(StretchBlit_Ours);
BENCHMARK(CopyBlit_Peer);
BENCHMARK(CopyBlit_Ours);

// Keeps each benchmark's CPU time per iteration so the pairs can be compared at the end: the
// run itself, or with repetitions their median (the only row left when only aggregates are
// reported).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nanos;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                nanos[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration && !medians_.count(name))
                nanos[name] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate)
                medians_.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    std::set<std::string> medians_;
};

}  // namespace

// How many pels of the 200 x 200 stretch differ between the two, so the race is a fair one.
long stretchDifferences() {
    Ours ours(kSource);
    Ours oursOut(kLens);
    POINTL pts[4] = {{0, 0}, {kLens, kLens}, {0, 0}, {kSource, kSource}};
    GpiBitBlt(oursOut.hps, ours.hps, 4, pts, ROP_SRCCOPY, BBO_IGNORE);
    Pixman src(kSource);
    Pixman dst(kLens);
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kSource) / kLens),
                                pixman_double_to_fixed(double(kSource) / kLens));
    pixman_image_set_transform(src.image, &scale);
    pixman_image_set_filter(src.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0, kLens,
                             kLens);
    // Both sources hold the same memory and both sample memory rows the same way, so the
    // outputs compare row for row whichever way up each library counts.
    const host::Image mine = *host::sim::bitmapPixels(oursOut.hbm);
    long differ = 0;
    for (std::size_t i = 0; i < mine.pels.size(); ++i)
        differ += mine.pels[i] != (dst.pels[i] & 0xFFFFFF);
    return differ;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("stretch pels that differ from pixman's: %ld of %d\n", stretchDifferences(),
                kLens * kLens);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::pair<const char*, const char*> pairs[] = {{"StretchBlit_Ours", "StretchBlit_Peer"},
                                                         {"CopyBlit_Ours", "CopyBlit_Peer"}};
    for (auto [ours, peer] : pairs) {
        auto a = reporter.nanos.find(ours);
        auto b = reporter.nanos.find(peer);
        if (a == reporter.nanos.end() || b == reporter.nanos.end() || a->second <= 0)
            continue;
        std::printf("%s / %s: pixman takes %.2f times our time (ours %.0f, pixman %.0f)\n", ours,
                    peer, b->second / a->second, a->second, b->second);
    }
    return 0;
}
