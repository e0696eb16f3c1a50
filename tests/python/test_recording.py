"""CoverageMap.record, record_error and record_dravinquolet_interactions, read back through the
exported counts block."""

import concurrent.futures
import contextvars
import datetime
import json
import subprocess
import sys
import textwrap
import threading
import time
from types import SimpleNamespace

import pytest

from counts_block import hit_slots, hits as count_hits, read_counts
from kestrova import _labels
from kestrova_community import CoverageMap

OK = {"200": {"description": "ok"}}
DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "users", "version": "1"},
    "paths": {
        "/users": {"get": {"responses": OK}},
        "/users/{id}": {"get": {"responses": OK}, "delete": {"responses": OK}},
    },
}
# Operations in table order, the numbers of the counts block's extras (a description's members are
# read in key order, so delete comes before get).
GET_USERS, DELETE_USER, GET_USER = 0, 1, 2

INVALID_METHOD = ("Invalid HTTP method: {}. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, "
                  "PATCH, TRACE, QUERY")
NO_MATCHING_PATH, METHOD_NOT_DOCUMENTED = 0, 1


def hits(coverage, operation):
    return count_hits(coverage, HIT_SLOTS[operation])


def first_hit(coverage, operation):
    return read_counts(coverage.export_counts()).time(HIT_SLOTS[operation] + 1)


def request(method="get", url="http://localhost/users", headers=None, body=None):
    return SimpleNamespace(method=method, url=url, headers={} if headers is None else headers, body=body)


def response(status_code=200, elapsed=0.25, body=None, headers=None):
    return SimpleNamespace(status_code=status_code, elapsed=elapsed, body=body,
                           headers={} if headers is None else headers)


HIT_SLOTS = hit_slots(DESCRIPTION, {GET_USERS: ("get", "http://localhost/users"),
                                     GET_USER: ("get", "http://localhost/users/1"),
                                     DELETE_USER: ("delete", "http://localhost/users/1")})


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DESCRIPTION)


def test_record_counts_the_routed_operation(coverage):
    coverage.record(request())
    coverage.record(request(url="http://localhost/users/7"), response(), timestamp=1_700_000_000)
    coverage.record(request=request("GET", "http://localhost/users/8"), response=None, timestamp=12.5,
                    labels=None)
    assert [hits(coverage, op) for op in (GET_USERS, GET_USER, DELETE_USER)] == [1, 2, 0]
    assert first_hit(coverage, GET_USER) == 1_700_000_000.0
    # Without a timestamp the wall clock is used.
    assert abs(first_hit(coverage, GET_USERS) - time.time()) < 60


def test_unmatched_requests_are_logged_with_their_reason(coverage):
    coverage.record(request(url="http://localhost/nowhere"))
    coverage.record(request("PATCH", "http://localhost/users/1"))
    assert sorted(read_counts(coverage.export_counts()).unmatched) == [
        (1, "localhost", "/nowhere", NO_MATCHING_PATH, 1),
        (64, "localhost", "/users/{id}", METHOD_NOT_DOCUMENTED, 1),
    ]


class Headers:
    """A mapping that is no dict: read through its items()."""

    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return list(self.pairs)


class Exploding:
    def __str__(self):
        raise RuntimeError("no text")


def relative_url_message(url):
    return f"Invalid request URL `{url}`: relative URL without a base; pass an absolute URL such as http://localhost/users"


# Every refusal: (request, response, timestamp, exception type, exact message or None).
REFUSALS = [
    (request(method="FETCH"), None, None, ValueError, INVALID_METHOD.format("FETCH")),
    (request(method=b"GET"), None, None, TypeError, "'bytes' object is not an instance of 'str'"),
    (request(url="/users"), None, None, ValueError, relative_url_message("/users")),
    (request(url="http://localhost:port/users"), None, None, ValueError,
     "Invalid request URL `http://localhost:port/users`: invalid port number"),
    (request(url=None), None, None, TypeError, "'None' is not an instance of 'str'"),
    (request(headers=[("a", "b")]), None, None, TypeError, "Expected a dictionary for `headers` attribute"),
    (request(headers={"a": b"b"}), None, None, TypeError, "'bytes' object is not an instance of 'str'"),
    (request(headers=Headers([("a",)])), None, None, ValueError, None),
    (request(body=Exploding()), None, None, RuntimeError, "no text"),
    (request(), response(status_code=70000), None, OverflowError, "number too large to fit in target type"),
    (request(), response(status_code=-1), None, OverflowError, "number too small to fit in target type"),
    (request(), response(status_code=200.0), None, TypeError, None),
    (request(), response(elapsed=datetime.timedelta(seconds=1)), None, TypeError, None),
    (request(), response(elapsed=None), None, TypeError, None),
    (request(), response(), True, TypeError, "'bool' object is not an instance of 'int'"),
    (request(), response(), "1", TypeError, "'str' object is not an instance of 'int'"),
    (request(), response(), 10**400, OverflowError, None),
    (None, None, None, AttributeError, None),
    (request(), SimpleNamespace(status_code=200), None, AttributeError, None),
    (request(url="http://localhost/\udc80"), None, None, UnicodeEncodeError, None),
]


@pytest.mark.parametrize("req, resp, timestamp, error, message", REFUSALS)
def test_bad_input_is_refused_and_nothing_is_recorded(coverage, req, resp, timestamp, error, message):
    before = coverage.export_counts()
    with pytest.raises(error) as raised:
        coverage.record(req, resp, timestamp)
    if message is not None:
        assert str(raised.value) == message
    assert coverage.export_counts() == before


def test_the_first_bad_value_in_reading_order_is_reported(coverage):
    # method before URL before headers before body before the response.
    with pytest.raises(ValueError, match="Invalid HTTP method"):
        coverage.record(request("NOPE", "/relative", [("a", "b")]), response(status_code=-1))
    with pytest.raises(TypeError, match="Expected a dictionary"):
        coverage.record(request("get", "/relative", [("a", "b")]), response(status_code=-1))
    with pytest.raises(OverflowError):
        coverage.record(request(), response(status_code=-1, elapsed=None), timestamp=True)


def test_accepted_values(coverage):
    class Text(str):
        pass

    class Status:
        def __index__(self):
            return 201

    coverage.record(request(Text("Get"), Text("http://localhost/users")), response(status_code=Status(), elapsed=2),
                    timestamp=5)
    coverage.record(request(headers=Headers([("A", "1"), ("a", "2")]), body=b""), response(status_code=1000),
                    timestamp=6.0)
    coverage.record(request(headers={"X": "\udc80"}, body={"a": 1}), response(status_code=599, body=True))
    coverage.record(request(body=0), response(body=False, headers=Headers([])), labels=["a", "a"])
    assert hits(coverage, GET_USERS) == 4


class Labels:
    """Sets the context's current labels for the duration of a with block."""

    def __init__(self, value):
        self.value = value

    def __enter__(self):
        self.token = _labels.CURRENT.set(self.value)

    def __exit__(self, *exc):
        _labels.CURRENT.reset(self.token)


def test_labels_come_from_the_argument_or_the_context(coverage):
    coverage.record(request(), labels=("explicit", "explicit"))
    with Labels(("from-context",)):
        coverage.record(request())
        coverage.record(request(), labels=["argument"])
    coverage.record(request())  # the default context has no labels
    assert read_counts(coverage.export_counts()).labels == ["explicit", "from-context", "argument"]
    assert hits(coverage, GET_USERS) == 4


@pytest.mark.parametrize("labels, error, message", [
    (["a", "b", 3], TypeError, "label 3 is of type 'int', not str"),
    (["a", b"raw"], TypeError, "label b'raw' is of type 'bytes', not str"),
    (["\udc80"], UnicodeEncodeError, None),
    ("abc", TypeError, "'str' object is not an instance of 'list or tuple'"),
])
def test_bad_labels_record_nothing(coverage, labels, error, message):
    before = coverage.export_counts()
    with pytest.raises(error) as raised:
        coverage.record(request(), labels=labels)
    if message:
        assert str(raised.value) == message
    assert coverage.export_counts() == before


@pytest.mark.parametrize("current, error, message", [
    (["a"], TypeError, "'list' object is not an instance of 'tuple'"),
    (None, TypeError, "'None' is not an instance of 'tuple'"),
    (("a", None), TypeError, "label None is of type 'NoneType', not str"),
])
def test_bad_context_labels_record_nothing(coverage, current, error, message):
    before = coverage.export_counts()
    with Labels(current), pytest.raises(error) as raised:
        coverage.record(request())
    if message:
        assert str(raised.value) == message
    assert coverage.export_counts() == before


def test_context_labels_subclass_of_tuple_is_accepted(coverage):
    class Names(tuple):
        pass

    with Labels(Names(["x"])):
        coverage.record(request())
    assert read_counts(coverage.export_counts()).labels == ["x"]


LABELS_UNAVAILABLE = textwrap.dedent("""
    import contextvars, importlib.abc, json, sys, types
    from types import SimpleNamespace

    obstacle = sys.argv[1]

    class Refuse(importlib.abc.MetaPathFinder):
        def __init__(self, error):
            self.error = error

        def find_spec(self, name, path=None, target=None):
            if name == "kestrova._labels":
                raise self.error(f"refused {name}")
            return None

    finders = {"ImportError": ImportError, "RuntimeError": RuntimeError, "KeyboardInterrupt": KeyboardInterrupt}
    if obstacle in finders:
        sys.meta_path.insert(0, Refuse(finders[obstacle]))
    elif obstacle == "None in sys.modules":
        sys.modules["kestrova._labels"] = None
    else:  # a module without CURRENT
        sys.modules["kestrova._labels"] = types.ModuleType("kestrova._labels")
    try:
        from kestrova_community import CoverageMap
    except BaseException as failure:
        print(json.dumps({"import": type(failure).__name__}))
        sys.exit(0)

    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
                                      "paths": {"/p": {"get": {"responses": {"200": {"description": "ok"}}}}}})
    request = SimpleNamespace(method="GET", url="http://localhost/p", headers={}, body=None)
    outcome = {"import": None, "failures": []}
    coverage.record(request, labels=("explicit",))
    for attempt in range(2):
        try:
            coverage.record(request)
        except Exception as failure:
            outcome["failures"].append(type(failure).__name__)
    # Once the module can be had, the next recording finds it.
    if obstacle in finders:
        del sys.meta_path[0]
    if obstacle == "a module without CURRENT":
        sys.modules["kestrova._labels"].CURRENT = contextvars.ContextVar("labels", default=("late",))
    else:
        sys.modules.pop("kestrova._labels", None)
        from kestrova import _labels
        _labels.CURRENT.set(("late",))
    coverage.record(request)
    outcome["hits"] = coverage.operation_report("GET", "/p")["hits"]
    outcome["labels"] = sorted(coverage.build_json_report().get("labels", {}))
    print(json.dumps(outcome))
""")


@pytest.mark.parametrize("obstacle, error", [
    ("ImportError", "ImportError"),
    ("None in sys.modules", "ModuleNotFoundError"),
    ("a module without CURRENT", "AttributeError"),
    ("RuntimeError", "RuntimeError"),
])
def test_the_module_loads_when_the_context_labels_cannot_be_had(obstacle, error):
    # The labels' module is looked up when the module loads; a failed lookup leaves the module
    # usable: explicit labels record, a recording without them raises the lookup's error each time
    # it tries, and the first try after the labels' module can be had records with its labels.
    finished = subprocess.run([sys.executable, "-c", LABELS_UNAVAILABLE, obstacle],
                              capture_output=True, text=True, timeout=120)
    assert finished.returncode == 0, finished.stderr
    assert json.loads(finished.stdout) == {"import": None, "failures": [error, error], "hits": 2,
                                           "labels": ["explicit", "late"]}


def test_an_interrupt_while_the_context_labels_load_is_not_swallowed():
    finished = subprocess.run([sys.executable, "-c", LABELS_UNAVAILABLE, "KeyboardInterrupt"],
                              capture_output=True, text=True, timeout=120)
    assert finished.returncode == 0, finished.stderr
    assert json.loads(finished.stdout) == {"import": "KeyboardInterrupt"}


def test_eight_threads_record_exact_counts(coverage):
    threads, per_thread = 8, 10_000
    barrier = threading.Barrier(threads)
    requests = [request(), request(url="http://localhost/users/1"), request(url="http://localhost/gone")]

    def work(index):
        context = contextvars.copy_context()
        barrier.wait()
        for i in range(per_thread):
            labels = ("even",) if i % 2 == 0 else None
            context.run(coverage.record, requests[(i + index) % 3], None, 1.0, labels)

    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        list(pool.map(work, range(threads)))
    counts = read_counts(coverage.export_counts())
    total = threads * per_thread
    got = [counts.slots.get(HIT_SLOTS[op], 0) for op in (GET_USERS, GET_USER)]
    unmatched = sum(entry[4] for entry in counts.unmatched)
    assert got[0] + got[1] + unmatched == total
    # (i + index) % 3 over 10,000 rounds in each of 8 threads.
    expected = [sum(1 for t in range(threads) for i in range(per_thread) if (i + t) % 3 == k) for k in range(3)]
    assert got == expected[:2] and unmatched == expected[2]
    assert counts.labels == ["even"]


# ---- record_error ----

def errors(coverage):
    return read_counts(coverage.export_counts()).errors


def test_record_error_keeps_distinct_messages_per_operation():
    coverage = CoverageMap.from_dict(DESCRIPTION, base_path="/api")
    coverage.record_error("get", "/users/{id}", "timeout")
    coverage.record_error("GET", "/api/users/{id}", "timeout")
    coverage.record_error(method="get", path="/users/{id}", message="refused")
    coverage.record_error("get", "http://localhost/api/users", "from a full URL")
    coverage.record_error("delete", "/users/{id}", "\udc80")
    coverage.record_error("get", "/users/42", "not a template")       # routed paths do not count
    coverage.record_error("post", "/users", "undocumented method")    # dropped silently
    assert errors(coverage) == {GET_USERS: ["from a full URL"], GET_USER: ["refused", "timeout"],
                                DELETE_USER: ["\ufffd"]}
    assert read_counts(coverage.export_counts()).unmatched == []
    # The messages travel with the counts.
    other = CoverageMap.from_dict(DESCRIPTION, base_path="/api")
    other.merge_counts(coverage.export_counts())
    assert errors(other) == errors(coverage)


@pytest.mark.parametrize("args, error, message, note", [
    ((1, "/users", "m"), TypeError, "'int' object is not an instance of 'str'", "while processing 'method'"),
    (("get", None, "m"), TypeError, "'None' is not an instance of 'str'", "while processing 'path'"),
    (("get", "/users", b"m"), TypeError, "'bytes' object is not an instance of 'str'",
     "while processing 'message'"),
    (("fetch", 1, "m"), TypeError, "'int' object is not an instance of 'str'", "while processing 'path'"),
    (("fetch", "/users", "m"), ValueError, INVALID_METHOD.format("fetch"), None),
])
def test_record_error_refusals(coverage, args, error, message, note):
    with pytest.raises(error) as raised:
        coverage.record_error(*args)
    assert str(raised.value) == message
    assert getattr(raised.value, "__notes__", [None])[-1] == note
    assert errors(coverage) == {}


# ---- elapsed times left out ----

# Each report with sections as (text, the description's heading, the recording's heading).
SECTIONED_REPORTS = [
    ("text", lambda coverage: coverage.generate_text_report(width=100), "Specification problems", "Recording problems"),
    ("markdown", lambda coverage: coverage.generate_markdown_report(), "Specification problems",
     "Recording problems"),
    ("html", lambda coverage: coverage.generate_html_report(), 'id="diagnostics"', 'id="recording-problems"'),
    ("summary", lambda coverage: coverage.generate_text_summary(), "Spec problems       1",
     "Recording problems  1"),
]


def recorded_with_times_left_out():
    """A description with one problem of its own (a parameter without a schema), whose GET /users
    got one time of 1 s and one NaN, and GET /users/{id} one NaN."""
    described = json.loads(json.dumps(DESCRIPTION))
    described["paths"]["/users"]["get"]["parameters"] = [{"name": "q", "in": "query"}]
    coverage = CoverageMap.from_dict(described)
    for url, elapsed in [("http://localhost/users", 1.0), ("http://localhost/users", float("nan")),
                         ("http://localhost/users/1", float("nan"))]:
        coverage.record(request(url=url), response(elapsed=elapsed))
    return coverage


@pytest.mark.parametrize("name, render, description_head, recording_head", SECTIONED_REPORTS,
                         ids=[report[0] for report in SECTIONED_REPORTS])
def test_times_left_out_are_filed_with_the_recordings_problems(name, render, description_head, recording_head):
    text = render(recorded_with_times_left_out())
    description, recording = text.find(description_head), text.find(recording_head)
    assert 0 <= description < recording, name
    if name != "summary":
        assert "Response times left out" not in text[description:recording], name
        assert "Response times left out" in text[recording:], name


def test_averages_are_of_the_times_counted_in_every_dict():
    coverage = recorded_with_times_left_out()
    for name, report in [("build_json_report", coverage.build_json_report()),
                         ("generate_json_report", json.loads(coverage.generate_json_report()))]:
        averages = {(o["path"], r["status"]): (r["hits"], r.get("avg_elapsed_ms", "absent"))
                    for o in report["operations"] for r in o["responses"] if o["method"] == "GET"}
        assert averages == {("/users", "200"): (2, 1000.0), ("/users/{id}", "200"): (1, None)}, name
    assert coverage.operation_report("get", "/users/{id}")["responses"][0]["avg_elapsed_ms"] is None


def test_times_left_out_are_said_at_the_recording_in_every_dict():
    coverage = recorded_with_times_left_out()
    said = {"severity": "warning", "kind": "elapsed_not_counted", "count": 2, "at": {"in": "recording"}}
    for name, diagnostics in [("build_json_report", coverage.build_json_report()["diagnostics"]),
                              ("generate_json_report", json.loads(coverage.generate_json_report())["diagnostics"]),
                              ("diagnostics", coverage.diagnostics())]:
        # After the description's own problem.
        assert [d["at"].get("in") for d in diagnostics] == ["parameter", "recording"], name
        assert diagnostics[-1] == said, name


# ---- record_dravinquolet_interactions ----

def item(url="http://localhost/users", response=None, timestamp=1.0, body=None, headers=None):
    return SimpleNamespace(request=SimpleNamespace(url=url, body=body, headers={} if headers is None else headers),
                           response=response, timestamp=timestamp)


def test_batch_counts_every_interaction_against_the_named_operation(coverage):
    batch = [item(timestamp=3.0), item("http://localhost/elsewhere", response(), timestamp=4),
             item(response=response(status_code=500))]
    assert coverage.record_dravinquolet_interactions("get", "/users", batch) == []
    assert coverage.record_dravinquolet_interactions("get", "/users", batch, ["l"], events=False) == []
    assert hits(coverage, GET_USERS) == 6
    assert first_hit(coverage, GET_USERS) == 3.0
    assert read_counts(coverage.export_counts()).labels == ["l"]


def test_batch_for_undocumented_operations_is_logged_unmatched(coverage):
    coverage.record_dravinquolet_interactions("post", "/users", [item(), item()])
    coverage.record_dravinquolet_interactions("get", "/missing", [item()])
    assert sorted(read_counts(coverage.export_counts()).unmatched) == [
        (1, "localhost", "/missing", NO_MATCHING_PATH, 1),
        (4, "localhost", "/users", METHOD_NOT_DOCUMENTED, 2),
    ]


def test_batch_events_name_each_keyword_an_interaction_exercised():
    described = {
        "openapi": "3.1.0",
        "info": {"title": "pets", "version": "1"},
        "paths": {"/pets/{id}": {"get": {
            "parameters": [{"name": "id", "in": "path", "required": True,
                            "schema": {"type": "integer", "minimum": 1}}],
            "responses": OK}}},
    }
    pets = CoverageMap.from_dict(described)
    events = pets.record_dravinquolet_interactions(
        "get", "/pets/{id}", [item("http://localhost/pets/5"), item("http://localhost/pets/0")])
    assert ("kestrova|schema|GET|/pets/{id}|path|id|/type", "valid") in events
    assert ("kestrova|schema|GET|/pets/{id}|path|id|/minimum", "valid") in events
    assert ("kestrova|schema|GET|/pets/{id}|path|id|/minimum", "invalid") in events
    assert pets.record_dravinquolet_interactions("get", "/pets/{id}", [item("http://localhost/pets/0")],
                                                 events=False) == []


@pytest.mark.parametrize("base_path, template", [
    (None, "http://localhost/users/{id}"),
    ("/api", "https://localhost:8443/api/users/{id}"),
    ("/api", "http://localhost/users/{id}"),
    ("/api", "localhost/users/{id}"),
])
def test_a_template_given_as_a_full_url_names_its_operation(base_path, template):
    coverage = CoverageMap.from_dict(DESCRIPTION, base_path=base_path)
    coverage.record_error("get", template, "timeout")
    coverage.record_dravinquolet_interactions("delete", template, [item("http://localhost/users/3")])
    assert errors(coverage) == {GET_USER: ["timeout"]}
    assert hits(coverage, DELETE_USER) == 1
    assert read_counts(coverage.export_counts()).unmatched == []


def test_empty_batch_still_resolves_labels(coverage):
    assert coverage.record_dravinquolet_interactions("get", "/users", [], ("a",)) == []
    with pytest.raises(TypeError):
        coverage.record_dravinquolet_interactions("get", "/users", [], ("a", 1))
    assert hits(coverage, GET_USERS) == 0


def wrapped(index, text):
    return f"Error parsing interaction at index {index}: {text}"


@pytest.mark.parametrize("items, error, message", [
    ([item(), SimpleNamespace(request=item().request, response=None)], ValueError,
     wrapped(1, "AttributeError: 'types.SimpleNamespace' object has no attribute 'timestamp'")),
    ([item(timestamp=True)], ValueError, wrapped(0, "TypeError: 'bool' object is not an instance of 'int'")),
    ([item(url=b"http://localhost/users")], TypeError, "interactions[0].request.url must be a str, got bytes"),
    ([item(), item(url="/users")], ValueError, wrapped(1, "ValueError: " + relative_url_message("/users"))),
    ([item(response=response(status_code=70000))], ValueError,
     wrapped(0, "OverflowError: number too large to fit in target type")),
    ([item(body=Exploding(), headers=[1])], ValueError, wrapped(0, "RuntimeError: no text")),
    ([item(headers=[("a", "b")])], ValueError,
     wrapped(0, "TypeError: Expected a dictionary for `headers` attribute")),
])
def test_batch_refusals_record_nothing(coverage, items, error, message):
    before = coverage.export_counts()
    with pytest.raises(error) as raised:
        coverage.record_dravinquolet_interactions("get", "/users", items)
    assert str(raised.value) == message
    assert raised.value.__cause__ is None and raised.value.__context__ is None
    assert coverage.export_counts() == before


def test_batch_wrapping_survives_an_exception_without_text(coverage):
    class Mute(Exception):
        def __str__(self):
            raise RuntimeError

    class Broken:
        @property
        def request(self):
            raise Mute

    with pytest.raises(ValueError) as raised:
        coverage.record_dravinquolet_interactions("get", "/users", [Broken()])
    assert str(raised.value).endswith("Mute: <exception str() failed>")


@pytest.mark.parametrize("args, kwargs, error, message, note", [
    ((1, "/users", []), {}, TypeError, "'int' object is not an instance of 'str'", "while processing 'method'"),
    (("get", 1, []), {}, TypeError, "'int' object is not an instance of 'str'", "while processing 'path'"),
    (("get", "/users", (item(),)), {}, TypeError, "'tuple' object is not an instance of 'list'",
     "while processing 'interactions'"),
    (("get", "/users", []), {"events": 1}, TypeError, "'int' object is not an instance of 'bool'",
     "while processing 'events'"),
    (("nope", "/users", [item(url=b"")]), {}, ValueError, INVALID_METHOD.format("nope"), None),
])
def test_batch_argument_refusals(coverage, args, kwargs, error, message, note):
    with pytest.raises(error) as raised:
        coverage.record_dravinquolet_interactions(*args, **kwargs)
    assert str(raised.value) == message
    assert getattr(raised.value, "__notes__", [None])[-1] == note


def test_batch_walk_ignores_items_appended_while_it_runs(coverage):
    batch = []

    class Appending:
        def __init__(self):
            self.inner = item()

        @property
        def request(self):
            batch.append(Appending())
            return self.inner.request

        response = None
        timestamp = 1.0

    batch.extend([Appending(), Appending()])
    coverage.record_dravinquolet_interactions("get", "/users", batch)
    assert hits(coverage, GET_USERS) == 2

    class Shrinking(Appending):
        @property
        def request(self):
            batch.clear()
            return self.inner.request

    batch[:] = [Shrinking(), Shrinking(), Shrinking()]
    coverage.record_dravinquolet_interactions("get", "/users", batch)
    assert hits(coverage, GET_USERS) == 3
