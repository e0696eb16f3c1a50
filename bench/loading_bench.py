"""Loading large descriptions: the time and peak memory of CoverageMap.from_path (read, hydrate,
compile and build every coverage map) for each description of ../shared/data/descriptions and for a
synthetic one (2,000 paths whose responses and bodies reach 300 components that form a reference
ring), against Python's json.load of the same text.

Every measurement runs in a fresh process, so the peak resident size (VmHWM of that process, the
interpreter and module included) is the load's own; the time is the best of ROUNDS runs (environment variable
KESTROVA_BENCH_ROUNDS, default 3). The goal is at most 2 s and 300 MB per description. YAML files are
compared with json.load of the same document written as JSON (converted with PyYAML). Uses the module installed in .venv
(scripts/build).

    .venv/bin/python bench/loading_bench.py [NAME...]     (NAME: a file name without its suffix)
"""

import gzip
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DESCRIPTIONS = (ROOT / ".." / "shared" / "data" / "descriptions").resolve()
ROUNDS = int(os.environ.get("KESTROVA_BENCH_ROUNDS", "3"))
TIME_BUDGET = 2.0
MEMORY_BUDGET_MB = 300.0

MEASURE = r"""
import sys, time
kind, path = sys.argv[1], sys.argv[2]
if kind == "load":
    from kestrova_community import CoverageMap
    start = time.perf_counter()
    loaded = CoverageMap.from_path(path)  # kept: its release is not part of the load
else:
    import json
    start = time.perf_counter()
    with open(path, "rb") as file:
        json.load(file)
elapsed = time.perf_counter() - start
# The high-water mark of this process's own memory (ru_maxrss would also count the parent that
# forked it).
with open("/proc/self/status") as status:
    peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(elapsed, peak_kb)
"""


def ring_description(paths=2000, components=300):
    """2,000 paths, each with a path parameter, a response and (every other path) a request body
    that reach components of one reference ring: every component refers to the next one, so each
    schema reaches all 300."""
    def ref(i):
        return {"$ref": f"#/components/schemas/Node{i % components}"}

    schemas = {}
    for i in range(components):
        schemas[f"Node{i}"] = {
            "type": "object",
            "required": ["id", "next"],
            "properties": {
                "id": {"type": "integer", "minimum": 0},
                "name": {"type": "string", "maxLength": 64},
                "next": ref(i + 1),
            },
        }
    items = {}
    for i in range(paths):
        operation = {
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": {
                "200": {"description": "ok", "content": {"application/json": {"schema": ref(i)}}},
            },
        }
        item = {"get": operation}
        if i % 2 == 0:
            item["put"] = {
                "operationId": f"put{i}",
                "requestBody": {"content": {"application/json": {"schema": ref(i + 7)}}},
                "responses": {"204": {"description": "stored"}},
            }
        items[f"/r{i}/{{id}}"] = item
    return {"openapi": "3.0.3", "info": {"title": "ring", "version": "1"}, "paths": items,
            "components": {"schemas": schemas}}


def prepare(folder):
    """(name, description path, JSON path for json.load) for every description."""
    entries = []
    for source in sorted(DESCRIPTIONS.iterdir()):
        if source.name in ("README.md", "SOURCES.tsv"):
            continue
        if source.is_dir():
            copy = folder / source.name
            shutil.copytree(source, copy)
            main = next(copy.glob("spec/swagger.json"))
            entries.append((source.name, main, main))
            continue
        target = folder / source.name.removesuffix(".gz")
        if source.suffix == ".gz":
            target.write_bytes(gzip.decompress(source.read_bytes()))
        else:
            shutil.copy(source, target)
        as_json = target
        if target.suffix in (".yaml", ".yml"):
            import yaml
            as_json = target.with_suffix(".json")
            document = yaml.load(target.read_text(), Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader))
            as_json.write_text(json.dumps(document, default=str))
        entries.append((target.name.rsplit(".", 1)[0], target, as_json))
    ring = folder / "synthetic-ring-2000.json"
    ring.write_text(json.dumps(ring_description(), separators=(",", ":")))
    entries.append(("synthetic-ring-2000", ring, ring))
    return entries


def measure(kind, path):
    best_time, peak_kb = float("inf"), 0
    for _ in range(ROUNDS):
        finished = subprocess.run([sys.executable, "-c", MEASURE, kind, str(path)], capture_output=True,
                                  text=True, check=True)
        elapsed, rss = finished.stdout.split()
        best_time = min(best_time, float(elapsed))
        peak_kb = max(peak_kb, int(rss))
    return best_time, peak_kb / 1024


def main(names):
    with tempfile.TemporaryDirectory() as temporary:
        entries = prepare(pathlib.Path(temporary))
        print(f"{'description':28} {'size':>9} {'load s':>8} {'peak MB':>8} {'json s':>7} {'json MB':>8} "
              f"{'time x':>7} {'mem x':>6}  budget")
        for name, path, as_json in entries:
            if names and name not in names:
                continue
            size = sum(f.stat().st_size for f in path.parent.rglob("*") if f.is_file()) \
                if name.startswith("oai-") else path.stat().st_size
            load_time, load_mb = measure("load", path)
            json_time, json_mb = measure("json", as_json)
            within = load_time <= TIME_BUDGET and load_mb <= MEMORY_BUDGET_MB
            print(f"{name:28} {size / 1e6:7.2f}MB {load_time:8.3f} {load_mb:8.1f} {json_time:7.3f} {json_mb:8.1f} "
                  f"{load_time / json_time:7.1f} {load_mb / json_mb:6.1f}  {'ok' if within else 'OVER'}",
                  flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
