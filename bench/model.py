#!/usr/bin/env python3
"""Predicts the wall time of a Quillmark run on 1 to 1,024 CPUs from its report (/report#).

The report holds, per phase, every series of trials with the duration of each run. A series
is a set of independent runs judged in order, so on P CPUs its runs start in trial order, each
on the first CPU that is free; the series ends with its last run. The series run one after
another, and what lies outside them (extraction, listings, checkpoints, verification) is the
local part, which more CPUs do not shorten.

  bench/model.py REPORT.jsonl                    one machine with P CPUs (as /jP would run)
  bench/model.py --cluster REPORT.jsonl          /cluster: runs that compress at least
                                                 --send-from bytes become job steps (each
                                                 --step-seconds longer), the rest stay on
                                                 --local-cpus CPUs of the assembling node
  bench/model.py --scale-to 1e9 REPORT.jsonl     the same for an archive of that many bytes:
                                                 its files as many times bigger (--scale-by
                                                 size, every run longer in proportion), or
                                                 as many times more of them (--scale-by count:
                                                 more per-file series, bigger groups)
  bench/model.py --check J2.jsonl REPORT.jsonl   also compares the prediction for J2's /j with
                                                 the wall time J2 measured

The report is the last line of REPORT.jsonl (a run with /j1 gives the cleanest durations).
"""
import argparse
import heapq
import json
import sys

CPU_COUNTS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024]


def last_report(path):
    with open(path, encoding="utf-8") as handle:
        lines = [line for line in handle if line.strip()]
    if not lines:
        sys.exit(f"{path}: no report line")
    return json.loads(lines[-1])


def makespan(costs, cpus):
    """Runs started in order, each on the first CPU that is free; when the last one ends."""
    free = [0.0] * max(1, min(cpus, len(costs)))
    end = 0.0
    for cost in costs:
        start = heapq.heappop(free)
        finish = start + cost
        end = max(end, finish)
        heapq.heappush(free, finish)
    return end


class Model:
    def __init__(self, report, options):
        self.report = report
        self.options = options
        size = report["input"]["size"] or 1
        self.factor = options.scale_to / size if options.scale_to else 1.0

    def series_seconds(self, series, phase, cpus):
        o = self.options
        runs = series["run_seconds"]
        if not runs:
            return 0.0
        # In the group phase each run compresses the whole group: a bigger archive has bigger
        # groups, and the runs last longer in proportion. A per-file series grows too when the
        # files are bigger, and stays as it is when there are more of them instead.
        grows = phase != "files" or o.scale_by == "size"
        scale = self.factor if grows else 1.0
        data_bytes = series.get("data_bytes", 0) * (scale if grows else 1.0)
        costs = [seconds * scale for seconds in runs]
        if o.cluster:
            if data_bytes > 0 and data_bytes >= o.send_from:
                return makespan([cost + o.step_seconds for cost in costs], cpus)
            return makespan(costs, min(cpus, o.local_cpus))
        return makespan(costs, cpus)

    def phase_seconds(self, phase, cpus):
        series = phase.get("series", [])
        measured = sum(s["wall_seconds"] for s in series)
        local = max(0.0, phase["wall_seconds"] - measured)
        in_series = sum(self.series_seconds(s, phase["phase"], cpus) for s in series)
        # A bigger archive has more files (per-file series) and more data to extract, list
        # and verify (the local part), in proportion.
        per_file_copies = self.factor if phase["phase"] == "files" and self.options.scale_by == "count" else 1.0
        return local * self.factor + in_series * per_file_copies

    def wall_seconds(self, cpus):
        return sum(self.phase_seconds(phase, cpus) for phase in self.report["archiver_runs"]["phases"])

    def local_part(self):
        """What no number of CPUs shortens: the time outside the series."""
        total = 0.0
        for phase in self.report["archiver_runs"]["phases"]:
            measured = sum(s["wall_seconds"] for s in phase.get("series", []))
            total += max(0.0, phase["wall_seconds"] - measured) * self.factor
        return total


def stop_point(predictions):
    """The smallest CPU count from which doubling saves less than 5%."""
    for (cpus, seconds), (_, doubled) in zip(predictions, predictions[1:]):
        if doubled > seconds * 0.95:
            return cpus
    return predictions[-1][0]


def describe(report, options):
    phases = report["archiver_runs"]["phases"]
    series = [s for p in phases for s in p.get("series", [])]
    longest = max((max(s["run_seconds"]) for s in series if s["run_seconds"]), default=0.0)
    widest = max((len(s["run_seconds"]) for s in series), default=0)
    return (f"{report['input']['name']}: {report['input']['size']} bytes, {report['archiver_runs']['total']} runs, "
            f"{len(series)} series (the widest {widest} runs, the longest run {longest:.3f} s), "
            f"measured {report['archiver_runs']['wall_seconds']:.1f} s with /j{report['settings']['jobs']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("report")
    parser.add_argument("--cluster", action="store_true", help="model /cluster instead of one machine")
    parser.add_argument("--step-seconds", type=float, default=0.5, help="start-up of one job step")
    parser.add_argument("--send-from", type=float, default=512 * 1024, help="bytes from which a run is sent")
    parser.add_argument("--local-cpus", type=int, default=2, help="CPUs of the assembling node (with --cluster)")
    parser.add_argument("--scale-to", type=float, default=0, help="bytes of the archive to predict for")
    parser.add_argument("--scale-by", choices=["size", "count"], default="size",
                        help="bigger files, or more of them (with --scale-to)")
    parser.add_argument("--check", action="append", default=[], help="a measured report to compare with")
    options = parser.parse_args()

    report = last_report(options.report)
    model = Model(report, options)
    print(describe(report, options))
    if options.scale_to:
        how = "files as many times bigger" if options.scale_by == "size" else "as many times more files"
        print(f"scaled to an archive of {options.scale_to:.0f} bytes ({model.factor:.0f} times as much: {how})")
    predictions = [(cpus, model.wall_seconds(cpus)) for cpus in CPU_COUNTS]
    print(f"{'CPUs':>6} {'predicted':>12} {'speed-up':>9}")
    for cpus, seconds in predictions:
        print(f"{cpus:>6} {seconds:>11.1f}s {predictions[0][1] / seconds:>8.2f}x")
    floor = model.wall_seconds(10**9)
    print(f"with unlimited CPUs: {floor:.1f} s, of which {model.local_part():.1f} s outside the series "
          f"and the rest the longest run of each series one after another")
    print(f"more CPUs stop helping (less than 5% per doubling) from {stop_point(predictions)} CPUs")
    for path in options.check:
        measured = last_report(path)
        jobs = measured["settings"]["jobs"]
        predicted = model.wall_seconds(jobs)
        actual = measured["archiver_runs"]["wall_seconds"]
        print(f"check: /j{jobs} predicted {predicted:.1f} s, measured {actual:.1f} s "
              f"({(predicted - actual) / actual * 100:+.1f}%)")


if __name__ == "__main__":
    main()
