"""The validator against python `jsonschema` on generated, seeded (schema, instance) pairs of the
five drafts (schema_pairs.py): every entry point in every configuration, through the conformance
runner of build/main (the module exposes no validator of its own).

KESTROVA_SCHEMA_CASES sets how many schemas are generated (about five instances each; CI runs
schema_pairs.CI_CASES), KESTROVA_SCHEMA_SEED the seed: a larger run, e.g.
    KESTROVA_SCHEMA_CASES=100000 .venv/bin/python -m pytest -q tests/python/test_schema_differential.py
reports the pairs it finds wrong (the first ten of each kind); `python tests/python/schema_pairs.py
--cases N` minimises them. Pairs listed in known_faults.json are not reported.
"""

import json
import os
import re

import pytest

import schema_pairs

pytest.importorskip("jsonschema")
if not schema_pairs.RUNNER.exists():
    pytest.skip("the conformance runner is not built (scripts/build)", allow_module_level=True)

CASES = int(os.environ.get("KESTROVA_SCHEMA_CASES", schema_pairs.CI_CASES))
SEED = int(os.environ.get("KESTROVA_SCHEMA_SEED", schema_pairs.SEED))


@pytest.fixture(scope="module")
def run():
    cases = schema_pairs.generate_cases(SEED, CASES)
    verdicts = [schema_pairs.jsonschema_answers(case) for case in cases]
    answers, messages = schema_pairs.our_answers(cases)
    tally, found = schema_pairs.compare(cases, verdicts, answers, messages)
    known = schema_pairs.load_known_faults()
    unexplained = {}
    for kind, pairs in found.items():
        for case_index, index in pairs:
            if schema_pairs.case_key(cases[case_index], index) not in known:
                unexplained.setdefault(kind, []).append((case_index, index))
    return cases, verdicts, answers, messages, tally, unexplained


def report(run, kind):
    cases, verdicts, answers, messages, _, unexplained = run
    pairs = unexplained.get(kind, [])
    return "%d pairs:\n%s" % (len(pairs), "\n\n".join(
        schema_pairs.describe(cases, verdicts, answers, messages, c, i) for c, i in pairs[:10]))


REFERENCES = ("$ref", "$dynamicRef", "$recursiveRef")


def placed(schema, under=None):
    """(the applicator a subschema stands under, the subschema) for every schema object."""
    if not isinstance(schema, dict):
        return
    yield under, schema
    for keyword, value in schema.items():
        if keyword in ("enum", "const", "required", "dependentRequired"):
            continue
        if keyword in ("properties", "patternProperties", "dependentSchemas", "dependencies",
                       "$defs", "definitions"):
            for item in (value.values() if isinstance(value, dict) else ()):
                yield from placed(item, keyword)
        elif isinstance(value, list):
            for item in value:
                yield from placed(item, keyword)
        else:
            yield from placed(value, keyword)


def test_the_pairs_reach_the_shapes(run):
    cases, verdicts = run[0], run[1]
    assert {case["draft"] for case in cases} == set(schema_pairs.DRAFTS)
    places = [(under, sub) for case in cases for under, sub in placed(case["schema"])]
    texts = [json.dumps(case["schema"]) for case in cases]
    needles = {
        "one pointer in both spellings": r'"#/\$defs/([^"]*)".*"#/%24defs/\1"|"#/%24defs/([^"]*)".*"#/\$defs/\2"',
        "an $anchor": r'"\$anchor"',
        "a $dynamicAnchor reached by $dynamicRef": r'"\$dynamicRef": "[^"]*#dn1"',
        "$recursiveRef": r'"\$recursiveRef"',
        "a resource of its own": r'"\$id": "t\.json"',
        "an identifier with a directory": r'"\$id": "sub/',
        "a $ref to a dynamic anchor": r'"\$ref": "[^"]*#dn1"',
        "a diamond of references": r'"d0": \{"(anyOf|oneOf|allOf)": \[\{"\$ref": "([^"]*/d1)"\}, \{"\$ref": "\2"\}\]',
    }
    for what, needle in needles.items():
        assert any(re.search(needle, text) for text in texts), what
    # A reference right under every applicator; "$ref" to the resource's root under
    # "additionalProperties" and "contains"; unevaluated keywords beside a reference under the
    # in-place applicators.
    for applicator in schema_pairs.APPLICATORS:
        if applicator != "$ref":
            assert any(under == applicator and any(k in sub for k in REFERENCES)
                       for under, sub in places), applicator
    for applicator in ("additionalProperties", "contains"):
        assert any(under == applicator and sub.get("$ref") in ("#", "") for under, sub in places)
    for applicator in ("if", "not", "oneOf", "dependentSchemas"):
        assert any(under == applicator and any(k in sub for k in REFERENCES) and
                   ("unevaluatedProperties" in sub or "unevaluatedItems" in sub)
                   for under, sub in places), applicator
    # A reference that comes back to the root, beside an unevaluated keyword, under every
    # applicator of the re-entering shape.
    for applicator in schema_pairs._Document.REENTERING:
        assert any(under == applicator and
                   (sub.get("$dynamicRef") == "cy.json#dn1" or sub.get("$recursiveRef") == "#") and
                   ("unevaluatedProperties" in sub or "unevaluatedItems" in sub)
                   for under, sub in places), applicator
    # jsonschema answers most pairs, both ways.
    flat = [verdict for answers in verdicts for verdict in answers]
    assert flat.count(True) > len(flat) / 4 and flat.count(False) > len(flat) / 4
    assert flat.count(None) < len(flat) / 10


def test_the_generated_schemas_are_valid_against_their_meta_schemas(run):
    cases = run[0]
    seeds = len(schema_pairs.SEED_CASES)
    for case in cases[:seeds] + cases[seeds::max(1, len(cases) // 150)]:
        assert schema_pairs.meta_valid(case["draft"], case["schema"]), case


def test_every_entry_point_gives_one_answer(run):
    tally = run[4]
    for kind in ("runner ended", "no answer", "compile error", "broken invariant",
                 "entry points disagree"):
        assert kind not in run[5], report(run, kind)
    assert tally["agree"] > 0


def test_every_answer_is_jsonschemas(run):
    assert "differs from jsonschema" not in run[5], report(run, "differs from jsonschema")


def test_the_known_faults_still_fail():
    """Each pair of known_faults.json still goes wrong: one that passes leaves the list (rerun
    tests/cpp/validator/differential/write_cases.py). Reads of freed memory show only under
    AddressSanitizer, so those are not checked here."""
    entries = [entry for entry in
               json.loads(schema_pairs.KNOWN_FAULTS.read_text(encoding="utf-8"))["faults"]
               if entry["fault"] != schema_pairs.FREED_RECORD]
    if not entries:
        return
    cases = [{"draft": e["draft"], "schema": e["schema"], "instances": [e["instance"]],
              schema_pairs.AGREEMENT_ONLY: e.get(schema_pairs.AGREEMENT_ONLY, False)}
             for e in entries]
    verdicts = [schema_pairs.jsonschema_answers(case) for case in cases]
    answers, messages = schema_pairs.our_answers(cases)
    _, found = schema_pairs.compare(cases, verdicts, answers, messages)
    failing = {case_index for pairs in found.values() for case_index, _ in pairs}
    passing = [entries[i]["fault"] for i in range(len(entries)) if i not in failing]
    assert passing == [], "now right, remove from known_faults.json"


def test_the_committed_cases_are_the_generators(run):
    """generated_cases.json (validator_tests) holds the first cases of this run's generator."""
    if SEED != schema_pairs.SEED or CASES < schema_pairs.FIXTURE_CASES:
        pytest.skip("another seed or count")
    from importlib.metadata import version

    written_with = json.loads(schema_pairs.FIXTURE.read_text(encoding="utf-8"))["jsonschema"]
    if version("jsonschema") != written_with:
        pytest.skip("the cases hold the verdicts of jsonschema %s" % written_with)
    cases, verdicts = run[0], run[1]
    count = schema_pairs.FIXTURE_CASES
    expected = schema_pairs.fixture_text(cases[:count], verdicts[:count])
    assert schema_pairs.FIXTURE.read_text(encoding="utf-8") == expected, \
        "run tests/cpp/validator/differential/write_cases.py and commit its output"
