#!/usr/bin/env python3
"""Prints the table of scripts/bench from the benchmarks' JSON files: for each workload our
figure, the peer's figure from the same run, their ratio, the aim and whether it is met. A
workload whose figures are missing (its program failed or did not run) shows "-"."""
import json
import pathlib
import re
import sys

# (workload, program, ours, peer, time, aim, kind)
#   time: "real" or "cpu" (the figure the aim is stated in)
#   kind: "ratio": ours / peer at most `aim`; "share": peer / ours at least `aim` (in percent);
#         "info": printed beside another row, no aim of its own
WORKLOADS = [
    ("100,000 settings rows inserted in one transaction", "engine_tables_bench",
     "BM_Insert100000_Ours", "BM_Insert100000_Sqlite", "real", 1.5, "ratio"),
    ("full scan reading every field and the memo", "engine_tables_bench",
     "BM_FullScan_Ours", "BM_FullScan_Sqlite", "real", 1.5, "ratio"),
    ("point lookup, 1,000,000 keys: FindKey (components)", "engine_components_bench",
     "BM_FindKey_Ours", "BM_PointLookup_Sqlite", "real", 1.0, "ratio"),
    ("point lookup, 1,000,000 keys: filtered cursor (WHERE)", "engine_components_bench",
     "BM_FilteredCursor_Ours", "BM_PointLookup_Sqlite", "real", 1.0, "ratio"),
    ("point lookup, 1,000,000 keys: B-tree level", "engine_tables_bench",
     "BM_PointLookup_Ours_BTreeLevel", "BM_PointLookup_Sqlite", "real", None, "info"),
    ("settings cycle: open, GetString, close", "settings_store_bench",
     "BM_GetStringCycle_Ours", "BM_GetStringCycle_Sqlite", "real", 1.0, "ratio"),
    ("settings cycle: open, SetString, close", "settings_store_bench",
     "BM_SetStringCycle_Ours", "BM_SetStringCycle_Sqlite", "real", 1.0, "ratio"),
    ("settings SELECT prepared and run on an open connection", "statements_bench",
     "BM_GetStringSelect_Ours", "BM_GetStringSelect_Sqlite", "real", 1.5, "ratio"),
    ("indexed point SELECT through SQL, prepared once", "statements_bench",
     "BM_PointSelect_Ours", "BM_PointSelect_Sqlite", "real", 1.5, "ratio"),
    ("3-table join", "statements_bench", "BM_Join3_Ours", "BM_Join3_Sqlite", "real", 1.5, "ratio"),
    ("GROUP BY over 100,000 rows", "statements_bench",
     "BM_GroupBy_Ours", "BM_GroupBy_Sqlite", "real", 1.5, "ratio"),
    ("encrypted page read (Rijndael-128) vs raw pread", "engine_page_io_bench",
     "BM_ReadPage/0", "BM_RawPread", "cpu", 3.0, "ratio"),
    ("50-line quote to PDF vs raw QPdfWriter painting", "estampo_report_bench",
     "BM_RenderQuote/50", "BM_RawPaint/50", "cpu", 1.5, "ratio"),
    ("2,000-line document load vs pugixml bare parse", "estampo_document_bench",
     "BM_LoadDocument", "BM_PugixmlBareParse", "cpu", 60.0, "share"),
]

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(results):
    """A benchmark run with repetitions counts by its median; otherwise by its single run."""
    figures = {}
    medians = set()
    for path in pathlib.Path(results).glob("*.json"):
        try:
            data = json.loads(path.read_text())
        except (OSError, ValueError):
            continue
        for run in data.get("benchmarks", []):
            if run.get("error_occurred"):
                continue
            kind = run.get("run_type", "iteration")
            median = kind == "aggregate" and run.get("aggregate_name") == "median"
            if kind != "iteration" and not median:
                continue
            scale = UNITS.get(run.get("time_unit", "ns"), 1e-9)
            # Run options ("/iterations:3", "/min_time:2.000") are not part of the name.
            name = re.sub(r"/(iterations|min_time|repetitions|repeats):[^/]*", "",
                          run.get("run_name", run["name"]))
            key = (path.stem, name)
            if key in medians and not median:
                continue
            if median:
                medians.add(key)
            figures[key] = {
                "real": run["real_time"] * scale,
                "cpu": run["cpu_time"] * scale,
            }
    return figures


def show(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def main():
    figures = load(sys.argv[1] if len(sys.argv) > 1 else "build/release/bench-results")
    rows = [("workload", "ours", "peer", "ratio", "aim", "met?")]
    for workload, program, ours, peer, time, aim, kind in WORKLOADS:
        a = figures.get((program, ours))
        b = figures.get((program, peer))
        if not a or not b:
            rows.append((workload, "-", "-", "-", "-" if aim is None else str(aim), "not run"))
            continue
        x, y = a[time], b[time]
        label = f"{time} time"
        if kind == "share":
            share = 100.0 * y / x
            rows.append((workload, f"{show(x)} ({label})", show(y), f"{share:.0f} %",
                         f">= {aim:.0f} %", "yes" if share >= aim else "no"))
            continue
        ratio = x / y
        if kind == "info":
            rows.append((workload, f"{show(x)} ({label})", show(y), f"{ratio:.2f}x", "-", "-"))
            continue
        rows.append((workload, f"{show(x)} ({label})", show(y), f"{ratio:.2f}x", f"<= {aim}x",
                     "yes" if ratio <= aim else "no"))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for n, row in enumerate(rows):
        print(" | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if n == 0:
            print("-+-".join("-" * w for w in widths))


if __name__ == "__main__":
    main()
