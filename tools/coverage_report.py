#!/usr/bin/env python3
"""Line and branch coverage, file by file, from gcovr's JSON report.

gcovr merges the gcov output of every object a source was compiled into (the
plug-ins, the unit tests, the sweep). An exception edge (a call through which
the stand-in runtime's errors may unwind) is marked as such by gcov only in the
copies where its line ran, so gcovr's own exclusion of those edges leaves the
unmarked ones of the other copies behind as untaken branches. Here an edge
counts as an exception edge when any copy marks it, and such edges are left
out of the branch figures; every other branch counts.

    coverage_report.py REPORT.json
"""
import json
import sys


def main(path):
    with open(path) as f:
        report = json.load(f)
    rows = []
    totals = [0, 0, 0, 0]
    for entry in sorted(report["files"], key=lambda e: e["file"]):
        lines = [l for l in entry["lines"] if not l["gcovr/noncode"] and not l["gcovr/excluded"]]
        line_total = len(lines)
        line_hit = sum(1 for l in lines if l["count"] > 0)
        branch_total = branch_hit = 0
        missing_lines = [l["line_number"] for l in lines if l["count"] == 0]
        missing_branches = []
        for l in lines:
            untaken = []
            branches = [b for b in l.get("branches", []) if not b["throw"]]
            for number, branch in enumerate(branches):
                branch_total += 1
                if branch["count"] > 0:
                    branch_hit += 1
                else:
                    untaken.append(number)
            if untaken:
                missing_branches.append("%d[%s]" % (l["line_number"], ",".join(str(n) for n in untaken)))
        rows.append((entry["file"], line_hit, line_total, branch_hit, branch_total, missing_lines, missing_branches))
        for i, value in enumerate((line_hit, line_total, branch_hit, branch_total)):
            totals[i] += value

    def percent(hit, total):
        return "  --" if total == 0 else "%5.1f%%" % (100.0 * hit / total)

    print("%-28s %15s %8s %15s %8s" % ("File", "Lines", "", "Branches", ""))
    for name, lh, lt, bh, bt, _, _ in rows:
        print("%-28s %7d / %5d %8s %7d / %5d %8s" % (name, lh, lt, percent(lh, lt), bh, bt, percent(bh, bt)))
    print("%-28s %7d / %5d %8s %7d / %5d %8s" % ("TOTAL", totals[0], totals[1], percent(totals[0], totals[1]),
                                                totals[2], totals[3], percent(totals[2], totals[3])))
    print()
    print("Lines not run, and branches not taken as line[index]: the index counts the line's branches from 0")
    print("in gcov's order, exception edges left out.")
    for name, _, _, _, _, missing_lines, missing_branches in rows:
        if missing_lines:
            print("  %s lines: %s" % (name, " ".join(str(n) for n in missing_lines)))
        if missing_branches:
            print("  %s branches: %s" % (name, " ".join(missing_branches)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
