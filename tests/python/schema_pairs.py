"""Generated (schema, instance) pairs of the five drafts, answered by python `jsonschema` and by
every entry point of our validator.

Shared by the differential test (tests/python/test_schema_differential.py) and the writer of the
cases validator_tests runs under the sanitizers (tests/cpp/validator/differential/
write_cases.py). Our answers come from the JSON-Schema conformance runner of the C++ build
(build/main), fed a generated suite and run with --answers: every test's answer from is_valid,
validate, iter_errors, trace, trace_answer and the structured evaluation, in four configurations
(both pattern engines, keyword fusion on and off).

The cases: SEED_CASES (pairs that went wrong before, smallest found), then two seeded families:
  - "mixed": random schemas of each draft over every keyword the draft has, with definitions
    reached by "$ref";
  - "shapes": the reference shapes where the compiler has gone wrong: one target named by a
    pointer in two spellings ("#/%24defs/x" beside "#/$defs/x"), by "$anchor" and by
    "$dynamicAnchor" (or "$recursiveAnchor"), and by a resource "$id", reached from every
    applicator in turn, with "unevaluatedProperties"/"unevaluatedItems" beside references under
    "if", "not", "oneOf" and "dependentSchemas", "$recursiveRef"/"$dynamicRef", and "$ref" to "#"
    or "" from "additionalProperties" and "contains".
Every instance is answered by `jsonschema` mended of its own faults (JSONSCHEMA_FAULTS: where
`jsonschema` 4.26 is wrong by the draft's text, each with the draft's rule and a mend of it that
follows the rule), so the verdict is the draft's. Where `jsonschema` has no verdict (it recurses
without end on a schema that re-enters itself on one value, or fails), only the agreement of our
entry points is checked. Pairs our validator still answers wrongly are listed, each under the
fault that explains it (OUR_FAULTS), in tests/cpp/validator/differential/known_faults.json, which
validator_tests reads too.

`python tests/python/schema_pairs.py --cases N --seed S` runs a larger comparison and prints every
kind of wrong pair it finds, minimised.
"""

import contextlib
import json
import linecache
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RUNNER = ROOT / "build" / "main" / "tests" / "conformance" / "json_schema_conformance"
CASES_DIR = ROOT / "tests" / "cpp" / "validator" / "differential"
KNOWN_FAULTS = CASES_DIR / "known_faults.json"
FIXTURE = CASES_DIR / "generated_cases.json"

SEED = 20260416
# Cases (schemas, five instances each) the differential test runs by default, and the first of
# them that validator_tests runs from generated_cases.json.
CI_CASES = 2000
FIXTURE_CASES = 400

DRAFTS = ("draft4", "draft6", "draft7", "draft2019-09", "draft2020-12")
# Draft numbers the generator compares: 4, 6, 7, 2019 and 2020.
NUMBER = {"draft4": 4, "draft6": 6, "draft7": 7, "draft2019-09": 2019, "draft2020-12": 2020}

BASE = "https://ex.test/"
ROOT_FILE = "root.json"
RESOURCE_FILES = ("t.json", "u.json")
TARGET_NAMES = ("item", "a", "x/y")
PROPERTY_NAMES = ("a", "b", "c", "x1")
# Patterns that ECMA-262 and Python's re read alike on the ASCII names generated.
PATTERNS = ("^x", "^a", "b$", "^[ab]$", "1")
TYPES = ("null", "boolean", "integer", "number", "string", "array", "object")
SCALARS = (None, True, False, 0, 1, 2, -1, 2.5, "", "a", "x1", "ab")

# The applicators a reference is placed under in the "shapes" family, one per document in turn.
APPLICATORS = (
    "allOf", "anyOf", "oneOf", "not", "if", "then", "else", "properties", "patternProperties",
    "additionalProperties", "items", "prefixItems", "additionalItems", "contains",
    "propertyNames", "dependentSchemas", "dependencies", "unevaluatedProperties",
    "unevaluatedItems", "$ref",
)


def _escape_pointer(name):
    return name.replace("~", "~0").replace("/", "~1")


# Where a reference leads, for the generator's cycle check: a body (-1 the document's root, else
# the definition's number), or anywhere a dynamic or recursive reference may go.
ANYWHERE = None


class _Resource:
    """One schema resource of a document: the root, or a definition with an "$id" of its own."""

    def __init__(self, file, body):
        self.file = file  # None: the root of a document without "$id"
        self.body = body  # -1: the document's root, else the definition's number
        self.anchors = []  # (plain-name anchor, body)
        self.dynamic_anchors = []  # ("$dynamicAnchor" name, body), 2020-12
        self.recursive = False  # "$recursiveAnchor": true at its root (2019-09)
        self.pointers = []  # ("#/..." fragment of a definition inside it, body)


class _Document:
    """One generated document: its draft, resources and the references that resolve in it.

    A reference in an in-place position of a body (one that applies to the body's own value:
    beside other keywords, under "allOf", "not", "if" and the like) only leads to a later
    definition, so that no evaluation re-enters a schema on the same value (`jsonschema` cannot
    answer those: it recurses without end), except for one such reference in some documents
    (`cycles`): one cycle on a value is what a recursion guard is for, several with branches
    between them only multiply the work of every entry point but is_valid."""

    def __init__(self, rng, draft, shapes, turn):
        self.rng = rng
        self.draft = draft
        self.n = NUMBER[draft]
        self.shapes = shapes
        self.turn = turn
        self.cycles = 1 if self.chance(0.15 if shapes else 0.03) else 0
        self.defs = "$defs" if self.n >= 2019 else "definitions"
        self.id = "id" if self.n == 4 else "$id"
        self.budget = 40 if shapes else 28  # schema objects left to write
        self.body = -1  # the body being written

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    # -- references -------------------------------------------------------------------------

    def references(self, here):
        """(keyword, value, where it leads) of every reference that resolves inside `here`."""
        out = [("$ref", "#", here.body)]
        if self.n >= 6:
            out.append(("$ref", "", here.body))
        for resource in self.resources:
            local = resource is here
            if not local and resource.file is None:
                continue
            # A resource in a directory resolves a name of the root's directory as one of its own.
            named = BASE + resource.file if here.file is not None and "/" in here.file else \
                resource.file
            prefix = "" if local else named
            if not local:
                out.append(("$ref", named, resource.body))
                out.append(("$ref", BASE + resource.file, resource.body))
            for pointer, body in resource.pointers:
                out.append(("$ref", prefix + "#" + pointer, body))
            for anchor, body in resource.anchors:
                out.append(("$ref", prefix + "#" + anchor, body))
            if self.n == 2020:
                for anchor, body in resource.dynamic_anchors:
                    out.append(("$dynamicRef", prefix + "#" + anchor, ANYWHERE))
                    out.append(("$ref", prefix + "#" + anchor, body))
                for pointer, body in resource.pointers[:1]:
                    out.append(("$dynamicRef", prefix + "#" + pointer, body))
        if self.n == 2019:
            out.append(("$recursiveRef", "#", ANYWHERE))
        return out

    def reference(self, here, inplace):
        choices = self.references(here)
        if inplace:
            forward = [c for c in choices if c[2] is not ANYWHERE and c[2] > self.body]
            if self.cycles and self.chance(0.5):
                self.cycles -= 1
                choices = [c for c in choices if c not in forward] or choices
            else:
                choices = forward
            if not choices:
                return {}
        keyword, value, _ = self.pick(choices)
        return {keyword: value}

    # -- the document ------------------------------------------------------------------------

    def generate(self):
        rng = self.rng
        with_ids = self.n >= 6 or self.chance(0.5)
        root = _Resource(ROOT_FILE if with_ids and self.chance(0.7) else None, -1)
        self.resources = [root]
        names = list(TARGET_NAMES[:rng.randint(1, len(TARGET_NAMES))])
        targets = []  # (name, resource it belongs to, resource it starts or None)
        # Identifiers with a directory ("sub/t.json"): resolved once, against the root's base.
        files = [("sub/" + file if self.shapes and self.n >= 6 and self.chance(0.35) else file)
                 for file in RESOURCE_FILES]
        for number, name in enumerate(names):
            own = None
            if root.file is not None and files and self.chance(0.45):
                own = _Resource(files.pop(0), number)
                self.resources.append(own)
            targets.append((name, root, own))
        # Anchors and pointers first: every body may refer to any of them.
        decorations = {}
        anchor_number = 1
        for number, (name, home, own) in enumerate(targets):
            marks = {}
            if own is None:
                plain = "/" + self.defs + "/" + _escape_pointer(name)
                spelled = "/" + ("%24defs" if self.n >= 2019 else "%64efinitions") + "/" + \
                    _escape_pointer(name).replace("a", "%61", 1)
                home.pointers += [(plain, number), (spelled, number)]
            if self.chance(0.5 if self.shapes else 0.3):
                anchor = "an%d" % anchor_number
                anchor_number += 1
                (own or home).anchors.append((anchor, number))
                marks["anchor"] = anchor
            if self.n == 2020 and self.chance(0.6 if self.shapes else 0.3):
                resource = own or home
                if not resource.dynamic_anchors:
                    resource.dynamic_anchors.append(("dn1", number))
                    marks["dynamic"] = "dn1"
            if self.n == 2019 and own is not None and self.chance(0.6):
                own.recursive = True
            decorations[name] = marks
        if self.n == 2020 and self.chance(0.5) and not root.dynamic_anchors:
            root.dynamic_anchors.append(("dn1", -1))
            decorations[None] = {"dynamic": "dn1"}
        if self.n == 2019 and self.chance(0.5):
            root.recursive = True

        definitions = {}
        for number, (name, home, own) in enumerate(targets):
            self.body = number
            body = self.schema_object(own or home, 0, True)
            marks = decorations[name]
            if own is not None:
                body = {self.id: own.file, **body}
                if own.recursive:
                    body["$recursiveAnchor"] = True
            if "anchor" in marks:
                if self.n >= 2019:
                    body["$anchor"] = marks["anchor"]
                elif own is None:
                    # Drafts 4 to 7 name a plain anchor by an "$id" (or "id") that is a fragment.
                    body[self.id] = "#" + marks["anchor"]
                else:
                    body.setdefault("allOf", []).append({self.id: "#" + marks["anchor"]})
            if "dynamic" in marks:
                body["$dynamicAnchor"] = marks["dynamic"]
            if self.n <= 7 and "$ref" in body and (own is not None or "anchor" in marks):
                # Beside "$ref" these drafts ignore "$id": keep the reference one level down.
                body["allOf"] = body.get("allOf", []) + [{"$ref": body.pop("$ref")}]
            definitions[name] = body

        self.body = -1
        document = self.schema_object(root, 0, True, top=True)
        if self.n <= 7 and "$ref" in document:
            document = {"allOf": [{"$ref": document.pop("$ref")}], **document}
        if root.file is not None:
            document = {self.id: BASE + root.file, **document}
        if root.recursive:
            document["$recursiveAnchor"] = True
        if None in decorations:
            document["$dynamicAnchor"] = "dn1"
        if self.shapes and self.chance(0.12):
            document.setdefault("allOf", []).append(self.diamond(definitions))
        if self.shapes and self.n >= 2019 and self.chance(0.1):
            self.reentering(document, definitions)
        document[self.defs] = definitions
        return document

    def diamond(self, definitions):
        """A chain of definitions each reaching the next twice on the same value ("anyOf",
        "oneOf" or "allOf" of two references to it): the last is applied 2^n times over. The
        reference to its first link, for the root."""
        length = self.rng.randint(3, 8)
        pointer = "#/" + self.defs + "/d%d"
        for link in range(length):
            keyword = self.pick(("anyOf", "anyOf", "oneOf", "allOf"))
            definitions["d%d" % link] = {keyword: [{"$ref": pointer % (link + 1)}] * 2}
        definitions["d%d" % length] = self.assertion()
        return {"$ref": pointer % 0}

    # The applicators a re-entering reference stands under, one per document in turn: those that
    # apply it to the value itself come back to the root on that value.
    REENTERING = ("if", "then", "else", "allOf", "anyOf", "oneOf", "not", "dependentSchemas",
                  "properties", "items", "contains", "additionalProperties")

    def reentering(self, document, definitions):
        """A reference that comes back to the root (a "$dynamicRef" to a name the root declares
        too, a "$recursiveRef" under a root with "$recursiveAnchor") beside an unevaluated
        keyword, under one applicator: the recursion guard's shape, where every entry point must
        give one answer. The root gets an identifier if it has none: `jsonschema` leaves a root
        without one out of the dynamic scope (the drafts leave that open), and would answer
        another schema."""
        if self.id not in document:
            document[self.id] = BASE + ROOT_FILE
        if self.n == 2020:
            definitions["cy"] = {"$id": "cy.json", "$dynamicAnchor": "dn1"}
            document["$dynamicAnchor"] = "dn1"
            reference = {"$dynamicRef": "cy.json#dn1"}
        else:
            document["$recursiveAnchor"] = True
            reference = {"$recursiveRef": "#"}
        keyword = self.REENTERING[self.turn % len(self.REENTERING)]

        def inner():
            return {self.pick(("unevaluatedItems", "unevaluatedProperties")): self.chance(0.5),
                    **reference}

        if keyword in ("if", "then", "else"):
            part = {"if": inner() if keyword == "if" else self.assertion()}
            part["then"] = inner() if keyword == "then" else {"enum": []}
            part["else"] = inner() if keyword in ("if", "else") else self.assertion()
        elif keyword in ("allOf", "anyOf", "oneOf"):
            part = {keyword: [inner(), self.assertion()]}
        elif keyword in ("not", "contains", "additionalProperties"):
            part = {keyword: inner()}
        elif keyword == "items":
            part = {"items": inner()}
        else:  # "dependentSchemas", "properties"
            part = {keyword: {self.pick(PROPERTY_NAMES): inner()}}
        document.setdefault("allOf", []).append(part)

    # -- schemas -----------------------------------------------------------------------------

    def subschema(self, here, depth, inplace):
        if self.n >= 6 and self.chance(0.12):
            return self.chance(0.6)
        return self.schema_object(here, depth, inplace)

    def schema_object(self, here, depth, inplace, top=False):
        rng = self.rng
        self.budget -= 1
        out = {}
        if self.shapes and (top or depth == 0):
            out.update(self.shaped(here, depth, inplace))
        leaves = depth >= 3 or self.budget <= 0
        for _ in range(rng.randint(1, 3)):
            if leaves or self.chance(0.45):
                out.update(self.assertion())
            else:
                out.update(self.applicator(here, depth, inplace))
        if self.n >= 2019 and self.chance(0.3 if self.shapes else 0.15):
            keyword = self.pick(("unevaluatedProperties", "unevaluatedItems"))
            out[keyword] = self.leaf_or_reference(here, depth)
        if self.chance(0.35 if self.shapes else 0.2):
            out.update(self.reference(here, inplace))
        return out

    def leaf_or_reference(self, here, depth):
        """A subschema in a position that applies to a part of the value (never in place)."""
        roll = self.rng.random()
        if roll < 0.35 and self.n >= 6:
            return self.chance(0.5)
        if roll < 0.55 or depth >= 3 or self.budget <= 0:
            return self.reference(here, False)
        return self.subschema(here, depth + 1, False)

    def assertion(self):
        n = self.n
        rng = self.rng
        choices = ["type", "enum", "minimum", "maximum", "multipleOf", "minLength", "maxLength",
                   "pattern", "minItems", "maxItems", "uniqueItems", "required", "minProperties",
                   "maxProperties"]
        if n >= 6:
            choices += ["const", "exclusiveMinimum", "exclusiveMaximum"]
        if n >= 2019:
            choices += ["dependentRequired"]
        keyword = self.pick(choices)
        if keyword == "type":
            if self.chance(0.3):
                return {"type": sorted(rng.sample(TYPES, 2))}
            return {"type": self.pick(TYPES)}
        if keyword == "enum":
            return {"enum": self.distinct_values(rng.randint(1, 3))}
        if keyword == "const":
            return {"const": self.value(1)}
        if keyword in ("minimum", "maximum"):
            out = {keyword: self.pick((0, 1, 2, 2.5, -1))}
            if n == 4 and self.chance(0.3):
                out["exclusive" + keyword[0].upper() + keyword[1:]] = True
            return out
        if keyword in ("exclusiveMinimum", "exclusiveMaximum"):
            return {keyword: self.pick((0, 1, 2.5))}
        if keyword == "multipleOf":
            return {"multipleOf": self.pick((2, 3, 0.5))}
        if keyword in ("minLength", "maxLength", "minItems", "maxItems", "minProperties",
                       "maxProperties"):
            return {keyword: rng.randint(0, 2)}
        if keyword == "pattern":
            return {"pattern": self.pick(PATTERNS)}
        if keyword == "uniqueItems":
            return {"uniqueItems": self.chance(0.8)}
        if keyword == "required":
            return {"required": sorted(rng.sample(PROPERTY_NAMES, rng.randint(1, 2)))}
        if keyword == "dependentRequired":
            return {"dependentRequired": {self.pick(PROPERTY_NAMES): [self.pick(PROPERTY_NAMES)]}}
        raise AssertionError(keyword)

    # Applicators whose subschemas apply to the value itself.
    IN_PLACE = frozenset(("allOf", "anyOf", "oneOf", "not", "if", "then", "else",
                          "dependentSchemas", "dependencies", "$ref"))

    def applicator(self, here, depth, inplace, keyword=None, child=None):
        n = self.n
        rng = self.rng
        if keyword is None:
            choices = ["allOf", "anyOf", "oneOf", "not", "properties", "patternProperties",
                       "additionalProperties", "items"]
            if n <= 2019:
                choices.append("additionalItems")
            if n >= 6:
                choices += ["contains", "propertyNames"]
            if n >= 7:
                choices.append("if")
            if n <= 7:
                choices.append("dependencies")
            if n >= 2019:
                choices += ["dependentSchemas", "unevaluatedProperties", "unevaluatedItems"]
            if n == 2020:
                choices.append("prefixItems")
            keyword = self.pick(choices)
        below = inplace and keyword in self.IN_PLACE

        def sub():
            return child(below) if child else self.subschema(here, depth + 1, below)

        def other():
            return self.subschema(here, depth + 1, below)

        if keyword in ("allOf", "anyOf", "oneOf"):
            branches = [sub()] + [other() for _ in range(rng.randint(0, 2))]
            rng.shuffle(branches)
            return {keyword: branches}
        if keyword in ("not", "additionalProperties", "contains", "propertyNames",
                       "unevaluatedProperties", "unevaluatedItems"):
            out = {keyword: sub()}
            if keyword == "contains" and n >= 2019 and self.chance(0.3):
                out[self.pick(("minContains", "maxContains"))] = rng.randint(0, 2)
            return out
        if keyword in ("if", "then", "else"):
            if n < 7:
                return {"allOf": [sub()]}
            out = {"if": sub() if keyword == "if" else other()}
            for branch in ("then", "else"):
                if branch == keyword:
                    out[branch] = sub()
                elif self.chance(0.6):
                    out[branch] = other()
            return out
        if keyword == "properties":
            names = rng.sample(PROPERTY_NAMES, rng.randint(1, 2))
            return {"properties": {name: sub() if i == 0 else other()
                                   for i, name in enumerate(names)}}
        if keyword == "patternProperties":
            return {"patternProperties": {self.pick(PATTERNS): sub()}}
        if keyword == "items":
            if n <= 2019 and self.chance(0.4):
                return {"items": [sub()] + [other() for _ in range(rng.randint(0, 1))]}
            return {"items": sub()}
        if keyword == "prefixItems":
            if n < 2020:
                return {"items": [sub()]}
            return {"prefixItems": [sub()] + [other() for _ in range(rng.randint(0, 1))]}
        if keyword == "additionalItems":
            if n == 2020:
                return {"prefixItems": [other()], "items": sub()}
            return {"items": [other()], "additionalItems": sub()}
        if keyword in ("dependencies", "dependentSchemas"):
            keyword = "dependentSchemas" if n >= 2019 else "dependencies"
            name = self.pick(PROPERTY_NAMES)
            if keyword == "dependencies" and child is None and self.chance(0.3):
                return {keyword: {name: [self.pick(PROPERTY_NAMES)]}}
            return {keyword: {name: sub()}}
        if keyword == "$ref":
            return child(below) if child else self.reference(here, below)
        raise AssertionError(keyword)

    def shaped(self, here, depth, inplace):
        """A reference (or an unevaluated keyword beside one) under the applicator of this turn."""
        keyword = APPLICATORS[self.turn % len(APPLICATORS)]

        def child(below):
            if self.n >= 2019 and self.chance(0.5):
                inner = {self.pick(("unevaluatedProperties", "unevaluatedItems")):
                         self.leaf_or_reference(here, depth + 1)}
                inner.update(self.reference(here, below))
                if self.chance(0.5):
                    inner.update(self.applicator(here, depth + 1, below, self.pick(
                        ("if", "not", "oneOf", "dependentSchemas", "anyOf"))))
                return inner
            if self.chance(0.25) and not below:
                return {"$ref": self.pick(("#", ""))} if self.n >= 6 else {"$ref": "#"}
            return self.reference(here, below) or {"type": "object"}

        out = self.applicator(here, depth, inplace, keyword, child)
        if self.n >= 2019 and self.chance(0.5):
            out[self.pick(("unevaluatedProperties", "unevaluatedItems"))] = \
                self.leaf_or_reference(here, depth)
        return out

    # -- values ------------------------------------------------------------------------------

    def value(self, depth):
        rng = self.rng
        roll = rng.random()
        if depth <= 0 or roll < 0.5:
            return self.pick(SCALARS)
        if roll < 0.75:
            return [self.value(depth - 1) for _ in range(rng.randint(0, 3))]
        return {self.pick(PROPERTY_NAMES + ("ab",)): self.value(depth - 1)
                for _ in range(rng.randint(0, 3))}

    def distinct_values(self, count):
        values = []
        for _ in range(count * 3):
            value = self.value(1)
            if not any(_same_json(value, seen) for seen in values):
                values.append(value)
            if len(values) == count:
                break
        return values


def _same_json(a, b):
    return json.dumps(a, sort_keys=True) == json.dumps(b, sort_keys=True) and \
        type(a) is type(b)


# -- instances ---------------------------------------------------------------------------------

# Instances that reached faults before, kept in every case's draw.
SEED_INSTANCES = ({"x1": [[]]}, [[{}]], [{"c": 0}], {"a": True}, {"minLength": 1}, [[], {}])


def _names_in(schema, names):
    if isinstance(schema, dict):
        for key, value in schema.items():
            if key in ("properties", "dependentSchemas", "dependencies", "dependentRequired") and \
                    isinstance(value, dict):
                names.update(value)
            if key == "required" and isinstance(value, list):
                names.update(value)
            _names_in(value, names)
    elif isinstance(schema, list):
        for value in schema:
            _names_in(value, names)


def instances_for(rng, schema, count):
    """`count` instances: samples shaped after the schema, plain random values and earlier
    reproducers."""
    names = set(PROPERTY_NAMES)
    _names_in(schema, names)
    names = sorted(name for name in names if isinstance(name, str))

    def random_value(depth):
        roll = rng.random()
        if depth <= 0 or roll < 0.35:
            return rng.choice(SCALARS)
        if roll < 0.65:
            return [random_value(depth - 1) for _ in range(rng.randint(0, 3))]
        return {rng.choice(names): random_value(depth - 1) for _ in range(rng.randint(0, 3))}

    def sample(node, depth):
        """A value that follows the schema's first choices, without following references."""
        if not isinstance(node, dict) or depth <= 0:
            return random_value(1)
        if "const" in node:
            return node["const"]
        if "enum" in node and node["enum"]:
            return rng.choice(node["enum"])
        for keyword in ("allOf", "anyOf", "oneOf"):
            if keyword in node and rng.random() < 0.5:
                return sample(rng.choice(node[keyword]), depth)
        kind = node.get("type")
        if isinstance(kind, list):
            kind = rng.choice(kind)
        if kind is None:
            if any(k in node for k in ("properties", "patternProperties", "additionalProperties",
                                       "required", "unevaluatedProperties", "dependentSchemas")):
                kind = "object"
            elif any(k in node for k in ("items", "prefixItems", "contains", "unevaluatedItems")):
                kind = "array"
        if kind == "object":
            out = {}
            for name, sub in (node.get("properties") or {}).items():
                if rng.random() < 0.7:
                    out[name] = sample(sub, depth - 1)
            for name in node.get("required") or []:
                out.setdefault(name, random_value(1))
            if rng.random() < 0.4:
                out[rng.choice(names + ["x1", "zz"])] = random_value(1)
            return out
        if kind == "array":
            prefix = node.get("prefixItems") or (node["items"] if isinstance(node.get("items"), list)
                                                 else [])
            out = [sample(sub, depth - 1) for sub in prefix]
            rest = node.get("items") if isinstance(node.get("items"), (dict, bool)) else \
                node.get("additionalItems", node.get("contains", {}))
            for _ in range(rng.randint(0, 2)):
                out.append(sample(rest, depth - 1))
            return out
        if kind in ("integer", "number"):
            return rng.choice((0, 1, 2, 3, -1, 2.5) if kind == "number" else (0, 1, 2, 3, -1))
        if kind == "string":
            return rng.choice(("", "a", "ab", "x1", "b"))
        if kind in ("null", "boolean"):
            return None if kind == "null" else rng.random() < 0.5
        return random_value(2)

    out = []
    for _ in range(count):
        roll = rng.random()
        if roll < 0.5:
            value = sample(schema, 3)
        elif roll < 0.9:
            value = random_value(3)
        else:
            value = rng.choice(SEED_INSTANCES)
        if not any(_same_json(value, seen) for seen in out):
            out.append(value)
    return out


# -- cases -------------------------------------------------------------------------------------

AGREEMENT_ONLY = "agreement only"

# Pairs that went wrong before, smallest found, kept ahead of the generated cases: each compiler
# mend must keep them right. (draft, schema, instances[, AGREEMENT_ONLY: no verdict is compared,
# only the entry points' agreement])
SEED_CASES = (
    # One target under "#/%24defs/item" and "#/$defs/item", "$dynamicRef", "patternProperties":
    # a pending node read before it was filled.
    ("draft2020-12", {"$defs": {"item": {
        "$dynamicAnchor": "dn1",
        "patternProperties": {"^x": {"items": {"unevaluatedItems": False, "$dynamicRef": "#dn1"}}},
        "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]},
        "unevaluatedItems": {"$ref": "#/$defs/item"}}}, "$ref": "#/%24defs/item"},
     [{"x1": [[]]}]),
    # The same in 2019-09, without "$dynamicRef".
    ("draft2019-09", {
        "patternProperties": {"^a": {"unevaluatedItems": {}, "$ref": "#/$defs/item"}},
        "$ref": "#/%24defs/item",
        "$defs": {
            "item": {"patternProperties": {"^[ab]$": {"$ref": "#/%24defs/x~1y"}},
                     "$ref": "#/%24defs/%61"},
            "a": {"unevaluatedItems": {},
                  "oneOf": [{"anyOf": [{"unevaluatedProperties": {"$ref": "#/$defs/a"}}]}],
                  "$ref": "#/$defs/x~1y"},
            "x/y": {"patternProperties": {"^[ab]$": {"not": {"unevaluatedProperties": {},
                                                             "$ref": ""}}},
                    "unevaluatedItems": {"not": {"allOf": [{"unevaluatedProperties":
                                                            {"$ref": "#/$defs/a"}}]}},
                    "items": {"contains": {"items": [{"unevaluatedProperties": {"$ref": "#"}}]}}}}},
     [{"c": []}]),
    # A record of an unevaluated keyword's compile, freed with the build, read by a node of the
    # validator.
    ("draft2020-12", {"$defs": {"item": {
        "items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]},
        "$anchor": "an1", "$dynamicAnchor": "dn1",
        "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}},
        "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": False,
                                              "$dynamicRef": "#dn1"}}]}},
        "$ref": "#an1",
        "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {
            "unevaluatedProperties": {}, "$ref": "#an1"}}]}}},
     [[[{}]]]),
    # The same in 2019-09, without "$dynamicRef" (two pointer spellings instead).
    ("draft2019-09", {"$ref": "#/%24defs/item", "$defs": {
        "item": {"oneOf": [{"oneOf": [{"unevaluatedProperties": {}, "$ref": "#/$defs/a"}]},
                           {"$ref": "#/%24defs/%61"}]},
        "a": {"allOf": [{"propertyNames": {"items": [{"$ref": "#/$defs/item"}]}},
                        {"unevaluatedItems": {"unevaluatedProperties": {}, "$ref": ""}}],
              "patternProperties": {"^[ab]$": {"additionalProperties": {
                  "pattern": "^x", "unevaluatedItems": {}, "$ref": "#/%24defs/item"}}}}}},
     [[{"a": {"x1": 0, "b": ""}, "c": ["ab", -1]}]]),
    # 2019-09: "$ref": "#" under "additionalProperties" in a resource below one with
    # "$recursiveAnchor": the "$recursiveRef" goes to the outermost such resource, the root.
    ("draft2019-09", {"$id": "https://ex.test/t", "$recursiveAnchor": True, "type": "array",
                      "$defs": {"item": {"$id": "t.json", "$recursiveAnchor": True,
                                         "items": {"$recursiveRef": "#"},
                                         "additionalProperties": {"$ref": "#"}}},
                      "$ref": "t.json"},
     [[{"c": 0}], [[]]]),
    ("draft2019-09", {"$id": "https://ex.test/t", "$recursiveAnchor": True, "type": "array",
                      "$defs": {"item": {"$id": "t.json", "$recursiveAnchor": True,
                                         "items": {"$recursiveRef": "#"},
                                         "contains": {"$ref": "#"}}},
                      "$ref": "t.json"},
     [[[{}]], [[[]]]]),
    # A "$dynamicRef" re-enters the root on the same value (the recursion guard): every entry
    # point must give one answer. The drafts leave such a schema's meaning open (and jsonschema
    # answers some of these without meeting the cycle): only the agreement is checked.
    ("draft2020-12", {"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json",
                                                                  "$dynamicAnchor": "dn1"}},
                      "anyOf": [{"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}],
                      "unevaluatedProperties": {"type": "integer"}},
     [{"a": True}, {"a": 1}], AGREEMENT_ONLY),
    # The root re-entered through "$dynamicRef" from an "anyOf" branch and from a target whose
    # "unevaluatedItems" refers to the root, beside the root's own: each level of the instance asks
    # the root again on the level below under every walk above it (once some hundredfold slower
    # per level, seconds three levels deep).
    ("draft2020-12", {"$dynamicAnchor": "dn1",
                      "anyOf": [{"unevaluatedItems": {"type": "integer"},
                                 "$dynamicRef": "https://ex.test/cy.json#dn1"}],
                      "allOf": [{"$ref": "#/$defs/w"}], "unevaluatedItems": {"type": "integer"},
                      "$defs": {"cy": {"$id": "https://ex.test/cy.json", "$dynamicAnchor": "dn1"},
                                "w": {"unevaluatedItems": {"$ref": "#"},
                                      "$dynamicRef": "https://ex.test/cy.json#dn1"}}},
     [[[1]], [[[1]]], [[1], "x"]], AGREEMENT_ONLY),
    ("draft2019-09", {"unevaluatedItems": {"unevaluatedItems": {"minProperties": 1}},
                      "anyOf": [{"unevaluatedItems": {"exclusiveMinimum": 0}, "$ref": "#"}]},
     [[0, [{}]], [0]]),
    # One target under two names, re-entered through "not" or "anyOf".
    ("draft4", {"not": {"$ref": "#an1"}, "anyOf": [{"$ref": "#/definitions/item"},
                                                    {"type": ["object"]}],
                "definitions": {"item": {"not": {"$ref": "#"}, "id": "#an1"}}},
     [[], {}]),
    ("draft2020-12", {"not": {"$ref": "#/%24defs/item"},
                      "anyOf": [{"$ref": "#/$defs/item"}, {"type": ["object"]}],
                      "$defs": {"item": {"not": {"$ref": "#"}}}},
     [[], {}]),
    ("draft2020-12", {"anyOf": [{"contains": {"enum": []}, "$ref": "#/$defs/item"},
                                {"$ref": "#an1"}],
                      "unevaluatedItems": True,
                      "$defs": {"item": {"anyOf": [{"$ref": "#"}], "unevaluatedItems": False,
                                         "$anchor": "an1"}}},
     [[{}]]),
    # "$ref": "" names the root of the current resource.
    ("draft2020-12", {"properties": {"a": {"$ref": ""}}, "type": "object"},
     [{"a": 1}, {"a": {}}]),
    ("draft7", {"$id": "https://ex.test/root.json", "properties": {"a": {"$ref": ""}},
                "maxLength": 1},
     [{"a": "x1"}, {"a": "x"}]),
    # jsonschema 4.26 counts no property evaluated by an object "additionalProperties" or
    # "unevaluatedProperties" in 2019-09 (JSONSCHEMA_FAULTS).
    ("draft2019-09", {"$ref": "#an1", "$defs": {"item": {
        "not": {"oneOf": [{"additionalProperties": {}}],
                "unevaluatedProperties": {"type": "string"}}, "$anchor": "an1"}}},
     [{"zz": True}]),
    ("draft2019-09", {"anyOf": [{"unevaluatedProperties": False, "$ref": "#/$defs/item"}],
                      "$defs": {"item": {"anyOf": [{"unevaluatedProperties": {}}]}}},
     [{"b": True}, {}]),
    # jsonschema 4.26 evaluates the target of a dynamic reference in the resource of its static
    # target, where "#" names t.json.
    ("draft2020-12", {"$id": "https://ex.test/root.json", "if": True,
                      "then": {"$ref": "#/$defs/a"},
                      "$defs": {"a": {"unevaluatedItems": {"oneOf": [{"$ref": "#"}],
                                                           "$dynamicRef": "t.json#dn1"},
                                      "$dynamicAnchor": "dn1"},
                                "x/y": {"$id": "t.json", "if": True, "then": {"type": "object"},
                                        "$dynamicAnchor": "dn1"}}},
     [[["ab"]], [{}]]),
)


def generate_cases(seed, count, instances_per_schema=5):
    """`count` cases, each {"draft", "family", "schema", "instances"}: SEED_CASES, then the
    families and drafts in turn. Every schema is valid against its draft's meta-schema (the test
    checks them)."""
    rng = random.Random(seed)
    cases = [{"draft": draft, "family": "seed", "schema": schema, "instances": list(instances),
              **({"agreement only": True} if AGREEMENT_ONLY in rest else {})}
             for draft, schema, instances, *rest in SEED_CASES][:count]
    turn = 0
    while len(cases) < count:
        draft = DRAFTS[turn % len(DRAFTS)]
        shapes = (turn // len(DRAFTS)) % 2 == 1
        turn += 1
        schema = _Document(rng, draft, shapes, turn // (2 * len(DRAFTS))).generate()
        cases.append({
            "draft": draft,
            "family": "shapes" if shapes else "mixed",
            "schema": schema,
            "instances": instances_for(rng, schema, instances_per_schema),
        })
    return cases


# -- jsonschema ---------------------------------------------------------------------------------

def _validator_class(draft):
    import jsonschema

    return {
        "draft4": jsonschema.Draft4Validator,
        "draft6": jsonschema.Draft6Validator,
        "draft7": jsonschema.Draft7Validator,
        "draft2019-09": jsonschema.Draft201909Validator,
        "draft2020-12": jsonschema.Draft202012Validator,
    }[draft]


def _closed_registry():
    """A registry that retrieves nothing: every reference of a generated schema stays inside it."""
    import referencing
    import referencing.exceptions

    def refuse(uri):
        raise referencing.exceptions.NoSuchResource(ref=uri)

    return referencing.Registry(retrieve=refuse)


def meta_valid(draft, schema):
    import jsonschema.exceptions

    try:
        _validator_class(draft).check_schema(schema)
    except jsonschema.exceptions.SchemaError:
        return False
    return True


# How many subschema evaluations `jsonschema` may make for one instance (a count, not a time:
# verdicts must not depend on the machine's load).
JSONSCHEMA_STEPS = 30_000


def jsonschema_answers(case, mended=True):
    """`jsonschema`'s verdict on each instance, mended of its faults of the case's draft
    (JSONSCHEMA_FAULTS: the draft's own answer) unless `mended` is false: True, False, or None
    where it cannot answer: it recurses without end (a reference re-enters a schema on the same
    value; its unevaluated keywords evaluate their subschemas again at every level, so that may
    take long before the recursion limit: JSONSCHEMA_STEPS ends it), it fails to resolve a
    reference that does resolve (a dynamic anchor found in another resource is read with the base
    URI of the reference, not its own), or it fails outright (2019-09 and earlier
    "additionalItems" beside a boolean "items": TypeError)."""
    return [answer for answer, _ in jsonschema_answers_with_reasons(case, mended)]


class _TooLong(Exception):
    pass


@contextlib.contextmanager
def _counted_steps(validator_class, steps):
    """Ends the work of the block after `steps` calls of the class's descend and iter_errors."""
    left = [steps]
    originals = {name: getattr(validator_class, name) for name in ("descend", "iter_errors")}

    def counted(original):
        def call(*args, **kwargs):
            left[0] -= 1
            if left[0] < 0:
                raise _TooLong()
            return original(*args, **kwargs)
        return call

    for name, original in originals.items():
        setattr(validator_class, name, counted(original))
    try:
        yield
    finally:
        for name, original in originals.items():
            setattr(validator_class, name, original)


@contextlib.contextmanager
def _shallow_recursion(frames=400):
    """A recursion limit `frames` above the caller: an endless recursion of `jsonschema` ends
    sooner (the generated schemas and values are shallow: no answer needs half of that)."""
    depth = 0
    frame = sys._getframe()
    while frame is not None:
        depth += 1
        frame = frame.f_back
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(depth + frames)
    try:
        yield
    finally:
        sys.setrecursionlimit(limit)


def jsonschema_answers_with_reasons(case, mended=True):
    """(verdict, why there is none) for each instance."""
    import referencing.exceptions

    with contextlib.ExitStack() as mends:
        if mended:
            for draft, _, mend in JSONSCHEMA_FAULTS.values():
                if draft == case["draft"]:
                    mends.enter_context(_mended(mend))
        # NoSuchResource: referencing resolves the identifier of a dynamic anchor's resource a second
        # time against that resource's own URI ("sub/t.json" as https://ex.test/sub/sub/t.json) and
        # fails outside its Unresolvable errors.
        return _answers_with_reasons(case, (referencing.exceptions.Unresolvable,
                                            referencing.exceptions.NoSuchResource))


def _answers_with_reasons(case, unresolvable):
    if case.get(AGREEMENT_ONLY):
        return [(None, AGREEMENT_ONLY)] * len(case["instances"])
    validator = _validator_class(case["draft"])(case["schema"], registry=_closed_registry())
    answers = []
    for instance in case["instances"]:
        try:
            with _counted_steps(type(validator), JSONSCHEMA_STEPS), _shallow_recursion():
                answers.append((validator.is_valid(instance), None))
        except RecursionError:
            answers.append((None, "recursion"))
        except _TooLong:
            answers.append((None, "too long"))
        except unresolvable:
            answers.append((None, "unresolvable"))
        except TypeError:
            answers.append((None, "TypeError"))
    return answers


# -- jsonschema's own faults -----------------------------------------------------------------------

def _mend_2019_evaluated_properties():
    """Draft 2019-09, "unevaluatedProperties" (section 9.3.2.4) takes the properties evaluated by
    adjacent "additionalProperties" and "unevaluatedProperties" keywords, in-place applicators
    included: those they were applied to (their annotations, 9.3.2.3 and 9.3.2.4), whatever their
    subschema. For a subschema that is an object, jsonschema 4.26 counts instead the instance's
    properties named like one of the subschema's keywords ("type", "$ref", ...): it misses the
    properties the keyword was applied to, and counts properties it was never applied to (with
    {"unevaluatedProperties": {"minLength": 0, ...}} the property "minLength" is taken as
    evaluated whatever its value). The mend leaves those names out and counts every property the
    subschema accepts (where the schema around it holds, as wherever annotations are gathered,
    that is every property the keyword applied to)."""
    from jsonschema import _legacy_keywords

    original = getattr(_legacy_keywords, "find_evaluated_property_keys_by_schema", None)
    if original is None:
        return _legacy_keywords, "find_evaluated_property_keys_by_schema", None

    def mended(validator, instance, schema):
        if not isinstance(schema, dict):
            return original(validator, instance, schema)
        subs = [schema[keyword] for keyword in ("additionalProperties", "unevaluatedProperties")
                if isinstance(schema.get(keyword), dict)]
        if not subs:
            return original(validator, instance, schema)
        # The rest of the schema object as the original reads it (its recursion comes back here).
        plain = {key: value for key, value in schema.items()
                 if key not in ("additionalProperties", "unevaluatedProperties") or
                 not isinstance(value, dict)}
        keys = original(validator, instance, plain)
        for sub in subs:
            accepts = validator.evolve(schema=sub).is_valid
            keys += [key for key, value in instance.items() if accepts(value)]
        return keys

    return _legacy_keywords, "find_evaluated_property_keys_by_schema", mended


def _mend_2020_dynamic_base():
    """Draft 2020-12, "$dynamicRef" (section 8.2.3.2): the reference goes to the schema of the
    outermost resource in the dynamic scope that defines the dynamic anchor, and that schema is
    evaluated in its own resource (its base URI is that resource's, section 9.2: a "$ref": "#"
    inside it names that resource). referencing 0.37, under jsonschema 4.26, keeps the base URI
    the reference was resolved against (the resource of its static target), so references inside
    the found schema resolve in the wrong resource. The mend moves the base to the resource the
    anchor was found in."""
    from referencing import exceptions
    from referencing import jsonschema as specifications

    original = getattr(specifications.DynamicAnchor, "resolve", None)
    if original is None or not hasattr(specifications, "_Resolved"):
        return specifications.DynamicAnchor, "resolve", None

    def resolve(self, resolver):
        last, found_in = self.resource, None
        for uri, registry in resolver.dynamic_scope():
            try:
                anchor = registry.anchor(uri, self.name).value
            except exceptions.NoSuchAnchor:
                continue
            if isinstance(anchor, specifications.DynamicAnchor):
                last, found_in = anchor.resource, uri
        if found_in is not None:
            resolver = resolver._evolve(found_in)
        return specifications._Resolved(contents=last.contents,
                                         resolver=resolver.in_subresource(last))

    return specifications.DynamicAnchor, "resolve", resolve


def _looked_up_for_dynamic_ref():
    """Whether the running lookup of `referencing` was asked for by a "$dynamicRef" (the keyword,
    or the walk of the unevaluated keywords reading one): the frames above Resolver.lookup."""
    frame = sys._getframe(1)
    while frame is not None and frame.f_code.co_name != "lookup":
        frame = frame.f_back
    while frame is not None and frame.f_code.co_name == "lookup":
        frame = frame.f_back
    if frame is None:
        return True
    if frame.f_code.co_name == "_validate_reference":
        caller = frame.f_back
        return caller is not None and caller.f_code.co_name == "dynamicRef"
    return "dynamicRef" in linecache.getline(frame.f_code.co_filename, frame.f_lineno)


def _mend_2020_static_ref():
    """Draft 2020-12, "$ref" (section 8.2.3.1) is resolved statically, against the current base URI:
    a "$dynamicAnchor" is also a plain-name fragment (8.2.2), which "$ref" finds in the resource
    its URI names; only "$dynamicRef" (8.2.3.2) looks into the dynamic scope. referencing 0.37,
    under jsonschema 4.26, resolves every plain-name fragment through the anchor it names, and a
    dynamic anchor resolves through the dynamic scope whichever keyword named it: a "$ref": "#dn1"
    inside a resource reached from a root that declares "dn1" too lands on the root. The mend
    resolves a dynamic anchor statically unless a "$dynamicRef" asked for it (the anchor's own
    resource, under the base URI the reference named)."""
    from referencing import jsonschema as specifications

    current = getattr(specifications.DynamicAnchor, "resolve", None)
    if current is None or not hasattr(specifications, "_Resolved"):
        return specifications.DynamicAnchor, "resolve", None

    def resolve(self, resolver):
        if _looked_up_for_dynamic_ref():
            return current(self, resolver)
        return specifications._Resolved(contents=self.resource.contents, resolver=resolver)

    return specifications.DynamicAnchor, "resolve", resolve


# The faults of `jsonschema` 4.26 that the generated pairs meet: name -> (draft, the draft's rule,
# the mend). Each was checked against the draft's text; the rule says where. Mends of one draft
# are entered in this order (the static "$ref" goes around the dynamic base).
JSONSCHEMA_FAULTS = {
    "2019-09: an object additionalProperties or unevaluatedProperties evaluates no property": (
        "draft2019-09", _mend_2019_evaluated_properties.__doc__, _mend_2019_evaluated_properties),
    "2020-12: a dynamic reference's target is evaluated with the reference's base URI": (
        "draft2020-12", _mend_2020_dynamic_base.__doc__, _mend_2020_dynamic_base),
    "2020-12: a $ref to a $dynamicAnchor is resolved through the dynamic scope": (
        "draft2020-12", _mend_2020_static_ref.__doc__, _mend_2020_static_ref),
}


@contextlib.contextmanager
def _mended(mend):
    module, name, replacement = mend()
    original = getattr(module, name, None)
    if original is None:  # another jsonschema: the fault may be gone, nothing to mend
        yield
        return
    setattr(module, name, replacement)
    try:
        yield
    finally:
        setattr(module, name, original)


def mended_pairs(cases, verdicts):
    """{(case, instance): the fault} of every pair whose verdict a mend of `jsonschema` changed."""
    out = {}
    for case_index, case in enumerate(cases):
        names = [name for name, (draft, _, _) in JSONSCHEMA_FAULTS.items() if draft == case["draft"]]
        if not names:
            continue
        plain = jsonschema_answers(case, mended=False)
        for index, (before, after) in enumerate(zip(plain, verdicts[case_index])):
            if before != after:
                out[(case_index, index)] = " or ".join(names)
    return out


# -- our answers ------------------------------------------------------------------------------------

CONFIGURATIONS = ("backtracking/fused", "backtracking/unfused", "automaton/fused",
                  "automaton/unfused")
ENTRY_POINTS = ("is_valid", "validate", "iter_errors", "trace", "trace_answer", "evaluate")


def write_suite(directory, cases, indices=None):
    """The cases as a JSON-Schema-Test-Suite tree (one file per draft, "valid" left null), each
    named by its index ("c<index>")."""
    by_draft = {}
    for index in (range(len(cases)) if indices is None else indices):
        case = cases[index]
        by_draft.setdefault(case["draft"], []).append({
            "description": "c%d" % index,
            "schema": case["schema"],
            "tests": [{"description": "i%d" % i, "data": value, "valid": None}
                      for i, value in enumerate(case["instances"])],
        })
    for draft, entries in by_draft.items():
        folder = Path(directory) / "tests" / draft
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "generated.json").write_text(json.dumps(entries), encoding="utf-8")


_CASE = re.compile(r"CASE [^/]+/generated\.json \| c(\d+)$")
_ANSWERS = re.compile(r"ANSWERS [^/]+/generated\.json \| c(\d+) \| (\d+) \| (.*)$")
_COMPILE = re.compile(r"COMPILE [^/]+/generated\.json \| c(\d+) \| ([^|]+) \| (.*)$")
_THROWN = re.compile(r"THROWN [^/]+/generated\.json \| c(\d+) \| (\d+) \| ([^|]+) \| (.*)$")


# How long one case (four compiles, every instance through every entry point) may take: a case
# past it is reported as ending the runner. A trace and a structured evaluation stop at their
# budget of steps (a second or so where a schema applies one subschema to one value over and
# over), in each of the four compiles, for each instance: that is the most a case may take.
CASE_SECONDS = 60.0


def _run_streaming(command, seconds):
    """Runs `command`, reading its output line by line; a case ("CASE ..." line) that runs longer
    than `seconds` ends it. Gives (lines, return code or None when stopped, error output)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ))
    lines = []
    started = [time.monotonic()]
    errors = []
    reader = threading.Thread(target=lambda: errors.append(process.stderr.read()), daemon=True)
    reader.start()

    def read():
        for line in process.stdout:
            if line.startswith("CASE "):
                started[0] = time.monotonic()
            lines.append(line.rstrip("\n"))

    lines_reader = threading.Thread(target=read, daemon=True)
    lines_reader.start()
    stopped = False
    while process.poll() is None:
        if time.monotonic() - started[0] > seconds:
            process.kill()
            stopped = True
        time.sleep(0.05)
    lines_reader.join()
    reader.join()
    return lines, None if stopped else process.returncode, "".join(errors)


def our_answers(cases, runner=RUNNER):
    """Our answers: {(case, instance): {configuration: letters}} with one letter per entry point
    (ENTRY_POINTS order; v, i, u undecided, E a broken invariant, or the text "compile-error"),
    and the messages: {(case, instance or None, configuration): message}. A case that ends the
    runner (a crash, a sanitizer's report, or more than CASE_SECONDS) gets no answers and the
    message {(case, None, "runner"): what ended it and the runner's last error output}; the runner
    goes on with the cases after it."""
    answers = {}
    messages = {}
    pending = list(range(len(cases)))
    while pending:
        with tempfile.TemporaryDirectory() as directory:
            write_suite(directory, cases, pending)
            lines, returncode, errors = _run_streaming([str(runner), directory, "--answers"],
                                                       CASE_SECONDS)
        started = []
        for line in lines:
            found = _CASE.match(line)
            if found:
                started.append(int(found.group(1)))
                continue
            found = _ANSWERS.match(line)
            if found:
                groups = dict(part.split("=", 1) for part in found.group(3).split())
                answers[(int(found.group(1)), int(found.group(2)))] = groups
                continue
            found = _COMPILE.match(line)
            if found:
                messages[(int(found.group(1)), None, found.group(2).strip())] = found.group(3)
                continue
            found = _THROWN.match(line)
            if found:
                messages[(int(found.group(1)), int(found.group(2)), found.group(3).strip())] = \
                    found.group(4)
        if returncode == 0:
            break
        if not started:
            raise RuntimeError("the conformance runner failed (%s):\n%s" % (returncode,
                                                                          errors[-4000:]))
        last = started[-1]
        for key in [key for key in answers if key[0] == last]:
            del answers[key]
        messages[(last, None, "runner")] = (
            "took longer than %g s" % CASE_SECONDS if returncode is None else
            "ended (%d): %s" % (returncode, errors[-2000:].strip()))
        done = set(started)
        pending = [index for index in pending if index not in done]
    return answers, messages


# -- comparison ---------------------------------------------------------------------------------------

def case_key(case, index):
    """What names one pair in the list of known faults: draft, schema and instance."""
    return (case["draft"], json.dumps(case["schema"], sort_keys=True),
            json.dumps(case["instances"][index], sort_keys=True))


def load_known_faults(path=KNOWN_FAULTS):
    """The pairs our validator is known to answer wrongly: {key: reason}."""
    entries = json.loads(Path(path).read_text(encoding="utf-8"))["faults"]
    return {(e["draft"], json.dumps(e["schema"], sort_keys=True),
             json.dumps(e["instance"], sort_keys=True)): e["fault"] for e in entries}


def decided_letters(letters):
    """The letters of the entry points that decided: every entry point stops at its budget of
    steps (the validator's EvaluationBudget: a schema whose branches apply one subschema to one
    value over and over) and says so ("u"; the trace's bool then holds, and trace_answer says "u"
    for it): their letters are left out. The generated patterns are all decided, so no "u" comes
    from a pattern match given up."""
    if len(letters) != len(ENTRY_POINTS):
        return letters
    trace_open = letters[ENTRY_POINTS.index("trace_answer")] == "u"
    return "".join(letter for entry, letter in zip(ENTRY_POINTS, letters)
                   if letter != "u" and not (trace_open and entry == "trace"))


def given_up(groups):
    """Whether some entry point stopped at its budget of steps (decided_letters)."""
    return any(decided_letters(letters) != letters for letters in groups.values())


def single_answer(groups):
    """Our one answer over every configuration and entry point that decided, or None when they
    differ."""
    seen = set("".join(decided_letters(letters) for letters in groups.values()))
    if seen == {"v"}:
        return True
    if seen == {"i"}:
        return False
    return None


def compare(cases, verdicts, answers, messages):
    """Sorts every pair: a dict of counters and the pairs of each kind of difference.

    `verdicts` are `jsonschema`'s, mended (jsonschema_answers). Kinds: "agree"; "jsonschema cannot
    answer" (only our entry points' agreement is checked); and the differences: "runner ended" (a
    crash, or too slow), "entry points disagree", "broken invariant", "compile error", "differs
    from jsonschema". The counter "tracing given up" counts the pairs (of any kind) whose trace or
    evaluation stopped at its budget of steps, answered by the other entry points."""
    tally = Counter()
    found = {}
    for case_index, case in enumerate(cases):
        for index, verdict in enumerate(verdicts[case_index]):
            groups = answers.get((case_index, index))
            if (case_index, None, "runner") in messages:
                kind = "runner ended"
            elif groups is None:
                kind = "no answer"
            elif any(letters == "compile-error" for letters in groups.values()):
                kind = "compile error"
            elif "E" in "".join(groups.values()):
                kind = "broken invariant"
            else:
                if given_up(groups):
                    tally["tracing given up"] += 1
                ours = single_answer(groups)
                if not "".join(decided_letters(letters) for letters in groups.values()):
                    kind = "every entry point given up"
                elif ours is None:
                    kind = "entry points disagree"
                elif verdict is None:
                    kind = "jsonschema cannot answer"
                elif ours == verdict:
                    kind = "agree"
                else:
                    kind = "differs from jsonschema"
            tally[kind] += 1
            if kind not in ("agree", "jsonschema cannot answer", "every entry point given up"):
                found.setdefault(kind, []).append((case_index, index))
    return tally, found


def describe(cases, verdicts, answers, messages, case_index, index):
    """One pair as a report shows it."""
    case = cases[case_index]
    lines = [
        "%s %s" % (case["draft"], json.dumps(case["schema"], separators=(",", ":"))),
        "instance %s" % json.dumps(case["instances"][index]),
        "jsonschema %s" % verdicts[case_index][index],
    ]
    for configuration, letters in (answers.get((case_index, index)) or {}).items():
        lines.append("  %s %s" % (configuration, " ".join(
            "%s=%s" % (entry, letter) for entry, letter in zip(ENTRY_POINTS, letters))
            if letters != "compile-error" else letters))
    for (c, i, configuration), message in messages.items():
        if c == case_index and i in (None, index):
            lines.append("  %s: %s" % (configuration, message))
    return "\n".join(lines)


def fixture_text(cases, verdicts):
    """generated_cases.json: the cases with `jsonschema`'s verdicts, one case per line."""
    import jsonschema  # noqa: F401
    from importlib.metadata import version

    lines = [json.dumps({
        "draft": case["draft"],
        "schema": case["schema"],
        "tests": [{"data": instance, "valid": verdict}
                  for instance, verdict in zip(case["instances"], answers)],
    }, separators=(",", ":")) for case, answers in zip(cases, verdicts)]
    head = json.dumps({"generator": "tests/python/schema_pairs.py", "seed": SEED,
                       "jsonschema": version("jsonschema")}, sort_keys=True)
    return head[:-1] + ', "cases": [\n' + ",\n".join(lines) + "\n]}\n"


# -- our known faults -----------------------------------------------------------------------------------
#
# known_faults.json lists the pairs our validator still answers wrongly, each under the fault that
# explains it; the faults are told apart by what the pair needs to go wrong (the pair is answered
# again without it). write_cases.py writes the list; a pair no fault explains is never listed.

def _map_references(value, change):
    if isinstance(value, dict):
        return {key: (change(item) if key in ("$ref", "$dynamicRef") and isinstance(item, str)
                      else _map_references(item, change)) for key, item in value.items()}
    if isinstance(value, list):
        return [_map_references(item, change) for item in value]
    return value


def _without_empty_references(schema):
    return _map_references(schema, lambda text: text or "#")


def _one_spelling(schema):
    return _map_references(schema, lambda text: text.replace("%24defs", "$defs")
                           .replace("%64efinitions", "definitions").replace("/%61", "/a"))


def _named_resource_roots(schema, name=None):
    """Each "$ref" to "#" or "" spelled as its resource's own "$id"."""
    if isinstance(schema, dict):
        own = schema.get("$id", schema.get("id"))
        if isinstance(own, str) and not own.startswith("#"):
            name = own
        return {key: (name if key == "$ref" and item in ("#", "") and name else
                      _named_resource_roots(item, name)) for key, item in schema.items()}
    if isinstance(schema, list):
        return [_named_resource_roots(item, name) for item in schema]
    return schema


EMPTY_REFERENCE = ('"$ref": "" compiles to nothing, where it names the root of the current '
                   "resource (RFC 3986 section 5.2: the empty reference is the base URI)")
TWO_SPELLINGS = ("one target under a percent-encoded pointer and its plain spelling is compiled "
                 "twice: a pending node is read before it is filled")
FREED_RECORD = ("a record that an unevaluated keyword's compile made is read by the validator "
                "after its build freed it: a broken invariant or a crash, heap-use-after-free "
                "under AddressSanitizer")
RECURSIVE_SCOPE = ('2019-09: a "$ref" to "#" followed from "additionalProperties" or "contains" '
                   'loses a dynamic scope entry: a "$recursiveRef" below it stops short of the '
                   'outermost "$recursiveAnchor"')
RE_ENTERED = ("a schema re-entered on the same value (the recursion guard's case): the entry "
              "points disagree")
TOO_SLOW = "compiling or running the case takes longer than the runner allows"

# What a pair needs to go wrong, per fault: the kinds it goes wrong by, the change that leaves it
# right (None: the kind alone tells) and what one of its messages says (None: anything).
OUR_FAULTS = (
    (TWO_SPELLINGS, ("broken invariant",), _one_spelling, None),
    (FREED_RECORD, ("broken invariant", "runner ended"), None,
     ("objects/evaluated_properties.cc", "heap-use-after-free", "ended (-11)")),
    (EMPTY_REFERENCE, ("differs from jsonschema", "entry points disagree", "broken invariant"),
     _without_empty_references, None),
    (RECURSIVE_SCOPE, ("differs from jsonschema",), _named_resource_roots, None),
    (RE_ENTERED, ("entry points disagree",), None, None),
    (TOO_SLOW, ("runner ended",), None, ("took longer",)),
)


def our_faults(cases, verdicts, found, messages, runner=RUNNER):
    """{(case, instance): the fault} of the pairs in `found` (compare()) that a fault explains."""
    said = {}
    for (c, i, _), text in messages.items():
        said.setdefault((c, i), []).append(text)

    def says(pair, needles):
        texts = said.get((pair[0], None), []) + said.get(pair, [])
        return any(needle in text for needle in needles for text in texts)

    out = {}
    for fault, kinds, change, needles in OUR_FAULTS:
        pairs = [pair for kind, pairs in found.items() if kind in kinds for pair in pairs
                 if pair not in out and (needles is None or says(pair, needles))]
        if change is None:
            out.update({pair: fault for pair in pairs})
            continue
        if not pairs:
            continue
        changed = [{"draft": cases[c]["draft"], "schema": change(cases[c]["schema"]),
                    "instances": [cases[c]["instances"][i]]} for c, i in pairs]
        answers, changed_messages = our_answers(changed, runner)
        for n, (c, i) in enumerate(pairs):
            if kind_of(answers.get((n, 0)), {}, verdicts[c][i]) == "agree" and \
                    (n, None, "runner") not in changed_messages:
                out[(c, i)] = fault
    return out


def known_faults_text(cases, faults):
    """known_faults.json: the explained pairs, grouped by fault."""
    entries = sorted(((fault, c, i) for (c, i), fault in faults.items()),
                     key=lambda entry: (entry[0], entry[1], entry[2]))
    lines = [json.dumps({"fault": fault, "draft": cases[c]["draft"], "schema": cases[c]["schema"],
                         "instance": cases[c]["instances"][i],
                         **({AGREEMENT_ONLY: True} if cases[c].get(AGREEMENT_ONLY) else {})},
                        separators=(",", ":")) for fault, c, i in entries]
    head = ('{"about": "Generated pairs our validator answers wrongly, each under the fault that '
            'explains it (tests/python/schema_pairs.py, OUR_FAULTS). Written by '
            'tests/cpp/validator/differential/write_cases.py; a pair that goes right leaves it.",'
            '\n"faults": [\n')
    return head + ",\n".join(lines) + "\n]}\n"


# -- minimising ---------------------------------------------------------------------------------------

def _reductions(value, path=()):
    """(path, step) of every one-step reduction of a JSON value, the larger ones first: a member or
    element left out, a container replaced by an empty object (or by true)."""
    if isinstance(value, dict):
        for key in value:
            yield path, ("leave out", key)
        for key, item in value.items():
            if isinstance(item, (dict, list)) and item not in ({}, []):
                yield path + (key,), ("replace", True)
                yield path + (key,), ("replace", {})
            yield from _reductions(item, path + (key,))
    elif isinstance(value, list):
        for index in range(len(value)):
            yield path, ("leave out", index)
        for index, item in enumerate(value):
            if isinstance(item, (dict, list)) and item not in ({}, []):
                yield path + (index,), ("replace", {})
            yield from _reductions(item, path + (index,))


def _reduced(value, path, step):
    what, argument = step
    if what == "replace" and not path:
        return argument
    value = json.loads(json.dumps(value))
    parent = value
    for part in (path[:-1] if what == "replace" else path):
        parent = parent[part]
    if what == "leave out":
        del parent[argument]
    else:
        parent[path[-1]] = argument
    return value


def kind_of(groups, messages, verdict):
    """How one pair went: the kinds of compare() ("agree" for any answer that is not wrong)."""
    if groups is None:
        return "runner ended"
    if any(letters == "compile-error" for letters in groups.values()):
        return "compile error"
    if "E" in "".join(groups.values()):
        return "broken invariant"
    ours = single_answer(groups)
    if ours is None:
        return "entry points disagree"
    if verdict in (True, False) and ours != verdict:
        return "differs from jsonschema"
    return "agree"


def answer_pairs(pairs):
    """[(groups, messages, jsonschema's verdict)] of (draft, schema, instance) pairs."""
    cases = [{"draft": draft, "schema": schema, "instances": [instance]}
             for draft, schema, instance in pairs]
    answers, messages = our_answers(cases)
    out = []
    for index, case in enumerate(cases):
        try:
            verdict = jsonschema_answers(case)[0]
        except Exception:  # noqa: BLE001 - a schema jsonschema rejects is no reduction
            verdict = "fails"
        out.append((answers.get((index, 0)), {key[2]: text for key, text in messages.items()
                                               if key[0] == index}, verdict))
    return out


def minimise(draft, schema, instance, kind, batch=40):
    """The smallest (schema, instance) found by leaving parts out one at a time while the pair
    stays valid against its meta-schema and goes wrong the same way (`kind`, as kind_of())."""
    changed = True
    while changed:
        changed = False
        for part in ("schema", "instance"):
            base = schema if part == "schema" else instance
            smaller = []
            for path, step in _reductions(base):
                if part == "schema" and path == () and step[1] in ("$id", "id"):
                    continue  # the root keeps its base URI
                smaller.append(_reduced(base, path, step))
            for start in range(0, len(smaller), batch):
                trials = [(draft, value, instance) if part == "schema" else (draft, schema, value)
                          for value in smaller[start:start + batch]]
                for (_, trial_schema, trial_instance), (groups, messages, verdict) in zip(
                        trials, answer_pairs(trials)):
                    if verdict != "fails" and kind_of(groups, messages, verdict) == kind and \
                            meta_valid(draft, trial_schema):
                        schema, instance = trial_schema, trial_instance
                        changed = True
                        break
                if changed:
                    break
            if changed:
                break
    return schema, instance


def main(argv=None):
    """A large run from the command line: every pair that goes wrong, minimised and grouped."""
    import argparse

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cases", type=int, default=CI_CASES)
    parser.add_argument("--seed", type=int, default=SEED)
    parser.add_argument("--per-kind", type=int, default=10,
                        help="pairs of each kind to minimise (the rest are counted)")
    arguments = parser.parse_args(argv)
    cases = generate_cases(arguments.seed, arguments.cases)
    verdicts = [jsonschema_answers(case) for case in cases]
    answers, messages = our_answers(cases)
    tally, found = compare(cases, verdicts, answers, messages)
    known = load_known_faults()
    for kind, count in sorted(tally.items()):
        print("%-60s %d" % (kind, count))
    seen = set()
    for kind, pairs in found.items():
        for case_index, index in pairs[:arguments.per_kind]:
            case = cases[case_index]
            if case_key(case, index) in known:
                continue
            schema, instance = minimise(case["draft"], case["schema"],
                                        case["instances"][index], kind)
            key = (case["draft"], json.dumps(schema, sort_keys=True), json.dumps(instance))
            if key in seen:
                continue
            seen.add(key)
            small = {"draft": case["draft"], "schema": schema, "instances": [instance]}
            print("\n-- %s" % kind)
            print(describe([small], [jsonschema_answers(small)], *our_answers([small]), 0, 0))


if __name__ == "__main__":
    main()
