#!/usr/bin/env python3
"""Pairs the results of the benchmark programs into one table (see bench/README.md).

    bench_table.py RESULT.json...

Each figure is <Figure>_Ours beside <Figure>_Peer, or beside the Goal counter of the ours row;
the value is the median of the repetitions: CPU time per iteration (real time for a benchmark
that uses manual or real time), or the Value counter.
Exits 1 when an ours row has neither a peer nor a goal, or a peer row has no ours."""
import json
import re
import sys

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# What Google Benchmark adds to a name for its own options, not part of the figure.
OPTIONS = re.compile(r"/(iterations|repeats|min_time|threads|manual_time|real_time|process_time)"
                     r"(:[^/]*)?(?=/|$)")


def medians(paths, faults):
    """The median run of each benchmark, by its name without Google Benchmark's options, so a
    pair may run with different ones (a fixed iteration count on one side)."""
    runs = {}
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            faults.append(f"{path}: no results ({e})")
            continue
        for run in data.get("benchmarks", []):
            if run.get("error_occurred"):
                runs[OPTIONS.sub("", run["run_name"])] = dict(run, failed=True)
                continue
            aggregate = run.get("run_type") == "aggregate"
            if aggregate and run.get("aggregate_name") != "median":
                continue
            # The median wins over single runs; a program run without repetitions has none.
            name = OPTIONS.sub("", run["run_name"])
            if aggregate or name not in runs:
                runs[name] = run
    return runs


def value(run):
    if "Value" in run:
        return run["Value"], run.get("label", "")
    # The work of the benchmark's own thread unless it times itself or asks for wall time.
    wall = re.search(r"/(manual_time|real_time)(/|$)", run["run_name"])
    return run["real_time" if wall else "cpu_time"] * TO_NS[run.get("time_unit", "ns")], "ns"


def number(amount):
    return f"{amount:.3g}" if abs(amount) < 1000 else f"{amount:.0f}"


def show(amount, unit):
    if unit != "ns":
        return f"{number(amount)} {unit}"
    for name, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if amount >= scale:
            return f"{number(amount / scale)} {name}"
    return f"{number(amount)} ns"


def main(paths):
    rows, others, faults = [], [], []
    runs = medians(paths, faults)
    counts = {}  # repetitions of each figure's ours row
    for name, run in runs.items():
        base = name.split("/", 1)[0]
        if base.endswith("_Peer"):
            if name.replace("_Peer", "_Ours", 1) not in runs:
                faults.append(f"{name}: a peer without {base[:-5]}_Ours")
            continue
        if not base.endswith("_Ours"):
            others.append(name)
            continue
        figure = name.replace("_Ours", "", 1)
        peer = runs.get(name.replace("_Ours", "_Peer", 1))
        if run.get("failed") or (peer and peer.get("failed")):
            faults.append(f"{figure}: {run.get('error_message') or peer.get('error_message')}")
            continue
        ours, unit = value(run)
        counts[figure] = run.get("repetitions", 1)
        if peer:
            theirs, _ = value(peer)
            kind = "peer"
        elif "Goal" in run:
            theirs, kind = run["Goal"], "goal"
        else:
            faults.append(f"{figure}: neither {base[:-5]}_Peer nor a Goal counter")
            continue
        # A goal of none met exactly (no wake-ups at rest) is a ratio of 1.
        ratio = ours / theirs if theirs else (1.0 if ours == 0 else float("inf"))
        rows.append((figure, show(ours, unit), show(theirs, unit) + (" (goal)" if kind == "goal" else ""),
                     f"{ratio:.3g}"))

    header = ("Figure", "Ours", "Peer", "Ours / peer")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    # The rows that fix their own number of repetitions, against the count most rows ran.
    usual = max(set(counts.values()), key=list(counts.values()).count) if counts else 1
    own = [f"{figure} {n}" for figure, n in counts.items() if n != usual]
    if own:
        print("\nRows with their own number of repetitions: " + ", ".join(own))
    if others:
        print("\nNot paired (kept for reading): " + ", ".join(sorted(others)))
    for fault in faults:
        print(f"\nFAULT: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
