"""Memory of reading large JSON texts into the C++ value: peak and resident memory against the
text's size, and bytes per value. Two cases: a dense text of small values, and a ~200 MB
description made of copies of the Stripe description under distinct keys. Each case runs
build/bench/bench/json_memory in a fresh process. KESTROVA_BENCH_JSON_COPIES sets the number of
Stripe copies (default 48, about 200 MB)."""

import gzip
import json
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAM = ROOT / "build" / "bench" / "bench" / "json_memory"
STRIPE = ROOT.parent / "shared" / "data" / "descriptions" / "stripe-2022-v30.json.gz"
BUDGET = 8.0


def dense_text(records=300_000):
    parts = []
    for i in range(records):
        parts.append('{"i":%d,"x":%d.5,"s":"s%d","b":true,"n":null,"l":[%d,2,3]}' % (i, i % 97, i % 13, i % 7))
    return "[" + ",".join(parts) + "]"


def wrapped_stripe(copies):
    text = gzip.decompress(STRIPE.read_bytes()).decode("utf-8")
    return "{" + ",".join('"copy%d":%s' % (i, text) for i in range(copies)) + "}"


def main():
    if not PROGRAM.exists():
        print(f"json_memory_bench: {PROGRAM} not built", file=sys.stderr)
        return 1
    copies = int(os.environ.get("KESTROVA_BENCH_JSON_COPIES", "48"))
    cases = [("dense", dense_text)]
    if STRIPE.exists():
        cases.append((f"stripe_x{copies}", lambda: wrapped_stripe(copies)))
    print(f"{'case':<14} {'text MB':>9} {'values':>11} {'peak MB':>9} {'peak/text':>9} "
          f"{'final/text':>10} {'B/value':>8}")
    with tempfile.TemporaryDirectory() as directory:
        for name, make in cases:
            path = pathlib.Path(directory) / f"{name}.json"
            path.write_text(make(), encoding="utf-8")
            out = subprocess.run([str(PROGRAM), str(path)], check=True, capture_output=True, text=True)
            figures = json.loads(out.stdout)
            path.unlink()
            verdict = "ok" if figures["peak_ratio"] <= BUDGET else "OVER"
            print(f"{name:<14} {figures['text_bytes'] / 1e6:>9.1f} {figures['values']:>11,} "
                  f"{figures['peak_bytes'] / 1e6:>9.1f} {figures['peak_ratio']:>9.2f} "
                  f"{figures['resident_ratio']:>10.2f} {figures['value_bytes_per_value']:>8.1f} {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
