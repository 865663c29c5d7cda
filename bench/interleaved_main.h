// The main of a program whose pairs time wake-ups and reads after a sleep: one run of such a
// row strays by a third either way on a busy machine, more than the gap its ratio judges, so
// the program runs the repetitions of all its rows in a random order (Google Benchmark's
// random interleaving) and those rows ask for enough repetitions that a slow spell of the
// machine lands on both sides of a pair alike. Options given on the command line still win.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Repetitions of a paired row whose single runs stray more than the gap between its sides.
inline constexpr int kInterleavedRepetitions = 20;

inline int runInterleaved(int argc, char** argv) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

#define BENCHMARK_MAIN_INTERLEAVED()              \
    int main(int argc, char** argv) {             \
        return bench::runInterleaved(argc, argv); \
    }
