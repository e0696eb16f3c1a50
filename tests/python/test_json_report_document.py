"""The JSON report as Python's json module reads it: the golden document of the C++ report tests
(which pin the writer's exact output) parses, keeps its member order and has no duplicate key."""

import json
import pathlib

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "cpp" / "reports" / "golden" / "json_report_fixture.json"
SCHEMA = pathlib.Path(__file__).resolve().parents[2] / "src" / "reports" / "assets" / "coverage-report.v1.json"


def ordered_pairs(pairs):
    keys = [key for key, _ in pairs]
    assert len(keys) == len(set(keys)), keys
    return pairs


def test_golden_document_parses_in_member_order():
    document = json.loads(GOLDEN.read_text(encoding="utf-8"), object_pairs_hook=ordered_pairs)
    top = [key for key, _ in document]
    assert top == ["$schema", "version", "kestrova_version", "schema_location", "generated_at", "summary", "labels",
                   "diagnostics", "operations", "unmatched", "dropped_requests"]
    plain = json.loads(GOLDEN.read_text(encoding="utf-8"))
    assert plain["summary"]["operations"] == {"covered": 2, "total": 3, "percent": 66.66666666666667}
    assert list(plain["labels"]) == ["B", "a", "b"]
    assert plain["operations"][0]["errors"] == ['boom: "quoted"\tand\\slashed/']


def test_schema_is_json_and_names_the_documents_identifier():
    schema = json.loads(SCHEMA.read_text(encoding="utf-8"))
    assert schema["$id"] == "https://kestrova.dev/schemas/coverage-report.v1.json"
    assert schema["properties"]["$schema"]["const"] == schema["$id"]


def test_readme_lists_every_optional_key_of_the_schema():
    """The README's table of the keys a report leaves out names exactly the keys the schema does not
    require, each under its owner (the document, or the word before it: "operation `parameters`")."""
    import re

    readme = (SCHEMA.parents[3] / "README.md").read_text(encoding="utf-8")
    table = readme[readme.index("| Key | Present when |"):]
    listed = set()
    for line in table.splitlines()[2:]:
        if not line.startswith("| "):
            break
        owner = "document"
        for word, key in re.findall(r"(\w+)? ?`([^`]+)`", line.split(" | ")[0]):
            owner = word or owner
            listed.add(tuple(key.split(".")) if "." in key else (owner, key))
    schema = json.loads(SCHEMA.read_text(encoding="utf-8"))
    owners = {"document": schema, "summary": schema["$defs"]["summary"], "operation": schema["$defs"]["operation"],
              "parameter": schema["$defs"]["parameter"], "keyword": schema["$defs"]["parameter_keyword"],
              "response": schema["$defs"]["response"], "body": schema["$defs"]["body"]}
    optional = {(owner, key) for owner, node in owners.items()
                for key in node["properties"] if key not in node.get("required", [])}
    assert listed == optional
    # Every other object requires all its keys, but for the places of a diagnostic's "at" and the
    # suggestions, which are never written.
    for name, node in schema["$defs"].items():
        if "properties" in node and node not in owners.values() and name not in ("at", "suggestion"):
            assert set(node["properties"]) == set(node.get("required", [])), name
