#!/usr/bin/env bash
# Builds the Debian package from a configured build and checks it as a user would get it:
# unpacked into a temporary root, its files, its binaries, lintian, the systemd unit, the
# desktop entries and the manual pages.
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }
step() { echo "check-package: $*"; }

step "building the package"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
step "$(basename "$deb"), depends: $depends"
[[ $depends == *libc6* ]] || fail "no dependencies found from the linked libraries"

step "unpacking into a temporary root"
dest=$work/root
dpkg-deb -x "$deb" "$dest"

# Every file the package must hold, and the folders any file may be in.
required=(
  usr/bin/ambidex
  usr/bin/ambidexctl
  usr/share/man/man1/ambidex.1.gz
  usr/share/man/man1/ambidexctl.1.gz
  usr/share/bash-completion/completions/ambidexctl
  usr/lib/systemd/user/ambidex.service
  usr/share/ambidex/ambidex.desktop
  usr/share/applications/ambidex-server.desktop
  usr/lib/udev/rules.d/71-ambidex.rules
  usr/lib/udev/rules.d/70-ambidex-wheel.rules
  usr/libexec/ambidex/ambidex-wheel
  usr/lib/systemd/system/ambidex-wheel.service
  usr/lib/systemd/system/ambidex-wheel.socket
  usr/share/doc/ambidex/copyright
  usr/share/doc/ambidex/changelog.Debian.gz
  usr/share/doc/ambidex/README.md
  usr/share/doc/ambidex/usage.md
)
# The settings window, where it was built.
if [ -n "$(dpkg-deb -c "$deb" | grep ' ./usr/bin/ambidex-settings$')" ]; then
  required+=(
    usr/bin/ambidex-settings
    usr/share/man/man1/ambidex-settings.1.gz
    usr/share/applications/org.ambidex.Settings.desktop
    usr/share/icons/hicolor/scalable/apps/org.ambidex.Settings.svg
  )
fi
allowed='^(usr/bin/ambidex[a-z-]*|usr/share/man/man1/ambidex[a-z-]*\.1\.gz|usr/lib/systemd/user/ambidex\.service|usr/share/ambidex/[^/]+|usr/share/applications/ambidex-server\.desktop|usr/lib/udev/rules\.d/[0-9]+-ambidex[a-z-]*\.rules|usr/libexec/ambidex/ambidex-wheel|usr/lib/systemd/system/ambidex-wheel\.(service|socket)|usr/share/doc/ambidex/.+|usr/share/bash-completion/completions/ambidex[a-z-]*|usr/share/applications/org\.ambidex\.Settings\.desktop|usr/share/icons/hicolor/scalable/apps/org\.ambidex\.Settings\.svg)$'
for f in "${required[@]}"; do
  [ -f "$dest/$f" ] || fail "missing from the package: /$f"
done
unexpected=$(cd "$dest" && find . \( -type f -o -type l \) -printf '%P\n' | grep -Ev "$allowed" || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"
step "$(cd "$dest" && find . -type f | wc -l) files, all where they belong"

step "running the installed binaries"
for binary in "$dest"/usr/bin/* "$dest"/usr/libexec/ambidex/*; do
  name=$(basename "$binary")
  out=$("$binary" --version) || fail "$name --version failed"
  [ "$out" = "$name ${version%-*}" ] || fail "$name --version printed '$out', not '$name ${version%-*}'"
  "$binary" --help >/dev/null || fail "$name --help failed"
done

step "lintian"
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (above)"

unit=$dest/usr/lib/systemd/user/ambidex.service
if command -v systemd-analyze >/dev/null 2>&1; then
  step "systemd-analyze verify"
  # The unit names the binary at its installed path; point it into the unpacked root.
  sed "s#/usr/bin/#$dest/usr/bin/#g" "$unit" >"$work/ambidex.service"
  man_check=yes
  command -v man >/dev/null 2>&1 || man_check=no
  out=$(MANPATH=$dest/usr/share/man systemd-analyze verify --man="$man_check" \
          "$work/ambidex.service" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  # The virtual wheel service and its socket, as system units.
  mkdir -p "$work/system"
  sed "s#/usr/libexec/#$dest/usr/libexec/#g" "$dest/usr/lib/systemd/system/ambidex-wheel.service" \
    >"$work/system/ambidex-wheel.service"
  cp "$dest/usr/lib/systemd/system/ambidex-wheel.socket" "$work/system/"
  out=$(systemd-analyze verify --man=no "$work/system/ambidex-wheel.socket" \
          "$work/system/ambidex-wheel.service" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  step "systemd-analyze verify skipped: systemd is not installed here"
fi

step "desktop-file-validate"
for entry in "$dest"/usr/share/ambidex/ambidex.desktop "$dest"/usr/share/applications/*.desktop; do
  [ -f "$entry" ] || continue
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate $(basename "$entry"): $out"
done

step "manual pages"
for page in "$dest"/usr/share/man/man1/*.1.gz; do
  out=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $page"
  [ -z "$out" ] || fail "$(basename "$page"): $out"
done

step "all checks passed"
