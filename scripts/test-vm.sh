#!/usr/bin/env bash
# Runs the device tests in a qemu guest booting Debian's own kernel, the only place with real
# uinput, evdev and udev: one boot runs every named set as root and prints their result line.
#   scripts/test-vm.sh [BUILD_DIR] [SET...]     sets: tests/vm/guest-tests.sh (all by default)
#   scripts/test-vm.sh BUILD_DIR -- CMD...      runs CMD as root in the guest instead
# The kernel package is downloaded and unpacked into BUILD_DIR/vm, never installed here.
#   VM_CPUS=2  VM_MEM=1536 (MiB)  VM_TIMEOUT=600 (s)  VM_KEEP=1 keeps the console log
# Where qemu cannot run, it says why and fails when CI=true (else it ends with status 0).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift $(($# > 0 ? 1 : 0))
cache=$build/vm
guest=$root/tests/vm

cannot() {
  echo "test-vm: the guest cannot run here: $1" >&2
  if [ "${CI:-}" = true ]; then echo "0 passed, 1 failed"; exit 1; fi
  echo "test-vm: the device tests were NOT run" >&2
  exit 0
}

[ -x "$build/tests/test_guest" ] || { echo "test-vm: build $build first (no tests/test_guest)" >&2; exit 2; }
case "$build$root" in *[[:space:]]*) echo "test-vm: no spaces in paths" >&2; exit 2 ;; esac

packages=(qemu-system-x86 busybox-static kmod udev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  [ "$(id -u)" -eq 0 ] || cannot "missing packages: sudo apt-get install ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null || cannot "could not install ${missing[*]}"
fi
command -v qemu-system-x86_64 >/dev/null || cannot "no qemu-system-x86_64"

# Debian's kernel, whatever linux-image-amd64 points at, unpacked into the build folder.
mkdir -p "$cache"
kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
[ -n "$kpkg" ] || cannot "apt knows no linux-image-amd64 (apt-get update?)"
kver=${kpkg#linux-image-}
kdir=$cache/kernel-$kver
if [ ! -e "$kdir/boot/vmlinuz-$kver" ]; then
  dl=$(mktemp -d "$cache/download.XXXXXX")
  (cd "$dl" && apt-get download -q "$kpkg" >/dev/null 2>&1) || { rm -rf "$dl"; cannot "apt-get download $kpkg failed"; }
  rm -rf "$kdir.part" && mkdir -p "$kdir.part"
  dpkg-deb -x "$dl"/*.deb "$kdir.part"
  rm -rf "$dl"
  # The guest has no disks, network, sound or GPU: most of the modules can go.
  (cd "$kdir.part/lib/modules/$kver/kernel" && rm -rf sound drivers/net drivers/gpu drivers/media \
    drivers/scsi drivers/infiniband drivers/iio drivers/staging drivers/isdn drivers/mtd \
    drivers/bluetooth drivers/ata drivers/md net/wireless net/mac80211 net/bluetooth)
  depmod -b "$kdir.part" "$kver"
  mv "$kdir.part" "$kdir"
fi
# The compressed kernel's payload unpacked: qemu enters it directly and skips the
# decompressor, seconds under emulation.
kernel=$cache/vmlinux-$kver
if [ ! -e "$kernel" ]; then
  python3 - "$kdir/boot/vmlinuz-$kver" "$kernel.part" <<'PY' && mv "$kernel.part" "$kernel" || kernel=$kdir/boot/vmlinuz-$kver
import lzma, sys
data = open(sys.argv[1], 'rb').read()
start = data.find(b'\xfd7zXZ\x00')
elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[start:])
assert elf[:4] == b'\x7fELF'
open(sys.argv[2], 'wb').write(elf)
PY
fi

# The initramfs: busybox and the modules that reach the 9p root; rebuilt when init changes.
initrd=$cache/initrd-$kver.img
stamp=$(sha256sum "$guest/init" /bin/busybox | sha256sum | cut -c1-16)
if [ ! -e "$initrd" ] || [ "$(cat "$initrd.stamp" 2>/dev/null)" != "$stamp" ]; then
  ir=$(mktemp -d "$cache/initrd.XXXXXX")
  mkdir -p "$ir"/{bin,dev,proc,sys,modules,lower,upper,newroot}
  cp /bin/busybox "$ir/bin/busybox"
  for m in virtio_pci 9pnet_virtio 9p overlay; do
    modprobe -d "$kdir" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
  done | awk '!seen[$0]++' | while read -r ko; do
    cp "$ko" "$ir/modules/" && basename "$ko" >> "$ir/modules/order"
  done
  install -m 755 "$guest/init" "$ir/init"
  (cd "$ir" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) > "$initrd.part"
  mv "$initrd.part" "$initrd" && echo "$stamp" > "$initrd.stamp"
  rm -rf "$ir"
fi

# The whole-product tests install the package built from this build.
wants_product=0
if [ "${1:-}" != -- ]; then
  (($# == 0)) && wants_product=1
  for set in "$@"; do [ "$set" = product ] && wants_product=1; done
fi
if ((wants_product)); then
  rm -rf "$cache/package"
  (cd "$build" && cpack -G DEB -B "$cache/package" >"$cache/cpack.log" 2>&1) ||
    { cat "$cache/cpack.log" >&2; echo "test-vm: the package could not be built" >&2; echo "0 passed, 1 failed"; exit 1; }
fi

# This machine's /dev/kvm may be a nested mode Debian's kernel cannot use: emulate there.
if [ -w /dev/kvm ] && [ ! -d /sys/module/kvm_pvm ]; then accel=(-accel kvm -cpu host)
else accel=(-accel 'tcg,thread=multi' -cpu max); fi

ctl=$(mktemp -d "${TMPDIR:-/tmp}/ambidex-guest.XXXXXX")
reader=
finish() {
  [ -z "$reader" ] || kill "$reader" 2>/dev/null || true
  if [ "${VM_KEEP:-0}" = 1 ]; then echo "test-vm: console log in $ctl/console.log" >&2; else rm -rf "$ctl"; fi
}
trap finish EXIT
if [ "${1:-}" = -- ]; then shift; printf '%q ' "$@" > "$ctl/cmd"
else printf '%q ' "$guest/guest-tests.sh" "$build" "$@" > "$ctl/cmd"; fi
echo "$root" > "$ctl/cwd"
echo "$kdir/lib/modules" > "$ctl/modules"
mkfifo "$ctl/out.in" "$ctl/out.out"
cat "$ctl/out.out" &
reader=$!

share() { echo "-fsdev local,id=$1,path=$2,security_model=none,multidevs=remap$3 -device virtio-9p-pci,fsdev=$1,mount_tag=$1"; }
start=$(date +%s%N)
# shellcheck disable=SC2046
timeout -k 5 "${VM_TIMEOUT:-600}" qemu-system-x86_64 -machine pc "${accel[@]}" \
  -smp "${VM_CPUS:-2}" -m "${VM_MEM:-1536}" -nodefaults -no-user-config -display none -no-reboot \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 quiet panic=-1 guest.stage2=$guest/stage2.sh" \
  $(share hostroot / ,readonly=on) $(share ctl "$ctl" "") \
  -serial "file:$ctl/console.log" -chardev "pipe,id=out,path=$ctl/out" -serial chardev:out \
  </dev/null &
qemu=$!
trap 'kill -TERM $qemu 2>/dev/null; wait $qemu; exit 143' TERM INT HUP
status=0
wait $qemu || status=$?
# A qemu that never opened the pipe leaves the reader waiting: open it once.
exec {fd}<>"$ctl/out.out"; exec {fd}>&-
wait "$reader" 2>/dev/null || true
reader=
booted=$(grep -o 'ready at uptime [0-9.]* s' "$ctl/console.log" 2>/dev/null | sed 's/ready at/booted at/' || true)
elapsed=$((($(date +%s%N) - start) / 100000000))
echo "test-vm: $((elapsed / 10)).$((elapsed % 10)) s in all${booted:+ (guest $booted)}" >&2
if [ -s "$ctl/rc" ]; then exit "$(cat "$ctl/rc")"; fi
# No console at all: qemu itself could not start here.
[ -s "$ctl/console.log" ] || cannot "qemu could not start (status $status)"
echo "test-vm: the guest gave no result (qemu status $status); its console:" >&2
tail -n 30 "$ctl/console.log" >&2 || true
echo "0 passed, 1 failed"
exit 1
