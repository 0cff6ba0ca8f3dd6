#!/usr/bin/env python3
"""Per-file line and branch coverage from gcovr's JSON summary, as a table."""
import json
import sys


def percent(covered, total):
    return f"{100.0 * covered / total:6.1f} %" if total else "     - "


def main(path):
    with open(path) as f:
        summary = json.load(f)
    rows = sorted(summary["files"], key=lambda r: r["filename"])
    width = max([len(r["filename"]) for r in rows] + [5])
    print(f"{'file':<{width}}  {'lines':>15} {'':>8}  {'branches':>15} {'':>8}")
    for r in rows:
        print(f"{r['filename']:<{width}}  {r['line_covered']:>7}/{r['line_total']:<7} {percent(r['line_covered'], r['line_total'])}"
              f"  {r['branch_covered']:>7}/{r['branch_total']:<7} {percent(r['branch_covered'], r['branch_total'])}")
    print(f"{'total':<{width}}  {summary['line_covered']:>7}/{summary['line_total']:<7} {percent(summary['line_covered'], summary['line_total'])}"
          f"  {summary['branch_covered']:>7}/{summary['branch_total']:<7} {percent(summary['branch_covered'], summary['branch_total'])}")


if __name__ == "__main__":
    main(sys.argv[1])
