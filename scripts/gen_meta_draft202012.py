"""The drafts 2019-09 and 2020-12 part of scripts/gen_meta_validators.py: writes
draft201909_meta.{h,cc} and draft202012_meta.{h,cc}, one Profile per draft.

Draft 2019-09 has the same layout with "$recursiveRef": "#" in place of "$dynamicRef": "#meta": its
six resources each declare "$recursiveAnchor": true, their entries are pushed flagged, and a
reference calls the outermost flagged entry of its form's stack. What is said below of "meta"
entries holds for those.

The draft 2020-12 meta-schema is a root resource whose "allOf" joins seven vocabulary meta-schemas,
each a resource of its own with "$dynamicAnchor": "meta". Every "$dynamicRef": "#meta" is resolved
at run time through the per-thread dynamic scope stacks of meta_frame.h: each resource a check
enters pushes its entry function of every form, named "meta", and a reference calls the outermost
entry of its form's stack under the re-entry guard. The root's entries lie at the bottom during a
document check, so every schema position is checked against the whole meta-schema.

Per vocabulary the generator reads the meta-schema's "properties" and gives each keyword one kind
(KINDS below); every kind is written in each form from one description, so the forms agree:

  <vocabulary>_entry_validate    first error, pushes nothing (the vocabulary's first-error entry)
  <vocabulary>_keyword_is_invalid one member (name, value): true when it fails
  <vocabulary>_is_valid          yes or no, member by member (the boolean entry)
  <vocabulary>_iter_errors       every error (the every-error entry)
  <vocabulary>_is_keyword        whether a name is one of the vocabulary's keywords
  <vocabulary>_validate, _scope_is_valid, _scope_iter_errors
                                 the same checks after entering the vocabulary's resource

Only the functions that the document entry (<draft>_meta_validate) reaches are written: a check
enters the vocabularies through the root, so their scope forms are left out.

A reference with no "meta" entry below it resolves to the vocabulary's own resource: the entry forms
then test the value with the vocabulary's boolean check and report one falseSchema error at the
reference's "/$ref" location. A check started at the document entry never takes that path.
"""

from __future__ import annotations

import json
import pathlib


class Profile:
    """What differs between the two drafts that share this generator."""

    def __init__(self, prefix: str, draft: str, vocabularies: dict, meta: dict, anchor: tuple,
                 anchor_pattern: str, count: str):
        self.prefix = prefix
        self.root_file = f"{prefix}-schema.json"
        # The vocabularies of the root's allOf: reference -> (file, short name).
        self.vocabularies = vocabularies
        # The reference that every schema position holds.
        self.meta = meta
        # The member that marks each resource as a target of that reference.
        self.anchor = anchor
        self.anchor_pattern = anchor_pattern
        self.draft = draft
        self.count = count
        self.ref = "recursive_ref" if draft == "Draft201909" else "dynamic_ref"
        # The reference at root positions: draft 2019-09 names it without the resource.
        self.root_ref = "recursive_ref" if draft == "Draft201909" else "root_dynamic_ref"

    @property
    def recursive(self) -> bool:
        return self.draft == "Draft201909"


DRAFT202012 = Profile("draft202012", "Draft202012", {
    "meta/core": ("draft202012-core.json", "core"),
    "meta/applicator": ("draft202012-applicator.json", "applicator"),
    "meta/unevaluated": ("draft202012-unevaluated.json", "unevaluated"),
    "meta/validation": ("draft202012-validation.json", "validation"),
    "meta/meta-data": ("draft202012-meta-data.json", "meta_data"),
    "meta/format-annotation": ("draft202012-format-annotation.json", "format"),
    "meta/content": ("draft202012-content.json", "content"),
}, {"$dynamicRef": "#meta"}, ("$dynamicAnchor", "meta"), "^[A-Za-z_][-A-Za-z0-9._]*$", "seven")
DRAFT201909 = Profile("draft201909", "Draft201909", {
    "meta/core": ("draft201909-core.json", "core"),
    "meta/applicator": ("draft201909-applicator.json", "applicator"),
    "meta/validation": ("draft201909-validation.json", "validation"),
    "meta/meta-data": ("draft201909-meta-data.json", "meta_data"),
    "meta/format": ("draft201909-format.json", "format"),
    "meta/content": ("draft201909-content.json", "content"),
}, {"$recursiveRef": "#"}, ("$recursiveAnchor", True), "^[A-Za-z][-A-Za-z0-9.:_]*$", "six")
# Keywords of a subschema that check nothing: annotations, and "format" (an annotation in this
# draft).
ANNOTATIONS = {"$comment", "default", "deprecated", "title", "description", "format"}
TYPE_FLAGS = {"boolean": "Boolean", "number": "Number", "string": "String", "array": "Array",
              "object": "Object", "integer": "Integer"}


def literal(text: str) -> str:
    return json.dumps(text)


def escape_pointer(token: str) -> str:
    return token.replace("~", "~0").replace("/", "~1")


def checks(schema: dict) -> dict:
    return {key: value for key, value in schema.items() if key not in ANNOTATIONS}


def every_error_any_of(branches, joined: str, fail) -> list[str]:
    """An anyOf in the every-error form (of every draft's generator). Testing a branch that recurses
    and then gathering its errors would walk the value twice, and on a nested document each level
    once for every level above it: such a branch's errors are gathered once, and it holds when they
    are none. The other branches are tested first (they are cheap). A recursing branch whose type
    test says it cannot hold is gathered only for the error of a failing anyOf, as are the others.

    `branches`: per branch in order, the name of its error list, its boolean test (None for a branch
    that recurses), the lines that gather its errors into that list, and for a recursing branch the
    test of the value's type without which it cannot hold (None: any); `joined` names the list of the
    branch lists; `fail(joined)` is the statement that reports the anyOf error."""
    lines: list[str] = []
    depth = 0

    def add(line: str):
        lines.append("  " * depth + line)

    def add_all(more):
        for line in more:
            add(line)

    shallow = [test for _, test, _, _ in branches if test is not None]
    deep = [(name, gather, possible) for name, test, gather, possible in branches if test is None]
    held = f"{joined}_held"
    if shallow:
        add(f"if (!{shallow[0] if len(shallow) == 1 else '(' + ' || '.join(shallow) + ')'}) {{")
        depth += 1
    add_all(f"ErrorList {name};" for name, _, _ in deep)
    add(f"bool {held} = false;")
    for index, (name, gather, possible) in enumerate(deep):
        condition = [f"!{held}"] if index > 0 else []
        if possible is not None:
            condition.append(possible)
        if condition:
            add(f"if ({' && '.join(condition)}) {{")
            depth += 1
        add_all(gather)
        add(f"{held} = {name}.empty();")
        if condition:
            depth -= 1
            add("}")
    add(f"if (!{held}) {{")
    depth += 1
    for name, gather, possible in deep:
        if possible is not None:
            add(f"if (!{possible}) {{")
            depth += 1
            add_all(gather)
            depth -= 1
            add("}")
    for name, test, gather, _ in branches:
        if test is not None:
            add(f"ErrorList {name};")
            add_all(gather)
    add(f"SubschemaErrors {joined};")
    add(f"{joined}.reserve({len(branches)});")
    for name, _, _, _ in branches:
        add(f"push_branch_errors({joined}, std::move({name}));")
    add(fail(joined))
    while depth:
        depth -= 1
        add("}")
    return lines


class Kind:
    """One keyword of a vocabulary: what its subschema makes of the member value."""

    def __init__(self, name: str, kind: str, **details):
        self.name = name
        self.kind = kind
        self.details = details
        self.path = "/properties/" + escape_pointer(name)


def classify_definition(profile: Profile, vocabulary: str, definitions: dict, ref: str) -> tuple[str, str]:
    """A "$ref" to "#/$defs/<name>": the definition's kind and the name it ends at."""
    if not ref.startswith("#/$defs/"):
        raise SystemExit(f"unsupported reference {ref} in {vocabulary}")
    name = ref[len("#/$defs/"):]
    schema = checks(definitions[name])
    if set(schema) == {"$ref"}:  # nonNegativeIntegerDefault0
        return classify_definition(profile, vocabulary, definitions, schema["$ref"])
    shapes = {
        "anchor_string": {"type": "string", "pattern": profile.anchor_pattern},
        "string": {"type": "string"},
        "schema_array": {"type": "array", "minItems": 1, "items": profile.meta},
        "non_negative_integer": {"type": "integer", "minimum": 0},
        "string_array": {"type": "array", "items": {"type": "string"}, "uniqueItems": True},
    }
    for kind, shape in shapes.items():
        if schema == shape:
            return kind, name
    raise SystemExit(f"definition {name} of {vocabulary} is not generated")


def classify(profile: Profile, vocabulary: str, definitions: dict, name: str, subschema) -> Kind:
    if subschema is True:
        return Kind(name, "nothing")
    schema = checks(subschema)
    if schema == profile.meta:
        return Kind(name, "meta")
    if set(schema) - {"pattern"} == {"$ref"}:
        definition, target = classify_definition(profile, vocabulary, definitions, schema["$ref"])
        pattern = schema.get("pattern")
        if pattern is not None and definition != "string":
            raise SystemExit(f"pattern beside {definition} at {name}")
        return Kind(name, definition, definition=target, pattern=pattern)
    if schema == {"type": "string", "pattern": schema.get("pattern")}:
        return Kind(name, "pattern_string", pattern=schema["pattern"])
    if schema == {"anyOf": [profile.meta, {"$ref": "#/$defs/schemaArray"}]}:
        return Kind(name, "schema_or_array")
    if set(schema) == {"type"} or schema == {"type": subschema.get("type"), "items": True}:
        return Kind(name, "type", type=schema["type"])
    if schema == {"type": "number", "exclusiveMinimum": 0}:
        return Kind(name, "above_zero")
    if schema.get("type") == "object" and "additionalProperties" in schema:
        names = schema.get("propertyNames")
        # Names of a uriString or of type string ("format" unasserted), or of format "regex" (an
        # annotation) draw no check.
        if names not in (None, {"format": "regex"}, {"$ref": "#/$defs/uriString"},
                         {"type": "string", "format": "uri"}):
            raise SystemExit(f"propertyNames at {name}")
        if set(schema) - {"propertyNames"} != {"type", "additionalProperties"}:
            raise SystemExit(f"object keyword {name} is not generated")
        values = checks(schema["additionalProperties"])
        if values == profile.meta:
            return Kind(name, "schema_map")
        if values == {"type": "boolean"}:
            return Kind(name, "boolean_map")
        if set(values) == {"$ref"}:
            definition, target = classify_definition(profile, vocabulary, definitions, values["$ref"])
            if definition == "string_array":
                return Kind(name, "string_array_map", definition=target)
        raise SystemExit(f"additionalProperties at {name}")
    if set(schema) == {"anyOf"}:
        branches = schema["anyOf"]
        second = {"type": "array", "items": {"$ref": "#/$defs/simpleTypes"}, "minItems": 1,
                  "uniqueItems": True}
        if branches == [{"$ref": "#/$defs/simpleTypes"}, second]:
            options = definitions["simpleTypes"]["enum"]
            if options != ["array", "boolean", "integer", "null", "number", "object", "string"]:
                raise SystemExit("simpleTypes")
            return Kind(name, "type_names")
    raise SystemExit(f"keyword {name} of {vocabulary} is not generated")


class Vocabulary:
    def __init__(self, profile: Profile, short: str, document: dict):
        self.profile = profile
        self.short = short
        self.document = document
        anchor, anchor_value = profile.anchor
        if document.get("type") != ["object", "boolean"] or document.get(anchor) != anchor_value:
            raise SystemExit(f"the {short} vocabulary is not an object-or-boolean resource")
        definitions = document.get("$defs", {})
        properties = document["properties"]
        self.kinds = [classify(profile, short, definitions, name, properties[name])
                      for name in sorted(properties, key=lambda n: n.encode())]
        self.keywords = sorted(properties, key=lambda n: n.encode())

    def fn(self, form: str) -> str:
        return f"{self.profile.prefix}_{self.short}_{form}"


class Writer:
    def __init__(self, profile: Profile, root: dict, vocabularies: list[Vocabulary]):
        self.profile = profile
        self.prefix = profile.prefix
        self.root = root
        self.vocabularies = vocabularies
        self.counter = 0
        # name -> (declaration lines, definition lines), in the order they are written
        self.functions: dict[str, tuple[list[str], list[str]]] = {}

    def fresh(self, base: str) -> str:
        self.counter += 1
        return f"{base}_{self.counter}"

    # ---- small pieces ----

    @staticmethod
    def fail(form: str, error: str) -> str:
        if form == "validate":
            return f"return {error};"
        if form == "invalid":
            return "return true;"
        return f"errors.push_back({error});"

    @staticmethod
    def type_test(name: str, value: str) -> str:
        if name == "integer":
            return f"({value}.is_number() && numbers::number_text_is_integral({value}.number_text()))"
        return {"boolean": f"{value}.is_bool()", "number": f"{value}.is_number()",
                "string": f"{value}.is_string()", "array": f"{value}.is_array()",
                "object": f"{value}.is_object()"}[name]

    def type_check(self, form, name, path, value, location) -> list[str]:
        error = (f"meta_type_error({literal(path)}, materialize_location({location}), {value}, "
                 f"JsonType::{TYPE_FLAGS[name]})")
        return [f"if (!{self.type_test(name, value)}) {{", f"  {self.fail(form, error)}", "}"]

    @staticmethod
    def walk_members(value: str, body: list[str], member: str = "member") -> list[str]:
        return ([f"for (const json::Member& {member} : {value}.as_object()) {{"] +
                ["  " + line for line in body] + ["}"])

    @staticmethod
    def schema_type_test(value: str) -> str:
        """What a schema of every resource of the meta-schema must be: an object or a boolean."""
        return f"({value}.is_object() || {value}.is_bool())"

    # ---- "$dynamicRef": "#meta" ----

    def meta_check(self, vocabulary: Vocabulary, form, value, location, fallback_path) -> list[str]:
        """The value through the outermost "meta" entry of the form's stack; without one, through
        the vocabulary's own boolean check, failing with one falseSchema error at fallback_path."""
        own = vocabulary.fn("is_valid")
        if form == "invalid":
            return [f"if (!meta_is_valid({value}, [&] {{ return {own}({value}); }})) return true;"]
        error = f"meta_false_schema_error({literal(fallback_path)}, materialize_location({location}), {value})"
        if form == "validate":
            name = self.fresh("error")
            return [f"if (BoxedError {name} = meta_validate({value}, {location}, [&]() -> BoxedError {{",
                    f"      return {own}({value}) ? nullptr : {error};",
                    f"    }})) {{",
                    f"  return {name};", "}"]
        # Every error: the reference's walk alone. A boolean test ahead of it would walk the value
        # twice, and a nested document each level once for every level above it.
        return [f"meta_iter_errors({value}, {location}, errors, [&] {{",
                f"  if (!{own}({value})) errors.push_back({error});",
                "});"]

    # ---- one keyword in one form ----

    def keyword(self, vocabulary: Vocabulary, kind: Kind, form: str, value: str, location: str) -> list[str]:
        k = kind.kind
        if k == "nothing":
            return []
        if k == "type":
            return self.type_check(form, kind.details["type"], kind.path + "/type", value, location)
        if k == "above_zero":
            lines = self.type_check(form, "number", kind.path + "/type", value, location)
            error = f"meta_exclusive_minimum_error(materialize_location({location}), {value}, meta_zero())"
            if kind.path + "/exclusiveMinimum" != "/properties/multipleOf/exclusiveMinimum":
                raise SystemExit("exclusiveMinimum outside multipleOf")
            lines[-1:] = [f"}} else if (!number_text_above_zero({value}.as_number())) {{",
                          f"  {self.fail(form, error)}", "}"]
            return lines
        if k == "meta":
            return self.meta_check(vocabulary, form, value, location, kind.path + "/$ref")
        if k == "pattern_string":
            pattern = kind.details["pattern"]
            test = f"({value}.is_string() && {self.pattern_cell(pattern)}.matches({value}.as_string()))"
            if form == "invalid":
                return [f"if (!{test}) return true;"]
            lines = self.type_check(form, "string", kind.path + "/type", value, location)
            pattern_error = (f"meta_pattern_error({literal(kind.path + '/pattern')}, materialize_location({location}), "
                             f"{value}, {literal(pattern)})")
            return lines[:-1] + [f"}} else if (!{self.pattern_cell(pattern)}.matches({value}.as_string())) {{",
                                 f"  {self.fail(form, pattern_error)}", "}"]
        if k == "schema_or_array":
            p = self.prefix
            return self.any_of(kind, form, value, location,
                               ((f"{p}_applicator_{self.profile.ref}_is_valid({value})",
                                 f"{p}_applicator_{self.profile.ref}_iter_errors", self.schema_type_test(value)),
                                (f"{p}_schema_array_is_valid({value})", f"{p}_schema_array_iter_errors",
                                 f"{value}.is_array()")))
        if k in ("anchor_string", "string", "non_negative_integer", "string_array", "schema_array"):
            return self.definition_use(k, kind, form, value, location)
        if k in ("schema_map", "boolean_map", "string_array_map"):
            return self.map_keyword(vocabulary, kind, form, value, location)
        if k == "type_names":
            p = self.prefix
            return self.any_of(kind, form, value, location,
                               ((f"is_simple_type_name({value})", f"{p}_simple_types_iter_errors", False),
                                (f"{p}_type_array_is_valid({value})", f"{p}_type_array_iter_errors", False)))
        raise SystemExit(f"kind {k}")

    def any_of(self, kind: Kind, form: str, value: str, location: str, branches) -> list[str]:
        """An anyOf keyword over branches (boolean test, every-error form, and for a branch that
        recurses the type test without which it cannot hold, else False): the boolean test first;
        when it fails, one anyOf error holding each branch's every-error list. In the every-error
        form a branch that recurses is not tested: its errors are gathered once and it holds when
        they are none (see every_error_any_of)."""
        test = "(" + " || ".join(branch[0] for branch in branches) + ")"
        if form == "invalid":
            return [f"if (!{test}) return true;"]
        path = kind.path + "/anyOf"
        if form == "iter_errors" and any(branch[2] for branch in branches):
            return self.every_error_any_of(path, value, location, branches, "errors.push_back({});")
        joined = self.fresh("branches")
        error = (f"meta_any_of_error({literal(path)}, materialize_location({location}), "
                 f"{value}, std::move({joined}))")
        lines = [f"if (!{test}) {{", f"  SubschemaErrors {joined};", f"  {joined}.reserve({len(branches)});"]
        for _, branch, _ in branches:
            errors = self.fresh("branch_errors")
            lines += ["  {", f"    ErrorList {errors};", f"    {branch}({value}, {location}, {errors});",
                      f"    push_branch_errors({joined}, std::move({errors}));", "  }"]
        return lines + [f"  {self.fail(form, error)}", "}"]

    def every_error_any_of(self, path: str, value: str, location: str, branches, finish: str,
                           names: tuple | None = None) -> list[str]:
        """An anyOf in the every-error form over branches (boolean test, every-error form, and for a
        branch that recurses the type test without which it cannot hold, or True; False for the
        others); see every_error_any_of. `finish` takes the error; `names`, when given, names the
        branch lists and the joined list."""
        lists = list(names[:-1]) if names else [self.fresh("branch_errors") for _ in branches]
        joined = names[-1] if names else self.fresh("branches")
        return every_error_any_of(
            [(errors, None if possible else test, [f"{branch}({value}, {location}, {errors});"],
              None if possible is True else possible)
             for (test, branch, possible), errors in zip(branches, lists)],
            joined,
            lambda joined: finish.format(f"meta_any_of_error({literal(path)}, materialize_location({location}), "
                                         f"{value}, std::move({joined}))"))

    def definition_test(self, k: str, kind: Kind, value: str) -> str:
        """The definition's boolean test, inline."""
        if k == "anchor_string":
            return f"{self.prefix}_anchor_string_matches({value})"
        if k == "string":
            if kind.details.get("pattern"):
                return f"({value}.is_string() && {self.pattern_cell(kind.details['pattern'])}.matches({value}.as_string()))"
            return f"{value}.is_string()"
        if k == "non_negative_integer":
            return f"{self.prefix}_non_negative_integer_is_valid({value})"
        if k == "string_array":
            return f"{self.prefix}_string_array_is_valid({value})"
        return f"{self.prefix}_schema_array_is_valid({value})"

    def definition_use(self, k, kind, form, value, location) -> list[str]:
        target = {"anchor_string": "anchor_string", "non_negative_integer": "non_negative_integer",
                  "string_array": "string_array", "schema_array": "schema_array",
                  "string": "uri_string" if kind.details.get("definition") == "uriString" else "uri_reference_string"}[k]
        test = self.definition_test(k, kind, value)
        if form == "invalid":
            return [f"if (!{test}) return true;"]
        if k == "string" and kind.details.get("pattern"):
            pattern = kind.details["pattern"]
            type_error = (f"meta_type_error({literal('/$defs/' + kind.details['definition'] + '/type')}, "
                          f"materialize_location({location}), {value}, JsonType::String)")
            pattern_error = (f"meta_pattern_error({literal(kind.path + '/pattern')}, materialize_location({location}), "
                             f"{value}, {literal(pattern)})")
            return [f"if (!{value}.is_string()) {{", f"  {self.fail(form, type_error)}",
                    f"}} else if (!{self.pattern_cell(pattern)}.matches({value}.as_string())) {{",
                    f"  {self.fail(form, pattern_error)}", "}"]
        if form == "validate":
            name = self.fresh("error")
            return [f"if (BoxedError {name} = {self.prefix}_{target}_validate({value}, {location})) return {name};"]
        if k == "schema_array":
            # Its items recurse: walked once, not tested first.
            return [f"{self.prefix}_{target}_iter_errors({value}, {location}, errors);"]
        return [f"if (!{test}) {self.prefix}_{target}_iter_errors({value}, {location}, errors);"]

    def map_keyword(self, vocabulary, kind, form, value, location) -> list[str]:
        k = kind.kind
        member, child = self.fresh("entry"), self.fresh("entry_location")
        entry_value = f"{member}.value"
        if k == "schema_map":
            fallback = kind.path + "/additionalProperties/$ref"
            per_member = lambda f, loc: self.meta_check(vocabulary, f, entry_value, loc, fallback)  # noqa: E731
            member_test = f"meta_is_valid({entry_value}, [&] {{ return {vocabulary.fn('is_valid')}({entry_value}); }})"
        elif k == "boolean_map":
            per_member = lambda f, loc: self.type_check(  # noqa: E731
                f, "boolean", kind.path + "/additionalProperties/type", entry_value, loc)
            member_test = f"{entry_value}.is_bool()"
        else:
            per_member = lambda f, loc: self.definition_use("string_array", kind, f, entry_value, loc)  # noqa: E731
            member_test = f"{self.prefix}_string_array_is_valid({entry_value})"
        type_error = (f"meta_type_error({literal(kind.path + '/type')}, materialize_location({location}), "
                      f"{value}, JsonType::Object)")
        if form == "invalid":
            return ([f"if (!{value}.is_object()) return true;"] +
                    self.walk_members(value, [f"if (!{member_test}) return true;"], member))
        if form == "validate":
            inner = [f"const LazyLocation {child} = {location}.push_property({member}.key.view());"]
            inner += per_member("validate", child)
            return ([f"if (!{value}.is_object()) return {type_error};"] +
                    self.walk_members(value, inner, member))
        # Every error: a map of schemas is walked once, every member through its error pass (a
        # valid member adds nothing); a boolean pass ahead of it would walk each member twice, and a
        # nested document each level once for every level above it. The other maps get a boolean
        # pass over the members first, and only a map that fails it is walked again.
        if k == "schema_map":
            lines = [f"if (!{value}.is_object()) {{", f"  errors.push_back({type_error});", "} else {"]
        else:
            lines = [f"if (!{value}.is_object()) {{", f"  errors.push_back({type_error});",
                     f"}} else if (!std::ranges::all_of({value}.as_object(), [&](const json::Member& {member}) {{",
                     f"             return {member_test};", f"           }})) {{"]
        inner = [f"const LazyLocation {child} = {location}.push_property({member}.key.view());"]
        if k == "schema_map":
            own = vocabulary.fn("is_valid")
            error = (f"meta_false_schema_error({literal(kind.path + '/additionalProperties/$ref')}, "
                     f"materialize_location({child}), {entry_value})")
            inner += [f"meta_iter_errors({entry_value}, {child}, errors, [&] {{",
                      f"  if (!{own}({entry_value})) errors.push_back({error});", "});"]
        elif k == "boolean_map":
            inner += per_member("iter_errors", child)
        else:
            inner += [f"{self.prefix}_string_array_iter_errors({entry_value}, {child}, errors);"]
        lines += ["  " + line for line in self.walk_members(value, inner, member)]
        return lines + ["}"]

    # ---- pattern cells ----

    def pattern_cell(self, pattern: str) -> str:
        cells = {"^[^#]*#?$": f"{self.prefix}_id_pattern()",
                 self.profile.anchor_pattern: f"{self.prefix}_anchor_pattern()"}
        return cells[pattern]

    # ---- member dispatch ----

    def dispatch(self, vocabulary: Vocabulary, form: str, name_var: str, value: str, location: str,
                 child_location: bool) -> list[str]:
        """A switch over the name's length, then its text; other names are passed over."""
        by_length: dict[int, list[Kind]] = {}
        for kind in vocabulary.kinds:
            if kind.kind != "nothing":
                by_length.setdefault(len(kind.name.encode()), []).append(kind)
        lines = [f"switch ({name_var}.size()) {{"]
        for length in sorted(by_length):
            lines.append(f"  case {length}:")
            for kind in by_length[length]:
                lines.append(f"    if (same_bytes({name_var}, {literal(kind.name)})) {{")
                inner = []
                if child_location:
                    inner.append(f"const LazyLocation child = {location}.push_property({name_var});")
                if kind.name == "$schema":
                    # Lets the check entry skip its pre-scan after a walk that met no nested one.
                    inner.append("note_schema_keyword();")
                inner += self.keyword(vocabulary, kind, form, value, "child" if child_location else location)
                lines += ["      " + line for line in inner]
                lines += ["      break;", "    }"]
            lines.append("    break;")
        lines += ["  default:", "    break;", "}"]
        return lines

    def emit(self, comment: str, signature: str, body: list[str], declare: bool = True):
        name = signature[:signature.index("(")].split()[-1]
        declaration = [f"// {comment}", ("[[nodiscard]] " if not signature.startswith("void") else "")
                       + signature + ";"] if declare else []
        self.functions[name] = (declaration, [signature + " {"] + ["  " + line for line in body] + ["}", ""])

    # ---- the vocabularies ----

    def vocabulary_forms(self, vocabulary: Vocabulary):
        v = vocabulary
        label = v.short.replace("_", "-")
        names = ", ".join(literal(name) for name in v.keywords)
        # property-name test
        body = ["switch (name.size()) {"]
        by_length: dict[int, list[str]] = {}
        for name in v.keywords:
            by_length.setdefault(len(name.encode()), []).append(name)
        for length in sorted(by_length):
            tests = " || ".join(f"same_bytes(name, {literal(name)})" for name in by_length[length])
            body.append(f"  case {length}: return {tests};")
        body += ["  default: return false;", "}"]
        self.emit(f"Whether `name` is a keyword of the {label} vocabulary: {names}.",
                  f"bool {v.fn('is_keyword')}(std::string_view name)", body)
        # per-member test
        body = self.dispatch(v, "invalid", "name", "value", "", False) + ["return false;"]
        self.emit(f"One member of a schema object against the {label} vocabulary: true when it fails.",
                  f"bool {v.fn('keyword_is_invalid')}(std::string_view name, const json::Value& value)", body)
        # boolean entry
        body = ["if (instance.is_bool()) return true;", "if (!instance.is_object()) return false;",
                "for (const json::Member& member : instance.as_object()) {",
                f"  if ({v.fn('keyword_is_invalid')}(member.key.view(), member.value)) return false;", "}",
                "return true;"]
        self.emit(f"The {label} vocabulary's boolean check (its boolean \"meta\" entry).",
                  f"bool {v.fn('is_valid')}(const json::Value& instance)", body)
        # first-error entry
        body = ["if (instance.is_bool()) return nullptr;",
                "if (!instance.is_object()) return meta_root_type_error(materialize_location(location), instance);",
                "for (const json::Member& member : instance.as_object()) {",
                "  const std::string_view key = member.key.view();"]
        body += ["  " + line for line in self.dispatch(v, "validate", "key", "member.value", "location", True)]
        body += ["}", "return nullptr;"]
        self.emit(f"The {label} vocabulary's first error, pushing nothing (its first-error \"meta\" entry).",
                  f"BoxedError {v.fn('entry_validate')}(const json::Value& instance, const LazyLocation& location)",
                  body)
        # every-error entry
        body = ["if (instance.is_bool()) return;",
                "if (!instance.is_object()) {",
                "  errors.push_back(meta_root_type_error(materialize_location(location), instance));",
                "  return;", "}",
                "for (const json::Member& member : instance.as_object()) {",
                "  const std::string_view key = member.key.view();"]
        body += ["  " + line for line in self.dispatch(v, "iter_errors", "key", "member.value", "location", True)]
        body += ["}"]
        self.emit(f"Every error against the {label} vocabulary, pushing nothing (its every-error \"meta\" entry).",
                  f"void {v.fn('iter_errors')}(const json::Value& instance, const LazyLocation& location, "
                  "ErrorList& errors)", body)
        # scope forms
        entries = [("Boolean", v.fn("is_valid")), ("PropertyName", v.fn("is_keyword")),
                   ("Item", f"{self.prefix}_vocabulary_item_test")]
        pushes = lambda extra: [f"const Entered {name}(ScopeForm::{form}, entry_of(&{function}));"  # noqa: E731
                                for name, (form, function) in zip(
                                    ("boolean", "property_name", "item", "last"), entries + extra)]
        self.emit(f"The {label} vocabulary's first error after entering its resource.",
                  f"BoxedError {v.fn('validate')}(const json::Value& instance, const LazyLocation& location)",
                  pushes([("FirstError", v.fn("entry_validate"))]) +
                  [f"return {v.fn('entry_validate')}(instance, location);"])
        self.emit(f"The {label} vocabulary's boolean check after entering its resource.",
                  f"bool {v.fn('scope_is_valid')}(const json::Value& instance)",
                  pushes([]) + [f"return {v.fn('is_valid')}(instance);"])
        self.emit(f"Every error against the {label} vocabulary after entering its resource.",
                  f"void {v.fn('scope_iter_errors')}(const json::Value& instance, const LazyLocation& location, "
                  "ErrorList& errors)",
                  pushes([("EveryError", v.fn("iter_errors"))]) +
                  [f"{v.fn('iter_errors')}(instance, location, errors);"])

    # ---- definitions ----

    def definition_forms(self):
        p = self.prefix
        where = "materialize_location(location)"
        v_sig = "(const json::Value& instance, const LazyLocation& location)"
        e_sig = "(const json::Value& instance, const LazyLocation& location, ErrorList& errors)"
        anchor = self.profile.anchor_pattern
        self.emit("The compiled pattern of core's anchors, made once per process.",
                  f"const MetaPattern& {p}_anchor_pattern()",
                  [f"static const MetaPattern cell({literal(anchor)});", "return cell;"])
        self.emit("The compiled pattern of core's \"$id\", made once per process.",
                  f"const MetaPattern& {p}_id_pattern()",
                  [f"static const MetaPattern cell({literal('^[^#]*#?$')});", "return cell;"])
        if not self.profile.recursive:
            self.core_definition_forms()
        self.validation_definition_forms()

    def core_definition_forms(self):
        p = self.prefix
        where = "materialize_location(location)"
        v_sig = "(const json::Value& instance, const LazyLocation& location)"
        e_sig = "(const json::Value& instance, const LazyLocation& location, ErrorList& errors)"
        anchor = self.profile.anchor_pattern
        self.emit("\"#/$defs/anchorString\" of core, yes or no.",
                  f"bool {p}_anchor_string_matches(const json::Value& instance)",
                  [f"return instance.is_string() && {p}_anchor_pattern().matches(instance.as_string());"])
        for form, sig, ret in (("validate", v_sig, "BoxedError "), ("iter_errors", e_sig, "void ")):
            fail = lambda error: self.fail(form, error)  # noqa: E731
            self.emit(f"\"#/$defs/anchorString\" of core ({'first' if form == 'validate' else 'every'} error).",
                      f"{ret}{p}_anchor_string_{form}{sig}",
                      ["if (!instance.is_string()) {",
                       "  " + fail(f'meta_type_error("/$defs/anchorString/type", {where}, instance, JsonType::String)'),
                       f"}} else if (!{p}_anchor_pattern().matches(instance.as_string())) {{",
                       "  " + fail(f'meta_pattern_error("/$defs/anchorString/pattern", {where}, instance, {literal(anchor)})'),
                       "}"] + (["return nullptr;"] if form == "validate" else []))
            for definition, short in (("uriReferenceString", "uri_reference_string"), ("uriString", "uri_string")):
                self.emit(f"\"#/$defs/{definition}\" of core: any string (its format is an annotation).",
                          f"{ret}{p}_{short}_{form}{sig}",
                          ["if (!instance.is_string()) {",
                           "  " + fail(f'meta_type_error("/$defs/{definition}/type", {where}, instance, JsonType::String)'),
                           "}"] + (["return nullptr;"] if form == "validate" else []))

    def validation_definition_forms(self):
        p = self.prefix
        where = "materialize_location(location)"
        v_sig = "(const json::Value& instance, const LazyLocation& location)"
        e_sig = "(const json::Value& instance, const LazyLocation& location, ErrorList& errors)"
        # validation's definitions
        self.emit("\"#/$defs/nonNegativeInteger\" of validation, yes or no: an integral number at least 0.",
                  f"bool {p}_non_negative_integer_is_valid(const json::Value& instance)",
                  ["return instance.is_number() && numbers::number_text_is_integral(instance.number_text()) &&",
                   "       number_text_at_least_zero(instance.as_number());"])
        type_error = f'meta_type_error("/$defs/nonNegativeInteger/type", {where}, instance, JsonType::Integer)'
        minimum_error = f'meta_minimum_error("/$defs/nonNegativeInteger/minimum", {where}, instance, meta_zero())'
        self.emit("\"#/$defs/nonNegativeInteger\" of validation (first error).",
                  f"BoxedError {p}_non_negative_integer_validate{v_sig}",
                  ["if (!instance.is_number() || !numbers::number_text_is_integral(instance.number_text())) {",
                   f"  return {type_error};", "}",
                   "if (!number_text_at_least_zero(instance.as_number())) {", f"  return {minimum_error};", "}",
                   "return nullptr;"])
        self.emit("\"#/$defs/nonNegativeInteger\" of validation (every error): the type, then the minimum.",
                  f"void {p}_non_negative_integer_iter_errors{e_sig}",
                  ["if (!instance.is_number()) {", f"  errors.push_back({type_error});", "  return;", "}",
                   "if (!numbers::number_text_is_integral(instance.number_text())) {",
                   f"  errors.push_back({type_error});", "}",
                   "if (!number_text_at_least_zero(instance.as_number())) {",
                   f"  errors.push_back({minimum_error});", "}"])
        self.emit("\"#/$defs/stringArray\" of validation, yes or no: distinct items (tested first), all strings.",
                  f"bool {p}_string_array_is_valid(const json::Value& instance)",
                  ["const json::Array* items = instance.if_array();",
                   "return items != nullptr && numbers::values_all_distinct(*items) &&",
                   "       std::ranges::all_of(*items, [](const json::Value& item) { return item.is_string(); });"])
        array_error = f'meta_type_error("/$defs/stringArray/type", {where}, instance, JsonType::Array)'
        unique_error = f'meta_unique_items_error("/$defs/stringArray/uniqueItems", {where}, instance)'
        item_error = ('meta_type_error("/$defs/stringArray/items/type", materialize_location(item_location), '
                      'items[index], JsonType::String)')
        for form, sig, ret in (("validate", v_sig, "BoxedError "), ("iter_errors", e_sig, "void ")):
            fail = lambda error: self.fail(form, error)  # noqa: E731
            self.emit(f"\"#/$defs/stringArray\" of validation ({'first' if form == 'validate' else 'every'} error).",
                      f"{ret}{p}_string_array_{form}{sig}",
                      ["if (!instance.is_array()) {", "  " + fail(array_error)] +
                      (["  return;"] if form == "iter_errors" else []) + ["}",
                       "const json::Array& items = instance.as_array();",
                       "if (!numbers::values_all_distinct(items)) {", "  " + fail(unique_error), "}",
                       "for (std::size_t index = 0; index < items.size(); ++index) {",
                       "  if (items[index].is_string()) continue;",
                       "  const LazyLocation item_location = location.push_index(index);",
                       "  " + fail(item_error), "}"] + (["return nullptr;"] if form == "validate" else []))
        self.emit("\"#/$defs/simpleTypes\" of validation (every error): an enum error unless a type name.",
                  f"void {p}_simple_types_iter_errors{e_sig}",
                  ["if (!is_simple_type_name(instance)) {",
                   f'  errors.push_back(meta_enum_error("/$defs/simpleTypes/enum", {where}, instance, '
                   "simple_types_options(Draft::" + self.profile.draft + ")));", "}"])
        self.emit("The array branch of validation's \"type\", yes or no: non-empty, distinct (tested first), "
                  "type names.",
                  f"bool {p}_type_array_is_valid(const json::Value& instance)",
                  ["const json::Array* items = instance.if_array();",
                   "return items != nullptr && !items->empty() && numbers::values_all_distinct(*items) &&",
                   "       std::ranges::all_of(*items, [](const json::Value& item) { return is_simple_type_name(item); });"])
        base = "/properties/type/anyOf/1"
        self.emit("The array branch of validation's \"type\" (every error).",
                  f"void {p}_type_array_iter_errors{e_sig}",
                  ["const json::Array* items = instance.if_array();",
                   "if (items == nullptr) {",
                   f'  errors.push_back(meta_type_error("{base}/type", {where}, instance, JsonType::Array));',
                   "  return;", "}",
                   "if (items->empty()) {",
                   f'  errors.push_back(meta_min_items_error("{base}/minItems", {where}, instance));',
                   "} else if (!numbers::values_all_distinct(*items)) {",
                   f'  errors.push_back(meta_unique_items_error("{base}/uniqueItems", {where}, instance));', "}",
                   "for (std::size_t index = 0; index < items->size(); ++index) {",
                   "  if (is_simple_type_name((*items)[index])) continue;",
                   "  const LazyLocation item_location = location.push_index(index);",
                   f"  {p}_simple_types_iter_errors((*items)[index], item_location, errors);", "}"])
        # applicator's schemaArray
        own = f"{p}_applicator_is_valid"
        self.emit("An item of applicator's \"#/$defs/schemaArray\" in boolean form: \"#meta\", or the applicator's "
                  "own check.",
                  f"bool {p}_applicator_{self.profile.ref}_is_valid(const json::Value& instance)",
                  [f"return meta_is_valid(instance, [&] {{ return {own}(instance); }});"])
        self.emit("\"#/$defs/schemaArray\" of applicator, yes or no.",
                  f"bool {p}_schema_array_is_valid(const json::Value& instance)",
                  ["const json::Array* items = instance.if_array();",
                   "return items != nullptr && !items->empty() &&",
                   f"       std::ranges::all_of(*items, {p}_applicator_{self.profile.ref}_is_valid);"])
        fallback = ('meta_false_schema_error("/$defs/schemaArray/items/$ref", materialize_location(item_location), '
                    'item)')
        self.emit("\"#/$defs/schemaArray\" of applicator (first error).",
                  f"BoxedError {p}_schema_array_validate{v_sig}",
                  ["const json::Array* items = instance.if_array();",
                   f'if (items == nullptr) return meta_type_error("/$defs/schemaArray/type", {where}, instance, JsonType::Array);',
                   f'if (items->empty()) return meta_min_items_error("/$defs/schemaArray/minItems", {where}, instance);',
                   "for (std::size_t index = 0; index < items->size(); ++index) {",
                   "  const json::Value& item = (*items)[index];",
                   "  const LazyLocation item_location = location.push_index(index);",
                   "  if (BoxedError error = meta_validate(item, item_location, [&]() -> BoxedError {",
                   f"        return {own}(item) ? nullptr : {fallback};",
                   "      })) {", "    return error;", "  }", "}", "return nullptr;"])
        self.emit("\"#/$defs/schemaArray\" of applicator (every error).",
                  f"void {p}_schema_array_iter_errors{e_sig}",
                  ["const json::Array* items = instance.if_array();",
                   "if (items == nullptr) {",
                   f'  errors.push_back(meta_type_error("/$defs/schemaArray/type", {where}, instance, JsonType::Array));',
                   "  return;", "}",
                   "if (items->empty()) {",
                   f'  errors.push_back(meta_min_items_error("/$defs/schemaArray/minItems", {where}, instance));',
                   "  return;", "}",
                   "for (std::size_t index = 0; index < items->size(); ++index) {",
                   "  const json::Value& item = (*items)[index];",
                   "  const LazyLocation item_location = location.push_index(index);",
                   "  meta_iter_errors(item, item_location, errors, [&] {",
                   f"    if (!{own}(item)) errors.push_back({fallback});", "  });", "}"])
        if self.profile.recursive:
            self.emit("The first branch of applicator's \"items\", every error: the reference, or the applicator's "
                      "own check.",
                      f"void {p}_applicator_{self.profile.ref}_iter_errors{e_sig}",
                      ["meta_iter_errors(instance, location, errors, [&] {",
                       f"  if (!{own}(instance)) {{",
                       '    errors.push_back(meta_false_schema_error("/properties/items/anyOf/0/$ref", '
                       f'{where}, instance));', "  }", "});"])
        self.emit(f"The shared item test of the {self.profile.count} vocabularies: none applies \"items\" to every item.",
                  f"bool {p}_vocabulary_item_test()", ["return false;"])

    # ---- the root ----

    def root_members(self, form: str) -> list[str]:
        """The root's own four properties, member by member in key order."""
        p = self.prefix
        properties = self.root["properties"]
        meta = self.profile.meta
        expected = {
            "definitions": {"type": "object", "additionalProperties": meta},
            "dependencies": {"type": "object", "additionalProperties": {
                "anyOf": [meta, {"$ref": "meta/validation#/$defs/stringArray"}]}},
        }
        if not self.profile.recursive:
            expected["$recursiveAnchor"] = {"$ref": "meta/core#/$defs/anchorString"}
            expected["$recursiveRef"] = {"$ref": "meta/core#/$defs/uriReferenceString"}
        if {name: checks(schema) for name, schema in properties.items()} != expected:
            raise SystemExit("the root's own properties are not generated")
        where = "materialize_location(child)"
        value = "member.value"
        dependency_test = (f"({p}_{self.profile.root_ref}_is_valid(entry.value) || "
                           f"{p}_string_array_is_valid(entry.value))")
        definitions_test = f"meta_is_valid(entry.value, [&] {{ return {p}_root_is_valid(entry.value); }})"
        any_of_path = "/properties/dependencies/additionalProperties/anyOf"

        def object_type(name):
            error = f'meta_type_error("/properties/{name}/type", {where}, {value}, JsonType::Object)'
            if form == "is_valid":
                return [f"if (!{value}.is_object()) return false;"]
            if form == "validate":
                return [f"if (!{value}.is_object()) return {error};"]
            return [f"if (!{value}.is_object()) {{", f"  errors.push_back({error});", "  break;", "}"]

        def any_of(first_branch):
            return ["SubschemaErrors branches;", "branches.reserve(2);",
                    *[line for branch in (first_branch, f"{p}_dependencies_string_array_branch_iter_errors")
                      for line in ("{", "  ErrorList branch_errors;",
                                   f"  {branch}(entry.value, entry_location, branch_errors);",
                                   "  push_branch_errors(branches, std::move(branch_errors));", "}")]]

        def dependencies(first_branch, finish):
            """Each member failing both boolean branches: one anyOf error with both branch lists."""
            error = (f'meta_any_of_error("{any_of_path}", materialize_location(entry_location), entry.value, '
                     "std::move(branches))")
            return object_type("dependencies") + [
                f"for (const json::Member& entry : {value}.as_object()) {{",
                f"  if ({dependency_test}) continue;",
                "  const LazyLocation entry_location = child.push_property(entry.key.view());"] + [
                "  " + line for line in any_of(first_branch)] + ["  " + finish.format(error), "}"]

        cases = {}
        if form == "is_valid":
            cases["$recursiveAnchor"] = [f"if (!{p}_anchor_string_matches({value})) return false;"]
            cases["$recursiveRef"] = [f"if (!{value}.is_string()) return false;"]
            cases["definitions"] = object_type("definitions") + [
                f"for (const json::Member& entry : {value}.as_object()) {{",
                f"  if (!{definitions_test}) return false;", "}"]
            cases["dependencies"] = object_type("dependencies") + [
                f"for (const json::Member& entry : {value}.as_object()) {{",
                f"  if (!{dependency_test}) return false;", "}"]
        elif form == "validate":
            cases["$recursiveAnchor"] = [f"if (BoxedError error = {p}_anchor_string_validate({value}, child)) return error;"]
            cases["$recursiveRef"] = [f"if (BoxedError error = {p}_uri_reference_string_validate({value}, child)) return error;"]
            cases["definitions"] = object_type("definitions") + [
                f"for (const json::Member& entry : {value}.as_object()) {{",
                "  const LazyLocation entry_location = child.push_property(entry.key.view());",
                "  if (BoxedError error = meta_validate(entry.value, entry_location, [&] {",
                f"        return {p}_root_validate(entry.value, entry_location);",
                "      })) {", "    return error;", "  }", "}"]
            cases["dependencies"] = dependencies(f"{p}_{self.profile.root_ref}_iter_errors", "return {};")
        else:
            cases["$recursiveAnchor"] = [f"if (!{p}_anchor_string_matches({value})) {p}_anchor_string_iter_errors({value}, child, errors);"]
            cases["$recursiveRef"] = [f"if (!{value}.is_string()) {p}_uri_reference_string_iter_errors({value}, child, errors);"]
            cases["definitions"] = object_type("definitions") + [
                f"for (const json::Member& entry : {value}.as_object()) {{",
                "  const LazyLocation entry_location = child.push_property(entry.key.view());",
                "  meta_iter_errors(entry.value, entry_location, errors, [&] {",
                f"    {p}_root_iter_errors(entry.value, entry_location, errors);", "  });", "}"]
            # The first branch recurses: its errors are gathered once, not after a test.
            cases["dependencies"] = object_type("dependencies") + [
                f"for (const json::Member& entry : {value}.as_object()) {{",
                "  const LazyLocation entry_location = child.push_property(entry.key.view());"] + [
                "  " + line for line in self.every_error_any_of(
                    any_of_path, "entry.value", "entry_location",
                    ((f"{p}_{self.profile.root_ref}_is_valid(entry.value)", f"{p}_dependencies_branch_iter_errors",
                      self.schema_type_test("entry.value")),
                     (f"{p}_string_array_is_valid(entry.value)", f"{p}_dependencies_string_array_branch_iter_errors",
                      False)),
                    "errors.push_back({});", ("schema_errors", "string_array_errors", "branches"))] + ["}"]
        if self.profile.recursive:
            # Both are core keywords of this draft, checked by the core vocabulary.
            del cases["$recursiveAnchor"], cases["$recursiveRef"]
        lines = ["for (const json::Member& member : instance.as_object()) {",
                 "  const std::string_view key = member.key.view();", "  switch (key.size()) {"]
        for name in sorted(cases, key=lambda n: (len(n.encode()), n.encode())):
            lines += [f"    case {len(name.encode())}:", f"      if (same_bytes(key, {literal(name)})) {{"]
            if form != "is_valid":
                lines.append("        const LazyLocation child = location.push_property(key);")
            lines += ["        " + line for line in cases[name]]
            lines += ["      }", "      break;"]
        lines += ["    default:", "      break;", "  }", "}"]
        return lines

    def root_forms(self):
        p = self.prefix
        order = [entry["$ref"] for entry in self.root["allOf"]]
        if [self.profile.vocabularies[ref][1] for ref in order] != [v.short for v in self.vocabularies]:
            raise SystemExit("the root's allOf")
        anchor, anchor_value = self.profile.anchor
        if self.root.get("type") != ["object", "boolean"] or self.root.get(anchor) != anchor_value:
            raise SystemExit("the root is not an object-or-boolean resource")
        v_sig = "(const json::Value& instance, const LazyLocation& location)"
        e_sig = "(const json::Value& instance, const LazyLocation& location, ErrorList& errors)"
        enter = [f"const Entered boolean(ScopeForm::Boolean, entry_of(&{p}_root_is_valid));",
                 f"const Entered property_name(ScopeForm::PropertyName, entry_of(&{p}_root_is_keyword));",
                 f"const Entered item(ScopeForm::Item, entry_of(&{p}_root_item_test));"]
        # first error
        body = [f"if (meta_stack_is_low()) return continue_on_deep_stack_in_scope([&] {{ return {p}_root_validate(instance, location); }});"]
        body += enter + [f"const Entered first_error(ScopeForm::FirstError, entry_of(&{p}_root_validate));"]
        # The vocabularies' entry forms: the root's entries, pushed above, lie below anything a
        # vocabulary would push, so entering each vocabulary's resource would change no lookup.
        body += [f"if (BoxedError error = {v.fn('entry_validate')}(instance, location)) return error;"
                 for v in self.vocabularies]
        body += ["if (instance.is_bool()) return nullptr;",
                 "if (!instance.is_object()) return meta_root_type_error(materialize_location(location), instance);"]
        body += self.root_members("validate") + ["return nullptr;"]
        self.emit(f"The whole meta-schema, first error: the {self.profile.count} vocabularies in allOf order, then the root's "
                  "own properties (the root's first-error \"meta\" entry).",
                  f"BoxedError {p}_root_validate{v_sig}", body)
        # boolean
        body = [f"if (meta_stack_is_low()) return continue_on_deep_stack_in_scope([&] {{ return {p}_root_is_valid(instance); }});"]
        body += enter + ["if (instance.is_object()) {"]
        body += ["  " + line for line in self.root_members("is_valid")]
        body += ["} else if (!instance.is_bool()) {", "  return false;", "}"]
        joined = " &&\n       ".join(v.fn("is_valid") + "(instance)" for v in self.vocabularies)
        body += [f"return {joined};"]
        self.emit(f"The whole meta-schema, yes or no: the root's own properties, then the {self.profile.count} vocabularies (the "
                  "root's boolean \"meta\" entry).",
                  f"bool {p}_root_is_valid(const json::Value& instance)", body)
        # every error
        body = ["if (meta_stack_is_low()) {",
                f"  static_cast<void>(continue_on_deep_stack_in_scope([&] {{ {p}_root_iter_errors(instance, location, errors); return true; }}));",
                "  return;", "}"]
        body += enter + [f"const Entered every_error(ScopeForm::EveryError, entry_of(&{p}_root_iter_errors));"]
        body += [f"{v.fn('iter_errors')}(instance, location, errors);" for v in self.vocabularies]
        body += ["if (instance.is_bool()) return;",
                 "if (!instance.is_object()) {",
                 "  errors.push_back(meta_root_type_error(materialize_location(location), instance));",
                 "  return;", "}"]
        body += self.root_members("iter_errors")
        self.emit(f"The whole meta-schema, every error: the {self.profile.count} vocabularies' errors, then the root's own (the "
                  "root's every-error \"meta\" entry).",
                  f"void {p}_root_iter_errors{e_sig}", body)
        # property-name and item tests
        own = sorted(self.root["properties"], key=lambda n: (len(n.encode()), n.encode()))
        body = ["if (" + " || ".join(f"name == {literal(name)}" for name in own) + ") return true;"]
        for v in self.vocabularies:
            body += ["{", f"  const Entered entered(ScopeForm::PropertyName, entry_of(&{v.fn('is_keyword')}));",
                     f"  if ({v.fn('is_keyword')}(name)) return true;", "}"]
        body.append("return false;")
        self.emit("Whether `name` is one of the root's own properties or a keyword of one of its vocabularies.",
                  f"bool {p}_root_is_keyword(std::string_view name)", body)
        body = []
        for v in self.vocabularies:
            body.append(f"{{ const Entered entered(ScopeForm::Item, entry_of(&{p}_vocabulary_item_test)); }}")
        body.append("return false;")
        self.emit("The root's item test: no vocabulary applies \"items\" to every item.",
                  f"bool {p}_root_item_test()", body)
        # "$dynamicRef": "#meta" at root positions
        self.emit("\"$dynamicRef\": \"#meta\" at a root position, yes or no; without a \"meta\" entry the root's "
                  "own check.",
                  f"bool {p}_{self.profile.root_ref}_is_valid(const json::Value& instance)",
                  ["return meta_is_valid(instance, [&] {",
                   f"  const Entered boolean(ScopeForm::Boolean, entry_of(&{p}_root_is_valid));",
                   f"  return {p}_root_is_valid(instance);", "});"])
        self.emit("\"$dynamicRef\": \"#meta\" at a root position, every error; without a \"meta\" entry the root's "
                  "own every-error check.",
                  f"void {p}_{self.profile.root_ref}_iter_errors{e_sig}",
                  ["meta_iter_errors(instance, location, errors, [&] {",
                   f"  const Entered boolean(ScopeForm::Boolean, entry_of(&{p}_root_is_valid));",
                   f"  const Entered every_error(ScopeForm::EveryError, entry_of(&{p}_root_iter_errors));",
                   f"  {p}_root_iter_errors(instance, location, errors);", "});"])
        self.emit("The first branch of a \"dependencies\" member, every error; without a \"meta\" entry one "
                  "falseSchema error.",
                  f"void {p}_dependencies_branch_iter_errors{e_sig}",
                  ["meta_iter_errors(instance, location, errors, [&] {",
                   f"  const Entered boolean(ScopeForm::Boolean, entry_of(&{p}_root_is_valid));",
                   f"  if ({p}_root_is_valid(instance)) return;",
                   '  errors.push_back(meta_false_schema_error("/properties/dependencies/additionalProperties/anyOf/0/$ref",',
                   "                                           materialize_location(location), instance));",
                   "});"])
        self.emit("The second branch of a \"dependencies\" member, every error: validation's stringArray.",
                  f"void {p}_dependencies_string_array_branch_iter_errors{e_sig}",
                  [f"const Entered boolean(ScopeForm::Boolean, entry_of(&{p}_root_is_valid));",
                   f"const Entered every_error(ScopeForm::EveryError, entry_of(&{p}_root_iter_errors));",
                   f"{p}_string_array_iter_errors(instance, location, errors);"])

    # ---- files ----

    def header(self, sources: str) -> str:
        out = [f"// Generated by scripts/gen_meta_validators.py from {sources}: do not edit.",
               f"// The {self.profile.draft} meta-schema check: the root and its {self.profile.count} vocabularies in the forms of the",
               "// dynamic scope (first error, boolean, every error, property-name and item tests). See",
               "// meta_frame.h.",
               "#pragma once", "", "#include <string_view>", "", '#include "json/value.h"',
               '#include "validator/node/error.h"', '#include "validator/node/location.h"',
               '#include "validator/meta/meta_frame.h"', "",
               "namespace kestrova::validator::meta {", "",
               "// The document against the meta-schema, its instance locations starting at the root: the root's",
               "// entries are pushed on every stack first, so each schema position checks against the whole",
               "// meta-schema.",
               "// The first error, borrowing the document.",
               f"[[nodiscard]] BoxedError {self.prefix}_meta_validate(const json::Value& document);", ""]
        called = self.called()
        for name, (declaration, _) in self.functions.items():
            if name in called:
                out += declaration
        out += ["", "}  // namespace kestrova::validator::meta", ""]
        return "\n".join(out)

    def source(self, sources: str) -> str:
        p = self.prefix
        d = self.profile.draft
        if self.profile.recursive:
            entered = ["// One entry with the recursive anchor on one of the thread's draft 2019-09 stacks while it",
                       "// lives (every resource of the meta-schema declares \"$recursiveAnchor\": true).",
                       "class Entered {", " public:",
                       "  Entered(ScopeForm form, EntryFunction function) : stack_(&recursive_scope_stack(form)) {",
                       "    stack_->push(RecursiveScopeEntry{function, 1});", "  }",
                       "  ~Entered() { stack_->pop(); }",
                       "  Entered(const Entered&) = delete;", "  Entered& operator=(const Entered&) = delete;", "",
                       " private:", "  DynamicScopeStack201909* stack_;", "};", "",
                       "// \"$recursiveRef\": \"#\": the function of the outermost entry with the recursive anchor on",
                       "// the form's stack, called under the re-entry guard (a function already running on the same",
                       "// value counts as satisfied); with no such entry, `fallback`."]
            lookup = "recursive_anchor_lookup"
        else:
            entered = ["// One entry named \"meta\" on one of the thread's draft 2020-12 stacks while it lives.",
                       "class Entered {", " public:",
                       "  Entered(ScopeForm form, EntryFunction function) : stack_(&dynamic_scope_stack(form)) {",
                       "    stack_->push(DynamicScopeEntry{\"meta\", function});", "  }",
                       "  ~Entered() { stack_->pop(); }",
                       "  Entered(const Entered&) = delete;", "  Entered& operator=(const Entered&) = delete;", "",
                       " private:", "  DynamicScopeStack202012* stack_;", "};", "",
                       "// \"$dynamicRef\": \"#meta\": the function of the outermost \"meta\" entry of the form's stack, called",
                       "// under the re-entry guard (a function already running on the same value counts as satisfied);",
                       "// with no such entry, `fallback`."]
            lookup = "dynamic_anchor_lookup"
        out = [f"// Generated by scripts/gen_meta_validators.py from {sources}: do not edit.",
               f'#include "validator/meta/{p}_meta.h"', "", "#include <algorithm>", "#include <cstddef>", "#include <cstring>",
               "#include <string>", "#include <string_view>", "#include <utility>", "",
               '#include "validator/numbers/equality.h"', "",
               "namespace kestrova::validator::meta {", "",
               "using numbers::JsonType;", "using referencing::Draft;", "",
               "namespace {", "",
               "using BooleanForm = bool (*)(const json::Value&);",
               "using FirstErrorForm = BoxedError (*)(const json::Value&, const LazyLocation&);",
               "using EveryErrorForm = void (*)(const json::Value&, const LazyLocation&, ErrorList&);", "",
               "// A member name against a keyword of the same length (the callers switch on the length first).",
               "template <std::size_t N>",
               "bool same_bytes(std::string_view name, const char (&keyword)[N]) noexcept {",
               "  return std::memcmp(name.data(), keyword, N - 1) == 0;", "}", "",
               "template <class Form>",
               "EntryFunction entry_of(Form form) noexcept {",
               "  return reinterpret_cast<EntryFunction>(form);", "}", "",
               "template <class Form>",
               "Form form_of(EntryFunction entry) noexcept {",
               "  return reinterpret_cast<Form>(const_cast<void*>(entry));", "}", "",
               *entered,
               "template <class Fallback>",
               "bool meta_is_valid(const json::Value& value, Fallback&& fallback) {",
               f"  const EntryFunction found = {lookup}(ScopeForm::Boolean);",
               "  if (found == nullptr) return fallback();",
               f"  const ReentryGuard guard(Draft::{d}, found, value);",
               "  return !guard.entered() || form_of<BooleanForm>(found)(value);", "}", "",
               "template <class Fallback>",
               "BoxedError meta_validate(const json::Value& value, const LazyLocation& location, Fallback&& fallback) {",
               f"  const EntryFunction found = {lookup}(ScopeForm::FirstError);",
               "  if (found == nullptr) return fallback();",
               f"  const ReentryGuard guard(Draft::{d}, found, value);",
               "  if (!guard.entered()) return nullptr;",
               "  return form_of<FirstErrorForm>(found)(value, location);", "}", "",
               "template <class Fallback>",
               "void meta_iter_errors(const json::Value& value, const LazyLocation& location, ErrorList& errors,",
               "                      Fallback&& fallback) {",
               f"  const EntryFunction found = {lookup}(ScopeForm::EveryError);",
               "  if (found == nullptr) {", "    fallback();", "    return;", "  }",
               f"  const ReentryGuard guard(Draft::{d}, found, value);",
               "  if (guard.entered()) form_of<EveryErrorForm>(found)(value, location, errors);", "}", "",
               "}  // namespace", "", *self.entry()]
        called = self.called()
        for name, (_, definition) in self.functions.items():
            if name in called:
                out += definition
        out += ["}  // namespace kestrova::validator::meta", ""]
        return "\n".join(out)

    def entry(self) -> list[str]:
        """The document entry, <draft>_meta_validate: the root's entries on every stack first."""
        p = self.prefix
        return [f"BoxedError {p}_meta_validate(const json::Value& document) {{",
                "  const LazyLocation root;",
                f"  const Entered boolean(ScopeForm::Boolean, entry_of(&{p}_root_is_valid));",
                f"  const Entered property_name(ScopeForm::PropertyName, entry_of(&{p}_root_is_keyword));",
                f"  const Entered item(ScopeForm::Item, entry_of(&{p}_root_item_test));",
                f"  const Entered first_error(ScopeForm::FirstError, entry_of(&{p}_root_validate));",
                f"  const Entered every_error(ScopeForm::EveryError, entry_of(&{p}_root_iter_errors));",
                f"  return {p}_root_validate(document, root);", "}", ""]

    def called(self) -> set[str]:
        """The functions the document entry reaches; only those are written."""
        from gen_meta_validators import called_functions
        definitions = {name: definition for name, (_, definition) in self.functions.items()}
        return called_functions({**definitions, "entry": self.entry()}, ["entry"]) - {"entry"}


def generate_files(meta_dir: pathlib.Path, out_dir: pathlib.Path) -> dict[pathlib.Path, str]:
    files = {}
    for profile in (DRAFT201909, DRAFT202012):
        root = json.loads((meta_dir / profile.root_file).read_text())
        vocabularies = []
        for entry in root["allOf"]:
            file, short = profile.vocabularies[entry["$ref"]]
            vocabularies.append(Vocabulary(profile, short, json.loads((meta_dir / file).read_text())))
        writer = Writer(profile, root, vocabularies)
        writer.root_forms()
        for vocabulary in vocabularies:
            writer.vocabulary_forms(vocabulary)
        writer.definition_forms()
        sources = f"src/validator/referencing/meta_schemas/{profile.prefix}-*.json"
        files[out_dir / f"{profile.prefix}_meta.h"] = writer.header(sources)
        files[out_dir / f"{profile.prefix}_meta.cc"] = writer.source(sources)
    return files
