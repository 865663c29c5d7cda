#!/usr/bin/env bash
# Builds Ambidex and runs the whole test suite twice: a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer report fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

"$root/scripts/setup.sh" "$root/build-asan" address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

# ThreadSanitizer, then each fuzz target for 20 s where clang is installed.
"$root/scripts/tsan.sh" "$root/build-tsan"
if command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" "$root/build-fuzz" 20
else
  echo "clang++ is not installed: the fuzz targets are not run" >&2
fi
