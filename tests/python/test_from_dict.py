import collections
import math
import os
import threading

import pytest

from kestrova_community import CoverageMap

MARK = "$kestrova_number"


def n(text):
    return {MARK: text}


def schema_of(document):
    return CoverageMap.from_dict(document).get_schema()


def test_outside_a_worker_nothing_is_kept():
    coverage = CoverageMap.from_dict({"paths": {}}, base_path="/api", location="spec.json")
    assert coverage.get_options() == {"base_path": None, "location": None}
    assert coverage.get_schema() is None


@pytest.mark.parametrize("value", ["", "0", "true", " 1", "1 ", "11"])
def test_only_exactly_1_marks_a_worker(monkeypatch, value):
    monkeypatch.setenv("_KESTROVA_XDIST", value)
    coverage = CoverageMap.from_dict({"paths": {}}, base_path="/api")
    assert coverage.get_options() == {"base_path": None, "location": None}
    assert coverage.get_schema() is None


def test_the_variable_is_read_at_construction(monkeypatch):
    monkeypatch.setenv("_KESTROVA_XDIST", "1")
    kept = CoverageMap.from_dict({"paths": {}}, base_path="/api")
    monkeypatch.setenv("_KESTROVA_XDIST", "0")
    dropped = CoverageMap.from_dict({"paths": {}}, base_path="/api")
    assert kept.get_options() == {"base_path": "/api", "location": None}
    assert list(kept.get_options()) == ["base_path", "location"]
    assert dropped.get_options() == {"base_path": None, "location": None}


@pytest.mark.usefixtures("xdist_worker")
def test_options_keep_the_arguments_as_given():
    coverage = CoverageMap.from_dict({"paths": {}}, base_path="/api/", location="specs/openapi.json")
    assert coverage.get_options() == {"base_path": "/api/", "location": "specs/openapi.json"}
    assert CoverageMap.from_dict({}, base_path=None, location=None).get_options() == {
        "base_path": None, "location": None}


@pytest.mark.usefixtures("xdist_worker")
def test_conversion_table():
    document = {
        "b": [1, 2.5, None, True, False, -7, 0.1, 1e16, -0.0],
        "a": {"z": "text", "é": "ü"},
        "t": (1, "x"),
        "s": frozenset(["only"]),
        "big": 2**127,
        "neg": -(2**127),
        "ubig": 2**128 - 1,
    }
    schema = schema_of(document)
    assert list(schema) == ["a", "b", "big", "neg", "s", "t", "ubig"]  # byte order of keys
    assert schema["a"] == {"z": "text", "é": "ü"}
    assert schema["b"] == [n("1"), n("2.5"), None, True, False, n("-7"), n("0.1"), n("1e+16"), n("-0.0")]
    assert schema["t"] == [n("1"), "x"]
    assert schema["s"] == ["only"]
    assert schema["big"] == n(str(2**127))
    assert schema["neg"] == n(str(-(2**127)))
    assert schema["ubig"] == n(str(2**128 - 1))


@pytest.mark.usefixtures("xdist_worker")
def test_subclasses_and_other_containers():
    class Flag(int):
        def __str__(self):
            return "not the number"

    class Ratio(float):
        def __repr__(self):
            return "not the number"

    class Frozen(collections.abc.Mapping):
        def __init__(self, data):
            self._data = data

        def __getitem__(self, key):
            return self._data[key]

        def __iter__(self):
            return iter(self._data)

        def __len__(self):
            return len(self._data)

    document = {
        "flag": Flag(3),
        "ratio": Ratio(0.5),
        "mapping": Frozen({"y": 1, "x": [2]}),
        "ordered": collections.OrderedDict([("b", 1), ("a", 2)]),
        "range": range(3),
        "deque": collections.deque(["q"]),
    }
    schema = schema_of(document)
    assert schema["flag"] == n("3")
    assert schema["ratio"] == n("0.5")
    assert schema["mapping"] == {"x": [n("2")], "y": n("1")}
    assert list(schema["ordered"]) == ["a", "b"]
    assert schema["range"] == [n("0"), n("1"), n("2")]
    assert schema["deque"] == ["q"]


@pytest.mark.usefixtures("xdist_worker")
def test_number_marker_reads_back_exactly():
    document = {"x": n("1.50"), "y": [n("1E5"), n("-0"), n("123456789012345678901234567890.5")]}
    schema = schema_of(document)
    assert schema == {"x": n("1.50"), "y": [n("1e5"), n("-0"), n("123456789012345678901234567890.5")]}


@pytest.mark.usefixtures("xdist_worker")
def test_marker_counts_only_in_a_one_member_dict():
    # A dict with the marker and other members is an ordinary object: nothing is dropped.
    schema = schema_of({"x": {MARK: "1", "other": "kept"}, "y": {"other": "kept", MARK: "2"}})
    assert schema == {"x": {MARK: "1", "other": "kept"}, "y": {MARK: "2", "other": "kept"}}


@pytest.mark.usefixtures("xdist_worker")
def test_get_schema_round_trips_through_from_dict():
    document = {
        "openapi": "3.1.0",
        "info": {"title": "Pets", "version": "1.0"},
        "paths": {"/pets/{id}": {"get": {"parameters": [
            {"name": "id", "in": "path", "required": True,
             "schema": {"type": "integer", "minimum": n("1.50"), "maximum": 10, "multipleOf": 0.25}}
        ], "responses": {"200": {"description": "ok"}}}}},
        "components": {"schemas": {"Empty": {}, "List": {"type": "array", "items": [None, "s"]}}},
    }
    first = CoverageMap.from_dict(document, base_path="/v1", location="pets.json")
    schema, options = first.get_schema(), first.get_options()
    second = CoverageMap.from_dict(schema, **options)
    assert second.get_schema() == schema
    assert second.get_options() == {"base_path": "/v1", "location": "pets.json"}
    minimum = schema["paths"]["/pets/{id}"]["get"]["parameters"][0]["schema"]["minimum"]
    assert minimum == n("1.50")


@pytest.mark.parametrize("document, error, message", [
    ({"x": 2**200}, OverflowError, "Python int larger than 128 bits"),
    ({"x": 2**128}, OverflowError, "Python int larger than 128 bits"),
    ({"x": -(2**127) - 1}, OverflowError, "Python int larger than 128 bits"),
    ({"x": b"bytes"}, TypeError, "unsupported type bytes"),
    ({"x": bytearray(b"b")}, TypeError, "unsupported type bytearray"),
    ({"x": object()}, TypeError, "unsupported type object"),
    ({"x": 1j}, TypeError, "unsupported type complex"),
    ({1: "x"}, TypeError, "'int' object is not an instance of 'str'"),
    ({"x": {None: 1}}, TypeError, "'None' is not an instance of 'str'"),
    ({"x": math.nan}, ValueError, "float value nan has no JSON form"),
    ({"x": -math.inf}, ValueError, "float value -inf has no JSON form"),
    ({"x": n("1.")}, ValueError, "the value under `$kestrova_number` must be the text of a JSON number, got '1.'"),
    ({"x": n(" 1")}, ValueError, None),
    ({"x": n(5)}, ValueError, "the value under `$kestrova_number` must be the text of a JSON number, got 5"),
])
def test_conversion_failures(document, error, message):
    with pytest.raises(error) as caught:
        CoverageMap.from_dict(document)
    if message is not None:
        assert str(caught.value) == message
    assert caught.value.__notes__ == ["while processing 'schema'"]


def test_schema_must_be_a_dict():
    with pytest.raises(TypeError) as caught:
        CoverageMap.from_dict([("paths", {})])
    assert str(caught.value) == "'list' object is not an instance of 'dict'"
    assert caught.value.__notes__ == ["while processing 'schema'"]


def test_cyclic_dict_raises_recursion_error():
    document = {"paths": {}}
    document["paths"]["self"] = document
    with pytest.raises(RecursionError):
        CoverageMap.from_dict(document)
    cyclic_list = []
    cyclic_list.append(cyclic_list)
    with pytest.raises(RecursionError):
        CoverageMap.from_dict({"x": cyclic_list})


def nested(levels):
    value = {}
    for _ in range(levels - 1):
        value = {"a": value}
    return value


@pytest.mark.usefixtures("xdist_worker")
def test_nesting_is_bounded_by_the_reader_limit():
    # The document itself is one level; 1024 levels is the most any JSON value may nest.
    deepest = CoverageMap.from_dict(nested(1024)).get_schema()
    depth = 0
    while deepest:
        deepest, depth = deepest["a"], depth + 1
    assert depth == 1023
    with pytest.raises(RecursionError):
        CoverageMap.from_dict(nested(1025))
    # Far deeper input fails the same way instead of exhausting the C stack.
    with pytest.raises(RecursionError):
        CoverageMap.from_dict(nested(200_000))


def test_conversion_sees_a_consistent_snapshot_of_a_changing_dict():
    # Another thread keeps changing a dict while maps are built from it: every build sees one
    # consistent state of each container.
    shared = {"paths": {}, "items": list(range(50))}
    stop = threading.Event()

    def mutate():
        i = 0
        while not stop.is_set():
            shared[f"k{i % 100}"] = [i] * (i % 7)
            shared.pop(f"k{(i + 50) % 100}", None)
            shared["items"].append(i)
            shared["items"].pop(0)
            i += 1

    worker = threading.Thread(target=mutate)
    worker.start()
    try:
        for _ in range(300):
            CoverageMap.from_dict(shared)
    finally:
        stop.set()
        worker.join()
