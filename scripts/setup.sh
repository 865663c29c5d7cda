#!/usr/bin/env bash
# Installs the Debian packages Ambidex needs, configures and builds it.
#   scripts/setup.sh [BUILD_DIR] [SANITIZER]   SANITIZER: address | thread | (none)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sanitize=${2:-}

packages=(g++ cmake ninja-build pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libpng-dev libpixman-1-dev libglib2.0-dev
          libx11-dev libxtst-dev libxext-dev libxfixes-dev libxrandr-dev libevdev-dev
          xvfb x11-utils xterm openbox twm zenity
          crudini)

packages+=(clang libclang-rt-dev)  # the fuzz targets: clang's libFuzzer and sanitizers

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Ambidex needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S "$root" -B "$build" -G Ninja -DAMBIDEX_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
