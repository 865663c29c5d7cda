#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every bench_* program with repetitions and prints one
# table: each figure, ours, the peer (or goal), and the ratio of their medians, with the
# machine's load before and after. bench/README.md says how a benchmark joins the table.
#   scripts/bench.sh [REPETITIONS]    (5 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
repetitions=${1:-5}

AMBIDEX_BUILD_TYPE=Release AMBIDEX_TARGETS=benchmarks "$root/scripts/setup.sh" "$build" >/dev/null
command -v python3 >/dev/null || { echo "scripts/bench.sh needs python3" >&2; exit 1; }

results=$build/bench-results
rm -rf "$results"
mkdir -p "$results"
failed=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "running $name..." >&2
  "$program" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json >"$results/$name.txt" 2>&1 ||
    failed+=("$name")
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)), median of $repetitions repetitions"
echo "Load average (1, 5, 15 min): $load_before before, $load_after after"
echo
status=0
python3 "$root/scripts/bench_table.py" "$results"/*.json || status=1
for name in "${failed[@]}"; do
  echo "FAULT: $name failed; its output is in $results/$name.txt" >&2
  status=1
done
exit $status
