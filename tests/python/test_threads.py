import concurrent.futures
import json
import subprocess
import sys
import textwrap
import threading

import pytest

from kestrova_community import CoverageMap

THREADS = 8
ROUNDS = 25


def document(i):
    return {"openapi": "3.1.0", "info": {"title": f"api {i}", "version": "1"},
            "paths": {f"/items/{i}": {"get": {"responses": {"200": {"description": "ok"}}}}},
            "x-ratio": 0.5 + i}


@pytest.mark.usefixtures("xdist_worker")
def test_maps_are_built_and_queried_from_many_threads(server, tmp_path):
    for i in range(THREADS):
        server.body(f"/spec{i}.json", json.dumps(document(i)))
        (tmp_path / f"spec{i}.yaml").write_text(json.dumps(document(i)))
    barrier = threading.Barrier(THREADS)
    shared = CoverageMap.from_dict(document(99), base_path="/shared")

    def work(i):
        barrier.wait()
        expected = CoverageMap.from_dict(document(i)).get_schema()
        for round_ in range(ROUNDS):
            base = f"/t{i}/{round_}"
            built = [
                (CoverageMap.from_dict(document(i), base_path=base, location=f"mem{i}"), f"mem{i}"),
                (CoverageMap.from_path(tmp_path / f"spec{i}.yaml", base_path=base),
                 str(tmp_path / f"spec{i}.yaml")),
            ]
            if round_ % 5 == 0:
                url = server.url(f"/spec{i}.json")
                built.append((CoverageMap.from_url(url, base_path=base), url))
            for coverage, location in built:
                assert coverage.get_options() == {"base_path": base, "location": location}
                assert coverage.get_schema() == expected
            # One map read by every thread at once.
            assert shared.get_options()["base_path"] == "/shared"
            assert shared.get_schema()["info"]["title"] == "api 99"
            assert type(shared.requests).__name__ == "RequestsPlugin"
        return i

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        assert sorted(pool.map(work, range(THREADS))) == list(range(THREADS))


# Daemon threads inside every kind of call into a map when the interpreter exits: recording (plain
# objects, a batch, a client's hook, one whose response runs Python code that lets other threads
# run), building maps, every report, saving one, the counts block, and the queries that take the
# map's lock attached. CPython 3.13 ends each such thread with pthread_exit as it takes its thread
# state back (a forced unwinding through the module's frames), 3.14 stops it there; either way the
# process ends as the main thread leaves it.
EXIT_WITH_DAEMON_THREADS = textwrap.dedent("""
    import datetime, json, os, sys, threading, time, types
    import requests
    from kestrova_community import CoverageMap

    folder = sys.argv[1]
    doc = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/items/{id}": {"get": {
        "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {
            "type": "object", "properties": {"name": {"type": "string", "pattern": "^[a-z]+$"}}}}}}}}}}}
    path = os.path.join(folder, f"spec-{os.getpid()}.json")
    with open(path, "w") as file:
        json.dump(doc, file)
    m = CoverageMap.from_dict(doc)
    request = types.SimpleNamespace(method="GET", url="http://api.test/items/7", headers={}, body=None)
    response = types.SimpleNamespace(status_code=200, elapsed=0.01, body=b'{"name": "abc"}',
                                     headers={"Content-Type": "application/json"})
    item = types.SimpleNamespace(request=request, response=response, timestamp=1.0)
    prepared = requests.Request("GET", "http://api.test/items/7").prepare()
    answer = requests.Response()
    answer.status_code, answer._content, answer.request, answer.url = 200, b'{"name": "abc"}', prepared, prepared.url
    answer.headers["Content-Type"] = "application/json"
    answer.elapsed = datetime.timedelta(milliseconds=5)
    hook = m.requests.response_hook()

    class Seconds:
        def total_seconds(self):
            time.sleep(0.002)  # lets the main thread run, and exit, while the hook waits for this
            return 0.005

    class SlowAnswer(requests.Response):
        # A new object at every read: the hook holds its only reference while total_seconds runs.
        elapsed = property(lambda self: Seconds(), lambda self, value: None)

    slow = SlowAnswer()
    slow.status_code, slow._content, slow.request, slow.url = 200, b"{}", prepared, prepared.url
    report = os.path.join(folder, f"report-{os.getpid()}.json")
    calls = [
        lambda: m.record(request, response),
        lambda: m.record_dravinquolet_interactions("GET", "/items/{id}", [item] * 5, events=True),
        lambda: hook(answer),
        lambda: hook(slow),
        lambda: CoverageMap.from_dict(doc),
        lambda: CoverageMap.from_path(path),
        lambda: m.generate_json_report(),
        lambda: m.generate_html_report(),
        lambda: m.generate_markdown_report(),
        lambda: m.generate_text_report(width=100),
        lambda: m.save_json_report(output_file=report),
        lambda: m.merge_counts(m.export_counts()),
        lambda: (m.statistic(), m.diagnostics(), m.operation_reports(), m.build_json_report()),
    ]

    def forever(call):
        while True:
            call()

    for call in calls:
        threading.Thread(target=forever, args=(call,), daemon=True).start()
    time.sleep(0.3)
""")


def test_the_process_exits_cleanly_with_daemon_threads_inside_map_calls(tmp_path):
    # Run after run, a few at a time; each used to end with "terminate called without an active
    # exception" (status 134) on 3.13.
    runs, at_once = 20, 4
    for start in range(0, runs, at_once):
        children = [subprocess.Popen([sys.executable, "-c", EXIT_WITH_DAEMON_THREADS, str(tmp_path)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for _ in range(at_once)]
        for child in children:
            stdout, stderr = child.communicate(timeout=120)
            assert (child.returncode, stdout, stderr) == (0, "", "")


# Daemon threads loading a description, over and over, as the main thread ends. A load runs on a
# thread of the module's own while its daemon thread waits, and reads static objects of the library
# (default base URI, format tables) that the process destroys once the interpreter has finished:
# the process must wait for the load, or stop it, before it does. Each constructor loads its own way.
LOAD_AT_EXIT = textwrap.dedent("""
    import json, sys, threading, time
    from kestrova_community import CoverageMap

    kind, where = sys.argv[1], sys.argv[2]
    if kind == "from_dict":
        with open(where) as file:
            doc = json.load(file)
        load = lambda: CoverageMap.from_dict(doc)
    else:
        load = lambda: getattr(CoverageMap, kind)(where)

    def loop():
        while True:
            load()

    for _ in range(3):
        threading.Thread(target=loop, daemon=True).start()
    time.sleep(0.1)
""")


def forty_paths():
    """A 3.1 description of 40 paths, with formats, patterns and references to load."""
    item = {"get": {
        "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer", "format": "int64"}},
                       {"name": "since", "in": "query", "schema": {"type": "string", "format": "date-time"}}],
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {
            "type": "object", "required": ["id"],
            "properties": {"id": {"type": "integer", "format": "int32"},
                           "name": {"type": "string", "pattern": "^[a-z]+$"},
                           "tags": {"type": "array", "items": {"$ref": "#/components/schemas/Tag"}}}}}}}}}}
    return {"openapi": "3.1.0", "info": {"title": "forty", "version": "1"},
            "paths": {f"/items{i}/{{id}}": item for i in range(40)},
            "components": {"schemas": {"Tag": {"type": "object", "properties": {
                "name": {"type": "string", "format": "email"}}}}}}


@pytest.mark.parametrize("kind", ["from_dict", "from_path", "from_url"])
def test_the_process_exits_cleanly_while_daemon_threads_load_descriptions(kind, tmp_path, server):
    # A few dozen children in all; before the exit hook, about one run in thirty died (SIGSEGV).
    path = tmp_path / "forty.json"
    path.write_text(json.dumps(forty_paths()))
    server.body("/forty.json", path.read_text())
    server.expect_disconnects()  # a fetch the exit stops drops its connection
    where = server.url("/forty.json") if kind == "from_url" else str(path)
    runs, at_once = 12, 4
    for start in range(0, runs, at_once):
        children = [subprocess.Popen([sys.executable, "-c", LOAD_AT_EXIT, kind, where],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for _ in range(at_once)]
        for child in children:
            stdout, stderr = child.communicate(timeout=120)
            assert (child.returncode, stdout, stderr) == (0, "", "")
