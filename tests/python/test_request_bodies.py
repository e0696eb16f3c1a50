"""Request bodies recorded through CoverageMap.record reach their media type's keywords: JSON in
another charset, XML through its "xml" names, multipart and form fields read by their types."""

import json
from types import SimpleNamespace

import pytest

from kestrova_community import CoverageMap

ITEM = {"type": "object", "properties": {"n": {"type": "integer", "minimum": 1, "xml": {"name": "count"}}}}
DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "items", "version": "1"},
    "paths": {"/items": {"post": {
        "requestBody": {"content": {media: {"schema": ITEM} for media in (
            "application/json", "application/xml", "multipart/form-data", "application/x-www-form-urlencoded")}},
        "responses": {"200": {"description": "ok"}},
    }}},
}


def minimum_counts(coverage, media_type):
    """(valid, invalid) of the body's "minimum" keyword for one media type."""
    operation = coverage.build_json_report()["operations"][0]
    for target in operation["parameters"]:
        if target.get("media_type") == media_type:
            for keyword in target["keywords"]:
                if keyword["schema_path"] == "/properties/n/minimum":
                    return keyword.get("valid", 0), keyword.get("invalid", 0)
    raise AssertionError(media_type)


@pytest.mark.parametrize("content_type, body, media_type, counts", [
    ("application/json; charset=utf-16le", '{"n": 5}'.encode("utf-16-le"), "application/json", (1, 0)),
    ("Application/JSON", b'{"n": 0}', "application/json", (0, 1)),
    ("application/json", b'{"n": 5} x', "application/json", (0, 0)),
    ("application/xml", b"<?xml version='1.0'?><item><count>7</count></item>", "application/xml", (1, 0)),
    ("application/xml", b"<item><count>7</count>", "application/xml", (0, 0)),
    ("multipart/form-data; boundary=X", b"--X\r\nContent-Disposition: form-data; name=n\r\n\r\n0\r\n--X--",
     "multipart/form-data", (0, 1)),
    ("application/x-www-form-urlencoded", b"n=3", "application/x-www-form-urlencoded", (1, 0)),
])
def test_bodies_are_read_by_their_media_type(content_type, body, media_type, counts):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    request = SimpleNamespace(method="POST", url="http://localhost/items", headers={"Content-Type": content_type},
                              body=body)
    coverage.record(request, labels=())
    assert minimum_counts(coverage, media_type) == counts


CAP = 32 << 20  # the largest body that is traced


def body_of_size(text, size):
    return (text + " " * (size - len(text))).encode()


@pytest.mark.parametrize("size, traced", [(CAP, True), (CAP + 1, False)], ids=["at the cap", "past the cap"])
def test_bodies_past_the_cap_are_booked_untraced(size, traced):
    # A body past the cap counts as a body that was received but could not be read: booked on its
    # request target and its response body, its keywords untouched, nothing raised.
    description = {
        "openapi": "3.1.0",
        "info": {"title": "items", "version": "1"},
        "paths": {"/items": {"post": {
            "requestBody": {"content": {"application/json": {"schema": ITEM}}},
            "responses": {"200": {"description": "ok", "content": {"application/xml": {"schema": ITEM}}}},
        }}},
    }
    coverage = CoverageMap.from_dict(description)
    request = SimpleNamespace(method="POST", url="http://localhost/items", headers={"Content-Type": "application/json"},
                              body=body_of_size('{"n": 5}', size))
    response = SimpleNamespace(status_code=200, elapsed=0.1, headers={"Content-Type": "application/xml"},
                               body=body_of_size("<item><count>0</count></item>", size))
    coverage.record(request, response)
    operation = coverage.build_json_report()["operations"][0]
    body_target = operation["parameters"][0]
    response_body = operation["responses"][0]["bodies"][0]
    assert (body_target["hits"], response_body["hits"]) == (1, 1)
    assert minimum_counts(coverage, "application/json") == ((1, 0) if traced else (0, 0))
    response_counts = {k["schema_path"]: (k["valid"], k["invalid"]) for k in response_body.get("keywords", [])}
    assert response_counts.get("/properties/n/minimum", (0, 0)) == ((0, 1) if traced else (0, 0))


@pytest.mark.parametrize("depth, traced", [(128, True), (129, False)], ids=["at the limit", "past the limit"])
def test_bodies_nested_past_the_limit_are_booked_untraced(depth, traced):
    # A JSON or XML body nested deeper than 128 levels is booked like a body past the size cap: its
    # target counts it, no keyword does, nothing is raised.
    schema = {"type": ["array", "object", "string"]}
    description = {"openapi": "3.1.0", "info": {"title": "deep", "version": "1"}, "paths": {"/p": {"post": {
        "requestBody": {"content": {"application/json": {"schema": schema}, "application/xml": {"schema": schema}}},
        "responses": {"200": {"description": "ok"}}}}}}
    coverage = CoverageMap.from_dict(description)
    for content_type, body in (("application/json", "[" * depth + "]" * depth),
                               ("application/xml", "<a>" * depth + "</a>" * depth)):
        coverage.record(SimpleNamespace(method="POST", url="http://localhost/p",
                                        headers={"Content-Type": content_type}, body=body.encode()))
    for target in coverage.build_json_report()["operations"][0]["parameters"]:
        (keyword,) = target["keywords"]
        assert (target["hits"], keyword.get("valid", 0)) == (1, 1 if traced else 0), target["media_type"]


def body_target(schema, body):
    """The request body target of a 3.1 description whose one body has `schema`, after recording `body`."""
    description = {"openapi": "3.1.0", "info": {"title": "bodies", "version": "1"}, "paths": {"/p": {"post": {
        "requestBody": {"content": {"application/json": {"schema": schema}}},
        "responses": {"200": {"description": "ok"}}}}}}
    coverage = CoverageMap.from_dict(description)
    coverage.record(SimpleNamespace(method="POST", url="http://localhost/p",
                                    headers={"Content-Type": "application/json"}, body=json.dumps(body).encode()))
    (target,) = coverage.build_json_report()["operations"][0]["parameters"]
    return target


def keyword_counts(target):
    return {keyword["schema_path"]: (keyword.get("valid", 0), keyword.get("invalid", 0))
            for keyword in target["keywords"]}


# Schemas whose unevaluated keywords reach their own schema objects again through references (one
# of them under a pointer in two spellings): recording used to raise InternalFailure out of the
# client. The body is booked, and its reference counted by the body's verdict.
@pytest.mark.parametrize("schema, body, verdict", [
    ({"$defs": {"item": {"$dynamicAnchor": "dn1",
                         "patternProperties": {"^x": {"items": {"unevaluatedItems": False, "$dynamicRef": "#dn1"}}},
                         "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]},
                         "unevaluatedItems": {"$ref": "#/$defs/item"}}},
      "$ref": "#/%24defs/item"}, {"x1": [[]]}, (0, 1)),
    ({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]},
                         "$anchor": "an1", "$dynamicAnchor": "dn1",
                         "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}},
                         "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": False, "$dynamicRef": "#dn1"}}]}},
      "$ref": "#an1",
      "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#an1"}}]}}},
     [[{}]], (1, 0)),
], ids=["pointer in two spellings", "record taken while built"])
def test_bodies_under_recursive_unevaluated_schemas_are_booked(schema, body, verdict):
    target = body_target({"allOf": [{"$id": "https://example.com/body.json", **schema}]}, body)
    assert target["hits"] == 1
    assert keyword_counts(target)["/allOf/0/$ref"] == verdict


def test_a_reference_to_a_meta_schema_counts_only_itself():
    # The meta-schema's own keywords ("/allOf", "/allOf/0/$ref" and the rest, at their places in the
    # meta-schema) are no keywords of the body's schema: the body counts as it would without them.
    referring = {"allOf": [{"$id": "https://example.com/s.json", "$ref": "https://json-schema.org/draft/2020-12/schema",
                            "type": ["boolean"]}]}
    plain = {"allOf": [{"$id": "https://example.com/s.json", "type": ["boolean"]}]}
    counts = keyword_counts(body_target(referring, {"minLength": 1}))
    assert counts.pop("/allOf/0/$ref") == (1, 0)
    assert counts == keyword_counts(body_target(plain, {"minLength": 1}))
    assert counts["/allOf"] == (0, 0)


def test_a_dynamic_reference_back_to_the_root_counts_as_the_validator_answers():
    # The "$dynamicRef" comes back to the schema on the same body, beside unevaluatedProperties: a
    # cycle, which holds. Coverage used to follow a trace that failed the body while the validator
    # accepted it, and counted "type" of the root's unevaluatedProperties as violated.
    schema = {"$id": "https://example.com/body.json", "$dynamicAnchor": "dn1",
              "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
              "anyOf": [{"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}],
              "unevaluatedProperties": {"type": "integer"}}
    counts = keyword_counts(body_target({"allOf": [schema]}, {"a": True}))
    assert counts["/allOf/0/unevaluatedProperties/type"] == (0, 0)
    assert counts["/allOf/0/anyOf"][1] == 0
