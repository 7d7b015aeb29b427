#!/usr/bin/env python3
"""Reads the last line of a Quillmark report (/report#) for the scale benchmark.

  scale_report.py total REPORT    the bytes all archiver runs compressed
  scale_report.py phases REPORT   one line per phase: its CPU seconds, bytes compressed and
                                  runs, and its share of the runs' CPU seconds
"""
import sys

from model import last_report  # the report reader of bench/model.py, beside this script


def total(report):
    return str(report["archiver_runs"].get("data_bytes", 0))


def phases(report):
    runs = report["archiver_runs"]
    all_cpu = runs.get("cpu_seconds", 0) or 1
    lines = []
    for phase in runs.get("phases", []):
        cpu = phase.get("cpu_seconds", 0)
        lines.append(f'{phase["phase"]:<14} {cpu:9.1f} CPU s {phase.get("data_bytes", 0):>13} bytes '
                     f'{phase["runs"]:>6} runs  {cpu / all_cpu:6.1%} of the CPU s')
    return "\n".join(lines)


def main():
    commands = {"total": total, "phases": phases}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    print(commands[sys.argv[1]](last_report(sys.argv[2])))


if __name__ == "__main__":
    main()
