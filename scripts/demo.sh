#!/usr/bin/env bash
# Builds Ambidex if needed and runs the server's main job. Without a real desktop backend it
# runs on the simulated desktop, playing the bundled demo scenario, then tells in plain
# words what each part of the server did and where the lens snapshots are.
#   scripts/demo.sh [SCENARIO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scenario=${1:-$root/docs/examples/demo.json}
# Only the server and the narrator: the tests and benchmarks are not needed to run it.
AMBIDEX_TARGETS="ambidex ambidex-narrate" "$root/scripts/setup.sh" "$root/build" >/dev/null

out="$root/demo-output"
rm -rf "$out"
mkdir -p "$out"
cp "$scenario" "$out/scenario.json"

export AMBIDEX_HOST="sim:$out/scenario.json"
export AMBIDEX_PROFILE="$out/profile.ini"
export AMBIDEX_RUNTIME_DIR="$out/runtime"
# Two-handed use on, scrolling first; the scenario switches to the lens and the mover.
printf '[Ambidex]\nTwoEnabled=1\nFunc=S\nSource=A\n' > "$AMBIDEX_PROFILE"

echo "Running the server on the simulated desktop (output in $out)..."
"$root/build/ambidex" -h > "$out/server-output.txt" 2>&1 || true
echo
echo "What happened:"
"$root/build/ambidex-narrate" "$out/events.jsonl"
echo
echo "Server output: $out/server-output.txt"
echo "Snapshots:     $(cd "$out" && ls -- *.png 2>/dev/null | tr '\n' ' ')(in $out)"
