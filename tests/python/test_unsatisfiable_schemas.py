"""Schemas that no value satisfies, found when the description loads: the `unsatisfiable`
diagnostic with its causes in every report for request bodies and parameters, and none for a
response body."""

import json
from types import SimpleNamespace

import pytest

from kestrova_community import CoverageMap


def description(schema, components=None):
    media = {"application/json": {"schema": schema}}
    document = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
                "paths": {"/p": {"post": {
                    "parameters": [{"name": "q", "in": "query", "content": media}],
                    "requestBody": {"content": media},
                    "responses": {"200": {"description": "ok", "content": media}}}}}}
    if components:
        document["components"] = {"schemas": components}
    return document


def unsatisfiable(coverage):
    return [d for d in coverage.diagnostics() if d["kind"] == "unsatisfiable"]


# Each schema, the cause groups the JSON report lists, and the previews the other reports show.
CASES = [
    ({"type": "string", "minLength": 5, "maxLength": 2},
     [{"pointer": "", "keywords": ["type"]}, {"pointer": "", "keywords": ["minLength", "maxLength"]}],
     ["minLength: 5", "maxLength: 2"]),
    # Every branch fails beside "minimum": each is named by its own keywords.
    ({"type": "integer", "minimum": 10, "anyOf": [{"maximum": 3}, {"maximum": 4}]},
     [{"pointer": "/anyOf/0", "keywords": ["maximum"]}, {"pointer": "/anyOf/1", "keywords": ["maximum"]},
      {"pointer": "", "keywords": ["minimum"]}],
     ["maximum: 3", "maximum: 4", "minimum: 10"]),
    # No two parts of "a" exclude each other, only all of them together: each branch is named by
    # its own keywords.
    ({"type": "object", "required": ["a"],
      "properties": {"a": {"type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}},
     [{"pointer": "/properties/a", "keywords": ["type"]},
      {"pointer": "/properties/a/allOf/0", "keywords": ["minimum"]},
      {"pointer": "/properties/a/allOf/1", "keywords": ["maximum"]}],
     ["minimum: 5", "maximum: 3"]),
]


@pytest.mark.parametrize("schema, groups, previews", CASES)
def test_request_parts_that_admit_no_value_are_reported_with_their_causes(schema, groups, previews):
    coverage = CoverageMap.from_dict(description(schema))
    found = unsatisfiable(coverage)
    # The query parameter and the request body; never the response body.
    assert len(found) == 2, found
    assert all(d["at"]["in"] != "response_body" for d in found)
    assert [d["causes"] for d in found] == [groups, groups]
    assert all(d["severity"] == "warning" for d in found)

    report = json.loads(coverage.generate_report(format="json"))
    assert [d["causes"] for d in report["diagnostics"] if d["kind"] == "unsatisfiable"] == [groups, groups]
    for text in (coverage.generate_report(format="markdown"), coverage.generate_text_report(width=200),
                 coverage.generate_report(format="html")):
        for preview in previews:
            assert preview in text


# A `false` schema has no keyword to blame: the JSON report names where it stands, as the other
# reports do.
@pytest.mark.parametrize("schema, pointer", [
    ({"type": "object", "required": ["a"], "properties": {"a": False}}, "/properties/a"),
    (False, ""),
])
def test_a_false_schema_keeps_its_location_in_every_report(schema, pointer):
    coverage = CoverageMap.from_dict(description(schema))
    report = json.loads(coverage.generate_report(format="json"))
    causes = [[{"pointer": pointer, "keywords": [], "false_schema": True}]] * 2
    assert [d["causes"] for d in report["diagnostics"] if d["kind"] == "unsatisfiable"] == causes
    assert [d["causes"] for d in unsatisfiable(coverage)] == causes
    for text in (coverage.generate_report(format="markdown"), coverage.generate_text_report(width=200),
                 coverage.generate_report(format="html")):
        assert "false" in text
        assert pointer in text


@pytest.mark.parametrize("schema", [
    {"type": "string", "minLength": 2, "maxLength": 5},
    # [[]] is valid: its one element is an array that does not hold two strings, so "contains" holds.
    {"const": [[]], "contains": {"not": {"type": "array", "contains": {"type": "string"}, "minContains": 2}}},
    # {"a": 1} is valid through the "enum" branch, although the other branch wants a string at "a".
    {"anyOf": [{"type": "object", "properties": {"a": {"type": "string"}}}, {"enum": [{"a": 1}]}],
     "required": ["a"], "properties": {"a": {"type": "integer"}}},
])
def test_a_satisfiable_schema_gives_no_such_diagnostic(schema):
    coverage = CoverageMap.from_dict(description(schema))
    assert unsatisfiable(coverage) == []


def swagger_description(schema):
    """A Swagger 2.0 description whose one body parameter has the schema (draft 4 rules)."""
    return {"swagger": "2.0", "info": {"title": "t", "version": "1"},
            "paths": {"/p": {"post": {"parameters": [{"name": "b", "in": "body", "schema": schema}],
                                      "responses": {"200": {"description": "ok"}}}}}}


# Under draft 4 a number written with a fraction (1.0) is no integer whatever its value, so each of
# these is satisfiable: by 1.0, [1.0] and {"a": 1.0}. The last is the control: a number that is no
# number admits nothing, and the diagnostic is there.
@pytest.mark.parametrize("schema, unsatisfiable_found", [
    ({"type": "number", "multipleOf": 1, "not": {"type": "integer"}}, False),
    ({"anyOf": [{"enum": [[1]]}, {"type": "array", "items": {"type": "integer"}}],
      "not": {"type": "array", "items": {"type": "integer"}}}, False),
    ({"anyOf": [{"enum": [{"a": 1}]}, {"type": "object", "properties": {"a": {"type": "integer"}}}],
      "not": {"type": "object", "properties": {"a": {"type": "integer"}}}}, False),
    ({"type": "number", "multipleOf": 1, "not": {"type": "number"}}, True),
])
def test_draft4_numbers_with_a_fraction_are_no_integers(schema, unsatisfiable_found):
    found = unsatisfiable(CoverageMap.from_dict(swagger_description(schema)))
    assert len(found) == (1 if unsatisfiable_found else 0), found


def test_each_target_keeps_its_own_causes_when_the_description_is_analysed_at_once():
    # Two request bodies reach the unsatisfiable component "Empty" (one through a required
    # property); a query parameter is unsatisfiable by itself beside a satisfiable one; a third body
    # reaches only a satisfiable component.
    empty = {"type": "object", "required": ["a"],
             "properties": {"a": {"type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}}
    fine = {"type": "object", "properties": {"x": {"type": "string"}}}

    def body(schema):
        return {"content": {"application/json": {"schema": schema}}}

    ok = {"200": {"description": "ok"}}
    document = {
        "openapi": "3.0.3", "info": {"title": "t", "version": "1"},
        "paths": {
            "/a": {"post": {"requestBody": body({"$ref": "#/components/schemas/Empty"}), "responses": ok}},
            "/b": {"post": {"requestBody": body({"type": "object", "required": ["e"],
                                                 "properties": {"e": {"$ref": "#/components/schemas/Empty"}}}),
                            "responses": ok}},
            "/c": {"get": {"parameters": [
                {"name": "q", "in": "query", "schema": {"type": "string", "minLength": 5, "maxLength": 2}},
                {"name": "r", "in": "query", "schema": {"type": "string", "minLength": 1}}],
                "responses": ok}},
            "/d": {"post": {"requestBody": body({"$ref": "#/components/schemas/Fine"}), "responses": ok}},
        },
        "components": {"schemas": {"Empty": empty, "Fine": fine}},
    }
    found = {(d["at"]["path"], d["at"]["location"], d["at"]["name"]): d["causes"]
             for d in unsatisfiable(CoverageMap.from_dict(document))}
    component = [{"pointer": "/components/schemas/Empty/properties/a", "keywords": ["type"]},
                 {"pointer": "/components/schemas/Empty/properties/a/allOf/0", "keywords": ["minimum"]},
                 {"pointer": "/components/schemas/Empty/properties/a/allOf/1", "keywords": ["maximum"]}]
    assert found == {
        ("/a", "body", "application/json"): component,
        ("/b", "body", "application/json"): component,
        ("/c", "query", "q"): [{"pointer": "", "keywords": ["type"]},
                               {"pointer": "", "keywords": ["minLength", "maxLength"]}],
    }, found


def nullable_description(version, schema):
    """A body and a query parameter of `schema`: OpenAPI 3.x, or (version None) Swagger 2.0, whose
    query parameter carries the schema's keywords itself."""
    ok = {"200": {"description": "ok"}}
    if version is None:
        return {"swagger": "2.0", "info": {"title": "t", "version": "1"},
                "paths": {"/p": {"post": {"parameters": [{"name": "b", "in": "body", "schema": schema},
                                                         dict(schema, name="q", **{"in": "query"})],
                                          "responses": ok}}}}
    return {"openapi": version, "info": {"title": "t", "version": "1"},
            "paths": {"/p": {"post": {"parameters": [{"name": "q", "in": "query", "schema": schema}],
                                      "requestBody": {"content": {"application/json": {"schema": schema}}},
                                      "responses": ok}}}}


# OpenAPI 3.0's "nullable", Swagger 2.0's "x-nullable" and (the control) "null" in a 3.1 "type": the
# validator admits null in each, so no report calls the schema unsatisfiable. Without the flag
# (or with null left out of the enumeration) nothing is valid, and every report says so.
BOUNDS = {"type": "string", "minLength": 3, "maxLength": 1}
LISTED = {"type": "string", "enum": [4.1, 4, None]}


@pytest.mark.parametrize("version, schema, found", [
    ("3.0.3", dict(BOUNDS, nullable=True), 0),
    (None, dict(BOUNDS, **{"x-nullable": True}), 0),
    ("3.1.0", dict(BOUNDS, type=["string", "null"]), 0),
    ("3.0.3", dict(LISTED, nullable=True), 0),
    (None, dict(LISTED, **{"x-nullable": True}), 0),
    ("3.1.0", dict(LISTED, type=["string", "null"]), 0),
    ("3.0.3", BOUNDS, 2),
    (None, dict(BOUNDS, **{"x-nullable": False}), 2),
    ("3.0.3", dict(LISTED, nullable=True, enum=[4.1, 4]), 2),
])
def test_a_schema_that_admits_null_is_never_unsatisfiable(version, schema, found):
    coverage = CoverageMap.from_dict(nullable_description(version, schema))
    assert len(unsatisfiable(coverage)) == found, unsatisfiable(coverage)
    report = json.loads(coverage.generate_report(format="json"))
    assert len([d for d in report.get("diagnostics", []) if d["kind"] == "unsatisfiable"]) == found
    for text in (coverage.generate_report(format="markdown"), coverage.generate_text_report(width=200),
                 coverage.generate_report(format="html")):
        assert ("No value can satisfy this schema" in text) == (found > 0)


def body_paths(schemas):
    """One operation per schema, its request body of that schema."""
    return {f"/p{i}": {"post": {"requestBody": {"content": {"application/json": {"schema": schema}}},
                                "responses": {"200": {"description": "ok"}}}}
            for i, schema in enumerate(schemas)}


NOTHING = {"type": "string", "minLength": 5, "maxLength": 2}


def test_a_long_chain_of_components_reports_the_contradiction_at_its_end():
    # Longer than the parse nests: a chain of references that are nothing else is followed link by
    # link.
    links = 3000
    schemas = {f"C{i}": {"$ref": f"#/components/schemas/C{i + 1}"} for i in range(links)}
    schemas[f"C{links}"] = NOTHING
    coverage = CoverageMap.from_dict({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
                                      "paths": body_paths([{"$ref": "#/components/schemas/C0"}]),
                                      "components": {"schemas": schemas}})
    leaf = f"/components/schemas/C{links}"
    assert [d["causes"] for d in unsatisfiable(coverage)] == [
        [{"pointer": leaf, "keywords": ["type"]}, {"pointer": leaf, "keywords": ["minLength", "maxLength"]}]]
    assert [d for d in coverage.diagnostics() if d["kind"] == "unsupported"] == []


def test_past_the_nesting_limit_the_siblings_keep_their_findings():
    # "x" reaches a chain of required properties (two levels a link) past the parse's nesting
    # limit; "z" beside it admits nothing, and so does the body that requires it.
    links = 1100
    schemas = {f"L{i}": {"type": "object", "required": ["p"],
                         "properties": {"p": {"$ref": f"#/components/schemas/L{i + 1}"}}} for i in range(links)}
    schemas[f"L{links}"] = {"type": "string"}
    body = {"type": "object", "required": ["x", "z"],
            "properties": {"x": {"$ref": "#/components/schemas/L0"}, "z": NOTHING}}
    coverage = CoverageMap.from_dict({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
                                      "paths": body_paths([body]), "components": {"schemas": schemas}})
    assert [d["causes"] for d in unsatisfiable(coverage)] == [
        [{"pointer": "/properties/z", "keywords": ["type"]},
         {"pointer": "/properties/z", "keywords": ["minLength", "maxLength"]}]]
    unsupported = [d for d in coverage.diagnostics() if d["kind"] == "unsupported"]
    assert len(unsupported) == 1 and "2048 levels" in unsupported[0]["reason"], unsupported
    report = json.loads(coverage.generate_report(format="json"))
    assert [d["reason"] for d in report["diagnostics"] if d["kind"] == "unsupported"] == [unsupported[0]["reason"]]
    for text in (coverage.generate_report(format="markdown"), coverage.generate_text_report(width=300),
                 coverage.generate_report(format="html")):
        assert "2048 levels" in text


def combinations(tag, lists=8, branches=8):
    """An allOf of anyOfs whose every combination is an object of its own."""
    return {"allOf": [{"anyOf": [{"type": "object", "required": [f"{tag}{i}_{j}"]} for j in range(branches)]}
                      for i in range(lists)], "properties": {"z": NOTHING}}


def test_the_analyses_of_a_load_share_one_budget():
    # A schema whose analysis is cheap keeps its finding; each of the others needs more than its
    # own bound, and once the load's budget is spent the rest stop at the load's bound.
    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
                                      "paths": body_paths([NOTHING] + [combinations(f"s{k}_") for k in range(5)])})
    assert [d["at"]["path"] for d in unsatisfiable(coverage)] == ["/p0"]
    reasons = {d["at"]["path"]: d["reason"] for d in coverage.diagnostics() if d["kind"] == "unsupported"}
    assert sorted(reasons) == [f"/p{i}" for i in range(1, 6)]
    assert "one schema's analysis" in reasons["/p1"]
    assert all("one load" in reasons[f"/p{i}"] for i in range(2, 6)), reasons


def heavy(tag, lists=5, branches=5):
    """About 1 KB whose analysis spends far more than its own bound."""
    return {"allOf": [{"anyOf": [{"type": "object", "required": [f"{tag}{i}_{j}"]} for j in range(branches)]}
                      for i in range(lists)]}


def findings(coverage, schemas):
    """What the load reports of each schema, by the schema's compact text rather than its path."""
    texts = {f"/p{i}": json.dumps(schema, sort_keys=True) for i, schema in enumerate(schemas)}
    return sorted((d["kind"], texts[d["at"]["path"]], json.dumps(d.get("causes")), d.get("reason"))
                  for d in coverage.diagnostics() if d["kind"] in ("unsatisfiable", "unsupported"))


def test_what_is_found_does_not_depend_on_the_order_of_the_schemas():
    # Two schemas that spend more than the load's budget, beside twenty that admit nothing and cost
    # little: every schema first gets a slice of its own, so the twenty are found wherever the heavy
    # ones stand, and the load reports the same either way.
    cheap = [{"type": "string", "minLength": 5 + i, "maxLength": 2} for i in range(20)]
    heavy_ones = [heavy("a"), heavy("b")]
    reported = []
    for schemas in (heavy_ones + cheap, cheap + heavy_ones):
        coverage = CoverageMap.from_dict({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
                                          "paths": body_paths(schemas)})
        found = findings(coverage, schemas)
        assert sum(kind == "unsatisfiable" for kind, *_ in found) == 20, found
        assert sum(kind == "unsupported" for kind, *_ in found) == 2, found
        reported.append(found)
    assert reported[0] == reported[1]


def test_a_schema_stopped_at_its_bound_keeps_what_its_independent_parts_show():
    # The allOf of anyOfs stops the analysis; the required property beside it admits nothing, and
    # so does the body: both are reported beside the bound the analysis met.
    body = dict(heavy("c", 6, 6), required=["p"], properties={"p": NOTHING})
    coverage = CoverageMap.from_dict({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
                                      "paths": body_paths([body])})
    found = unsatisfiable(coverage)
    assert len(found) == 1, found
    assert {group["pointer"] for group in found[0]["causes"]} >= {"/properties/p"}
    unsupported = [d for d in coverage.diagnostics() if d["kind"] == "unsupported"]
    assert len(unsupported) == 1 and "one schema's analysis" in unsupported[0]["reason"], unsupported


@pytest.mark.parametrize("version", ["3.1.0", "3.0.3"])
def test_the_description_wide_analysis_finds_what_each_schema_alone_does(version):
    # "/p0" admits only "abc" and only what D admits (the number 1): nothing. The other body reaches
    # a cycle of its own through "patternProperties"; the two are canonicalised together.
    d_ref = {"$ref": "#/components/schemas/D"}
    p0 = dict(d_ref, enum=["abc"]) if version == "3.1.0" else {"allOf": [d_ref], "enum": ["abc"]}
    document = {"openapi": version, "info": {"title": "t", "version": "1"},
                "paths": body_paths([p0, {"$ref": "#/components/schemas/C"}]),
                "components": {"schemas": {
                    "D": {"enum": [1], "properties": {"b": d_ref}},
                    "C": {"patternProperties": {"^a": {"$ref": "#/components/schemas/C"}}}}}}
    together = [d["at"]["path"] for d in unsatisfiable(CoverageMap.from_dict(document))]
    del document["paths"]["/p1"]
    alone = [d["at"]["path"] for d in unsatisfiable(CoverageMap.from_dict(document))]
    assert together == alone == ["/p0"]


def body_description(version, schema):
    """One request body of `schema`: OpenAPI `version`, or (version None) Swagger 2.0."""
    ok = {"200": {"description": "ok"}}
    if version is None:
        return {"swagger": "2.0", "info": {"title": "t", "version": "1"},
                "paths": {"/p": {"post": {"parameters": [{"name": "b", "in": "body", "schema": schema}],
                                          "responses": ok}}}}
    return {"openapi": version, "info": {"title": "t", "version": "1"},
            "paths": {"/p": {"post": {"requestBody": {"content": {"application/json": {"schema": schema}}},
                                      "responses": ok}}}}


def booked_body(coverage, value):
    """Records `value` as the body and answers the (valid, invalid) counts of its keywords."""
    coverage.record(SimpleNamespace(method="POST", url="http://localhost/p",
                                    headers={"Content-Type": "application/json"}, body=json.dumps(value).encode()),
                    labels=())
    body = coverage.operation_report("POST", "/p")["parameters"][-1]
    return {k["schema_path"]: (k.get("valid", 0), k.get("invalid", 0)) for k in body.get("keywords", [])}


# Each keyword that came after draft 4, in a schema that it alone would empty, and a value that
# satisfies the schema as draft 4 reads it. OpenAPI 3.0 and Swagger 2.0 compile their schemas as
# draft 4, which knows none of these keywords: the validator passes the value, and no report may
# call the schema unsatisfiable.
LATER_KEYWORDS = [
    ({"type": "string", "const": 1}, "x"),
    ({"type": "integer", "const": "a"}, 3),
    ({"type": "array", "items": {"type": "string"}, "contains": {"type": "integer"}}, ["x"]),
    ({"type": "object", "propertyNames": {"maxLength": 0}, "required": ["a"]}, {"a": 1}),
    ({"type": "string", "if": True, "then": False}, "x"),
    ({"type": "string", "if": {"type": "string"}, "else": True, "then": {"not": {}}}, "x"),
    ({"type": "object", "required": ["a"], "properties": {"b": {"not": {}}}, "dependentRequired": {"a": ["b"]}},
     {"a": 1}),
    ({"type": "object", "required": ["a"], "dependentSchemas": {"a": False}}, {"a": 1}),
    ({"type": "array", "minItems": 1, "prefixItems": [False]}, [1]),
    ({"type": "array", "items": {"type": "string"}, "minContains": 1, "contains": {"type": "integer"}}, ["x"]),
    ({"type": "object", "required": ["a"], "unevaluatedProperties": False}, {"a": 1}),
    ({"type": "array", "minItems": 1, "unevaluatedItems": False}, [1]),
]


@pytest.mark.parametrize("version", ["3.0.3", None], ids=["openapi 3.0", "swagger 2.0"])
@pytest.mark.parametrize("schema, value", LATER_KEYWORDS, ids=[json.dumps(s)[:60] for s, _ in LATER_KEYWORDS])
def test_keywords_draft_4_does_not_know_are_ignored_as_the_validator_ignores_them(version, schema, value):
    coverage = CoverageMap.from_dict(body_description(version, schema))
    assert unsatisfiable(coverage) == []
    assert [d for d in coverage.diagnostics() if d["kind"] == "unsupported"] == []
    booked = booked_body(coverage, value)
    assert booked and all(invalid == 0 for _, invalid in booked.values()), booked
    assert booked["/type"] == (1, 0)
    # The control: read as 2020-12 each keyword empties the schema.
    assert len(unsatisfiable(CoverageMap.from_dict(body_description("3.1.0", schema)))) == 1


# Numbers past the exact readers of the analysis (written as text: Python's floats cannot hold them).
# A range decided by the exponents alone is found empty; a bound that cannot be read exactly leaves
# its own schema unanalysed, says so, and takes nothing from the findings beside it; a divisor past
# 2^53 is decided exactly.
NOTHING_TEXT = '{"type": "string", "minLength": 5, "maxLength": 2}'


@pytest.mark.parametrize("schema, causes, unread", [
    ('{"type": "number", "minimum": 1e1048577, "maximum": 1e1048576}',
     [{"pointer": "", "keywords": ["type"]}, {"pointer": "", "keywords": ["minimum", "maximum"]}], None),
    ('{"type": "object", "required": ["a", "b"], "properties": {"a": {"type": "number", "minimum": 1e1048577}, '
     '"b": ' + NOTHING_TEXT + '}}',
     [{"pointer": "/properties/b", "keywords": ["type"]}, {"pointer": "/properties/b", "keywords": ["minLength", "maxLength"]}],
     "minimum"),
    ('{"type": "integer", "minimum": 1, "maximum": 999999999999999, "multipleOf": 1e15}',
     [{"pointer": "", "keywords": ["minimum", "maximum", "multipleOf"]}], None),
    ('{"type": "integer", "minimum": 1, "maximum": 999999999999999, "multipleOf": 1e16}',
     [{"pointer": "", "keywords": ["minimum", "maximum", "multipleOf"]}], None),
    ('{"type": "object", "required": ["a", "b"], "properties": {"a": {"type": "integer", "multipleOf": 1e400}, '
     '"b": ' + NOTHING_TEXT + '}}',
     [{"pointer": "/properties/b", "keywords": ["type"]}, {"pointer": "/properties/b", "keywords": ["minLength", "maxLength"]}],
     "multipleOf"),
])
def test_numbers_past_the_exact_readers_keep_the_findings_beside_them(tmp_path, schema, causes, unread):
    path = tmp_path / "api.json"
    path.write_text('{"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/p": {"post": '
                    '{"requestBody": {"content": {"application/json": {"schema": ' + schema + '}}}, '
                    '"responses": {"200": {"description": "ok"}}}}}}')
    coverage = CoverageMap.from_path(str(path))
    assert [d["causes"] for d in unsatisfiable(coverage)] == [causes]
    reasons = [d["reason"] for d in coverage.diagnostics() if d["kind"] == "unsupported"]
    assert reasons == ([] if unread is None else [f'the number of "{unread}", past what the analysis reads exactly'])


# An "allOf" element that admits no value by itself is explained as the element alone is, by its own
# keywords: the 3.0 way to put a description beside a reference wraps the reference so.
@pytest.mark.parametrize("inner", [
    {"type": "string", "minLength": 3, "maxLength": 1},
    {"$ref": "#/components/schemas/Nothing"},
    {"type": "object", "required": ["a"], "properties": {"a": NOTHING}},
    {"type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]},
], ids=["keywords", "reference", "required_property", "nested_all_of"])
def test_an_all_of_element_that_admits_nothing_names_its_own_keywords(inner):
    def causes(schema):
        found = unsatisfiable(CoverageMap.from_dict(description(schema, {"Nothing": NOTHING})))
        assert len(found) == 2, found
        return found[0]["causes"]

    bare = causes(inner)
    assert all(group["keywords"] for group in bare), bare
    moved = [{**group, "pointer": group["pointer"] if group["pointer"].startswith("/components/")
              else "/allOf/0" + group["pointer"]} for group in bare]
    assert causes({"allOf": [inner]}) == moved
    assert causes({"description": "wrapped", "allOf": [inner]}) == moved


def test_a_false_all_of_element_is_named_as_a_false_schema():
    coverage = CoverageMap.from_dict(description({"allOf": [True, False]}))
    causes = [[{"pointer": "/allOf/1", "keywords": [], "false_schema": True}]] * 2
    assert [d["causes"] for d in unsatisfiable(coverage)] == causes
    report = json.loads(coverage.generate_report(format="json"))
    assert [d["causes"] for d in report["diagnostics"] if d["kind"] == "unsatisfiable"] == causes


# Schemas of 3.1 that come back to themselves through "if", beside an unevaluated keyword: the load
# measures the body, and no analysis meets an internal error.
@pytest.mark.parametrize("schemas", [
    {"D": {"if": {"$ref": "#/components/schemas/D", "unevaluatedProperties": {}}}},
    {"D": {"if": {"$ref": "#/components/schemas/D", "unevaluatedItems": {}}}},
    {"A": {"if": {"$ref": "#/components/schemas/B", "unevaluatedProperties": {}}},
     "B": {"$ref": "#/components/schemas/A"}},
    {"D": {"if": {"$ref": "#/components/schemas/D", "unevaluatedProperties": {"type": "string"}}}},
], ids=["properties", "items", "two_schemas", "constraining"])
def test_a_cycle_through_if_beside_an_unevaluated_keyword_loads(schemas):
    first = next(iter(schemas))
    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
                                      "paths": body_paths([{"$ref": f"#/components/schemas/{first}"}]),
                                      "components": {"schemas": schemas}})
    diagnostics = coverage.diagnostics()
    assert not [d for d in diagnostics if "internal error" in d.get("reason", "")], diagnostics
    assert unsatisfiable(coverage) == []
    (body,) = coverage.operation_report("POST", "/p0")["parameters"]
    assert f"/components/schemas/{first}/if/$ref" in [k["schema_path"] for k in body["keywords"]], body


def dialect_description(dialect, schema, components):
    """One request body of `schema` beside `components`: "3.0", "2.0", or a 3.1 description whose
    "jsonSchemaDialect" is the draft named ("draft-04", "draft-06", "draft-07", "2019-09", "2020-12")."""
    if dialect == "2.0":
        document = body_description(None, schema)
        document["definitions"] = components
        return document
    if dialect == "3.0":
        document = body_description("3.0.3", schema)
    else:
        document = body_description("3.1.0", schema)
        document["jsonSchemaDialect"] = (f"http://json-schema.org/{dialect}/schema#" if dialect.startswith("draft")
                                         else f"https://json-schema.org/draft/{dialect}/schema")
    document["components"] = {"schemas": components}
    return document


def ref(dialect, name):
    return {"$ref": f"#/definitions/{name}" if dialect == "2.0" else f"#/components/schemas/{name}"}


def at(dialect, name, keyword):
    """A component's keyword as the body's map names it."""
    return f"/definitions/{name}/{keyword}" if dialect == "2.0" else f"/components/schemas/{name}/{keyword}"


STRING = {"C": {"type": "string"}}

# Schemas that the loader's validator satisfies with the value given, so that no report may call
# them unsatisfiable nor any keyword one that no value satisfies: keywords beside a "$ref" that
# drafts 4, 6 and 7 ignore (the target's keyword booked valid), "nullable" and "x-nullable" false
# (which refuse null) negated, the formats the validator asserts in every draft (OpenAPI's own
# first), and OpenAPI's number formats, which refuse null (under a negation: the negated keyword
# booked invalid).
VALID, NEGATED = (1, 0), (0, 1)
SATISFIABLE = [
    *[(dialect, dict(ref(dialect, "C"), type="number", enum=["a"]), STRING, "x", at(dialect, "C", "type"), VALID)
      for dialect in ("3.0", "2.0", "draft-04", "draft-06", "draft-07")],
    *[(dialect, dict(ref(dialect, "C"), enum=[]), STRING, "x", at(dialect, "C", "type"), VALID)
      for dialect in ("3.0", "2.0", "draft-04")],
    *[(dialect, dict(ref(dialect, "C"), type="number", const="a"), STRING, "x", at(dialect, "C", "type"), VALID)
      for dialect in ("draft-06", "draft-07")],
    # Reached through another reference, whose target holds the ignored siblings.
    ("3.0", ref("3.0", "D"), {"C": {"type": "string"}, "D": {"$ref": "#/components/schemas/C", "enum": []}}, "x",
     at("3.0", "C", "type"), VALID),
    ("3.0", {"not": {"nullable": False}}, {}, None, "/not/nullable", NEGATED),
    ("3.0", {"not": {"x-nullable": False}}, {}, None, "/not/x-nullable", NEGATED),
    ("2.0", {"not": {"x-nullable": False}}, {}, None, "/not/x-nullable", NEGATED),
    ("2020-12", {"not": {"nullable": False}}, {}, None, "/not/nullable", NEGATED),
    ("3.0", {"type": "object", "required": ["a"], "properties": {"a": {"not": {"nullable": False}}}}, {},
     {"a": None}, "/properties/a/not/nullable", NEGATED),
    ("2020-12", {"oneOf": [{"type": "string"}, {"type": "string", "format": "email"}]}, {}, "a", "/oneOf/1/format",
     NEGATED),
    *[("2020-12", {"not": {"format": name}}, {}, value, "/not/format", NEGATED) for name, value in [
        ("date-time", "a"), ("float", "a"), ("double", "a"), ("int32", "a"), ("int64", "a"), ("uuid", "a"),
        ("email", "a"), ("duration", "a"), ("uri-reference", "\\")]],
    ("3.0", {"type": "null", "not": {"format": "float"}}, {}, None, "/not/format", NEGATED),
    ("2.0", {"type": "null", "not": {"format": "int32"}}, {}, None, "/not/format", NEGATED),
]


@pytest.mark.parametrize("dialect, schema, components, value, keyword, counts", SATISFIABLE,
                         ids=[f"{d} {json.dumps(s)[:70]}" for d, s, _, _, _, _ in SATISFIABLE])
def test_no_schema_the_validator_satisfies_is_called_unsatisfiable(dialect, schema, components, value, keyword,
                                                                  counts):
    coverage = CoverageMap.from_dict(dialect_description(dialect, schema, components))
    assert unsatisfiable(coverage) == []
    assert booked_body(coverage, value)[keyword] == counts
    assert not [k for k in coverage.uncovered_keywords() if "Negative" in str(k)]


# The same readings keep the claims they make true: each of these admits nothing in the validator.
UNSATISFIABLE = [
    ("2020-12", {"type": "string", "format": "int64"}, {}),
    ("3.0", {"type": "string", "format": "double"}, {}),
    ("3.0", {"type": "null", "nullable": False}, {}),
    ("2.0", {"type": ["string", "null"], "enum": [None], "x-nullable": False}, {}),
    ("2020-12", {"type": "string", "format": "uuid", "maxLength": 10}, {}),
    ("3.0", {"type": "string", "format": "uuid", "maxLength": 10}, {}),
    ("2020-12", dict(ref("2020-12", "C"), type="number"), STRING),
]


@pytest.mark.parametrize("dialect, schema, components", UNSATISFIABLE,
                         ids=[f"{d} {json.dumps(s)[:70]}" for d, s, _ in UNSATISFIABLE])
def test_what_the_validator_refuses_whole_is_still_called_unsatisfiable(dialect, schema, components):
    assert len(unsatisfiable(CoverageMap.from_dict(dialect_description(dialect, schema, components)))) == 1
