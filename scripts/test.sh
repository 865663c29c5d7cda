#!/usr/bin/env bash
# Builds Ambidex and runs the whole test suite on a normal build, on one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and on one with ThreadSanitizer. Any
# failure or sanitizer report fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

"$root/scripts/setup.sh" "$root/build-asan" address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

# ThreadSanitizer: the suite once more, on a build of its own. A process that ends with _exit
# (a death test's child, the server under test) never reports through its exit status, so
# every report also goes to a file, and any such file fails the run.
tsan_reports=$(mktemp -d)
"$root/scripts/setup.sh" "$root/build-tsan" thread
tsan_status=0
TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:log_path=$tsan_reports/report" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" || tsan_status=$?
if compgen -G "$tsan_reports/report*" >/dev/null; then
  cat "$tsan_reports"/report* >&2
  echo "ThreadSanitizer reported the races above" >&2
  tsan_status=1
fi
rm -rf "$tsan_reports"
((tsan_status == 0)) || exit "$tsan_status"

# Fuzzing: each target for a short fixed time, where clang is installed.
if command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" "$root/build-fuzz" 20
else
  echo "clang++ is not installed: the fuzz targets are not run" >&2
fi
