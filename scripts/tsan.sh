#!/usr/bin/env bash
# Builds Ambidex with ThreadSanitizer and runs the test suite but the real desktops on it. A
# process that ends with _exit (a death test's child, the server under test, which ends
# without joining its threads) never turns a report into its exit status, so every report also
# goes to a file, and any such file fails the run.
#   scripts/tsan.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
jobs=${AMBIDEX_JOBS:-$(nproc)}

AMBIDEX_CMAKE_OPTIONS="-DAMBIDEX_DESKTOP_TESTS=OFF ${AMBIDEX_CMAKE_OPTIONS:-}" \
  "$root/scripts/setup.sh" "$build" thread
reports=$(mktemp -d)
status=0
options="halt_on_error=0:second_deadlock_stack=1:log_path=$reports/report"
options+=":suppressions=$root/scripts/tsan-suppressions.txt"  # what uninstrumented GLib does
TSAN_OPTIONS=$options \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2 || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report* >&2
  echo "ThreadSanitizer reported the races above" >&2
  status=1
fi
rm -rf "$reports"
exit "$status"
