"""Loading large descriptions: the time and peak memory of CoverageMap.from_path (read, hydrate,
compile and build every coverage map) for each description of ../shared/data/descriptions, for a
synthetic one (2,000 paths whose responses and bodies reach 300 components that form a reference
ring) and for generated descriptions of 1,000, 4,000 and 16,000 operations that share 300
components, against Python's json.load of the same text and against openapi-spec-validator reading
and validating the same file (a development tool of the bench environment only).

Every measurement runs in a fresh process, so the peak resident size (VmHWM of that process, the
interpreter and module included) is the load's own; the time is the best of ROUNDS runs (environment variable
KESTROVA_BENCH_ROUNDS, default 3). The goals: every description loads faster than
openapi-spec-validator validates it and in at most twice its peak memory; Stripe in at most 1 s and
250 MB, the ring in 0.5 s and 150 MB, Kubernetes in 0.3 s; on the generated descriptions time and
memory grow linearly with the operations. YAML files are compared with json.load of the same
document written as JSON (converted with PyYAML). Uses the module installed in .venv (scripts/build).

With --analysis it measures instead what the schema analysis adds to each load: the load as it is
and with the analysis switched off, both through build/bench/bench/load_analysis (the C++ load of
the module, whose analysis modes are options of the load that the module never passes: scripts/bench
builds it), fresh processes, the two alternating, best time and highest peak of ROUNDS runs each, the
added share of each, and the analysis' own counts from one more run (analyses, schemas the shortcut
answered, combined canonicalisation calls and the answers they gave, seconds spent explaining
unsatisfiable roots with branch probes, "mismatches": answers that differ from the schema's own
analysis, which that run also makes, and the steps and bytes of the load's budget spent). Budget: at
most 25% added to any load.

With --hostile it measures descriptions made to stress the schema analysis, each load with and
without it (load_analysis as above, fresh processes, alternating, best time and highest peak of
ROUNDS runs): chains of
500 to 10,000 components, each a "$ref" to the next, that end in a contradiction (goal: 10,000 links
load with the analysis in at most 1 s, the contradiction reported); an allOf of 12 anyOfs of 12
objects, one such body and five distinct ones; 200 if/then/else beside a contradiction; a
dependentSchemas fan of 3,000; the complement of a 20,000-number enumeration; two allOfs of five
anyOfs of five objects beside twenty cheap bodies that admit nothing, the heavy ones first and last
(all twenty are reported either way); an allOf of six anyOfs of six beside a required property
that admits nothing (reported beside the bound). The goal for every one
of them (each at most 1 MB): at most 2 s and at most 300 MB more than without the analysis. The
last columns say what the load reports of the analysed body: its unsatisfiable and unsupported
diagnostics (with the bound an unsupported one names).

With --chains it loads instead descriptions whose one request body schema is a chain of 10,000,
20,000, 50,000 and 100,000 components, each an "allOf" of the next one beside a property of its own
(and the same as "next" properties), with the analysis switched off and on (alternating, best of
ROUNDS each), and prints the time per link and the growth of time and peak memory against the
10,000-link chain: loading is linear in the references (×10 links, at most ×11 time and memory), and
the aim is 100,000 links in 2 s with the analysis off. A chain whose tables still fit the processor's
last-level cache loads faster per link than the longer ones; the per-link column shows where that
step falls on the machine at hand.

With --rings it loads the reference ring's description with 200 paths over rings of 75, 150, 300
and 600 components (best of ROUNDS each) and prints each load's growth against the ring of half its
size: a ring is settled once per load in steps linear in its size, so doubling it should not much
more than double the load. Then rings of 1,020, 1,030 and 1,800 components, around the depth (2,048
levels, two a component) that the schema analysis' parse once stopped at, after which every schema
was analysed again on its own: each with its time per component against the ring of 1,020 (goal:
at most 1.25, the ring past the old edge costing no more per component than the one inside it).

With --deep it loads, with the analysis, chains of 1,100 to 100,000 links in the three forms (allOf,
anyOf, next) and the ring's description over rings of 1,025, 1,030 and 1,500 components: around
and past the depth (1,024 targets) that the analysis' parse reads reference targets in place, past
which a target on a ring waits to be parsed from the top (every member answered by one call) and a
chain is read up to the parse's limit. Each load is timed in this tree and in every tree given with
"--against TREE" (its build/bench/bench/load_analysis), alternating, best of ROUNDS, with the ratio
against the first other tree and each build's mismatches in check mode (goal: 0; no chain or ring
slower than the other build beyond noise). KESTROVA_BENCH_CPU pins the loads to one CPU.

    .venv/bin/python bench/loading_bench.py [--analysis | --hostile | --chains | --rings] [NAME...]     (NAME: a file name without its suffix)
    .venv/bin/python bench/loading_bench.py --deep [--against TREE]...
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
LOAD_ANALYSIS = ROOT / "build" / "bench" / "bench" / "load_analysis"
DESCRIPTIONS = (ROOT / ".." / "shared" / "data" / "descriptions").resolve()
ROUNDS = int(os.environ.get("KESTROVA_BENCH_ROUNDS", "3"))
# Budgets of their own beside the comparison with openapi-spec-validator: seconds, megabytes.
BUDGETS = {"stripe-2022-v30": (1.0, 250.0), "synthetic-ring-2000": (0.5, 150.0), "kubernetes-v2": (0.3, None)}

MEASURE = r"""
import sys, time
kind, path = sys.argv[1], sys.argv[2]
verdict = "-"
if kind == "load":
    from kestrova_community import CoverageMap
    start = time.perf_counter()
    loaded = CoverageMap.from_path(path)  # kept: its release is not part of the load
elif kind == "osv":
    from openapi_spec_validator import validate
    from openapi_spec_validator.readers import read_from_filename
    start = time.perf_counter()
    try:
        document, base_uri = read_from_filename(path)
    except Exception:  # its reader takes JSON as YAML, which refuses some control characters
        import json, pathlib
        document, base_uri = json.loads(pathlib.Path(path).read_bytes()), pathlib.Path(path).resolve().as_uri()
    try:
        validate(document, base_uri=base_uri)
        verdict = "valid"
    except Exception:  # a description it rejects: timed up to its verdict
        verdict = "rejected"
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
print(elapsed, peak_kb, verdict)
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


def generated_description(operations, components=300, chain=10):
    """`operations` operations, one per path, whose response (and, for every other one, request
    body) schemas are distinct texts reaching one of 300 shared components; the components form
    chains of ten (each refers to the next one of its chain), so a schema reaches at most ten."""
    def ref(i):
        return {"$ref": f"#/components/schemas/Item{i % components}"}

    schemas = {}
    for i in range(components):
        properties = {"id": {"type": "integer", "minimum": 0}, "name": {"type": "string", "maxLength": 64},
                      "tags": {"type": "array", "items": {"type": "string"}, "maxItems": 8}}
        if i % chain != chain - 1 and i + 1 < components:
            properties["next"] = ref(i + 1)
        schemas[f"Item{i}"] = {"type": "object", "required": ["id"], "properties": properties}
    items = {}
    for i in range(operations):
        page = {"type": "object", "properties": {"data": {"type": "array", "items": ref(i)},
                                                 "total": {"type": "integer", "maximum": i + 1}}}
        operation = {
            "operationId": f"op{i}",
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": page}}}},
        }
        if i % 2 == 1:
            operation["requestBody"] = {"content": {"application/json": {"schema": {
                "allOf": [ref(i + 3), {"type": "object", "properties": {"revision": {"enum": [i]}}}]}}}}
        items[f"/g{i}/{{id}}"] = {"put" if i % 2 else "get": operation}
    return {"openapi": "3.0.3", "info": {"title": f"generated {operations}", "version": "1"}, "paths": items,
            "components": {"schemas": schemas}}


GENERATED = (1000, 4000, 16000)


def chain_description(links, form):
    """One request body through `links` components down to a leaf: each an "allOf" (or "anyOf") of
    the next one beside a property of its own (form "allOf", "anyOf") or an object whose "next"
    property is the next one (form "next")."""
    schemas = {}
    for i in range(links):
        target = {"$ref": f"#/components/schemas/A{i + 1}"}
        if form in ("allOf", "anyOf"):
            schemas[f"A{i}"] = {form: [target], "properties": {f"p{i}": {"type": "integer"}}}
        else:
            schemas[f"A{i}"] = {"type": "object", "properties": {f"p{i}": {"type": "integer"}, "next": target}}
    schemas[f"A{links}"] = {"type": "object", "required": ["leaf"],
                            "properties": {"leaf": {"type": "string", "maxLength": 3}}}
    body = {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/A0"}}}}
    return {"openapi": "3.0.3", "info": {"title": f"chain {links}", "version": "1"},
            "paths": {"/c": {"post": {"requestBody": body, "responses": {"204": {"description": "ok"}}}}},
            "components": {"schemas": schemas}}


CHAINS = (10_000, 20_000, 50_000, 100_000)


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
    for operations in GENERATED:
        generated = folder / f"generated-{operations}.json"
        generated.write_text(json.dumps(generated_description(operations), separators=(",", ":")))
        entries.append((f"generated-{operations}", generated, generated))
    return entries


def selected(folder, names):
    """The entries of `prepare` that `names` asks for (all when none)."""
    return [entry for entry in prepare(folder) if not names or entry[0] in names]


def measure(kind, path, analysis=None, rounds=ROUNDS):
    """Best time, peak MB and what the run said of the description ("-" for loads) over `rounds`
    runs; with `analysis` (a mode of load_analysis: "normal", "off", "alone"), the C++ load in
    that mode instead of the kind's Python run."""
    best_time, peak_kb, verdict = float("inf"), 0, "-"
    for _ in range(rounds):
        if analysis is not None:
            finished = subprocess.run([str(LOAD_ANALYSIS), analysis, str(path)], capture_output=True, text=True,
                                      check=True)
            elapsed, rss = finished.stdout.splitlines()[0].split()
        else:
            finished = subprocess.run([sys.executable, "-c", MEASURE, kind, str(path)], capture_output=True,
                                      text=True, check=True)
            elapsed, rss, verdict = finished.stdout.split()
        best_time = min(best_time, float(elapsed))
        peak_kb = max(peak_kb, int(rss))
    return best_time, peak_kb / 1024, verdict


def analysis_counts(path):
    """The analysis' counts of one load in load_analysis' check mode (with the schemas whose combined
    or shortcut answer differs from their own analysis, each on a line of its own after the counts)."""
    finished = subprocess.run([str(LOAD_ANALYSIS), "check", str(path)], capture_output=True, text=True, check=True)
    lines = finished.stdout.splitlines()[1:]
    return "\n    ".join(lines) if lines else "-"


def with_and_without_analysis(path):
    """Best time and highest peak MB of ROUNDS loads without the analysis and as many with it. The
    runs alternate, so that a busy spell of the machine falls on both columns."""
    off_time = load_time = float("inf")
    off_mb = load_mb = 0.0
    for _ in range(ROUNDS):
        time, mb, _ = measure("load", path, "off", rounds=1)
        off_time, off_mb = min(off_time, time), max(off_mb, mb)
        time, mb, _ = measure("load", path, "normal", rounds=1)
        load_time, load_mb = min(load_time, time), max(load_mb, mb)
    return off_time, off_mb, load_time, load_mb


def main_analysis(names):
    with tempfile.TemporaryDirectory() as temporary:
        print(f"{'description':28} {'off s':>7} {'off MB':>7} {'load s':>7} {'load MB':>7} {'+time':>6} {'+mem':>6}  "
              f"budget  counts")
        for name, path, _ in selected(pathlib.Path(temporary), names):
            off_time, off_mb, load_time, load_mb = with_and_without_analysis(path)
            added_time, added_mb = load_time / off_time - 1, load_mb / off_mb - 1
            print(f"{name:28} {off_time:7.3f} {off_mb:7.1f} {load_time:7.3f} {load_mb:7.1f} {added_time:6.1%} "
                  f"{added_mb:6.1%}  {'ok' if added_time <= 0.25 and added_mb <= 0.25 else 'OVER':6}  "
                  f"{analysis_counts(path)}", flush=True)


def body_description(schemas, components=None, version="3.0.3"):
    """One operation per schema, its request body of that schema."""
    paths = {f"/p{i}": {"post": {"requestBody": {"content": {"application/json": {"schema": schema}}},
                                 "responses": {"200": {"description": "ok"}}}}
             for i, schema in enumerate(schemas)}
    document = {"openapi": version, "info": {"title": "hostile", "version": "1"}, "paths": paths}
    if components:
        document["components"] = {"schemas": components}
    return document


CONTRADICTION = {"type": "string", "minLength": 5, "maxLength": 2}


def component_chain(links):
    schemas = {f"C{i}": {"$ref": f"#/components/schemas/C{i + 1}"} for i in range(links)}
    schemas[f"C{links}"] = CONTRADICTION
    return body_description([{"$ref": "#/components/schemas/C0"}], schemas)


def all_of_any_of(tag, lists=12, branches=12):
    return {"allOf": [{"anyOf": [{"type": "object", "required": [f"{tag}{i}_{j}"],
                                  "properties": {f"{tag}{i}_{j}": {"type": "integer", "minimum": j}}}
                                 for j in range(branches)]} for i in range(lists)]}


def conditionals(count):
    return {"type": "object", "properties": {"zz": CONTRADICTION},
            "allOf": [{"if": {"properties": {f"a{i}": {"const": i}}, "required": [f"a{i}"]},
                       "then": {"required": [f"b{i}"]}, "else": {"required": [f"c{i}"]}} for i in range(count)]}


def dependent_schemas(count):
    return {"type": "object", "properties": {"zz": CONTRADICTION},
            "dependentSchemas": {f"a{i}": {"required": [f"b{i}"], "properties": {f"b{i}": {"type": "integer"}}}
                                 for i in range(count)}}


def object_combinations(tag, lists, branches):
    """An allOf of anyOfs of objects that each require a property of their own (about 1 KB at 5x5)."""
    return {"allOf": [{"anyOf": [{"type": "object", "required": [f"{tag}{i}_{j}"]} for j in range(branches)]}
                      for i in range(lists)]}


# Twenty bodies that admit nothing, each cheap to analyse, beside two whose analyses spend more than
# the load's budget: what is found must not depend on where the heavy ones stand.
EMPTY_TWENTY = [dict(CONTRADICTION, minLength=5 + i) for i in range(20)]
HEAVY_TWO = [object_combinations("h", 5, 5), object_combinations("k", 5, 5)]

HOSTILE = {
    "heavy-first-20-empty": lambda: body_description(HEAVY_TWO + EMPTY_TWENTY),
    "heavy-last-20-empty": lambda: body_description(EMPTY_TWENTY + HEAVY_TWO),
    "allof-6x6-beside-property": lambda: body_description(
        [dict(object_combinations("s", 6, 6), required=["p"], properties={"p": CONTRADICTION})]),
    **{f"chain-{links}": lambda links=links: component_chain(links) for links in (500, 1000, 2046, 10000)},
    "allof-12x12": lambda: body_description([all_of_any_of("a")]),
    "allof-12x12-five": lambda: body_description([all_of_any_of(f"o{k}_") for k in range(5)]),
    "if-then-else-200": lambda: body_description([conditionals(200)], version="3.1.0"),
    "dependent-schemas-3000": lambda: body_description([dependent_schemas(3000)], version="3.1.0"),
    "enum-complement-20000": lambda: body_description(
        [{"not": {"enum": list(range(20000))}, "properties": {"zz": CONTRADICTION}}], version="3.1.0"),
}

REPORT = r"""
import sys
from kestrova_community import CoverageMap
found = CoverageMap.from_path(sys.argv[1]).diagnostics()
unsupported = sorted({d.get("reason", "-").split(",")[0] for d in found if d["kind"] == "unsupported"})
print(sum(d["kind"] == "unsatisfiable" for d in found), sum(d["kind"] == "unsupported" for d in found),
      "; ".join(unsupported) or "-")
"""


def main_hostile(names):
    with tempfile.TemporaryDirectory() as temporary:
        print(f"{'description':24} {'size':>8} {'off s':>7} {'off MB':>7} {'load s':>7} {'load MB':>7} "
              f"{'+s':>6} {'+MB':>6}  goal  unsat unsup  bound")
        for name, make in HOSTILE.items():
            if names and name not in names:
                continue
            path = pathlib.Path(temporary) / f"{name}.json"
            path.write_text(json.dumps(make(), separators=(",", ":")))
            off_time, off_mb, load_time, load_mb = with_and_without_analysis(path)
            size = path.stat().st_size
            within = load_time <= 2.0 and load_mb - off_mb <= 300
            if name == "chain-10000":
                within = load_time <= 1.0
            found = subprocess.run([sys.executable, "-c", REPORT, str(path)], capture_output=True, text=True,
                                   check=True).stdout.split(maxsplit=2)
            print(f"{name:24} {size / 1e6:6.2f}MB {off_time:7.3f} {off_mb:7.1f} {load_time:7.3f} {load_mb:7.1f} "
                  f"{load_time - off_time:6.3f} {load_mb - off_mb:6.1f}  {'ok' if within else 'OVER':4}  "
                  f"{found[0]:>5} {found[1]:>5}  {found[2].strip()}", flush=True)


def main_chains():
    with tempfile.TemporaryDirectory() as temporary:
        print(f"{'description':28} {'off s':>7} {'off MB':>7} {'us/link':>7} {'x time':>6} {'x MB':>5} "
              f"{'load s':>7} {'load MB':>7}  budget")
        for form in ("allOf", "next"):
            first = None
            for links in CHAINS:
                name = f"chain-{form}-{links}"
                path = pathlib.Path(temporary) / f"{name}.json"
                path.write_text(json.dumps(chain_description(links, form), separators=(",", ":")))
                off_time, off_mb, load_time, load_mb = with_and_without_analysis(path)
                within = links != 100_000 or off_time <= 2.0
                first = first or (off_time, off_mb)
                # Growth against the shortest chain of the form, for as many times its links.
                growth = f"{off_time / first[0]:6.1f} {off_mb / first[1]:5.1f}"
                print(f"{name:28} {off_time:7.3f} {off_mb:7.1f} {off_time / links * 1e6:7.1f} {growth} "
                      f"{load_time:7.3f} {load_mb:7.1f}  {'ok' if within else 'OVER'}", flush=True)


RINGS = (75, 150, 300, 600)
DEEP_RINGS = (1020, 1030, 1800)
# Around and past the depth the analysis' parse reads reference targets in place (1,024 targets).
DEEP_CHAINS = (1_100, 2_000, 5_000, 10_000, 100_000)
DEEP_RING_SIZES = (1_025, 1_030, 1_500)


def load_once(binary, mode, path):
    """Seconds and peak MB of one load by `binary` (a load_analysis) in `mode`, pinned to the CPU
    KESTROVA_BENCH_CPU names (if any), and the lines after the first (check mode's counts)."""
    command = [str(binary), mode, str(path)]
    cpu = os.environ.get("KESTROVA_BENCH_CPU")
    if cpu:
        command = ["taskset", "-c", cpu] + command
    finished = subprocess.run(command, capture_output=True, text=True, check=True)
    lines = finished.stdout.splitlines()
    elapsed, rss = lines[0].split()
    return float(elapsed), int(rss) / 1024, lines[1:]


def main_deep(args):
    """Chains and rings around the parse's in-place depth, loaded with the analysis by this tree's
    load_analysis and by each other tree's given with --against (alternating, best time and highest
    peak of ROUNDS each), with the time against the first other tree's, and check mode's mismatches."""
    trees = [ROOT]
    while args and args[0] == "--against" and len(args) > 1:
        trees.append(pathlib.Path(args[1]).resolve())
        args = args[2:]
    binaries = [tree / "build" / "bench" / "bench" / "load_analysis" for tree in trees]
    with tempfile.TemporaryDirectory() as temporary:
        entries = []
        for form in ("allOf", "anyOf", "next"):
            for links in DEEP_CHAINS:
                entries.append((f"chain-{form}-{links}", chain_description(links, form)))
        for components in DEEP_RING_SIZES:
            entries.append((f"ring-200-{components}", ring_description(paths=200, components=components)))
        header = " ".join(f"{'s':>7} {'MB':>6} {'mism':>4}" for _ in trees)
        print(f"{'description':24} {header}  {'x first other' if len(trees) > 1 else ''}")
        print(f"{'':24} " + " ".join(f"{tree.name[:19]:>19}" for tree in trees))
        for name, document in entries:
            path = pathlib.Path(temporary) / f"{name}.json"
            path.write_text(json.dumps(document, separators=(",", ":")))
            best = [(float("inf"), 0.0) for _ in trees]
            for _ in range(ROUNDS):
                for index, binary in enumerate(binaries):
                    elapsed, mb, _ = load_once(binary, "normal", path)
                    best[index] = (min(best[index][0], elapsed), max(best[index][1], mb))
            mismatches = []
            for binary in binaries:
                _, _, lines = load_once(binary, "check", path)
                found = [word.split("=")[1] for line in lines for word in line.split() if word.startswith("mismatches=")]
                mismatches.append(found[0] if found else "?")
            columns = " ".join(f"{t:7.3f} {mb:6.1f} {m:>4}" for (t, mb), m in zip(best, mismatches))
            ratio = f"{best[0][0] / best[1][0]:6.2f}" if len(trees) > 1 else ""
            print(f"{name:24} {columns}  {ratio}", flush=True)


def main_rings():
    with tempfile.TemporaryDirectory() as temporary:
        def load_ring(components):
            name = f"ring-200-{components}"
            path = pathlib.Path(temporary) / f"{name}.json"
            path.write_text(json.dumps(ring_description(paths=200, components=components), separators=(",", ":")))
            return name, measure("load", path)

        print(f"{'description':28} {'load s':>7} {'peak MB':>8} {'x time':>7} {'x MB':>6}")
        previous = None
        for components in RINGS:
            name, (load_time, load_mb, _) = load_ring(components)
            growth = ("" if previous is None else
                      f"{load_time / previous[0]:7.2f} {load_mb / previous[1]:6.2f}")
            print(f"{name:28} {load_time:7.3f} {load_mb:8.1f} {growth}", flush=True)
            previous = (load_time, load_mb)
        print(f"\n{'description':28} {'load s':>7} {'peak MB':>8} {'ms/comp':>7} {'x 1020':>6}  goal")
        inside = None
        for components in DEEP_RINGS:
            name, (load_time, load_mb, _) = load_ring(components)
            per_component = load_time / components
            inside = inside or per_component
            ratio = per_component / inside
            print(f"{name:28} {load_time:7.3f} {load_mb:8.1f} {per_component * 1e3:7.3f} {ratio:6.2f}  "
                  f"{'ok' if ratio <= 1.25 else 'OVER'}", flush=True)


def main(names):
    if names and names[0] == "--analysis":
        return main_analysis(names[1:])
    if names and names[0] == "--hostile":
        return main_hostile(names[1:])
    if names and names[0] == "--chains":
        return main_chains()
    if names and names[0] == "--rings":
        return main_rings()
    if names and names[0] == "--deep":
        return main_deep(names[1:])
    with tempfile.TemporaryDirectory() as temporary:
        # osv: openapi-spec-validator; "*": it rejects the description (timed up to its verdict).
        print(f"{'description':28} {'size':>9} {'load s':>8} {'peak MB':>8} {'json s':>7} {'json MB':>8} "
              f"{'osv s':>7} {'osv MB':>7} {'t/osv':>6} {'m/osv':>6}  budget")
        for name, path, as_json in selected(pathlib.Path(temporary), names):
            size = sum(f.stat().st_size for f in path.parent.rglob("*") if f.is_file()) \
                if name.startswith("oai-") else path.stat().st_size
            load_time, load_mb, _ = measure("load", path)
            json_time, json_mb, _ = measure("json", as_json)
            osv_time, osv_mb, verdict = measure("osv", path)
            within = load_time < osv_time and load_mb <= 2 * osv_mb
            if name in BUDGETS:
                time_budget, memory_budget = BUDGETS[name]
                within = within and load_time <= time_budget and (memory_budget is None or load_mb <= memory_budget)
            print(f"{name:28} {size / 1e6:7.2f}MB {load_time:8.3f} {load_mb:8.1f} {json_time:7.3f} {json_mb:8.1f} "
                  f"{osv_time:6.3f}{'*' if verdict == 'rejected' else ' '} {osv_mb:7.1f} "
                  f"{load_time / osv_time:6.2f} {load_mb / osv_mb:6.2f}  "
                  f"{'ok' if within else 'OVER'}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
