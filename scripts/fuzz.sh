#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a fixed time
# from its seed corpus in tests/fuzz/corpus/. A crash fails the run and leaves the input that
# caused it in the build folder's fuzz-crashes/.
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS_EACH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-20}

# A folder already configured for fuzzing (the test script's sanitizer build, tests and all)
# is built as it is.
if ! grep -qs "^AMBIDEX_FUZZ:BOOL=ON" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DAMBIDEX_FUZZ=ON -DBUILD_TESTING=OFF -DAMBIDEX_BENCH=OFF >/dev/null
fi
targets=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" --parallel "${AMBIDEX_JOBS:-$(nproc)}" --target "${targets[@]}"

crashes=$build/fuzz-crashes
mkdir -p "$crashes"
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  scratch=$(mktemp -d)
  echo "fuzzing $target for ${seconds} s"
  ASAN_OPTIONS=detect_leaks=0 \
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/$target-" \
    "$scratch" "$root/tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1 || {
    tail -n 60 "$build/$target.log" >&2
    echo "$target failed: the input is in $crashes" >&2
    rm -rf "$scratch"
    exit 1
  }
  grep -E "^stat::number_of_executed_units" "$build/$target.log" || true
  rm -rf "$scratch"
done
