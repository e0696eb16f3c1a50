"""What a loaded description measures of its schemas, end to end: patterns the validator cannot
compile, "null" types with "nullable", where a refused schema is at fault, unknown format names and
the definitions a schema of a referenced file points at."""

import json
import re
from urllib.parse import quote
from pathlib import Path
from types import SimpleNamespace

import pytest

from kestrova_community import CoverageMap


def description(version, paths, **extra):
    return {"openapi": version, "info": {"title": "t", "version": "1"}, "paths": paths, **extra}


def parameter_and_response(schema):
    """GET /p with a query parameter q and a JSON response body, both of the given schema."""
    return {"/p": {"get": {
        "parameters": [{"name": "q", "in": "query", "schema": schema}],
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": schema}}}},
    }}}


AT_Q = {"path": "/p", "in": "parameter", "method": "GET", "location": "query", "name": "q"}
AT_BODY = {"path": "/p", "in": "response_body", "method": "GET", "status": "200", "media_type": "application/json"}


def request(url, method="get", body=None, headers=None):
    return SimpleNamespace(method=method, url=url, headers=headers or {}, body=body)


def response(body, status_code=200):
    return SimpleNamespace(status_code=status_code, elapsed=0.1, body=body,
                           headers={"Content-Type": "application/json"})


def measured(coverage):
    """Per target of GET /p: its keyword list, and the response body's keyword total."""
    report = coverage.operation_report("GET", "/p")
    (parameter,) = report["parameters"]
    (status,) = report["responses"]
    (body,) = status["bodies"]
    return parameter["keywords"], parameter["coverage"]["total"], body["coverage"]["total"]


@pytest.mark.parametrize(
    "schema, location, pattern, still_checked",
    [
        # Not an ECMA-262 pattern: "\Z" is no escape of it, "(" never closes.
        ({"type": "string", "pattern": "^[A-Z]+\\Z", "maxLength": 3}, "/pattern", "^[A-Z]+\\Z", "/maxLength"),
        ({"type": "string", "pattern": "(", "maxLength": 3}, "/pattern", "(", "/maxLength"),
        ({"type": "string", "allOf": [{"pattern": "(", "maxLength": 3}]}, "/allOf/0/pattern", "(",
         "/allOf/0/maxLength"),
        # A patternProperties key goes with its subschema; the keys beside it stay.
        ({"type": "object", "patternProperties": {"(": {"type": "integer"}, "^a$": {"maxLength": 3}}},
         "/patternProperties/(", "(", "/patternProperties/^a$/maxLength"),
    ],
)
def test_a_pattern_that_does_not_compile_is_left_out_alike_in_3_0_and_3_1(schema, location, pattern, still_checked):
    seen = []
    for version in ("3.0.3", "3.1.0"):
        coverage = CoverageMap.from_dict(description(version, parameter_and_response(schema)))
        assert coverage.diagnostics() == [
            {"severity": "warning", "kind": "uncompilable_pattern", "pattern": pattern, "schema_path": location,
             "at": AT_Q},
            {"severity": "warning", "kind": "uncompilable_pattern", "pattern": pattern, "schema_path": location,
             "at": AT_BODY},
        ], version
        keywords, parameter_total, body_total = measured(coverage)
        assert {"schema_path": location, "state": "unsupported", "reason": "invalid_pattern"} in keywords
        assert {"schema_path": still_checked, "state": "miss"} in keywords
        seen.append((keywords, parameter_total, body_total))
        # The rest of the schema is measured: a long value breaks maxLength.
        value = {"a": "long"} if "patternProperties" in schema else "long"
        text = json.dumps(value) if isinstance(value, dict) else value
        coverage.record(request(f"http://h/p?q={text}"), response(json.dumps(value).encode()))
        (status,) = coverage.operation_report("GET", "/p")["responses"]
        assert still_checked in [k["schema_path"] for k in status["bodies"][0]["keywords"]], version
    assert seen[0] == seen[1]


# README, Limits: a valid pattern the engine refuses is not measured, and every report says why in
# the diagnostic's message; the pattern itself is quoted as messages quote any input (its first 256
# characters and "..."), so a pattern of megabytes is not written out in each diagnostic naming it.
@pytest.mark.parametrize(
    "pattern, quoted, message",
    [
        ("a" * (2 * 1024 * 1024 + 1), "a" * 256 + "...", "pattern too long: 2097153 bytes (at most 2097152)"),
        ("(?<=a)(?:ab){20000}$", "(?<=a)(?:ab){20000}$",
         "pattern too large for the engine: its compiled program passes 64 Ki units (a repeated group, or a class "
         "of many ranges, is compiled once per repeat)"),
    ],
)
def test_a_valid_pattern_the_engine_refuses_says_why_in_every_report(pattern, quoted, message):
    coverage = CoverageMap.from_dict(description("3.1.0", parameter_and_response({"type": "string",
                                                                                 "pattern": pattern})))
    expected = [
        {"severity": "warning", "kind": "uncompilable_pattern", "pattern": quoted, "schema_path": "/pattern",
         "message": message, "at": at}
        for at in (AT_Q, AT_BODY)
    ]
    assert coverage.diagnostics() == expected
    assert coverage.build_json_report()["diagnostics"] == expected
    for report in (coverage.generate_markdown_report(), coverage.generate_text_report(width=100)):
        assert message in report
        assert "a" * 300 not in report
    # (The HTML report's schema view shows the schema as written, the pattern whole.)
    assert message in coverage.generate_html_report()


# README, Limits: a pattern of a mebibyte of literals is valid and compiles, so it is measured and
# nothing reports it (neither the loader nor the schema analysis).
def test_a_mebibyte_of_literals_is_a_measured_pattern():
    pattern = "a" * (1 << 20)
    coverage = CoverageMap.from_dict(description("3.1.0", parameter_and_response({"type": "string",
                                                                                 "pattern": pattern})))
    assert coverage.diagnostics() == []
    coverage.record(request("http://h/p?q=b"), response(json.dumps("a" * (1 << 20)).encode()))
    keywords, _, _ = measured(coverage)
    assert {"schema_path": "/pattern", "state": "partial", "valid": 0, "invalid": 1} in keywords


# README, Limits (a pattern's own length): a pattern past 4 KiB whose compiled program is small on
# each byte, or whose string is short, decides it through a recorded value; a near miss of a
# mebibyte of literals as long as itself is given up.
def allow_list(count):
    names = "|".join(f"R{i % 7}/Place_{i}" for i in range(count))
    return f"^(?:{names})(?:,(?:{names}))*$"


LAST_250 = ",".join(f"R{i % 7}/Place_{i}" for i in range(350, 600))


@pytest.mark.parametrize(
    "pattern, value, valid",
    [
        (allow_list(600), LAST_250, True),
        (allow_list(600), LAST_250 + ",x", False),
        ("^" + "(a)" * 32767 + "$", "a" * 32767, True),
        ("a" * (1 << 20), "short", False),
        ("a" * (1 << 20), "a" * ((1 << 20) - 1) + "b", None),
    ],
    ids=["allow-list", "allow-list miss", "groups", "literals on a short string", "literals on a near miss"],
)
def test_a_large_pattern_decides_what_its_program_affords(pattern, value, valid):
    coverage = CoverageMap.from_dict(description("3.1.0", parameter_and_response({"type": "string",
                                                                                 "pattern": pattern})))
    coverage.record(request("http://h/p?q=" + quote(value, safe="")), response(b"null"))
    keywords, _, _ = measured(coverage)
    (keyword,) = [k for k in keywords if k["schema_path"] == "/pattern"]
    kinds = [d["kind"] for d in coverage.diagnostics()]
    if valid is None:
        assert "pattern_not_evaluated" in kinds
    else:
        assert "pattern_not_evaluated" not in kinds
        assert (keyword["valid"], keyword["invalid"]) == ((1, 0) if valid else (0, 1))


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
@pytest.mark.parametrize(
    "schema, schema_path",
    [
        # Where in the schema the fault is, never where in the meta-schema it was found.
        ({"type": "string", "maxLength": -1}, "/maxLength"),
        ({"type": "string", "minLength": 1.5}, "/minLength"),
        ({"properties": {"a": {"type": "text"}}}, "/properties/a/type"),
        ({"type": "string", "required": "a"}, "/required"),
    ],
)
def test_an_invalid_schema_is_named_by_its_place_in_the_schema(version, schema, schema_path):
    coverage = CoverageMap.from_dict(description(version, parameter_and_response(schema)))
    diagnostics = coverage.diagnostics()
    assert [(d["kind"], d["schema_path"], d["at"]) for d in diagnostics] == [
        ("invalid_schema", schema_path, AT_Q),
        ("invalid_schema", schema_path, AT_BODY),
    ]


@pytest.mark.parametrize(
    "schema, keywords",
    [
        ({"type": "null", "nullable": True}, ["/nullable", "/type"]),
        ({"type": ["null"], "nullable": True}, ["/nullable", "/type"]),
        ({"type": "string", "nullable": True}, ["/nullable", "/type"]),
    ],
)
def test_a_nullable_null_type_keeps_its_target_in_3_0(schema, keywords):
    body = {"content": {"application/json": {"schema": schema}}}
    coverage = CoverageMap.from_dict(description("3.0.3", {"/p": {"post": {
        "parameters": [{"name": "q", "in": "query", "schema": schema}], "requestBody": body}}}))
    assert coverage.diagnostics() == []
    parameter, request_body = coverage.operation_report("POST", "/p")["parameters"]
    for target in (parameter, request_body):
        assert [k["schema_path"] for k in target["keywords"]] == keywords
    coverage.record(request("http://h/p?q=null", "post", b"null", {"Content-Type": "application/json"}))
    parameter, request_body = coverage.operation_report("POST", "/p")["parameters"]
    for target in (parameter, request_body):
        assert target["hits"] == 1
        assert [k for k in target.get("keywords", []) if k["state"] == "miss"] == [], target


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
@pytest.mark.parametrize(
    "format_name, measured_format, type_name",
    [
        ("my-format", False, "string"),
        ("unix-time", False, "string"),
        # An OpenAPI format: a number format, which refuses every string (a string of it admits
        # nothing, and the analysis says so).
        ("int32", True, "integer"),
        ("uuid", True, "string"),
        ("date-time", True, "string"),  # a format of every dialect
        ("email", True, "string"),
    ],
)
def test_only_formats_the_validator_knows_are_measured(version, format_name, measured_format, type_name):
    schema = {"type": type_name, "format": format_name}
    coverage = CoverageMap.from_dict(description(version, parameter_and_response(schema)))
    assert coverage.diagnostics() == []
    keywords, parameter_total, _ = measured(coverage)
    if measured_format:
        assert {"schema_path": "/format", "state": "miss"} in keywords
        assert parameter_total == 2
    else:
        assert {"schema_path": "/format", "state": "unsupported", "reason": "annotation"} in keywords
        assert parameter_total == 1
        # The target can be covered in full: nothing is left that no value could reach.
        coverage.record(request("http://h/p?q=a"))
        (parameter,) = coverage.operation_report("GET", "/p")["parameters"]
        assert parameter["coverage"]["covered"] == parameter["coverage"]["total"] == 1, parameter


# Definitions of a referenced file named like keywords, reached from the three places a schema of
# that file is read: a parameter's content, a request body, a parameter's schema.
OTHER = {
    "content_parameter": {"name": "c", "in": "query",
                          "content": {"application/json": {"schema": {"$ref": "#/not"}}}},
    "schema_parameter": {"name": "s", "in": "query", "schema": {"$ref": "#/items"}},
    "body": {"content": {"application/json": {"schema": {"$ref": "#/required"}}}},
    "not": {"type": "string"},
    "items": {"type": "integer", "maximum": 9},
    "required": {"type": "object", "required": ["id"], "properties": {"id": {"$ref": "#/type"}}},
    "type": {"type": "integer"},
}


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
def test_definitions_named_like_keywords_stay_definitions(tmp_path, version):
    (tmp_path / "other.json").write_text(json.dumps(OTHER))
    (tmp_path / "api.json").write_text(json.dumps(description(version, {"/p": {"post": {
        "parameters": [{"$ref": "other.json#/content_parameter"}, {"$ref": "other.json#/schema_parameter"}],
        "requestBody": {"$ref": "other.json#/body"},
    }}})))
    coverage = CoverageMap.from_path(str(tmp_path / "api.json"))
    assert coverage.diagnostics() == []
    content, schema, body = coverage.operation_report("POST", "/p")["parameters"]
    at = "/components/schemas/other.json"
    assert [k["schema_path"] for k in content["keywords"]] == [f"{at}/not/type"]
    assert [k["schema_path"] for k in schema["keywords"]] == [f"{at}/items/maximum", f"{at}/items/type"]
    assert [k["schema_path"] for k in body["keywords"]] == [
        f"{at}/required/properties", f"{at}/required/properties/id/$ref", f"{at}/required/required",
        f"{at}/required/type", f"{at}/type/type"]
    # A string satisfies the definition named "not", an object with an id the one named "required".
    coverage.record(request('http://h/p?c="x"&s=3', "post", b'{"id": 1}', {"Content-Type": "application/json"}))
    content, schema, body = coverage.operation_report("POST", "/p")["parameters"]
    assert content["hits"] == 1 and content["coverage"]["covered"] == content["coverage"]["total"] == 1
    assert [(k["state"], k.get("valid"), k.get("invalid")) for k in body.get("keywords", [])] == [
        ("partial", 1, 0)] * 5


def test_a_pattern_match_given_up_is_not_evaluated_and_said_once_per_target():
    # A look-around pattern (only the backtracking engine runs it) against a value that makes it
    # backtrack past its step limit: the value counts neither as matching nor as not matching, and
    # the diagnostics name the pattern once per target however often that happens. The same nested
    # repetition without the look-around runs on the linear-time engine and is decided.
    given_up = {"type": "string", "pattern": "^(?:(?=a)(a+))+$"}
    decided = {"type": "string", "pattern": "^(a+)+$"}
    hostile = "a" * 40 + "!"
    for schema in (given_up, decided):
        coverage = CoverageMap.from_dict(description("3.1.0", parameter_and_response(schema)))
        for _ in range(2):
            coverage.record(request(f"http://h/p?q={hostile}"), response(json.dumps(hostile).encode()))
        (parameter,) = coverage.operation_report("GET", "/p")["parameters"]
        (status,) = coverage.operation_report("GET", "/p")["responses"]
        pattern_states = [k for k in parameter["keywords"] if k["schema_path"] == "/pattern"]
        body_violations = [k["schema_path"] for k in status["bodies"][0].get("keywords", [])]
        if schema is given_up:
            assert coverage.diagnostics() == [
                {"severity": "warning", "kind": "pattern_not_evaluated", "pattern": "^(?:(?=a)(a+))+$",
                 "schema_path": "/pattern", "at": AT_Q},
                {"severity": "warning", "kind": "pattern_not_evaluated", "pattern": "^(?:(?=a)(a+))+$",
                 "schema_path": "/pattern", "at": AT_BODY},
            ]
            assert pattern_states == [{"schema_path": "/pattern", "state": "miss"}]
            assert body_violations == []
            # A parallel worker's map hands the note on with its counts.
            merged = CoverageMap.from_dict(description("3.1.0", parameter_and_response(schema)))
            merged.merge_counts(coverage.export_counts())
            assert merged.diagnostics() == coverage.diagnostics()
        else:
            assert coverage.diagnostics() == []
            assert [k["state"] for k in pattern_states] == ["partial"]
            assert body_violations == ["/pattern"]


@pytest.mark.parametrize("shape", ["items", "query", "patternProperties", "propertyNames"])
def test_the_pattern_searches_of_one_body_share_a_budget_and_say_so_once(shape):
    # Values whose search needs more than its own text pays for (a look-ahead over a nested
    # repetition, on 14 a's and a "!"): one alone is decided, but a body or a query of thousands
    # shares one budget sized by its length, so the values past it are booked not evaluated, and
    # the diagnostics name the pattern once.
    pattern = "^(?:(?=a)(a+))+$"
    costly = "a" * 14 + "!"
    if shape == "patternProperties":
        schema = {"type": "object", "patternProperties": {pattern: {"type": "integer"}}}
        at, keyword = AT_BODY, f"/patternProperties/{pattern}"
    elif shape == "propertyNames":
        schema = {"type": "object", "propertyNames": {"pattern": pattern}}
        at, keyword = AT_BODY, "/propertyNames/pattern"
    else:
        schema = {"type": "array", "items": {"type": "string", "pattern": pattern}}
        at, keyword = (AT_Q if shape == "query" else AT_BODY), "/items/pattern"

    def record(values):
        coverage = CoverageMap.from_dict(description("3.1.0", parameter_and_response(schema)))
        if shape == "query":
            coverage.record(request("http://h/p?" + "&".join(f"q={value}" for value in values)))
        elif shape == "items":
            coverage.record(request("http://h/p"), response(json.dumps(values).encode()))
        else:
            body = {f"{value}{i}" if shape == "patternProperties" else value + str(i): 1
                    for i, value in enumerate(values)}
            coverage.record(request("http://h/p"), response(json.dumps(body).encode()))
        return coverage

    alone = record([costly])
    assert alone.diagnostics() == []
    many = record([costly] * 3000)
    assert many.diagnostics() == [{"severity": "warning", "kind": "pattern_not_evaluated", "pattern": pattern,
                                   "schema_path": keyword, "at": at}]


def test_ordinary_patterns_keep_every_verdict_in_a_large_body():
    # Thousands of ordinary values under look-around patterns, which only the backtracking engine
    # runs: each value is decided, as it is alone.
    schema = {"type": "array", "items": {"type": "string", "anyOf": [
        {"pattern": "^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$"}, {"pattern": "(?<=\\s|^)#\\w+"}]}}
    values = ["correct-Horse-battery-staple-42", "all lower case words", "a note with a #tag",
              "x" * 300 + " #end", "q" * 200 + "Q1"] * 4000
    coverage = CoverageMap.from_dict(description("3.1.0", parameter_and_response(schema)))
    coverage.record(request("http://h/p"), response(json.dumps(values).encode()))
    assert coverage.diagnostics() == []
    (status,) = coverage.operation_report("GET", "/p")["responses"]
    states = {k["schema_path"]: (k.get("valid"), k.get("invalid")) for k in status["bodies"][0]["keywords"]}
    assert states["/items/anyOf/0/pattern"] == (8000, 12000)
    assert states["/items/anyOf/1/pattern"] == (8000, 12000)


HIDDEN = {"type": "object", "required": ["id"], "properties": {"id": {"type": "string"}}}


def hidden_only(marker):
    return {**HIDDEN, "properties": {"id": {**HIDDEN["properties"]["id"], marker: True}}}


@pytest.mark.parametrize("version", ["3.0.3", "2.0"])
def test_a_required_list_of_hidden_properties_only_leaves_the_schema_measured(version):
    # The request hides the read-only "id", the response the write-only one: the "required" that named
    # only it goes too, so the schema stays valid draft 4 and its target is measured.
    if version == "2.0":
        operation = {"consumes": ["application/json"], "produces": ["application/json"],
                     "parameters": [{"name": "b", "in": "body", "schema": hidden_only("readOnly")}],
                     "responses": {"200": {"description": "ok", "schema": hidden_only("writeOnly")}}}
        document = {"swagger": "2.0", "info": {"title": "t", "version": "1"}, "paths": {"/p": {"post": operation}}}
    else:
        operation = {"requestBody": {"content": {"application/json": {"schema": hidden_only("readOnly")}}},
                     "responses": {"200": {"description": "ok", "content": {
                         "application/json": {"schema": hidden_only("writeOnly")}}}}}
        document = description(version, {"/p": {"post": operation}})
    coverage = CoverageMap.from_dict(document)
    assert [d for d in coverage.diagnostics() if d["kind"] == "invalid_schema"] == []
    coverage.record(request("http://h/p", "post", b'{"id": 1}', {"Content-Type": "application/json"}),
                    response(b"{}"))
    report = coverage.operation_report("POST", "/p")
    (body,) = [target for target in report["parameters"] if target.get("media_type") == "application/json"
               or target.get("location") == "body"]
    assert body["hits"] == 1
    assert "/required" not in [k["schema_path"] for k in body["keywords"]]
    assert "/type" in [k["schema_path"] for k in body["keywords"]]


def test_a_keyword_whose_outcome_rests_on_a_given_up_match_is_not_evaluated():
    # The anyOf around a given-up match, and a member name that a pattern's first alternative gives up
    # on (its second one matches it): neither the anyOf nor the pattern's subschema is booked as a
    # decision either way, and the diagnostics name the given-up pattern of each.
    alternatives = "^(?:(?=a)(a+))+b|^a+!$"
    schema = {"type": "object",
              "properties": {"s": {"type": "string", "anyOf": [{"pattern": "^(?:(?=a)(a+))+$"}, {"maxLength": 1}]}},
              "patternProperties": {alternatives: {"type": "integer"}}}
    paths = {"/p": {"get": {"responses": {"200": {"description": "ok", "content": {
        "application/json": {"schema": schema}}}}}}}
    coverage = CoverageMap.from_dict(description("3.1.0", paths))
    body = {"s": "a" * 40 + "!", "a" * 25 + "!": "x"}
    coverage.record(request("http://h/p"), response(json.dumps(body).encode()))
    (status,) = coverage.operation_report("GET", "/p")["responses"]
    (measured_body,) = status["bodies"]
    states = {k["schema_path"]: k["state"] for k in measured_body["keywords"]}
    for undecided in ("/properties/s/anyOf", "/properties/s/anyOf/0/pattern",
                      f"/patternProperties/{alternatives}", "/patternProperties"):
        assert states.get(undecided, "miss") == "miss", undecided
    assert states["/properties/s/anyOf/1/maxLength"] != "miss"
    assert [(d["kind"], d["pattern"], d["schema_path"]) for d in coverage.diagnostics()] == [
        ("pattern_not_evaluated", "^(?:(?=a)(a+))+$", "/properties/s/anyOf/0/pattern"),
        ("pattern_not_evaluated", alternatives, f"/patternProperties/{alternatives}"),
    ]


def _chain(links, leaf):
    """Definitions d0 ... d<links>, each an "anyOf" of two references to the next (one subschema
    applied to one value twice per link), the last `leaf`; the schema refers to d0."""
    definitions = {f"d{i}": {"anyOf": [{"$ref": f"#/$defs/d{i + 1}"}] * 2} for i in range(links)}
    definitions[f"d{links}"] = leaf
    return {"$id": "https://ex.test/chain.json", "$ref": "#/$defs/d0", "$defs": definitions}


def _body_coverage(schema):
    return CoverageMap.from_dict(description("3.1.0", {"/p": {"post": {
        "requestBody": {"content": {"application/json": {"schema": {"allOf": [schema]}}}},
        "responses": {"200": {"description": "ok"}},
    }}}))


AT_REQUEST_BODY = {"path": "/p", "in": "parameter", "method": "POST", "location": "body", "name": "application/json"}


def _limits_row_bound():
    """The bound README's Limits row for a recorded value's evaluation quotes."""
    readme = Path(__file__).resolve().parents[2] / "README.md"
    (row,) = [line for line in readme.read_text(encoding="utf-8").splitlines()
              if line.startswith("|") and "`evaluation_given_up`" in line]
    steps, per_byte = re.search(r"([\d,]+) steps, plus ([\d,]+) per byte", row).groups()
    return int(steps.replace(",", "")), int(per_byte.replace(",", ""))


def test_a_body_past_the_evaluation_budget_is_not_evaluated_and_the_diagnostic_names_the_bound():
    # 26 links of a target applied twice per link to a value whose items it checks (no trace of
    # it can be given again from an earlier one): the trace runs past its budget of steps, the
    # body counts for none of the schema's keywords, and the diagnostics say so once, with the
    # bound README's Limits quote. Recording returns: it never hangs on a body.
    coverage = _body_coverage(_chain(26, {"items": {"minimum": 0}}))
    for _ in range(2):
        coverage.record(request("http://h/p", "post", b"[1]", {"Content-Type": "application/json"}))
    steps, per_byte = _limits_row_bound()
    assert coverage.diagnostics() == [{"severity": "warning", "kind": "evaluation_given_up", "steps": steps,
                                       "steps_per_byte": per_byte, "at": AT_REQUEST_BODY}]
    (body,) = coverage.operation_report("POST", "/p")["parameters"]
    assert all(k["state"] == "miss" for k in body["keywords"])
    # A parallel worker's map hands the note on with its counts.
    merged = _body_coverage(_chain(26, {"items": {"minimum": 0}}))
    merged.merge_counts(coverage.export_counts())
    assert merged.diagnostics() == coverage.diagnostics()


def test_a_target_applied_to_one_value_over_and_over_is_traced_once_and_counted_every_time():
    # 40 links whose target's events all stand at the value: each link's target is traced once
    # or twice and given again after that, so the body is evaluated, every keyword counted.
    coverage = _body_coverage(_chain(40, {"type": "array"}))
    coverage.record(request("http://h/p", "post", b"[1]", {"Content-Type": "application/json"}))
    assert coverage.diagnostics() == []
    (body,) = coverage.operation_report("POST", "/p")["parameters"]
    assert body["hits"] == 1
    states = {k["schema_path"]: k["state"] for k in body["keywords"]}
    assert states and all(state != "miss" for path, state in states.items() if path.endswith("/anyOf"))


def test_the_generated_schema_whose_trace_was_unbounded_records():
    # A generated 2020-12 schema whose trace of a 37-byte instance took seconds (and its evaluation
    # minutes): recorded as a 3.1 request body, it returns, evaluated or said not to be.
    case = json.loads((Path(__file__).resolve().parents[3] / "shared/cases/validator-trace-unbounded.json")
                      .read_text(encoding="utf-8"))
    coverage = _body_coverage(case["schema"])
    coverage.record(request("http://h/p", "post", json.dumps(case["instance"]).encode(),
                            {"Content-Type": "application/json"}))
    assert all(d["kind"] == "evaluation_given_up" for d in coverage.diagnostics()
               if d["at"] == AT_REQUEST_BODY and d["kind"] not in ("unsatisfiable", "unsupported"))
    (body,) = coverage.operation_report("POST", "/p")["parameters"]
    assert body["hits"] == 1
