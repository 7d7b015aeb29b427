#!/usr/bin/env python3
"""Reads the last line of a Quillmark report (/report#) for the benchmarks.

  blocks_report.py runs REPORT      the archiver runs in all, the block stages' runs (the
                                    phases "blocks" and "quick_blocks"), then each phase's
                                    as name=runs
  blocks_report.py cost REPORT      what the runs cost: the CPU seconds and bytes compressed
                                    in all, the block stages' CPU seconds and bytes, then
                                    each phase's as name=seconds/bytes ("-" for a report
                                    of a build that does not measure them)
  blocks_report.py stages REPORT    one line per stage that left a result, in the order the
                                    stages run: "<stage> <its own bytes> <bytes kept after it>"

The stages are read from the result's candidates: 7-Zip's one-shots (the smallest of them),
the quick search ("the quick search's result", or under /fast the search's own), the full
search (the search's own result at the default level) and the block stage (a candidate
whose label names blocks). A candidate of another label is listed under its own label, after
the known ones, so that a stage added later still shows.
"""
import sys

from model import last_report  # the report reader of bench/model.py, beside this script


def phase_runs(report):
    runs = report["archiver_runs"]
    phases = " ".join(f'{phase["phase"]}={phase["runs"]}' for phase in runs.get("phases", []))
    stage = sum(phase["runs"] for phase in runs.get("phases", []) if phase["phase"] in BLOCK_PHASES)
    return f'{runs["total"]} {stage} {phases}'.strip()


BLOCK_PHASES = ("blocks", "quick_blocks")


def phase_cost(report):
    runs = report["archiver_runs"]
    if "cpu_seconds" not in runs:
        return "- - - -"
    phases = runs.get("phases", [])
    stage = [phase for phase in phases if phase["phase"] in BLOCK_PHASES]
    each = " ".join(f'{phase["phase"]}={phase["cpu_seconds"]:.3f}/{phase["data_bytes"]}' for phase in phases)
    return (f'{runs["cpu_seconds"]:.3f} {runs["data_bytes"]} '
            f'{sum(phase["cpu_seconds"] for phase in stage):.3f} {sum(phase["data_bytes"] for phase in stage)} '
            f'{each}').strip()


def stage_of(label, fast):
    if label.startswith("7-Zip"):
        return "one-shots"
    if label == "the quick search's result":
        return "quick-search"
    if label == "the search's result":
        return "quick-search" if fast else "full-search"
    if "block" in label.lower():
        return "block-stage"
    return label.replace(" ", "-")


def stages(report):
    fast = bool(report.get("settings", {}).get("fast"))
    own = {}
    order = ["one-shots", "quick-search", "full-search", "block-stage"]
    for candidate in report["result"].get("candidates", []):
        stage = stage_of(candidate["label"], fast)
        if stage not in order:
            order.append(stage)
        size = candidate["size"]
        own[stage] = min(size, own.get(stage, size))
    lines, kept = [], None
    for stage in order:
        if stage in own:
            kept = own[stage] if kept is None else min(kept, own[stage])
            lines.append(f"{stage} {own[stage]} {kept}")
    return "\n".join(lines)


def main():
    commands = {"runs": phase_runs, "cost": phase_cost, "stages": stages}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    print(commands[sys.argv[1]](last_report(sys.argv[2])))


if __name__ == "__main__":
    main()
