"""Statistics, diagnostics, gaps, thresholds and the operation, keyword and request queries."""

import math

import pytest

from counts_block import VERSION, double_bits, head, read_varint, text, trailer, varint
from kestrova_community import CoverageMap

MARK = "$kestrova_number"


def slot_total(coverage):
    return read_varint(coverage.export_counts(), 1)[0]


def counts(coverage, pairs=(), errors=(), label_overflow=0, unmatched_overflow=0, unmatched=()):
    """Adds counts to the map the way another worker's block would: (slot, value) pairs, recorded
    errors as (operation number, [messages]), and unmatched requests as
    (method code, host, path, reason, count, first seen)."""
    total, fingerprint = head(coverage.export_counts())
    out = bytearray([VERSION]) + varint(total) + fingerprint + varint(len(pairs))
    previous = 0
    for slot, value in pairs:
        out += varint(slot - previous) + varint(value)
        previous = slot
    out += varint(len(errors))
    for operation, messages in errors:
        out += varint(operation) + varint(0) + varint(len(messages)) + b"".join(text(m) for m in messages)
    out += varint(label_overflow) + varint(0) + varint(unmatched_overflow) + varint(len(unmatched))
    for method, host, path, reason, count, first in unmatched:
        out += bytes([method]) + text(host) + text(path) + bytes([reason]) + varint(count)
        out += varint(double_bits(first))
    coverage.merge_counts(bytes(out + trailer()))
    return coverage


def description(paths, **extra):
    return {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": paths, **extra}


PETS = description(
    {
        "/pets": {
            "get": {
                "operationId": "listPets",
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1}}],
                "responses": {"200": {"description": "ok"}, "default": {"description": "error"}},
            }
        }
    }
)

# Three operations with neither parameters nor responses: each has five counter slots (hits, first
# hit and the default response's three), so slots 0, 5 and 10 are their hit counts.
THREE = description({"/a": {"get": {}}, "/b": {"get": {}}, "/c": {"get": {}}})


def test_fresh_map_gives_four_gaps_in_order():
    assert CoverageMap.from_dict(PETS).coverage_gaps() == [
        {"kind": "operation_unseen", "method": "GET", "path": "/pets"},
        {"kind": "response_uncovered", "method": "GET", "path": "/pets", "status_code": "200"},
        {"kind": "response_uncovered", "method": "GET", "path": "/pets", "status_code": "default"},
        {"kind": "parameter_uncovered", "method": "GET", "path": "/pets", "location": "query", "parameter": "limit"},
    ]


def test_gaps_come_by_path_then_method_name_and_name_request_bodies_by_media_type():
    body = {"content": {"application/json": {"schema": {"type": "object"}}}}
    coverage = CoverageMap.from_dict(
        description(
            {
                "/b": {"get": {}},
                "/a": {"post": {"requestBody": body}, "get": {}},
            }
        )
    )
    assert [(g["path"], g["method"], g["kind"], g.get("parameter")) for g in coverage.coverage_gaps()] == [
        ("/a", "GET", "operation_unseen", None),
        ("/a", "POST", "operation_unseen", None),
        ("/a", "POST", "parameter_uncovered", "application/json"),
        ("/b", "GET", "operation_unseen", None),
    ]
    assert coverage.coverage_gaps()[2]["location"] == "body"


def test_unroutable_operations_give_no_gaps_until_hit():
    coverage = CoverageMap.from_dict(description({"/a/{b": {"get": {}}, "/c": {"get": {}}}))
    assert [g["path"] for g in coverage.coverage_gaps()] == ["/c"]
    assert coverage.statistic()["operations"]["total"] == 1


def test_statistic_of_a_fresh_map():
    assert CoverageMap.from_dict(PETS).statistic() == {
        "operations": {"seen": 0, "total": 1, "timeline": []},
        "parameters": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 1, "timeline": []},
        "keywords": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 2, "timeline": []},
        "examples": {"seen": 0, "total": 0, "timeline": []},
        "responses": {"seen": 0, "total": 2, "elapsed_total_seconds": 0.0, "timeline": []},
        "response_keywords": {"reached": 0, "violated": 0, "total": 0},
    }
    statistic = CoverageMap.from_dict(PETS).statistic()
    assert [list(inner) for inner in statistic.values()][4] == ["seen", "total", "elapsed_total_seconds", "timeline"]


def test_operations_hit_at_one_instant_share_one_timeline_point():
    coverage = CoverageMap.from_dict(THREE)
    at = double_bits(1700000000.5)
    counts(coverage, [(0, 1), (1, at), (5, 4), (6, at)])
    assert coverage.statistic()["operations"] == {"seen": 2, "total": 3, "timeline": [(1700000000.5, 2)]}


@pytest.mark.parametrize(
    "thresholds, expected",
    [
        ({}, []),
        ({"operations": 66.66666666666667}, []),
        ({"operations": 66.7}, [{"dimension": "operations", "actual": 66.66666666666667, "minimum": 66.7}]),
        ({"operations": 80}, [{"dimension": "operations", "actual": 66.66666666666667, "minimum": 80.0}]),
        ({"operations": True}, []),
        ({"operations": -5, "keywords": math.nan}, []),
        ({"operations": 100.5, "examples": 100, "parameters": 100}, [
            {"dimension": "operations", "actual": 66.66666666666667, "minimum": 100.5}
        ]),
    ],
)
def test_check_thresholds(thresholds, expected):
    coverage = counts(CoverageMap.from_dict(THREE), [(0, 1), (5, 1)])
    result = coverage.check_thresholds(**thresholds)
    assert result == expected
    for miss in result:
        assert list(miss) == ["dimension", "actual", "minimum"] and type(miss["minimum"]) is float


def test_threshold_misses_come_in_dimension_order_and_response_keywords_only_when_asked():
    schema = {"type": "object"}
    coverage = CoverageMap.from_dict(
        description(
            {
                "/p": {
                    "get": {
                        "parameters": [{"name": "q", "in": "query", "schema": {"type": "string"}}],
                        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": schema}}}},
                    }
                }
            }
        )
    )
    every = {d: 1 for d in ("operations", "parameters", "keywords", "examples", "responses")}
    assert [m["dimension"] for m in coverage.check_thresholds(**every)] == [
        "operations", "parameters", "keywords", "responses"
    ]
    assert [m["dimension"] for m in coverage.check_thresholds(response_keywords=1, responses=1)] == [
        "responses", "response_keywords"
    ]


@pytest.mark.parametrize("value", ["80", b"80", [80]])
def test_threshold_of_another_type_names_the_argument(value):
    coverage = CoverageMap.from_dict(THREE)
    with pytest.raises(TypeError) as raised:
        coverage.check_thresholds(operations=1, keywords=value)
    assert "while processing 'keywords'" in raised.value.__notes__


def test_operation_report_of_a_fresh_operation_and_its_lookup_rules():
    coverage = CoverageMap.from_dict(THREE, base_path="/api")
    report = coverage.operation_report("get", "/api/a")
    assert list(report) == ["method", "path", "hits", "coverage", "errors"]
    assert report["method"] == "get" and report["path"] == "/api/a" and report["errors"] == []
    assert report["coverage"] == {
        "parameters": {"covered": 0, "partial": 0, "total": 0, "percent": None},
        "keywords": {"covered": 0, "partial": 0, "total": 0, "percent": None},
        "examples": {"covered": 0, "total": 0, "percent": None},
        "responses": {"covered": 0, "total": 0, "percent": None},
        "response_keywords": {"reached": 0, "violated": 0, "total": 0, "percent": None},
    }
    assert coverage.operation_reports()[0]["method"] == "GET"
    for method, path in [("GET", "/a"), ("GET", "http://h/api/a"), ("POST", "/api/a"), ("FETCH", "/api/a")]:
        assert coverage.operation_report(method, path) is None
    assert coverage.operation_report(path="/api/b", method="Get")["path"] == "/api/b"
    with pytest.raises(TypeError):
        coverage.operation_report(1, "/api/a")


def test_operation_report_shows_parameters_responses_errors_and_unexpected_statuses():
    coverage = CoverageMap.from_dict(PETS)
    counts(coverage, [(0, 3)], errors=[(0, ["boom", "another"])])
    report = coverage.operation_report("GET", "/pets")
    assert list(report) == ["method", "path", "operation_id", "hits", "coverage", "parameters", "responses", "errors"]
    assert report["operation_id"] == "listPets" and report["hits"] == 3
    assert report["errors"] == ["another", "boom"]
    (limit,) = report["parameters"]
    assert limit == {
        "location": "query",
        "name": "limit",
        "hits": 0,
        "coverage": {"covered": 0, "partial": 0, "total": 2, "percent": 0.0},
        "keywords": [{"schema_path": "/minimum", "state": "miss"}, {"schema_path": "/type", "state": "miss"}],
    }
    assert report["responses"] == [{"status": "200", "hits": 0}, {"status": "default", "hits": 0}]


def test_request_body_parameter_is_named_by_media_type():
    body = {"content": {"application/json": {"schema": {"type": "object"}}}}
    coverage = CoverageMap.from_dict(description({"/p": {"post": {"requestBody": body}}}))
    (parameter,) = coverage.operation_report("POST", "/p")["parameters"]
    assert list(parameter)[:3] == ["location", "media_type", "hits"]
    assert parameter["location"] == "body" and parameter["media_type"] == "application/json"


def test_uncovered_keywords_on_a_fresh_map():
    coverage = CoverageMap.from_dict(
        description(
            {
                "/b": {"get": {"parameters": [{"name": "q", "in": "query", "schema": {"type": "string"}}]}},
                "/a": {
                    "get": {
                        "parameters": [{"name": "id", "in": "header", "schema": {"$ref": "#/components/schemas/Id"}}],
                        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object"}}}}},
                    },
                    "delete": {"parameters": [{"name": "x", "in": "query", "schema": {"maxLength": 3}}]},
                },
            },
            components={"schemas": {"Id": {"type": "integer"}}},
        )
    )
    keywords = coverage.uncovered_keywords()
    assert [(k["path"], k["method"], k["parameter"], k["schema_path"]) for k in keywords] == [
        ("/a", "DELETE", "x", "/maxLength"),
        ("/a", "GET", "id", "/components/schemas/Id/type"),  # where hydration copied the target
        ("/b", "GET", "q", "/type"),
    ]
    assert keywords[0] == {
        "method": "DELETE",
        "path": "/a",
        "location": "query",
        "parameter": "x",
        "schema_path": "/maxLength",
        "state": "miss",
        "satisfiability": "Normal",
    }


def test_unmatched_requests_and_the_counters_of_requests_not_kept():
    coverage = CoverageMap.from_dict(THREE)
    assert coverage.unmatched_requests() == []
    assert (coverage.unmatched_overflow(), coverage.dropped_requests(), coverage.label_overflow()) == (0, 0, 0)
    total = slot_total(coverage)
    counts(
        coverage,
        [(total - 1, 7)],
        label_overflow=2,
        unmatched_overflow=5,
        unmatched=[(1, "api.test:8080", "/nowhere", 0, 3, 1700000000.25), (4, "api.test", "/a", 1, 9, 0.0)],
    )
    assert coverage.unmatched_requests() == [
        {"method": "POST", "host": "api.test", "path": "/a", "reason": "method_not_documented", "count": 9,
         "first_seen_at": 0.0},
        {"method": "GET", "host": "api.test:8080", "path": "/nowhere", "reason": "no_matching_path", "count": 3,
         "first_seen_at": 1700000000.25},
    ]
    assert (coverage.unmatched_overflow(), coverage.dropped_requests(), coverage.label_overflow()) == (5, 7, 2)


def test_diagnostic_shapes_of_a_loaded_description():
    coverage = CoverageMap.from_dict(
        dict(
            description(
            {
                "/a/{b": {"get": {}},
                "/x/{p}{q}": {"get": {}},
                "/r": {
                    "get": {
                        "parameters": [
                            {"name": "s", "in": "querystring", "content": {"application/json": {"schema": {}}}},
                            {"name": "t", "in": "query", "schema": {"$ref": "#/components/schemas/Missing"}},
                            {"name": "u", "in": "query", "schema": {"type": "string"}},
                        ],
                        "responses": {"2xx": {"description": "x"}, "600": {"description": "y"}},
                    }
                },
            },
            jsonSchemaDialect="https://example.test/dialect",
            ),
            openapi="3.2.0",
        )
    )
    operation = {"path": "/r", "in": "operation", "method": "GET"}
    assert coverage.diagnostics() == [
        {"severity": "warning", "kind": "unknown_document_dialect", "dialect": "https://example.test/dialect",
         "assumed": "https://json-schema.org/draft/2020-12/schema", "at": {"in": "document"}},
        {"severity": "error", "kind": "unroutable", "reason": "invalid_param", "at": {"path": "/a/{b", "in": "path_item"}},
        {"severity": "error", "kind": "unresolvable_reference", "reference": "#/components/schemas/Missing",
         "at": {"path": "/r", "in": "parameter", "method": "GET", "location": "query", "name": "t"}},
        {"severity": "warning", "kind": "querystring_conflict", "beside": "query", "at": operation},
        {"severity": "error", "kind": "invalid_status_code_character", "key": "2xx", "character": "x", "at": operation},
        {"severity": "error", "kind": "status_code_out_of_range", "key": "600", "at": operation},
        {"severity": "warning", "kind": "adjacent_path_parameters", "at": {"path": "/x/{p}{q}", "in": "path_item"}},
    ]
    # Key order is part of the shape: dict equality above ignores it.
    for diagnostic in coverage.diagnostics():
        assert list(diagnostic)[:2] == ["severity", "kind"] and list(diagnostic)[-1] == "at"
    assert list(coverage.diagnostics()[2]["at"]) == ["path", "in", "method", "location", "name"]
    assert CoverageMap.from_dict(THREE).diagnostics() == []


def query_parameter(schema):
    return description({"/p": {"get": {"parameters": [{"name": "q", "in": "query", "schema": schema}]}}})


AT_Q = {"path": "/p", "in": "parameter", "method": "GET", "location": "query", "name": "q"}


@pytest.mark.parametrize(
    "document, expected",
    [
        (query_parameter({"$ref": "#/nope/x"}),
         {"severity": "error", "kind": "unresolvable_reference", "reference": "#/nope/x", "at": AT_Q}),
        (query_parameter({"$ref": "#foo"}),
         {"severity": "error", "kind": "unresolvable_anchor", "anchor": "foo", "at": AT_Q}),
        (query_parameter({"$ref": "https://example.test/s.json"}),
         {"severity": "error", "kind": "unsupported_reference", "reference": "https://example.test/s.json", "at": AT_Q}),
        (query_parameter({"$schema": "https://example.test/d", "type": "string"}),
         {"severity": "warning", "kind": "unknown_dialect", "dialect": "https://example.test/d",
          "assumed": "https://json-schema.org/draft/2020-12/schema", "schema_path": "", "at": AT_Q}),
        (query_parameter({"type": "string", "maxLength": -1}),
         {"severity": "error", "kind": "invalid_schema", "schema_path": "/maxLength",
          "message": "`maxLength` must be at least 0; found `-1`", "at": AT_Q}),
        (query_parameter({"type": "string", "pattern": "(?<"}),
         {"severity": "warning", "kind": "uncompilable_pattern", "pattern": "(?<", "schema_path": "/pattern",
          "at": AT_Q}),
        (description({"/p": {"post": {"parameters": [{"name": "q", "in": "query"}]}}}),
         {"severity": "error", "kind": "missing_field", "field": "schema",
          "at": {"path": "/p", "in": "parameter", "method": "POST", "location": "query", "name": "q"}}),
        (description({"/p": {"get": {"deprecated": "yes"}}}),
         {"severity": "warning", "kind": "unexpected_type", "field": "deprecated", "expected": "boolean",
          "at": {"path": "/p", "in": "operation", "method": "GET"}}),
        (description({"/p": {"additionalOperations": {"PROPFIND": {}}}}),
         {"severity": "warning", "kind": "unexpected_value", "field": "additionalOperations", "value": "PROPFIND",
          "at": {"path": "/p", "in": "path_item"}}),
    ],
)
def test_one_diagnostic_per_kind(document, expected):
    (diagnostic,) = CoverageMap.from_dict(document).diagnostics()
    assert diagnostic == expected
    assert list(diagnostic) == list(expected)
    assert list(diagnostic["at"]) == list(expected["at"])


def test_unreadable_reference_names_the_file_it_tried(tmp_path):
    document = query_parameter({"$ref": "missing.json"})
    (diagnostic,) = CoverageMap.from_dict(document, location=str(tmp_path / "api.json")).diagnostics()
    assert diagnostic == {"severity": "error", "kind": "unreadable_reference", "reference": "missing.json",
                          "file": str(tmp_path / "missing.json"), "message": "Can't open file", "at": AT_Q}
    assert list(diagnostic) == ["severity", "kind", "reference", "file", "message", "at"]


def test_queries_and_merges_on_one_map_from_many_threads():
    # Queries that hold the lock while they build their dicts, queries that copy and convert after,
    # and merges that change the counts, all on one map at once: every answer is consistent and
    # nothing waits forever.
    import concurrent.futures
    import threading

    coverage = CoverageMap.from_dict(THREE)
    block_source = CoverageMap.from_dict(THREE)
    total, fingerprint = head(block_source.export_counts())
    block = bytearray([VERSION]) + varint(total) + fingerprint + varint(1) + varint(0) + varint(1) + b"\x00" * 5
    block += trailer()
    barrier = threading.Barrier(6)

    def merge():
        barrier.wait()
        for _ in range(200):
            coverage.merge_counts(bytes(block))

    def query(kind):
        barrier.wait()
        for _ in range(200):
            if kind == 0:
                assert coverage.operation_reports()[0]["hits"] <= 400
            elif kind == 1:
                assert len(coverage.coverage_gaps()) in (2, 3)
            elif kind == 2:
                assert coverage.build_json_report()["summary"]["operations"]["total"] == 3
            else:
                assert coverage.statistic()["operations"]["seen"] in (0, 1)

    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        futures = [pool.submit(merge), pool.submit(merge)] + [pool.submit(query, k) for k in range(4)]
        for future in futures:
            future.result(timeout=60)
    assert coverage.operation_report("GET", "/a")["hits"] == 400
