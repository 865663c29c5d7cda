#!/usr/bin/env bash
# Builds Ambidex and runs the whole test suite in each build below. Any failure, compiler
# warning or sanitizer report fails.
#   AMBIDEX_COMPILER=gcc|clang chooses the main build's compiler (gcc by default); the
#   sanitizer builds use the other one, so that both compilers' warnings are checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${AMBIDEX_JOBS:-$(nproc)}
main_compiler=${AMBIDEX_COMPILER:-gcc}
if [ "$main_compiler" = gcc ]; then other_compiler=clang; else other_compiler=gcc; fi
export AMBIDEX_TEST_PACKAGES=1
# A test that fails is run once more before the build fails: the desktops' tests start real
# compositors and managers, which a loaded 2-core machine can keep waiting past a test's
# deadline. A retried test shows in the log as failed, then passed.
retry=(--repeat until-pass:2)

# The normal build (RelWithDebInfo).
main_build() {
  AMBIDEX_COMPILER=$main_compiler AMBIDEX_WERROR=ON "$root/scripts/setup.sh" "$root/build"
  ctest --test-dir "$root/build" --output-on-failure -j "$jobs" "${retry[@]}"
}

# AddressSanitizer and UndefinedBehaviorSanitizer, with the other compiler. With clang the same
# build also makes the fuzz targets (everything built with the fuzzer's coverage as well), so
# the fuzzing below needs no build of its own.
asan_build() {
  local fuzz=
  [ "$other_compiler" != clang ] || fuzz=-DAMBIDEX_FUZZ=ON
  AMBIDEX_CMAKE_OPTIONS="$fuzz ${AMBIDEX_CMAKE_OPTIONS:-}" \
    AMBIDEX_COMPILER=$other_compiler AMBIDEX_WERROR=ON "$root/scripts/setup.sh" "$root/build-asan" address
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" "${retry[@]}"
}

# ThreadSanitizer with the other compiler, then each fuzz target for 10 s where clang is
# installed (from the sanitizer build when it made them).
tsan_and_fuzz() {
  AMBIDEX_COMPILER=$other_compiler AMBIDEX_WERROR=ON "$root/scripts/tsan.sh" "$root/build-tsan"
  if grep -qs "^AMBIDEX_FUZZ:BOOL=ON" "$root/build-asan/CMakeCache.txt"; then
    "$root/scripts/fuzz.sh" "$root/build-asan" 10
  elif command -v clang++ >/dev/null; then
    "$root/scripts/fuzz.sh" "$root/build-fuzz" 10
  else
    echo "clang++ is not installed: the fuzz targets are not run" >&2
  fi
}

# The Debian package, built from the normal build, unpacked and checked.
package_check() {
  "$root/scripts/check-package.sh" "$root/build"
}

# The device tests, in a qemu guest booting Debian's kernel, against the normal build.
vm_tests() {
  "$root/scripts/test-vm.sh" "$root/build"
}

# Each phase says how long it took, so the slow ones are plain in CI's output.
phase() {
  local start=$SECONDS
  "$@"
  echo "== $1: $((SECONDS - start)) s" >&2
}

phase main_build
phase vm_tests
phase asan_build
phase tsan_and_fuzz
phase package_check
