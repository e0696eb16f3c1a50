"""What a user compares: recording one interaction against validating it with openapi-core or with
jsonschema, loading a large description, and merging eight workers' counts.

1. One interaction of each of three shapes, recorded by CoverageMap.record against openapi-core
   validating the same request and response, with the ratio of the two: a tiny GET (no parameters,
   a 16-byte JSON response), a POST with 5 parameters (path, 2 query, 2 headers) and JSON request
   and response bodies of about 1 KB each (also against jsonschema validating the same two bodies),
   and a GET whose JSON response is about 100 KB. Best of ROUNDS rounds of about ROUND_SECONDS
   each, the contenders of a shape alternating so they see the same load.
2. Loading a generated description of 1,000 operations (500 path items with GET and POST) from a
   JSON file: the time of from_path (best of 3) and the peak memory it adds to a fresh process.
3. Merging: 8 worker maps of that description each record the traffic of one eighth of the
   operations and export their counts; a coordinator merges the 8 blocks (best of 5).

Uses the module installed in .venv (scripts/build)."""

import copy
import json
import os
import pathlib
import platform
import subprocess
import sys
import tempfile
import time
import timeit
from types import SimpleNamespace

import jsonschema
from openapi_core import OpenAPI
from openapi_core.testing import MockRequest, MockResponse

from kestrova_community import CoverageMap

ROUND_SECONDS = 0.25  # each round of one contender runs about this long
ROUNDS = 7

ITEM = {
    "type": "object",
    "required": ["sku", "name", "quantity", "price"],
    "properties": {
        "sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]{4}$"},
        "name": {"type": "string", "minLength": 1, "maxLength": 80},
        "quantity": {"type": "integer", "minimum": 1, "maximum": 1000},
        "price": {"type": "number", "exclusiveMinimum": 0},
        "tags": {"type": "array", "items": {"type": "string"}, "maxItems": 10, "uniqueItems": True},
    },
    "additionalProperties": False,
}
ORDER = {
    "type": "object",
    "required": ["customer", "items"],
    "properties": {
        "customer": {
            "type": "object",
            "required": ["email"],
            "properties": {"email": {"type": "string", "format": "email"}, "name": {"type": "string"}},
        },
        "items": {"type": "array", "items": ITEM, "minItems": 1},
        "note": {"type": "string", "maxLength": 500},
    },
}
RECEIPT = {
    "type": "object",
    "required": ["id", "status", "items", "total"],
    "properties": {
        "id": {"type": "integer"},
        "status": {"type": "string", "enum": ["accepted", "held", "shipped"]},
        "items": {"type": "array", "items": ITEM},
        "total": {"type": "number", "minimum": 0},
    },
}
DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "shop", "version": "1"},
    "servers": [{"url": "http://shop.test"}],
    "paths": {
        "/health": {
            "get": {
                "responses": {"200": {"description": "up", "content": {"application/json": {"schema": {
                    "type": "object", "required": ["status"], "properties": {"status": {"type": "string"}}}}}}},
            }
        },
        "/stores/{store}/receipts": {
            "get": {
                "parameters": [
                    {"name": "store", "in": "path", "required": True, "schema": {"type": "integer", "minimum": 1}},
                ],
                "responses": {"200": {"description": "the receipts", "content": {"application/json": {
                    "schema": {"type": "array", "items": RECEIPT}}}}},
            }
        },
        "/stores/{store}/orders": {
            "post": {
                "parameters": [
                    {"name": "store", "in": "path", "required": True, "schema": {"type": "integer", "minimum": 1}},
                    {"name": "dry_run", "in": "query", "schema": {"type": "boolean"}},
                    {"name": "currency", "in": "query", "schema": {"type": "string", "enum": ["EUR", "USD"]}},
                    {"name": "X-Request-Id", "in": "header", "schema": {"type": "string", "minLength": 8}},
                    {"name": "X-Client", "in": "header", "schema": {"type": "string", "maxLength": 40}},
                ],
                "requestBody": {"required": True, "content": {"application/json": {"schema": ORDER}}},
                "responses": {"201": {"description": "accepted",
                                      "content": {"application/json": {"schema": RECEIPT}}}},
            }
        }
    },
}


def line_items(count):
    return [{"sku": f"ABC-{1000 + i}", "name": f"Item number {i}", "quantity": i + 1, "price": 9.5 + i,
             "tags": ["blue", "large"]} for i in range(count)]


REQUEST_BODY = json.dumps({"customer": {"email": "ann@example.com", "name": "Ann"}, "items": line_items(9),
                           "note": "leave at the door"}).encode()
RESPONSE_BODY = json.dumps({"id": 7, "status": "accepted", "items": line_items(9), "total": 123.5}).encode()
URL = "http://shop.test/stores/12/orders?dry_run=false&currency=EUR"
REQUEST_HEADERS = {"Content-Type": "application/json", "X-Request-Id": "req-12345678", "X-Client": "bench"}
RESPONSE_HEADERS = {"Content-Type": "application/json"}
HEALTH_BODY = json.dumps({"status": "up"}).encode()
RECEIPTS_BODY = json.dumps([{"id": n, "status": "shipped", "items": line_items(9), "total": 123.5 + n}
                            for n in range(100)]).encode()

# The three shapes: (method, path and query, request headers, request body, status, response body).
SHAPES = {
    "tiny GET": ("GET", "/health", {}, None, 200, HEALTH_BODY),
    "5 parameters + 1 KB bodies": ("POST", "/stores/12/orders?dry_run=false&currency=EUR", REQUEST_HEADERS,
                                   REQUEST_BODY, 201, RESPONSE_BODY),
    "100 KB response": ("GET", "/stores/12/receipts", {}, None, 200, RECEIPTS_BODY),
}


def kestrova_call(shape):
    method, target, headers, body, status, response_body = SHAPES[shape]
    coverage = CoverageMap.from_dict(DESCRIPTION)
    request = SimpleNamespace(method=method, url="http://shop.test" + target, headers=headers, body=body)
    response = SimpleNamespace(status_code=status, elapsed=0.001, headers=RESPONSE_HEADERS, body=response_body)
    coverage.record(request, response, timestamp=1_700_000_000.0)
    report = coverage.build_json_report()
    assert sum(op["hits"] for op in report["operations"]) == 1 and not report.get("unmatched"), \
        "the interaction did not route"
    if shape == "5 parameters + 1 KB bodies":
        summary = report["summary"]
        print(f"   (one recording here covers {summary['parameters']['covered']}/{summary['parameters']['total']} "
              f"parameters, {summary['keywords']['covered']}/{summary['keywords']['total']} request keywords, "
              f"{summary['responses']['covered']}/{summary['responses']['total']} responses and "
              f"{summary['response_keywords']['reached']}/{summary['response_keywords']['total']} response keywords)")
    return lambda: coverage.record(request, response, timestamp=1_700_000_000.0)


def openapi_core_call(shape):
    method, target, headers, body, status, response_body = SHAPES[shape]
    path, _, query = target.partition("?")
    args = dict(pair.split("=", 1) for pair in query.split("&")) if query else {}
    openapi = OpenAPI.from_dict(copy.deepcopy(DESCRIPTION))
    request = MockRequest("http://shop.test", method.lower(), path, args=args, headers=headers, data=body,
                          content_type="application/json" if body is not None else None)
    response = MockResponse(response_body, status_code=status, content_type="application/json")
    openapi.validate_request(request)
    openapi.validate_response(request, response)

    def call():
        openapi.validate_request(request)
        openapi.validate_response(request, response)
    return call


def jsonschema_call():
    order = jsonschema.Draft202012Validator(ORDER, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    receipt = jsonschema.Draft202012Validator(RECEIPT)

    def call():
        # Like the others, the bodies arrive as bytes and are decoded on every call.
        order.validate(json.loads(REQUEST_BODY))
        receipt.validate(json.loads(RESPONSE_BODY))
    return call


JSON_BENCH = pathlib.Path(__file__).resolve().parent.parent / "build" / "bench" / "bench" / "json_bench"


def reader_micros():
    """One round of json_bench's BM_ReadReceiptsBody (the JSON reader on RECEIPTS_BODY, the value
    dropped after each read): µs per read, or None when scripts/bench has not built it."""
    if not JSON_BENCH.exists():
        return None
    out = subprocess.run([str(JSON_BENCH), "--benchmark_filter=BM_ReadReceiptsBody$",
                          f"--benchmark_min_time={ROUND_SECONDS}", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    run = json.loads(out)["benchmarks"][0]
    assert run["bytes"] == len(RECEIPTS_BODY), "json_bench reads another body"
    assert run["time_unit"] == "ns"
    return run["real_time"] / 1000


def calls_per_round(call):
    start = time.perf_counter()
    count = 0
    while time.perf_counter() - start < ROUND_SECONDS / 5:
        call()
        count += 1
    return max(5, count * 5)


def best_per_call(calls):
    """Microseconds per call of each, the best of ROUNDS rounds."""
    counts = [calls_per_round(call) for call in calls]
    best = [float("inf")] * len(calls)
    for _ in range(ROUNDS):
        for index, call in enumerate(calls):
            start = time.perf_counter_ns()
            for _ in range(counts[index]):
                call()
            best[index] = min(best[index], (time.perf_counter_ns() - start) / counts[index] / 1000)
    return best


def large_description(path_items=500):
    """path_items items of GET and POST, each with 2 parameters, a JSON body and two responses."""
    paths = {}
    for p in range(path_items):
        schema = {"$ref": f"#/components/schemas/Thing{p % 50}"}
        paths[f"/things{p}/{{id}}"] = {
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "get": {
                "parameters": [{"name": "fields", "in": "query", "schema": {"type": "string", "maxLength": 64}}],
                "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": schema}}},
                              "404": {"description": "missing"}},
            },
            "post": {
                "parameters": [{"name": "X-Trace", "in": "header", "schema": {"type": "string"}}],
                "requestBody": {"content": {"application/json": {"schema": schema}}},
                "responses": {"201": {"description": "made", "content": {"application/json": {"schema": schema}}},
                              "default": {"description": "error"}},
            },
        }
    things = {f"Thing{i}": {**copy.deepcopy(ITEM), "title": f"Thing {i}"} for i in range(50)}
    return {"openapi": "3.1.0", "info": {"title": "large", "version": "1"}, "paths": paths,
            "components": {"schemas": things}}


# The peak resident size of the process (VmHWM; getrusage's ru_maxrss would carry the parent's peak
# across fork and exec).
LOAD_CHILD = """
import sys, time
from kestrova_community import CoverageMap
def peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
before = peak_kib()
start = time.perf_counter()
coverage = CoverageMap.from_path(sys.argv[1])
seconds = time.perf_counter() - start
print(seconds, peak_kib() - before)
"""


def load_figures(path):
    """Best time of 3 fresh processes, and the peak resident memory loading adds (KiB)."""
    runs = [subprocess.run([sys.executable, "-c", LOAD_CHILD, str(path)], check=True, capture_output=True,
                           text=True).stdout.split() for _ in range(3)]
    return min(float(seconds) for seconds, _ in runs), max(int(kib) for _, kib in runs)


def merge_figures(path, workers=8):
    description = json.loads(pathlib.Path(path).read_text())
    paths = list(description["paths"])
    blocks = []
    for worker in range(workers):
        coverage = CoverageMap.from_path(path)
        for index, template in enumerate(paths):
            if index % workers != worker:
                continue
            url = "http://large.test" + template.replace("{id}", str(index))
            for method, body in (("GET", None), ("POST", RESPONSE_BODY)):
                coverage.record(SimpleNamespace(method=method, url=url + "?fields=a", headers={}, body=body),
                                SimpleNamespace(status_code=200, elapsed=0.001, headers={}, body=None))
        blocks.append(coverage.export_counts())
    best = float("inf")
    for _ in range(5):
        coordinator = CoverageMap.from_path(path)
        start = time.perf_counter()
        for block in blocks:
            coordinator.merge_counts(block)
        best = min(best, time.perf_counter() - start)
    return best, sum(len(block) for block in blocks)


def cpu_model():
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    print(f"machine: {cpu_model()}, {os.cpu_count()} CPUs, Python {platform.python_version()}")
    print(f"1. one interaction of each shape (the POST: {len(REQUEST_BODY)} B request body, {len(RESPONSE_BODY)} B "
          f"response body; the large GET: {len(RECEIPTS_BODY) // 1024} KiB response body)")
    for shape in SHAPES:
        calls = [kestrova_call(shape), openapi_core_call(shape)]
        if shape == "5 parameters + 1 KB bodies":
            calls.append(jsonschema_call())
        times = best_per_call(calls)
        ours, core = times[0], times[1]
        print(f"   {shape}")
        print(f"     CoverageMap.record                   {ours:10.1f} µs")
        print(f"     openapi-core request+response        {core:10.1f} µs   ratio {core / ours:7.1f}x")
        if len(times) > 2:
            print(f"     jsonschema, the two bodies           {times[2]:10.1f} µs   ratio {times[2] / ours:7.1f}x")
    loads, reader = float("inf"), float("inf")
    for _ in range(ROUNDS):  # alternating, so that both see the same load
        loads = min(loads, timeit.timeit(lambda: json.loads(RECEIPTS_BODY), number=50) / 50 * 1e6)
        reader = min(reader, reader_micros() or float("inf"))
    print(f"   json.loads of the {len(RECEIPTS_BODY)} B response body   {loads:10.1f} µs")
    if reader < float("inf"):
        print(f"   the JSON reader on the same bytes        {reader:10.1f} µs   ratio {loads / reader:7.1f}x   "
              f"(json_bench's BM_ReadReceiptsBody)")
    else:
        print(f"   (json_bench's BM_ReadReceiptsBody reads the same bytes: build it with scripts/bench json_bench)")
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "large.json"
        description = large_description()
        path.write_text(json.dumps(description))
        operations = sum(len([m for m in item if m != "parameters"]) for item in description["paths"].values())
        seconds, kib = load_figures(path)
        print(f"2. loading a {operations}-operation description ({path.stat().st_size // 1024} KiB of JSON)")
        print(f"   from_path {seconds * 1000:10.1f} ms   peak memory added {kib / 1024:8.1f} MiB")
        merged, size = merge_figures(path)
        print(f"3. merging 8 workers' counts of it ({size // 1024} KiB of blocks in all)")
        print(f"   merge_counts x 8 {merged * 1000:10.2f} ms")


if __name__ == "__main__":
    main()
