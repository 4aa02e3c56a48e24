#!/usr/bin/env python3
"""Summary tables of Google Benchmark JSON files.

Two tables, because their figures answer different questions:
- "Same work": ours over a reference doing the same job (a warp beside cv::remap of the
  same view), from the "ours_over_<reference>" counters.
- "Steps and their parts": a whole step (a slider step, a brush dab) timed beside a
  reference that does only part of it, and the parts of such steps; a step's time over a
  bare reference is no "same work" ratio, so it is shown as times and display frames.
A benchmark is a step when it reports "step_ms"; its parts are its other "<part>_ms"
counters that come with "<part>_best_ms".
"""
import json
import sys

FRAME_MS = 1000.0 / 60.0


def number(x, form):
    return form % x if isinstance(x, (int, float)) else "-"


def load_runs(paths):
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        program = data.get("context", {}).get("executable", "").rsplit("/", 1)[-1]
        for run in data.get("benchmarks", []):
            yield program, run


def part_names(run):
    """The parts a run times on their own: "<part>_ms" with a "<part>_best_ms" beside it."""
    names = []
    for key in run:
        if key.endswith("_best_ms"):
            part = key[: -len("_best_ms")]
            if part + "_ms" in run:
                names.append(part)
    return names


def main(paths):
    same_work = []
    steps = []
    for program, run in load_runs(paths):
        name = run.get("name", "")
        is_step = "step_ms" in run
        if not is_step:
            for key, value in run.items():
                if key.startswith("ours_over_"):
                    reference = key[len("ours_over_"):]
                    same_work.append((program, name, reference, run.get("ours_ms"),
                                      run.get(reference + "_ms"), value, run.get("threads")))
        parts = part_names(run)
        if is_step or parts:
            # The step first, then its parts, then references timed beside it.
            parts.sort(key=lambda p: (p != "step", p))
            for part in parts:
                mean = run.get(part + "_ms")
                best = run.get(part + "_best_ms")
                frames = mean / FRAME_MS if isinstance(mean, (int, float)) else None
                steps.append((program, name, part, mean, best, run.get(part + "_cpu_ms"), frames,
                              run.get("threads")))

    if not same_work and not steps:
        print("no figures")
        return 0
    if same_work:
        print()
        print("Same work: ours over a reference doing the same job")
        print("%-26s %-58s %-14s %10s %10s %7s %7s" % ("program", "benchmark", "reference", "ours ms",
                                                       "ref ms", "ratio", "threads"))
        for program, name, reference, ours, ref, ratio, threads in same_work:
            print("%-26s %-58s %-14s %10s %10s %7s %7s" % (
                program, name[:58], reference, number(ours, "%.2f"), number(ref, "%.2f"),
                number(ratio, "%.2f"), number(threads, "%d")))
    if steps:
        print()
        print("Steps and their parts: mean, best and processor time; mean in 60 Hz frames")
        print("%-26s %-50s %-18s %10s %10s %10s %7s %7s" % ("program", "benchmark", "part", "mean ms",
                                                            "best ms", "cpu ms", "frames", "threads"))
        for program, name, part, mean, best, cpu, frames, threads in steps:
            print("%-26s %-50s %-18s %10s %10s %10s %7s %7s" % (
                program, name[:50], part[:18], number(mean, "%.2f"), number(best, "%.2f"),
                number(cpu, "%.2f"), number(frames, "%.2f"), number(threads, "%d")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
