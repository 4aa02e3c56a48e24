#!/usr/bin/env python3
"""One table of every ours-over-reference ratio in Google Benchmark JSON files."""
import json
import sys


def main(paths):
    rows = []
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        program = data.get("context", {}).get("executable", "").rsplit("/", 1)[-1]
        for run in data.get("benchmarks", []):
            for key, value in run.items():
                if not key.startswith("ours_over_"):
                    continue
                reference = key[len("ours_over_"):]
                rows.append((program, run.get("name", ""), reference, run.get("ours_ms"),
                             run.get(reference + "_ms"), value, run.get("threads")))
    if not rows:
        print("no ratios")
        return 0
    print()
    print("%-26s %-58s %-14s %10s %10s %7s %7s" % ("program", "benchmark", "reference", "ours ms",
                                                   "ref ms", "ratio", "threads"))
    for program, name, reference, ours, ref, ratio, threads in rows:
        def number(x, form):
            return form % x if isinstance(x, (int, float)) else "-"
        print("%-26s %-58s %-14s %10s %10s %7s %7s" % (program, name[:58], reference, number(ours, "%.2f"),
                                                       number(ref, "%.2f"), number(ratio, "%.2f"),
                                                       number(threads, "%d")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
