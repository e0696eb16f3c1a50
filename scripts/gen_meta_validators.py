#!/usr/bin/env python3
"""Writes the meta-schema validators of src/validator/meta from the embedded meta-schemas.

Usage: scripts/gen_meta_validators.py [--check]

For each draft in DRAFTS it reads the draft's meta-schema from src/validator/referencing/meta_schemas
and writes <draft>_meta.h and <draft>_meta.cc into src/validator/meta. Every subschema that gets a
function of its own (the root, the definitions that references reach, and the anyOf branches the
draft's table names) is written in three forms from one description of its checks, so the forms
cannot disagree:

  <draft>_<name>_validate     (instance, LazyLocation) -> the first error, or none
  <draft>_<name>_is_valid     (instance) -> bool
  <draft>_<name>_iter_errors  (instance, LazyLocation, ErrorList&) -> appends every error

Checks run in one fixed order per subschema (KEYWORD_ORDER): the type test first, then the value
tests, the array keywords, the applicators and the object keywords. An object's members are visited
in key order and dispatched by the length of their name. Keyword locations are the literal JSON
Pointers of the failing keyword inside the meta-schema; a "$ref" is a plain call of its target's
form of the same kind. Drafts 6 and 7 also get <draft>_root_entry_is_invalid(name, value): one member
of a schema object against the root's property of that name, true when it fails; their boolean root
walks its members through it.

Only the functions that a draft's entry (<draft>_meta_validate) reaches are written: a form that no
check calls (the first-error form of an anyOf branch, say) is left out.

With --check nothing is written: the exit status is 1 when a generated file differs from what is
committed.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import re
import sys

from gen_meta_draft202012 import every_error_any_of

ROOT = pathlib.Path(__file__).resolve().parent.parent
META_DIR = ROOT / "src" / "validator" / "referencing" / "meta_schemas"
OUT_DIR = ROOT / "src" / "validator" / "meta"

# What drafts 6 and 7 do alike where their meta-schemas alone do not say it (see draft 4 below).
DRAFT6_AND_7 = {
    # "integer" goes by value: 1.0 and 1e2 are integers.
    "integer_test": "integral",
    # "uri" and "uri-reference" assert too, through the draft's own per-thread caches.
    "formats": {"regex", "uri", "uri-reference"},
    "boolean_exclusive_minimum": False,
    "root_dependencies_first": False,
    "definitions": {
        "schemaArray": "schema_array",
        "nonNegativeInteger": "non_negative_integer",
        "stringArray": "string_array",
        "simpleTypes": "simple_types",
    },
    "branches": {
        "/properties/type/anyOf/1": "type_array",
    },
    "simple_types_enum": ["array", "boolean", "integer", "null", "number", "object", "string"],
    "note_schema_keyword": True,
    # The boolean root tests each member with <draft>_root_entry_is_invalid(name, value), true
    # when that member fails its property's checks.
    "root_entry_test": True,
}

# What each draft's code does where a meta-schema alone does not say it.
DRAFTS = {
    "draft4": {
        "file": "draft4-schema.json",
        "draft": "Draft4",
        # "integer" goes by spelling: 1.0 and 1e2 are no integers.
        "integer_test": "spelling",
        # Formats that assert; every other "format" is an annotation.
        "formats": {"regex"},
        # "minimum": 0 beside "exclusiveMinimum": true is one test, above zero, reported as an
        # exclusiveMinimum error with limit 0.
        "boolean_exclusive_minimum": True,
        # The root's "dependencies" (lists of names) run before its properties; a missing name
        # is a required error on the object itself.
        "root_dependencies_first": True,
        # Functions for definitions, by definition name.
        "definitions": {
            "schemaArray": "schema_array",
            "positiveInteger": "positive_integer",
            "stringArray": "string_array",
            "simpleTypes": "simple_types",
        },
        # Functions for anyOf branches, by their pointer in the meta-schema.
        "branches": {
            "/properties/type/anyOf/1": "type_array",
            "/properties/additionalItems/anyOf/0": "additional_items_branch",
            "/properties/additionalProperties/anyOf/0": "additional_properties_branch",
        },
        # An "enum" of the seven type names is the simple type name test, and its error carries
        # the draft's parsed options.
        "simple_types_enum": ["array", "boolean", "integer", "null", "number", "object", "string"],
        # Each "$schema" member met at a schema position is noted (note_schema_keyword), so that
        # the check entry needs no pre-scan after a walk that met none below the root.
        "note_schema_keyword": True,
    },
    "draft6": {"file": "draft6-schema.json", "draft": "Draft6", **DRAFT6_AND_7},
    "draft7": {
        "file": "draft7-schema.json",
        "draft": "Draft7",
        **DRAFT6_AND_7,
        # Definitions identical to another draft's, whose functions this draft calls instead of
        # writing its own: pointer -> the draft that writes them.
        "shared": {
            "/definitions/nonNegativeInteger": "draft6",
            "/definitions/stringArray": "draft6",
        },
    },
}

ANNOTATIONS = {"id", "$id", "$schema", "title", "description", "default", "definitions", "$comment",
               "examples"}
KEYWORD_ORDER = ["$ref", "type", "enum", "format", "minimum", "exclusiveMinimum", "minItems",
                 "uniqueItems", "items", "anyOf", "allOf", "dependencies", "properties",
                 "propertyNames", "additionalProperties"]
URI_FORMATS = {"uri": "is_uri_cached", "uri-reference": "is_uri_reference_cached"}
TYPE_FLAGS = {"null": "Null", "boolean": "Boolean", "integer": "Integer", "number": "Number",
              "string": "String", "array": "Array", "object": "Object"}


def escape_pointer(token: str) -> str:
    return token.replace("~", "~0").replace("/", "~1")


def literal(text: str) -> str:
    return json.dumps(text)


class Generator:
    def __init__(self, prefix: str, quirks: dict, document: dict):
        self.prefix = prefix
        self.quirks = quirks
        self.document = document
        self.counter = 0
        # pointer -> function name (without prefix and form), in the order they are written
        self.functions: dict[str, str] = {"": "root"}
        for name, short in quirks["definitions"].items():
            self.functions["/definitions/" + escape_pointer(name)] = short
        self.functions.update(quirks["branches"])

    # ---- schema lookups ----

    def at(self, pointer: str):
        value = self.document
        for token in pointer.split("/")[1:]:
            token = token.replace("~1", "/").replace("~0", "~")
            value = value[int(token)] if isinstance(value, list) else value[token]
        return value

    def has_checks(self, schema) -> bool:
        if schema is True or schema == {}:
            return False
        return any(key not in ANNOTATIONS for key in schema)

    def ref_pointer(self, ref: str) -> str:
        if not ref.startswith("#"):
            raise SystemExit(f"unsupported reference {ref}")
        pointer = ref[1:]
        target = self.at(pointer)
        # An allOf of one reference and annotations only is its reference.
        if set(target) - ANNOTATIONS == {"allOf"}:
            refs = [branch for branch in target["allOf"] if self.has_checks(branch)]
            if len(refs) == 1 and set(refs[0]) == {"$ref"}:
                return self.ref_pointer(refs[0]["$ref"])
        if pointer not in self.functions:
            raise SystemExit(f"no function named for {ref}")
        return pointer

    def fn(self, pointer: str, form: str) -> str:
        return f"{self.owner(pointer)}_{self.functions[pointer]}_{form}"

    def fresh(self, base: str) -> str:
        self.counter += 1
        return f"{base}_{self.counter}"

    # ---- one check in one form ----

    @staticmethod
    def fail(form: str, error: str, errors: str) -> str:
        if form == "validate":
            return f"return {error};"
        if form == "is_valid":
            return "return false;"
        return f"{errors}.push_back({error});"

    def type_test(self, name: str, value: str) -> str:
        if name == "integer":
            if self.quirks["integer_test"] == "spelling":
                return f"({value}.is_number() && numbers::number_is_integer_by_spelling({value}.as_number()))"
            return f"({value}.is_number() && numbers::number_text_is_integral({value}.number_text()))"
        return {"null": f"{value}.is_null()", "boolean": f"{value}.is_bool()",
                "number": f"{value}.is_number()", "string": f"{value}.is_string()",
                "array": f"{value}.is_array()", "object": f"{value}.is_object()"}[name]

    def branch_test(self, schema, pointer: str, value: str) -> str:
        if pointer in self.functions:
            return f"{self.fn(pointer, 'is_valid')}({value})"
        if set(schema) == {"$ref"}:
            return f"{self.fn(self.ref_pointer(schema['$ref']), 'is_valid')}({value})"
        if set(schema) - ANNOTATIONS == {"type"} and isinstance(schema["type"], str):
            return self.type_test(schema["type"], value)
        raise SystemExit(f"the anyOf branch at {pointer} needs a function name")

    def recurses(self, schema, seen: set | None = None) -> bool:
        """Whether the checks of `schema` can come back to the root's: a walk as deep as the
        checked value."""
        seen = set() if seen is None else seen
        if isinstance(schema, list):
            return any(self.recurses(item, seen) for item in schema)
        if not isinstance(schema, dict):
            return False
        if "$ref" in schema:
            target = self.ref_pointer(schema["$ref"])
            if target == "":
                return True
            if target not in seen:
                seen.add(target)
                if self.recurses(self.at(target), seen):
                    return True
        return any(self.recurses(value, seen) for key, value in schema.items()
                   if key not in ANNOTATIONS and key not in ("$ref", "enum"))

    def possible_type(self, schema, value: str) -> str | None:
        """The test of `value`'s type without which `schema` cannot hold, or None."""
        if isinstance(schema, dict) and "$ref" in schema:
            schema = self.at(self.ref_pointer(schema["$ref"]))
        if not isinstance(schema, dict) or "type" not in schema:
            return None
        names = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        tests = [self.type_test(name, value) for name in names]
        return tests[0] if len(tests) == 1 else "(" + " || ".join(tests) + ")"

    def any_of_every_error(self, branches, path: str, value: str, location: str, errors: str) -> list[str]:
        """An anyOf with branches that recurse, in the every-error form (see every_error_any_of)."""
        lists = [self.fresh("branch_errors") for _ in branches]
        gathered = []
        for i, branch in enumerate(branches):
            deep = self.recurses(branch)
            gathered.append((lists[i], None if deep else self.branch_test(branch, f"{path}/{i}", value),
                             self.body("iter_errors", branch, f"{path}/{i}", value, location, lists[i]),
                             self.possible_type(branch, value) if deep else None))
        joined = self.fresh("branches")
        return every_error_any_of(gathered, joined, lambda joined: self.fail(
            "iter_errors", f"meta_any_of_error({literal(path)}, materialize_location({location}), {value}, "
            f"std::move({joined}))", errors))

    def body(self, form: str, schema, pointer: str, value: str, location: str, errors: str,
             top: bool = False) -> list[str]:
        """The checks of `schema` (at `pointer` in the meta-schema) on `value`."""
        if not top and pointer in self.functions:
            return self.call(form, pointer, value, location, errors)
        if schema is True or not isinstance(schema, dict):
            return []
        unknown = set(schema) - ANNOTATIONS - set(KEYWORD_ORDER)
        if unknown:
            raise SystemExit(f"keywords {sorted(unknown)} at {pointer} are not generated")
        where = f"materialize_location({location})"
        lines: list[str] = []
        keywords = [key for key in KEYWORD_ORDER if key in schema]
        if "$ref" in keywords:
            return self.call(form, self.ref_pointer(schema["$ref"]), value, location, errors)
        for key in keywords:
            argument = schema[key]
            path = f"{pointer}/{escape_pointer(key)}"
            if key == "type":
                if isinstance(argument, list):
                    if sorted(argument) != ["boolean", "object"]:
                        raise SystemExit(f"type list at {pointer}")
                    test = f"({value}.is_object() || {value}.is_bool())"
                    error = f"meta_root_type_error({where}, {value})"
                else:
                    test = self.type_test(argument, value)
                    error = (f"meta_type_error({literal(path)}, {where}, {value}, "
                             f"JsonType::{TYPE_FLAGS[argument]})")
                lines += [f"if (!{test}) {{", f"  {self.fail(form, error, errors)}", "}"]
            elif key == "enum":
                if argument != self.quirks["simple_types_enum"]:
                    raise SystemExit(f"enum at {pointer}")
                error = (f"meta_enum_error({literal(path)}, {where}, {value}, "
                         f"simple_types_options(Draft::{self.quirks['draft']}))")
                lines += [f"if (!is_simple_type_name({value})) {{",
                          f"  {self.fail(form, error, errors)}", "}"]
            elif key == "format":
                if argument not in self.quirks["formats"]:
                    continue
                if argument in URI_FORMATS:
                    lines += self.uri_format_check(form, argument, path, value, location, errors)
                    continue
                if argument != "regex":
                    raise SystemExit(f"format {argument} at {pointer}")
                text = self.fresh("text")
                error = f"meta_format_error({literal(path)}, {where}, {value}, \"regex\")"
                lines += [f"if (const std::string* {text} = {value}.if_string();",
                          f"    {text} != nullptr && !check_regex_format(*{text})) {{",
                          f"  {self.fail(form, error, errors)}", "}"]
            elif key == "minimum":
                if argument != 0:
                    raise SystemExit(f"minimum at {pointer}")
                if schema.get("exclusiveMinimum") is True and self.quirks["boolean_exclusive_minimum"]:
                    if pointer != "/properties/multipleOf":
                        raise SystemExit(f"exclusive minimum at {pointer}")
                    error = f"meta_exclusive_minimum_error({where}, {value}, meta_zero())"
                    test = "number_text_above_zero"
                else:
                    error = f"meta_minimum_error({literal(path)}, {where}, {value}, meta_zero())"
                    test = "number_text_at_least_zero"
                lines += [f"if ({value}.is_number() && !{test}({value}.as_number())) {{",
                          f"  {self.fail(form, error, errors)}", "}"]
            elif key == "exclusiveMinimum":
                if argument is not True and "minimum" not in schema:
                    lines += self.exclusive_minimum_zero_check(form, argument, pointer, value,
                                                               location, errors)
                    continue
                if argument is not True or "minimum" not in schema:
                    raise SystemExit(f"exclusiveMinimum at {pointer}")
            elif key == "minItems":
                if argument != 1:
                    raise SystemExit(f"minItems at {pointer}")
                error = f"meta_min_items_error({literal(path)}, {where}, {value})"
                lines += [f"if ({value}.is_array() && {value}.as_array().empty()) {{",
                          f"  {self.fail(form, error, errors)}", "}"]
            elif key == "uniqueItems":
                if argument is not True:
                    continue
                error = f"meta_unique_items_error({literal(path)}, {where}, {value})"
                lines += [f"if ({value}.is_array() && !{value}.as_array().empty() &&",
                          f"    !numbers::values_all_distinct({value}.as_array())) {{",
                          f"  {self.fail(form, error, errors)}", "}"]
            elif key == "items":
                if not self.has_checks(argument):
                    continue
                if not isinstance(argument, dict):
                    raise SystemExit(f"items at {pointer}")
                items, index = self.fresh("items"), self.fresh("index")
                item, item_location = self.fresh("item"), self.fresh("item_location")
                inner = [f"const json::Value& {item} = (*{items})[{index}];"]
                if form != "is_valid":
                    inner.append(f"const LazyLocation {item_location} = {location}.push_index({index});")
                inner += self.body(form, argument, path, item, item_location, errors)
                lines += [f"if (const json::Array* {items} = {value}.if_array()) {{",
                          f"  for (std::size_t {index} = 0; {index} < {items}->size(); ++{index}) {{"]
                lines += ["    " + line for line in inner]
                lines += ["  }", "}"]
            elif key == "anyOf":
                tests = [self.branch_test(branch, f"{path}/{i}", value)
                         for i, branch in enumerate(argument)]
                if form == "is_valid":
                    lines += [f"if (!({' || '.join(tests)})) return false;"]
                    continue
                if form == "iter_errors" and self.recurses(argument):
                    lines += self.any_of_every_error(argument, path, value, location, errors)
                    continue
                branches = self.fresh("branches")
                lines += [f"if (!({' || '.join(tests)})) {{", f"  SubschemaErrors {branches};",
                          f"  {branches}.reserve({len(argument)});"]
                for i, branch in enumerate(argument):
                    branch_errors = self.fresh("branch_errors")
                    lines += ["  {", f"    ErrorList {branch_errors};"]
                    lines += ["    " + line for line in
                              self.body("iter_errors", branch, f"{path}/{i}", value, location,
                                        branch_errors)]
                    lines += [f"    push_branch_errors({branches}, std::move({branch_errors}));", "  }"]
                error = f"meta_any_of_error({literal(path)}, {where}, {value}, std::move({branches}))"
                lines += [f"  {self.fail(form, error, errors)}", "}"]
            elif key == "allOf":
                for i, branch in enumerate(argument):
                    lines += self.body(form, branch, f"{path}/{i}", value, location, errors)
            elif key == "dependencies":
                if not (top and pointer == "" and self.quirks["root_dependencies_first"]):
                    raise SystemExit(f"dependencies at {pointer}")
                if form == "iter_errors":
                    lines += self.dependency_lookups(form, argument, path, value, location, errors)
                # The other forms take them with the properties, below.
            elif key == "properties" and "dependencies" in schema and form != "iter_errors":
                lines += self.properties_after_dependencies(form, schema, pointer, value, location,
                                                            errors)
            elif key == "properties" and top and pointer == "" and form == "is_valid" and \
                    self.quirks.get("root_entry_test"):
                lines += self.root_entry_walk(value)
            elif key == "propertyNames":
                lines += self.property_names_check(form, argument, path, value, location, errors)
            elif key == "properties":
                if "additionalProperties" in schema:
                    raise SystemExit(f"properties beside additionalProperties at {pointer}")
                lines += self.member_walk(form, argument, path, value, location, errors)
            elif key == "additionalProperties":
                lines += self.member_walk(form, None, path, value, location, errors, argument)
        return lines

    def dependency_lookups(self, form, dependencies, path, value, location, errors):
        """The root's "dependencies" by looking names up: a listed name missing beside a present
        property is a required error on the object itself."""
        where = f"materialize_location({location})"
        lines = [f"if (const json::Object* object = {value}.if_object()) {{"]
        for name in sorted(dependencies, key=lambda n: n.encode()):
            needed = dependencies[name]
            if not isinstance(needed, list):
                raise SystemExit(f"dependency {name}")
            for missing in needed:
                error = (f"meta_dependency_required_error("
                         f"{literal(path + '/' + escape_pointer(name))}, {where}, {value}, "
                         f"{literal(missing)})")
                lines += [f"  if (object->contains({literal(name)}) && "
                          f"!object->contains({literal(missing)})) {{",
                          f"    {self.fail(form, error, errors)}", "  }"]
        return lines + ["}"]

    def properties_after_dependencies(self, form, schema, pointer, value, location, errors):
        """The root's properties with its "dependencies" ahead of them. The walk notes which of the
        listed names it meets, and a walk without failure decides the dependencies from those
        notes; a failing member's error gives way to a failing dependency, which the names' lookups
        then find."""
        dependencies = schema["dependencies"]
        names = sorted({name for name in dependencies} |
                       {needed for listed in dependencies.values() for needed in listed})
        flags = {name: self.fresh("has_" + name.replace("$", "")) for name in names}
        failing = " || ".join(
            f"({flags[name]} && !{flags[needed]})"
            for name in sorted(dependencies, key=lambda n: n.encode()) for needed in dependencies[name])
        lines = [f"bool {flag} = false;" for flag in flags.values()]
        walk = self.member_walk(form, schema["properties"], f"{pointer}/properties", value, location,
                                errors, flags=flags)
        if form == "is_valid":
            return lines + walk + [f"if ({failing}) return false;"]
        members_error = self.fresh("members_error")
        lines += [f"BoxedError {members_error} = [&]() -> BoxedError {{"]
        lines += ["  " + line for line in walk]
        lines += ["  return nullptr;", "}();", f"if ({members_error} || {failing}) {{"]
        lines += ["  " + line for line in self.dependency_lookups(
            form, dependencies, f"{pointer}/dependencies", value, location, errors)]
        lines += ["}", f"return {members_error};"]
        return lines

    def member_walk(self, form, properties, path, value, location, errors, additional=None,
                    flags=None):
        """Each member in key order: its property's checks, or `additional`'s for every member.
        `flags` maps names to booleans set when a member of that name is met."""
        flags = flags or {}
        member, key, child = self.fresh("member"), self.fresh("key"), self.fresh("member_location")
        object_name = self.fresh("object")
        lines = [f"if (const json::Object* {object_name} = {value}.if_object()) {{",
                 f"  for (const json::Member& {member} : *{object_name}) {{"]
        if additional is None or form != "is_valid":
            lines.append(f"    const std::string_view {key} = {member}.key.view();")
        if form != "is_valid":
            lines.append(f"    const LazyLocation {child} = {location}.push_property({key});")
        if additional is not None:
            inner = self.body(form, additional, path, f"{member}.value", child, errors)
            lines += ["    " + line for line in inner]
        else:
            by_length: dict[int, list[str]] = {}
            for name in properties:
                subschema = properties[name]
                if not self.has_checks(subschema) and name not in flags:
                    continue
                by_length.setdefault(len(name.encode()), []).append(name)
            for name in flags:
                if name not in properties:
                    by_length.setdefault(len(name.encode()), []).append(name)
            lines.append(f"    switch ({key}.size()) {{")
            for length in sorted(by_length):
                lines.append(f"      case {length}:")
                for name in sorted(by_length[length], key=lambda n: n.encode()):
                    subpath = f"{path}/{escape_pointer(name)}"
                    inner = self.body(form, properties.get(name, True), subpath,
                                      f"{member}.value", child, errors)
                    if name in flags:
                        inner = [f"{flags[name]} = true;"] + inner
                    if name == "$schema" and self.quirks.get("note_schema_keyword"):
                        inner = ["note_schema_keyword();"] + inner
                    lines.append(f"        if ({key} == {literal(name)}) {{")
                    lines += ["          " + line for line in inner]
                    lines.append("          break;")
                    lines.append("        }")
                lines.append("        break;")
            lines += ["      default:", "        break;", "    }"]
        lines += ["  }", "}"]
        return lines

    def call(self, form, pointer, value, location, errors) -> list[str]:
        name = self.fn(pointer, form)
        if form == "validate":
            error = self.fresh("error")
            return [f"if (BoxedError {error} = {name}({value}, {location})) return {error};"]
        if form == "is_valid":
            return [f"if (!{name}({value})) return false;"]
        return [f"{name}({value}, {location}, {errors});"]

    # ---- drafts 6 and 7: uri formats, exclusiveMinimum 0, member names, the per-member test ----

    def owner(self, pointer: str) -> str:
        """The draft whose file writes the function of `pointer` (another draft's for a shared
        definition)."""
        return self.quirks.get("shared", {}).get(pointer, self.prefix)

    def shared_includes(self) -> list[str]:
        return [f'#include "validator/meta/{owner}_meta.h"'
                for owner in sorted(set(self.quirks.get("shared", {}).values()))]

    def own_functions(self) -> list[str]:
        return [pointer for pointer in self.functions if self.owner(pointer) == self.prefix]

    def uri_format_check(self, form, name, path, value, location, errors) -> list[str]:
        """"format": "uri" or "uri-reference" on a string, through the draft's cached test."""
        text = self.fresh("text")
        error = (f"meta_format_error({literal(path)}, materialize_location({location}), {value}, "
                 f"{literal(name)})")
        return [f"if (const std::string* {text} = {value}.if_string();",
                f"    {text} != nullptr && !{URI_FORMATS[name]}(Draft::{self.quirks['draft']}, *{text})) {{",
                f"  {self.fail(form, error, errors)}", "}"]

    def exclusive_minimum_zero_check(self, form, argument, pointer, value, location, errors):
        """"exclusiveMinimum": 0 as a number (drafts 6 on): above zero, exactly."""
        if isinstance(argument, bool) or argument != 0 or pointer != "/properties/multipleOf":
            raise SystemExit(f"exclusiveMinimum at {pointer}")
        error = f"meta_exclusive_minimum_error(materialize_location({location}), {value}, meta_zero())"
        return [f"if ({value}.is_number() && !number_text_above_zero({value}.as_number())) {{",
                f"  {self.fail(form, error, errors)}", "}"]

    def property_names_check(self, form, argument, path, value, location, errors):
        """"propertyNames": {"format": "regex"}: every member name, in key order, before any value.
        A failing name is reported on a string made from it, at the object's own location; the
        error owns its copy of the name."""
        if argument != {"format": "regex"} or "regex" not in self.quirks["formats"]:
            raise SystemExit(f"propertyNames at {path}")
        member, object_name = self.fresh("member"), self.fresh("object")
        lines = [f"if (const json::Object* {object_name} = {value}.if_object()) {{",
                 f"  for (const json::Member& {member} : *{object_name}) {{",
                 f"    if (!check_regex_format({member}.key.view())) {{"]
        if form == "is_valid":
            lines.append("      return false;")
        else:
            name = self.fresh("name")
            error = (f"into_owned_error(meta_format_error({literal(path + '/format')}, "
                     f"materialize_location({location}), {name}, \"regex\"))")
            lines += [f"      const json::Value {name} = json::Value::string(std::string({member}.key.view()));",
                      f"      {self.fail(form, error, errors)}"]
        return lines + ["    }", "  }", "}"]

    def root_entry_walk(self, value) -> list[str]:
        """The boolean root's members, each through the per-member test."""
        member, object_name = self.fresh("member"), self.fresh("object")
        return [f"if (const json::Object* {object_name} = {value}.if_object()) {{",
                f"  for (const json::Member& {member} : *{object_name}) {{",
                f"    if ({self.prefix}_root_entry_is_invalid({member}.key.view(), {member}.value)) return false;",
                "  }", "}"]

    def root_entry_signature(self) -> str:
        return f"bool {self.prefix}_root_entry_is_invalid(std::string_view key, const json::Value& value)"

    def root_entry_function(self) -> list[str]:
        """One member of a schema object against its property of the root, in boolean form: true
        when the member fails. Names the root does not list never fail."""
        properties = self.document["properties"]
        by_length: dict[int, list[str]] = {}
        for name in properties:
            if self.has_checks(properties[name]):
                by_length.setdefault(len(name.encode()), []).append(name)
        lines = [self.root_entry_signature() + " {", "  const auto passes = [&]() -> bool {",
                 "    switch (key.size()) {"]
        for length in sorted(by_length):
            lines.append(f"      case {length}:")
            for name in sorted(by_length[length], key=lambda n: n.encode()):
                inner = self.body("is_valid", properties[name], f"/properties/{escape_pointer(name)}",
                                  "value", "location", "errors")
                if name == "$schema" and self.quirks.get("note_schema_keyword"):
                    inner = ["note_schema_keyword();"] + inner
                lines.append(f"        if (key == {literal(name)}) {{")
                lines += ["          " + line for line in inner]
                lines += ["          break;", "        }"]
            lines.append("        break;")
        lines += ["      default:", "        break;", "    }", "    return true;", "  };",
                  "  return !passes();", "}"]
        return lines

    # ---- files ----

    def signature(self, pointer: str, form: str) -> str:
        name = self.fn(pointer, form)
        if form == "validate":
            return f"BoxedError {name}(const json::Value& instance, const LazyLocation& location)"
        if form == "is_valid":
            return f"bool {name}(const json::Value& instance)"
        return (f"void {name}(const json::Value& instance, const LazyLocation& location, "
                f"ErrorList& errors)")

    def function(self, pointer: str, form: str) -> list[str]:
        schema = self.at(pointer)
        lines = [self.signature(pointer, form) + " {"]
        if form != "is_valid":
            # Kept when a form does not use it (a subschema without a location-taking check).
            lines.append("  static_cast<void>(location);")
        if pointer == "":
            # Every recursion of the meta-schema passes through its root.
            call = {"validate": "instance, location", "is_valid": "instance",
                    "iter_errors": "instance, location, errors"}[form]
            again = f"{self.fn(pointer, form)}({call})"
            if form == "iter_errors":
                lines += ["  if (meta_stack_is_low()) {",
                          f"    static_cast<void>(continue_on_deep_stack([&] {{ {again}; return true; }}));",
                          "    return;", "  }"]
            else:
                lines += [f"  if (meta_stack_is_low()) return continue_on_deep_stack([&] {{ return {again}; }});"]
        body = self.body(form, schema, pointer, "instance", "location", "errors", top=True)
        lines += ["  " + line for line in body]
        if form == "validate":
            lines.append("  return nullptr;")
        elif form == "is_valid":
            lines.append("  return true;")
        lines.append("}")
        return lines

    def definitions(self) -> dict[str, list[str]]:
        """Every function this draft writes, by name, in source order: the root's member test, then
        each subschema's three forms. Written once (the names of locals are numbered in this order)."""
        if not hasattr(self, "written"):
            self.written = {}
            if self.quirks.get("root_entry_test"):
                self.written[f"{self.prefix}_root_entry_is_invalid"] = self.root_entry_function()
            for pointer in self.own_functions():
                for form in ("validate", "is_valid", "iter_errors"):
                    self.written[self.fn(pointer, form)] = self.function(pointer, form)
        return self.written

    def header(self, source_name: str, called: set[str]) -> str:
        out = [f"// Generated by scripts/gen_meta_validators.py from {source_name}: do not edit.",
               f"// The {self.quirks['draft']} meta-schema check in three forms per subschema: first error",
               "// (_validate), yes or no (_is_valid), every error (_iter_errors). See meta_frame.h.",
               "#pragma once", "", '#include "json/value.h"', '#include "validator/node/error.h"',
               '#include "validator/node/location.h"', "", "namespace kestrova::validator::meta {", "",
               "// The document against the meta-schema, its instance locations starting at the root;",
               "// the first error, borrowing the document.",
               f"[[nodiscard]] BoxedError {self.prefix}_meta_validate(const json::Value& document);", ""]
        if self.quirks.get("root_entry_test"):
            out[5:5] = ["#include <string_view>", ""]
            out += ["// One member (name, value) of a schema object against the root's property of that name:",
                    "// true when the member fails; names the root does not list never fail.",
                    f"[[nodiscard]] {self.root_entry_signature()};", ""]
        for pointer in self.own_functions():
            forms = [form for form in ("validate", "is_valid", "iter_errors") if self.fn(pointer, form) in called]
            if not forms:
                continue
            out.append(f"// {literal('#' + pointer)}")
            for form in forms:
                sig = self.signature(pointer, form)
                out.append(("[[nodiscard]] " if form != "iter_errors" else "") + sig + ";")
            out.append("")
        out += ["}  // namespace kestrova::validator::meta", ""]
        return "\n".join(out)

    def source(self, source_name: str, called: set[str]) -> str:
        out = [f"// Generated by scripts/gen_meta_validators.py from {source_name}: do not edit.",
               f'#include "validator/meta/{self.prefix}_meta.h"', "", "#include <cstddef>",
               "#include <string>", "#include <string_view>", "#include <utility>", "",
               *sorted(['#include "validator/meta/meta_frame.h"', '#include "validator/numbers/equality.h"',
                        '#include "validator/numbers/integral.h"',
                        *self.shared_includes()]), "",
               "namespace kestrova::validator::meta {", "",
               "using numbers::JsonType;", "using referencing::Draft;", "",
               f"BoxedError {self.prefix}_meta_validate(const json::Value& document) {{",
               f"  reset_format_caches(Draft::{self.quirks['draft']});",
               "  const LazyLocation root;",
               f"  return {self.fn('', 'validate')}(document, root);", "}", ""]
        for name, lines in self.definitions().items():
            if name in called:
                out += lines + [""]
        out += ["}  // namespace kestrova::validator::meta", ""]
        return "\n".join(out)


def called_functions(definitions: dict[str, list[str]], roots: list[str]) -> set[str]:
    """The names among `definitions` that the roots reach, the roots included: a function is reached
    when the definition of a reached one names it. Only those are written."""
    names = re.compile(r"\b(" + "|".join(sorted(map(re.escape, definitions), key=len, reverse=True)) + r")\b")
    called = set()
    pending = list(roots)
    while pending:
        name = pending.pop()
        if name in called:
            continue
        called.add(name)
        for line in definitions[name]:
            pending += [found for found in names.findall(line) if found not in called]
    return called


def generate() -> dict[pathlib.Path, str]:
    files = {}
    generators = {prefix: Generator(prefix, quirks, json.loads((META_DIR / quirks["file"]).read_text()))
                  for prefix, quirks in DRAFTS.items()}
    # Each draft's entry (<draft>_meta_validate) starts at its root's first-error form; draft 7 also
    # calls draft 6's functions.
    definitions = {name: lines for generator in generators.values() for name, lines in generator.definitions().items()}
    called = called_functions(definitions, [generator.fn("", "validate") for generator in generators.values()])
    for prefix, generator in generators.items():
        source_name = f"src/validator/referencing/meta_schemas/{generator.quirks['file']}"
        files[OUT_DIR / f"{prefix}_meta.h"] = generator.header(source_name, called)
        files[OUT_DIR / f"{prefix}_meta.cc"] = generator.source(source_name, called)
    # Draft 2020-12 (a root and seven vocabulary resources under one dynamic anchor) has a module of
    # its own.
    import gen_meta_draft202012
    files.update(gen_meta_draft202012.generate_files(META_DIR, OUT_DIR))
    return files


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed files instead of writing them")
    arguments = parser.parse_args()
    stale = []
    for path, text in generate().items():
        if arguments.check:
            if not path.exists() or path.read_text() != text:
                stale.append(path)
        else:
            path.write_text(text)
    for path in stale:
        print(f"{path.relative_to(ROOT)} differs from what the generator writes", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
