#!/usr/bin/env bash
# Builds Ambidex if needed and runs the server's main job: the bundled demo scenario drives the
# second device on a private X server (Xvfb) with real clients - xterms with long text, a GTK
# window when zenity is installed, openbox - or, without Xvfb, on the simulated desktop. Then
# it tells in plain words what each part of the server did and where the snapshots are.
# With --wayland it plays the same on a private headless sway with foot and a GTK window, its
# snapshots read by screencopy.
#   scripts/demo.sh [--wayland] [SCENARIO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wayland=0
if [ "${1:-}" = --wayland ]; then
  wayland=1
  shift
fi
scenario=${1:-$root/docs/examples/demo.json}
# Only the server and the narrator: the tests and benchmarks are not needed to run it.
AMBIDEX_TARGETS="ambidex ambidex-narrate" "$root/scripts/setup.sh" "$root/build" >/dev/null

out="$root/demo-output"
rm -rf "$out"
mkdir -p "$out"
cp "$scenario" "$out/scenario.json"

export AMBIDEX_HOST="sim:$out/scenario.json"
where="the simulated desktop"
if [ "$wayland" = 1 ]; then
  # shellcheck source=scripts/demo_wayland.sh
  . "$root/scripts/demo_wayland.sh"
  start_demo_desktop "$out" && export AMBIDEX_HOST="wayland:$out/scenario.json" &&
    where="a private headless sway ($WAYLAND_DISPLAY) with real Wayland clients"
elif command -v Xvfb >/dev/null 2>&1; then
  # shellcheck source=scripts/demo_x11.sh
  . "$root/scripts/demo_x11.sh"
  start_demo_desktop "$out" && export AMBIDEX_HOST="x11:$out/scenario.json" &&
    where="a private X server ($DISPLAY) with real X clients"
fi
export AMBIDEX_PROFILE="$out/profile.ini"
export AMBIDEX_RUNTIME_DIR="$out/runtime"
# Two-handed use on, scrolling first; the scenario switches to the lens and the mover.
printf '[Ambidex]\nTwoEnabled=1\nFunc=S\nSource=A\n' > "$AMBIDEX_PROFILE"

echo "Running the server on $where (output in $out)..."
"$root/build/ambidex" -h > "$out/server-output.txt" 2>&1 || true
echo
echo "What happened:"
"$root/build/ambidex-narrate" "$out/events.jsonl"
echo
echo "Server output: $out/server-output.txt"
echo "Snapshots:     $(cd "$out" && ls -- *.png 2>/dev/null | tr '\n' ' ')(in $out)"
