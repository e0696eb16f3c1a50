"""Canonicalisation of every target schema of each shared API description and of the generated
1,000-operation description (bench/loading_bench.py makes both), beside the load of the same
description in the same run. For each description, build/bench/bench/canonical_description runs in
a fresh process twice: one canonicalize call per target schema, and one call per description over a
root that names every target (the reuse the driver's header describes). Printed per run: total
seconds, peak memory (MB, from before the description was read), the share of calls the parse
analysed, answered inexact and ran out of budget, the share settled, the causes found, and whether
the time is within the budget: at most half the description's load time (CoverageMap.from_path,
best of ROUNDS), and the calls of the object leaf coverage test ("leaf"), which may split a leaf on
every property name.

    .venv/bin/python bench/canonicalize_bench.py [NAME...]     (NAME: a file name without its suffix)
"""

import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import loading_bench  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOOL = ROOT / "build" / "bench" / "bench" / "canonical_description"
SKIPPED = ("synthetic-ring-2000", "generated-4000", "generated-16000")


def canonicalise(path, mode):
    """The figures of one run, or None when the tool could not run it (what it said is printed)."""
    finished = subprocess.run([str(TOOL), str(path), mode], capture_output=True, text=True)
    if finished.returncode != 0:
        print(f"  {path.name} {mode}: {finished.stderr.strip()}")
        return None
    return dict(field.split("=", 1) for field in finished.stdout.split())


def main(names):
    with tempfile.TemporaryDirectory() as temporary:
        entries = loading_bench.prepare(pathlib.Path(temporary))
        print(f"{'description':24} {'mode':15} {'targets':>7} {'load s':>7} {'canon s':>8} {'peak MB':>8} "
              f"{'analysed':>9} {'inexact':>8} {'no budget':>9} {'settled':>8} {'causes':>7} {'leaf':>5}  budget")
        for name, path, as_json in entries:
            if name in SKIPPED or (names and name not in names):
                continue
            load_time, _, _ = loading_bench.measure("load", path)
            for mode in ("per-target", "per-description"):
                run = canonicalise(as_json, mode)
                if run is None:
                    continue
                seconds = float(run["seconds"])
                print(f"{name:24} {mode:15} {run['targets']:>7} {load_time:7.3f} {seconds:8.3f} "
                      f"{float(run['peak_mb']):8.1f} {run['analysed']:>9} {run['inexact']:>8} "
                      f"{run['out_of_budget']:>9} {run['settled']:>8} {run['causes']:>7} {run['leaf_covered']:>5}  "
                      f"{'ok' if seconds <= load_time / 2 else 'OVER'}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
