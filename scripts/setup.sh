#!/usr/bin/env bash
# Installs the Debian packages Ambidex needs, configures and builds it.
#   scripts/setup.sh [BUILD_DIR] [SANITIZER]   SANITIZER: address | thread | (none)
# The environment may choose, for the build folder:
#   AMBIDEX_COMPILER=gcc|clang   the compiler (a folder set up with another one starts afresh)
#   AMBIDEX_BUILD_TYPE=Debug|RelWithDebInfo|Release   (RelWithDebInfo unless set before)
#   AMBIDEX_WERROR=ON|OFF        warnings as errors (OFF unless set before)
#   AMBIDEX_TARGETS="a b"        build only these targets (all of them by default)
#   AMBIDEX_JOBS=N               parallel jobs (all processors by default)
#   AMBIDEX_CMAKE_OPTIONS="-DX=Y" further options for CMake
#   AMBIDEX_TEST_PACKAGES=1      also the desktops, managers, clients and the guest the tests
#                                run against (scripts/test.sh sets it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sanitize=${2:-}

packages=(g++ clang cmake ninja-build pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libpng-dev libpixman-1-dev libglib2.0-dev
          libx11-dev libx11-xcb-dev libxcb-shm0-dev libxtst-dev libxext-dev libxfixes-dev libxrandr-dev libxi-dev
          libevdev-dev
          libwayland-dev wayland-protocols plasma-wayland-protocols libxkbcommon-dev
          libgtk-4-dev libadwaita-1-dev
          xvfb x11-utils xterm openbox twm zenity
          crudini)

packages+=(clang libclang-rt-dev)  # the fuzz targets: clang's libFuzzer and sanitizers
# The Debian package and its checks (scripts/check-package.sh).
packages+=(dpkg-dev file scdoc groff-base lintian desktop-file-utils)
if [ "${AMBIDEX_TEST_PACKAGES:-0}" = 1 ]; then
  # X11 window managers and clients people use.
  packages+=(fluxbox xfwm4 i3-wm metacity fvwm icewm featherpad rxvt-unicode
             wmctrl xdotool x11-xserver-utils xinput x11-apps)
  # Wayland compositors: wlroots (sway), KDE (KWin), GNOME (mutter), and their clients.
  packages+=(sway foot xwayland wayland-utils grim kwin-wayland mutter
             pipewire wireplumber xdg-desktop-portal dbus dbus-x11)
  # KWin's screenshot service needs OpenGL compositing: Mesa's software renderer.
  packages+=(libgl1-mesa-dri)
  # The guest: Debian's kernel under qemu, with udev, seatd and Xorg's libinput and dummy video.
  packages+=(qemu-system-x86 busybox-static kmod udev seatd
             xserver-xorg-core xserver-xorg-video-dummy xserver-xorg-input-libinput)
  # The settings window driven through the accessibility tree.
  packages+=(python3-pyatspi python3-gi gir1.2-atspi-2.0 at-spi2-core imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Ambidex needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

options=(-DAMBIDEX_SANITIZE="$sanitize")
case ${AMBIDEX_COMPILER:-} in
  "") cc= cxx= ;;
  gcc) cc=gcc cxx=g++ ;;
  clang) cc=clang cxx=clang++ ;;
  *) echo "AMBIDEX_COMPILER must be gcc or clang, not '$AMBIDEX_COMPILER'" >&2; exit 2 ;;
esac
if [ -n "$cxx" ]; then
  # CMake would drop the other options with the old cache on a change of compiler: start
  # the folder afresh ourselves, and name the compiler only to a folder that has none.
  cache=$build/CMakeCache.txt
  if [ -f "$cache" ]; then
    cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
    [ "$(readlink -f "$cached")" = "$(readlink -f "$(command -v "$cxx")")" ] ||
      rm -rf "$cache" "$build/CMakeFiles"
  fi
  [ -f "$cache" ] || options+=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
fi
[ -z "${AMBIDEX_BUILD_TYPE:-}" ] || options+=(-DCMAKE_BUILD_TYPE="$AMBIDEX_BUILD_TYPE")
[ -z "${AMBIDEX_WERROR:-}" ] || options+=(-DAMBIDEX_WERROR="$AMBIDEX_WERROR")
read -r -a targets <<< "${AMBIDEX_TARGETS:-}"
read -r -a more <<< "${AMBIDEX_CMAKE_OPTIONS:-}"
options+=("${more[@]}")

cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" --parallel "${AMBIDEX_JOBS:-$(nproc)}" ${targets[@]:+--target "${targets[@]}"}
