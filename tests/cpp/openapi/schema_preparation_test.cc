/*
 * Checks the edits that make an OpenAPI schema fit for a JSON Schema compile, and the loop that
 * runs the compile. Properties hidden by a marker and "xml" members are removed for good, while
 * nullable types are widened for the compile and then restored. A pattern that makes the compile
 * fail is taken out, noted and tried without, and a successful call puts it back. Later tests
 * cover the cache that lets equal preparations share one validator, and the last one runs all of
 * it over a whole description.
 */
#include "openapi/load/schema_preparation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "json/shared_value.h"
#include "openapi/load/loader.h"
#include "openapi/load/openapi_options.h"
#include "test_support.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::referencing::Draft;

// Comparing the compact texts asks for the same serialised form, which is how the tests below
// check the exact result of an edit.
std::string text_of(const json::Value& value) { return json::to_compact(value); }

// ---- the edits ----

TEST(StripXmlMembersTest, OnlyTheSubschemasOpenApiAnnotatesLoseTheirXml) {
  // The "xml" members sit in two groups of places. The root, "items", "properties", "allOf" and
  // the component schemas are entered; "$defs", "prefixItems" and the data under "example" are
  // not, and there the members must survive.
  json::Value schema = parse(R"({
    "xml": {"name": "root"},
    "items": {"xml": {"name": "item"}},
    "properties": {"a": {"xml": {"attribute": true}, "type": "string"}},
    "allOf": [{"xml": {}}],
    "components": {"schemas": {"Pet": {"xml": {"name": "pet"}}}},
    "$defs": {"kept": {"xml": {"name": "kept"}}},
    "prefixItems": [{"xml": {"name": "kept"}}],
    "example": {"xml": "kept"}
  })");
  strip_xml_members(schema);
  // Only the member goes and its holder stays, so a subschema that had nothing but "xml" becomes
  // an empty object.
  EXPECT_EQ(schema, parse(R"({
    "items": {},
    "properties": {"a": {"type": "string"}},
    "allOf": [{}],
    "components": {"schemas": {"Pet": {}}},
    "$defs": {"kept": {"xml": {"name": "kept"}}},
    "prefixItems": [{"xml": {"name": "kept"}}],
    "example": {"xml": "kept"}
  })"));
}

TEST(RemovePropertiesTest, HiddenPropertiesLeavePropertiesAndRequired) {
  struct Case {
    const char* schema;
    const char* marker;
    const char* expected;
  };
  // A property is hidden only if the marker is the boolean true; the text "true" hides nothing.
  // Names of hidden properties also leave "required", while an entry that is not a string, such as
  // the 5 in the first case, stays where it is.
  const Case cases[] = {
      // A request hides readOnly properties, a response writeOnly ones.
      {R"({"properties": {"id": {"readOnly": true}, "name": {}}, "required": ["id", "name", 5]})", "readOnly",
       R"({"properties": {"name": {}}, "required": ["name", 5]})"},
      {R"({"properties": {"id": {"readOnly": true}, "name": {}}, "required": ["id", "name"]})", "writeOnly",
       R"({"properties": {"id": {"readOnly": true}, "name": {}}, "required": ["id", "name"]})"},
      {R"({"properties": {"id": {"readOnly": "true"}}, "required": ["id"]})", "readOnly",
       R"({"properties": {"id": {"readOnly": "true"}}, "required": ["id"]})"},
      // Every kind of subschema position is entered.
      {R"({"allOf": [{"properties": {"a": {"readOnly": true}}}],
           "items": {"properties": {"b": {"readOnly": true}}, "required": ["b"]},
           "additionalProperties": {"properties": {"c": {"readOnly": true}}},
           "properties": {"nested": {"properties": {"d": {"readOnly": true}, "e": {}}}}})",
       "readOnly",
       R"({"allOf": [{"properties": {}}], "items": {"properties": {}},
           "additionalProperties": {"properties": {}},
           "properties": {"nested": {"properties": {"e": {}}}}})"},
      // Schemas reached through local references, as hydration leaves them, cycles included.
      {R"({"$ref": "#/components/schemas/Pet",
           "components": {"schemas": {"Pet": {"properties": {"id": {"readOnly": true}, "self": {"$ref": "#/components/schemas/Pet"}},
                                              "required": ["id"]}}}})",
       "readOnly",
       R"({"$ref": "#/components/schemas/Pet",
           "components": {"schemas": {"Pet": {"properties": {"self": {"$ref": "#/components/schemas/Pet"}}}}}})"},
      // A "required" emptied by the pass goes (draft 4 refuses an empty one); one the author wrote
      // empty stays as written.
      {R"({"properties": {"id": {"readOnly": true}}, "required": []})", "readOnly", R"({"properties": {}, "required": []})"},
      {R"({"$ref": "#/paths/~1pets%7Bid%7D/schema", "paths": {"/pets{id}": {"schema": {"properties": {"a": {"readOnly": true}}}}}})",
       "readOnly",
       R"({"$ref": "#/paths/~1pets%7Bid%7D/schema", "paths": {"/pets{id}": {"schema": {"properties": {}}}}})"},
  };
  for (const Case& c : cases) {
    json::Value schema = parse(c.schema);
    // In the case where Pet refers to itself the call has to end instead of following the
    // reference for ever. In the last case the reference is decoded before it is followed:
    // "~1pets%7Bid%7D" names the member "/pets{id}".
    remove_properties(schema, c.marker);
    EXPECT_EQ(text_of(schema), text_of(parse(c.expected))) << c.schema;
  }
}

// Values that are not schemas, and a property that happens to be called "properties", are never
// read as a properties map.
TEST(RemovePropertiesTest, DataAndPropertiesNamedPropertiesStayUntouched) {
  // In the first text the outer map has one property called "properties", whose value is a schema.
  // Taken for a map itself, that schema would lose its "additionalProperties", which carries the
  // marker, and then its "required" as well. The other texts hold marked properties inside plain
  // data.
  for (const char* text : {
           R"({"type": "object", "properties": {"properties": {"type": "object", "additionalProperties": {"readOnly": true},
                                                               "required": ["additionalProperties"]}}})",
           R"({"example": {"properties": {"a": {"readOnly": true}}, "required": ["a"]}})",
           R"({"default": {"properties": {"a": {"readOnly": true}}}})",
           R"({"examples": [{"properties": {"a": {"readOnly": true}}}]})",
           R"({"enum": [{"properties": {"a": {"readOnly": true}}}]})",
           R"({"const": {"properties": {"a": {"readOnly": true}}}})",
           R"({"x-extension": {"properties": {"a": {"readOnly": true}}}})",
       }) {
    json::Value schema = parse(text);
    remove_properties(schema, "readOnly");
    EXPECT_EQ(schema, parse(text)) << text;
  }
}

TEST(NullableTypesTest, WideningRecordsAndRestores) {
  struct Case {
    const char* schema;
    const char* widened;
    // The places that were widened, as JSON Pointers in the order of the records; the empty
    // pointer is the schema itself.
    std::vector<std::string> pointers;
  };
  // A single type becomes a list of two, and a list gets "null" at its end. A missing "type" or
  // one of another kind, like 5, is left alone and leaves no record. In the last case the pointer
  // of the property "a/b~" is escaped to "a~1b~0", and the look-alike schemas under "example" and
  // "enum" are data and are not touched.
  const Case cases[] = {
      {R"({"nullable": true, "type": "string"})", R"({"nullable": true, "type": ["string", "null"]})", {""}},
      // "null" admits null already; a second one would break the uniqueness of "type".
      {R"({"nullable": true, "type": "null"})", R"({"nullable": true, "type": "null"})", {}},
      {R"({"x-nullable": true, "type": ["integer"]})", R"({"x-nullable": true, "type": ["integer", "null"]})", {""}},
      {R"({"nullable": true, "type": ["null", "integer"]})", R"({"nullable": true, "type": ["null", "integer"]})", {}},
      // "nullable" decides over "x-nullable".
      {R"({"nullable": false, "x-nullable": true, "type": "string"})",
       R"({"nullable": false, "x-nullable": true, "type": "string"})", {}},
      {R"({"nullable": true})", R"({"nullable": true})", {}},
      {R"({"nullable": true, "type": 5})", R"({"nullable": true, "type": 5})", {}},
      {R"({"properties": {"a/b~": {"nullable": true, "type": "string"}},
           "allOf": [{"x-nullable": true, "type": "integer"}],
           "example": {"nullable": true, "type": "string"},
           "enum": [{"nullable": true, "type": "string"}]})",
       R"({"properties": {"a/b~": {"nullable": true, "type": ["string", "null"]}},
           "allOf": [{"x-nullable": true, "type": ["integer", "null"]}],
           "example": {"nullable": true, "type": "string"},
           "enum": [{"nullable": true, "type": "string"}]})",
       {"/allOf/0", "/properties/a~1b~0"}},
  };
  for (const Case& c : cases) {
    json::Value schema = parse(c.schema);
    std::string pointer;
    std::vector<TypeRecord> records;
    widen_nullable_types(schema, pointer, records);
    EXPECT_EQ(text_of(schema), text_of(parse(c.widened))) << c.schema;
    // The pointer is the caller's buffer for the current position during the walk. It has to come
    // back as it went in, or the pointers recorded after a subschema would be wrong.
    EXPECT_EQ(pointer, "");
    std::vector<std::string> pointers;
    for (const TypeRecord& record : records) pointers.push_back(record.pointer);
    EXPECT_EQ(pointers, c.pointers) << c.schema;
    // The restore works from the records alone and consumes them, so the pointers are copied out
    // before this line.
    restore_nullable_types(schema, std::move(records));
    EXPECT_EQ(schema, parse(c.schema)) << c.schema;
  }
}

// The compile's copy made with the load's memo widens what widen_nullable_types widens, wherever
// the shared subtrees stand (as a schema, as a map of named subschemas, inside data), takes each
// shared subtree widened once, and leaves the prepared schema as it was.
TEST(NullableTypesTest, WidenedCopiesAgreeWithWideningInPlace) {
  // "Map" is made to be read in two ways. As a schema it is nullable, so its own "type" is widened
  // and "a" is an unknown keyword. As a map of named subschemas "a" is a schema to widen, and
  // "nullable" and "type" are mere names.
  const json::ValueRef places = json::make_shared_value(parse(R"({
    "Nullable": {"nullable": true, "type": "string", "properties": {"n": {"x-nullable": true, "type": "integer"}}},
    "Plain": {"type": "object", "properties": {"p": {"type": "string"}}},
    "Deep": {"items": {"allOf": [{"nullable": true, "type": ["number"]}]}},
    "Map": {"a": {"nullable": true, "type": "boolean"}, "nullable": true, "type": "string"}
  })"));
  const auto share = [&](std::string_view name) {
    return json::Value::share_subtree(*places, *places->value().get(name));
  };
  // Each schema holds the places by reference in the positions named.
  const auto schema_of = [&](std::string_view text, std::vector<std::pair<std::string, std::string_view>> holes) {
    json::Value schema = parse(text);
    // The numbers in the schema texts are placeholders, each overwritten by a shared subtree. A
    // pointer has to name an existing place, since the result is dereferenced at once.
    for (const auto& [pointer, name] : holes) {
      *validator::referencing::resolve_pointer_for_edit(schema, pointer) = share(name);
    }
    return schema;
  };
  const std::vector<json::Value> schemas = {
      schema_of(R"({"allOf": [0, 1], "not": 2})", {{"/allOf/0", "Nullable"}, {"/allOf/1", "Plain"}, {"/not", "Deep"}}),
      // The same place as a map of named subschemas and as a schema; inside data it stays as written.
      schema_of(R"({"properties": 0, "items": 1, "example": 2, "enum": [3]})",
                {{"/properties", "Map"}, {"/items", "Map"}, {"/example", "Nullable"}, {"/enum/0", "Deep"}}),
      schema_of(R"({"nullable": true, "type": "object", "additionalProperties": 0})", {{"/additionalProperties", "Deep"}}),
      // A place that is the whole schema.
      share("Nullable"),
  };
  // One memo serves both rounds, so in the second one the subtrees are already known and the
  // answers still have to agree with a fresh widening in place.
  WidenedSubtrees memo;
  for (int round = 0; round < 2; ++round) {
    for (const json::Value& schema : schemas) {
      const std::string before = text_of(schema);
      // A copy is widened in place as the reference result. The schema itself is compared with its
      // earlier text further down, which shows that neither way of widening writes through to what
      // it shares.
      json::Value in_place = schema;
      std::string pointer;
      std::vector<TypeRecord> records;
      widen_nullable_types(in_place, pointer, records);
      const json::Value copy = widened_copy(schema, memo);
      EXPECT_EQ(text_of(copy), text_of(in_place)) << before;
      EXPECT_EQ(text_of(schema), before);
    }
  }
  // Each place reached as a schema or as a map is widened once, and every copy holds that one.
  EXPECT_EQ(memo.schemas.size(), 4u);
  EXPECT_EQ(memo.name_maps.size(), 1u);
  const json::Value first = widened_copy(schemas[0], memo);
  const json::Value second = widened_copy(schemas[0], memo);
  // Equal addresses show that both copies hold the same widened object, where comparing values
  // would also accept two separate ones.
  EXPECT_EQ(&first.get("allOf")->as_array()[0].as_object(), &second.get("allOf")->as_array()[0].as_object());
  // A place where nothing widens is held as it was.
  EXPECT_EQ(&first.get("allOf")->as_array()[1].as_object(), &places->value().get("Plain")->as_object());
}

// Only a "pattern" keyword of a schema object is taken out; a subschema named "pattern" in a map
// of subschemas, and anything inside data, is not.
TEST(RemoveFailingPatternTest, OnlyPatternKeywordsAtSchemaPositions) {
  struct Case {
    const char* schema;
    const char* location;
    bool removed;
  };
  // The last token has to be "pattern" and the object holding it has to be a schema. In
  // "/properties/pattern" the holder is a map of names, so nothing is removed, while
  // "/properties/pattern/pattern" names the keyword inside that subschema. The token "a~0~1b" is
  // unescaped to the property "a~/b". The last two cases differ only in the "$ref" that makes A a
  // schema.
  const Case cases[] = {
      {R"({"pattern": 5})", "/pattern", true},
      {R"({"not": {"pattern": 5}})", "/not/pattern", true},
      {R"({"items": {"pattern": 5}})", "/items/pattern", true},
      {R"({"items": [{}, {"pattern": 5}]})", "/items/1/pattern", true},
      {R"({"properties": {"pattern": {"pattern": 5}}})", "/properties/pattern/pattern", true},
      {R"({"properties": {"properties": {"pattern": 5}}})", "/properties/properties/pattern", true},
      {R"({"properties": {"a~/b": {"pattern": 5}}})", "/properties/a~0~1b/pattern", true},
      {R"({"properties": {"pattern": 5}})", "/properties/pattern", false},
      {R"({"patternProperties": {"pattern": 5}})", "/patternProperties/pattern", false},
      {R"({"definitions": {"pattern": 5}})", "/definitions/pattern", false},
      {R"({"$defs": {"pattern": 5}})", "/$defs/pattern", false},
      {R"({"dependentSchemas": {"pattern": 5}})", "/dependentSchemas/pattern", false},
      {R"({"dependencies": {"pattern": 5}})", "/dependencies/pattern", false},
      {R"({"enum": [{"pattern": 5}]})", "/enum/0/pattern", false},
      {R"({"x-extension": {"pattern": 5}})", "/x-extension/pattern", false},
      {R"({"type": "string"})", "/pattern", false},
      {R"({"pattern": 5})", "/patterns", false},
      {R"({"pattern": 5})", "/missing/pattern", false},
      // A definition a local "$ref" reaches is a schema wherever hydration put it.
      {R"({"$ref": "#/components/schemas/A", "components": {"schemas": {"A": {"pattern": 5}}}})",
       "/components/schemas/A/pattern", true},
      {R"({"components": {"schemas": {"A": {"pattern": 5}}}})", "/components/schemas/A/pattern", false},
  };
  for (const Case& c : cases) {
    json::Value schema = parse(c.schema);
    const std::optional<PatternNote> note = remove_failing_pattern(schema, c.location);
    EXPECT_EQ(note.has_value(), c.removed) << c.schema << " " << c.location;
    // A note carries the location and the removed value, and the location no longer resolves in
    // the edited schema. Without a note the schema has to be unchanged.
    if (note) {
      EXPECT_EQ(note->location, c.location);
      EXPECT_EQ(note->pattern, parse("5"));
      EXPECT_EQ(validator::referencing::resolve_pointer(schema, c.location), nullptr);
    } else {
      EXPECT_EQ(schema, parse(c.schema)) << c.schema;
    }
  }
}

// ---- the retry loop, with a stand-in compile that fails as told ----

validator::BoxedError error_at(std::string_view instance_location) {
  // Builds an error whose instance location is the given pointer, token by token:
  // "/allOf/0/pattern" is joined as "allOf", "0" and "pattern". The empty text gives the empty
  // location. When a schema is checked against its meta-schema it is itself the instance, which is
  // why the location of a bad pattern goes here.
  validator::Location location = validator::empty_location();
  std::string_view rest = instance_location;
  while (!rest.empty()) {
    rest.remove_prefix(1);
    // For the last token find returns npos, and min turns that into the length of the remaining
    // text.
    const std::size_t end = std::min(rest.find('/'), rest.size());
    location = validator::join_location(location, rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // The location also serves as the message, so a test can tell from the message which of its
  // failures came back.
  return std::make_unique<validator::ValidationError>(
      validator::ValidationErrorKind::custom("", std::string(instance_location)), json::Value::null(),
      std::move(location), validator::empty_location());
}

TEST(RetryLoopTest, FailuresEndAfterFiveAttemptsAndPatternRemovalsAreUnbounded) {
  struct Case {
    const char* schema;
    std::vector<const char*> failures;  // the instance locations of the failing attempts, in order
    unsigned attempts;
    const char* schema_after;
  };
  // The cases show what is counted. A removal raises the count but never ends the call, so the
  // third case makes six removals and then stops at its seventh attempt, the first ordinary
  // failure. Without a removal the fifth failure is the last. The first two cases list a sixth
  // failure that must not be reached.
  const Case cases[] = {
      // Another failure is tried five times with the same schema.
      {R"({"type": "string", "nullable": true})", {"", "", "", "", "", ""}, 5,
       R"({"type": "string", "nullable": true})"},
      // A "/pattern" location that names no removable pattern counts like any other failure.
      {R"({"properties": {"pattern": 5}})", {"/properties/pattern", "", "", "", "", ""}, 5,
       R"({"properties": {"pattern": 5}})"},
      // Five removals bring the count to five: the next ordinary failure ends the call at once.
      {R"({"allOf": [{"pattern": 0}, {"pattern": 1}, {"pattern": 2}, {"pattern": 3}, {"pattern": 4}, {"pattern": 5}]})",
       {"/allOf/0/pattern", "/allOf/1/pattern", "/allOf/2/pattern", "/allOf/3/pattern", "/allOf/4/pattern",
        "/allOf/5/pattern", ""},
       7, R"({"allOf": [{}, {}, {}, {}, {}, {}]})"},
  };
  for (const Case& c : cases) {
    json::Value schema = parse(c.schema);
    unsigned attempts = 0;
    auto result = prepare_and_compile(schema, "readOnly", [&](const json::Value&) {
      // at() throws when the loop asks for more failures than a case lists. The spare sixth entry
      // lets one attempt too many show up as a wrong count instead.
      const char* location = c.failures.at(attempts++);
      return core::Result<validator::Validator, validator::SchemaFailure>(
          core::fail(validator::SchemaFailure(error_at(location))));
    });
    ASSERT_FALSE(result) << c.schema;
    EXPECT_EQ(attempts, c.attempts) << c.schema;
    // The error handed back is that of the last attempt and not of the first.
    EXPECT_EQ(result.error().message(), c.failures[c.attempts - 1]) << c.schema;
    // After a failed call the widened type of the first case is back to "string", but the patterns
    // removed in the third case stay out. They are put back only when a compile succeeds.
    EXPECT_EQ(text_of(schema), text_of(parse(c.schema_after))) << c.schema;
  }
}

// ---- the real compile ----

PreparedValidator compile_ok(json::Value& schema, Draft draft, std::string_view marker, bool body) {
  // Compiles without a cache, for tests that expect success. The schema is edited in place, so a
  // caller can look at it afterwards.
  auto compiled = compile_openapi_schema(schema, draft, marker, body);
  // The ASSERT macros need a function that returns void, so a failure is thrown instead, and gtest
  // reports the message as a failure of the running test.
  if (!compiled) throw std::runtime_error(compiled.error().message());
  return std::move(*compiled);
}

TEST(CompileOpenApiSchemaTest, NullableWideningHoldsForTheCompileOnly) {
  json::Value schema = parse(R"({"type": "object", "properties": {"a": {"type": "string", "nullable": true}},
                                 "x-nullable": true})");
  // Kept to show that the schema is the same after the call, although the compile saw both the
  // property and the root with "null" among their types.
  const json::Value original = schema;
  const PreparedValidator prepared = compile_ok(schema, Draft::Draft4, "readOnly", true);
  EXPECT_EQ(schema, original);
  EXPECT_TRUE(prepared.removed_patterns.empty());
  const validator::Validator& validator = *prepared.validator;
  // Null is accepted for the property through "nullable" and for the root through "x-nullable".
  // The two refusals below show that widening adds null and nothing else.
  EXPECT_TRUE(validator.is_valid(parse(R"({"a": null})")));
  EXPECT_TRUE(validator.is_valid(parse("null")));
  EXPECT_FALSE(validator.is_valid(parse(R"({"a": 5})")));
  EXPECT_FALSE(validator.is_valid(parse(R"("text")")));
}

TEST(CompileOpenApiSchemaTest, BadPatternsAreRemovedNotedAndPutBack) {
  struct Case {
    const char* schema;
    Draft draft;
    const char* location;
    const char* pattern;
    const char* now_valid;  // matched nothing before the removal
  };
  // The bad patterns are a number, a list, an object and a text with an unclosed group, spread
  // over several drafts. Two cases have a property called "pattern" or "properties", where the
  // removal has to hit the keyword inside the subschema and not the subschema.
  const Case cases[] = {
      {R"({"type": "string", "pattern": 5})", Draft::Draft4, "/pattern", "5", R"("x")"},
      {R"({"type": "string", "pattern": 5})", Draft::Draft202012, "/pattern", "5", R"("x")"},
      {R"({"type": "string", "pattern": "(unclosed"})", Draft::Draft7, "/pattern", R"("(unclosed")", R"("x")"},
      {R"({"properties": {"pattern": {"type": "integer", "pattern": ["x"]}}})", Draft::Draft4,
       "/properties/pattern/pattern", R"(["x"])", R"({"pattern": 3})"},
      {R"({"properties": {"properties": {"type": "string", "pattern": 5}}})", Draft::Draft202012,
       "/properties/properties/pattern", "5", R"({"properties": "x"})"},
      // The removed value holds a "type" that was widened before the removal; it comes back as written.
      {R"({"type": "integer", "pattern": {"nullable": true, "type": "string"}})", Draft::Draft4, "/pattern",
       R"({"nullable": true, "type": ["string", "null"]})", "1"},
  };
  for (const Case& c : cases) {
    json::Value schema = parse(c.schema);
    const PreparedValidator prepared = compile_ok(schema, c.draft, "readOnly", true);
    EXPECT_EQ(schema, parse(c.schema)) << c.schema;
    ASSERT_EQ(prepared.removed_patterns.size(), 1u) << c.schema;
    // The note has the value as it stood when it was taken out. In the last case that is the
    // widened type, while the schema has got its written one back by now.
    EXPECT_EQ(prepared.removed_patterns[0], (PatternNote{c.location, parse(c.pattern)})) << c.schema;
    EXPECT_TRUE(prepared.validator->is_valid(parse(c.now_valid))) << c.schema;
  }
  // The subschema named "pattern" still checks its property.
  json::Value schema = parse(R"({"properties": {"pattern": {"type": "integer", "pattern": ["x"]}}})");
  // "x" is no integer, so it has to fail: taking out the inner keyword must not loosen the "type"
  // beside it.
  EXPECT_FALSE(compile_ok(schema, Draft::Draft4, "readOnly", true).validator->is_valid(parse(R"({"pattern": "x"})")));
}

// A pattern the engine refuses is taken out whether the meta-schema check finds it (drafts whose
// "regex" format asserts) or only the compile does: same notes, same validator, in every draft.
TEST(CompileOpenApiSchemaTest, PatternsTheEngineRefusesAreRemovedInEveryDraft) {
  struct Case {
    const char* schema;
    std::vector<std::pair<const char*, const char*>> notes;  // location, removed value
    const char* valid;    // valid only once the notes are removed
    const char* invalid;  // the rest of the schema still checks
  };
  // Each schema pairs a pattern the engine refuses with a rule that still has to work. In the
  // first case "ab" passes now that "(" is gone, while "abc" exceeds the "maxLength" of 2. With
  // "patternProperties" the bad thing is the key, so the note holds the whole subschema, and the
  // slash in the key "a/(" is escaped in the location.
  const Case cases[] = {
      {R"({"type": "string", "pattern": "(", "maxLength": 2})", {{"/pattern", R"("(")"}}, R"("ab")", R"("abc")"},
      {R"({"type": "string", "pattern": "^[A-Z]+\\Z", "maxLength": 2})", {{"/pattern", R"("^[A-Z]+\\Z")"}}, R"("A")",
       R"("ABC")"},
      {R"({"allOf": [{"pattern": "("}, {"maxLength": 2}]})", {{"/allOf/0/pattern", R"("(")"}}, R"("ab")", R"("abc")"},
      // A pattern of a definition that a reference reaches.
      {R"({"$ref": "#/components/schemas/A", "components": {"schemas": {"A": {"pattern": "(", "maxLength": 2}}}})",
       {{"/components/schemas/A/pattern", R"("(")"}}, R"("ab")", R"("abc")"},
      // A "patternProperties" key goes with its subschema; the other keys stay.
      {R"({"patternProperties": {"(": {"type": "integer"}, "^a$": {"maxLength": 2}}})",
       {{"/patternProperties/(", R"({"type": "integer"})"}}, R"({"(": "x"})", R"({"a": "abc"})"},
      {R"({"patternProperties": {"a/(": {"type": "integer"}, "^a$": {"maxLength": 2}}})",
       {{"/patternProperties/a~1(", R"({"type": "integer"})"}}, R"({"a/(": "x"})", R"({"a": "abc"})"},
  };
  for (const Case& c : cases) {
    for (const Draft draft : {Draft::Draft4, Draft::Draft7, Draft::Draft202012}) {
      // Parsed anew for each draft, because the call edits the schema it is given.
      json::Value schema = parse(c.schema);
      const PreparedValidator prepared = compile_ok(schema, draft, "readOnly", false);
      EXPECT_EQ(schema, parse(c.schema)) << c.schema;
      std::vector<PatternNote> expected;
      for (const auto& [location, value] : c.notes) expected.push_back(PatternNote{location, parse(value)});
      // The whole list is compared, so a further pattern taken out without need would fail as
      // well.
      EXPECT_EQ(prepared.removed_patterns, expected) << c.schema << " draft " << static_cast<int>(draft);
      EXPECT_TRUE(prepared.validator->is_valid(parse(c.valid))) << c.schema;
      EXPECT_FALSE(prepared.validator->is_valid(parse(c.invalid))) << c.schema;
    }
  }
}

// A "pattern" inside a "patternProperties" entry that is taken out later comes back with the
// entry, both where they were.
TEST(RetryLoopTest, NestedRemovalsAreUndoneLastFirst) {
  const char* text = R"({"patternProperties": {"(": {"pattern": "[", "type": "string"}}})";
  // Makes the kind of error a compile gives for a text that is no valid regex, placed at the
  // location the tokens spell. Joining tokens one by one keeps a key such as "(" a single step.
  const auto refused = [](std::initializer_list<std::string_view> tokens, const char* value) {
    validator::Location location = validator::empty_location();
    for (std::string_view token : tokens) location = validator::join_location(location, token);
    return validator::make_compile_error(validator::ValidationErrorKind::format("regex"), json::Value::string(value),
                                         std::move(location));
  };
  json::Value schema = parse(text);
  unsigned attempts = 0;
  auto result = prepare_and_compile(schema, "readOnly", [&](const json::Value& prepared) {
    using Attempt = core::Result<validator::Validator, validator::SchemaFailure>;
    // The first attempt blames the inner pattern, the second the key around it. By the third the
    // whole entry is gone, so a real compile of the remaining schema succeeds.
    switch (attempts++) {
      case 0: return Attempt(core::fail(validator::SchemaFailure(refused({"patternProperties", "(", "pattern"}, "["))));
      case 1: return Attempt(core::fail(validator::SchemaFailure(refused({"patternProperties", "("}, "("))));
      default: {
        EXPECT_EQ(prepared, parse(R"({"patternProperties": {}})"));
        auto compiled = validator::compile_validator(validator::new_validation_options(), prepared);
        if (!compiled) return Attempt(core::fail(validator::SchemaFailure(std::move(compiled.error()))));
        return Attempt(std::move(*compiled));
      }
    }
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(attempts, 3u);
  // The second note lacks the inner pattern, because that was already out when the entry was
  // removed.
  EXPECT_EQ(result->removed_patterns,
            (std::vector<PatternNote>{{"/patternProperties/(/pattern", parse(R"("[")")},
                                      {"/patternProperties/(", parse(R"({"type": "string"})")}}));
  // This holds only if the removals are undone in reverse: the first note's location lies inside
  // the entry of the second, so the entry has to be back before its pattern can be.
  EXPECT_EQ(schema, parse(text));
}

// A subschema named "pattern" that breaks the meta-schema is a failure of the schema, never a
// pattern to drop.
TEST(CompileOpenApiSchemaTest, SubschemasNamedPatternAreNeverRemoved) {
  struct Case {
    const char* schema;
    Draft draft;
  };
  // In all of these the 5 stands where a schema is due, in a map whose member happens to be called
  // "pattern".
  const Case cases[] = {
      {R"({"properties": {"pattern": 5}})", Draft::Draft4},
      {R"({"patternProperties": {"pattern": 5}})", Draft::Draft7},
      {R"({"definitions": {"pattern": 5}})", Draft::Draft4},
      {R"({"$defs": {"pattern": 5}})", Draft::Draft202012},
      {R"({"dependentSchemas": {"pattern": 5}})", Draft::Draft201909},
  };
  for (const Case& c : cases) {
    json::Value schema = parse(c.schema);
    auto compiled = compile_openapi_schema(schema, c.draft, "readOnly", true);
    ASSERT_FALSE(compiled) << c.schema;
    // The location of the failure ends just as that of a bad pattern would, so its last token
    // alone cannot decide; the kind of the holder has to be looked at.
    EXPECT_TRUE(compiled.error().schema_location().text().ends_with("/pattern")) << c.schema;
    EXPECT_EQ(schema, parse(c.schema)) << c.schema;
  }
}

TEST(CompileOpenApiSchemaTest, ACacheCompilesEachSchemaOncePerPreparation) {
  // Pairs compiled one after the other through one cache, the first always under draft 4 as a
  // request body with the identity "s": whether the second takes the first's validator. The
  // identity stands for the schema; the draft, the body flag and a marker that hid something
  // shape the prepared schema.
  struct Case {
    const char* what;
    const char* schema;
    std::string_view second_identity;
    std::string_view second_marker;
    Draft second_draft;
    bool second_body;
    bool shared;
  };
  // The two schemas differ in whether a marker finds something. In the first neither marker hides
  // a property, so swapping it changes nothing. In the second "readOnly" takes "a" out and
  // "writeOnly" leaves it, so the prepared schemas differ.
  const char* plain = R"({"type": "object", "properties": {"a": {"type": "string", "nullable": true}}})";
  const char* hiding = R"({"type": "object", "properties": {"a": {"type": "string", "readOnly": true}}})";
  const Case cases[] = {
      {"same identity, the other marker hides nothing", plain, "s", "writeOnly", Draft::Draft4, true, true},
      {"another identity", plain, "t", "readOnly", Draft::Draft4, true, false},
      {"the other marker hides a property", hiding, "s", "writeOnly", Draft::Draft4, true, false},
      {"the same marker hides the same property", hiding, "s", "readOnly", Draft::Draft4, true, true},
      {"another draft", plain, "s", "readOnly", Draft::Draft7, true, false},
      {"a parameter reads the text null as null", plain, "s", "readOnly", Draft::Draft4, false, false},
  };
  for (const Case& c : cases) {
    // A fresh cache for each case, so that the number of validators afterwards is 1 if the pair
    // shared and 2 if it did not.
    ValidatorCache cache;
    json::Value first = parse(c.schema);
    auto a = compile_openapi_schema(first, Draft::Draft4, "readOnly", true, &cache, "s");
    json::Value second = parse(c.schema);
    // The same schema is also compiled without the cache, as the yardstick for what the cached
    // call must leave in the schema and what its validator must accept.
    json::Value uncached = second;
    auto b = compile_openapi_schema(second, c.second_draft, c.second_marker, c.second_body, &cache, c.second_identity);
    auto alone = compile_openapi_schema(uncached, c.second_draft, c.second_marker, c.second_body);
    ASSERT_TRUE(a && b && alone) << c.what;
    // Compares pointers: sharing means the very same validator, not one that behaves alike.
    EXPECT_EQ(a->validator == b->validator, c.shared) << c.what;
    EXPECT_EQ(cache.validators.size(), c.shared ? 1u : 2u) << c.what;
    // The schema ends as the compile without a cache leaves it: hidden properties gone, widened
    // types restored.
    EXPECT_EQ(second, uncached) << c.what;
    // A null, a fitting and a wrong value for "a" tell apart validators that widened the type, hid
    // the property or did neither.
    for (const char* instance : {R"({"a": null})", R"({"a": "x"})", R"({"a": 1})"}) {
      EXPECT_EQ(b->validator->is_valid(parse(instance)), alone->validator->is_valid(parse(instance)))
          << c.what << " " << instance;
    }
  }

  // A "pattern" taken out for the compile: the cached notes come with the validator, and the
  // schema keeps its pattern.
  ValidatorCache cache;
  const char* text = R"({"type": "string", "nullable": true, "pattern": "(unclosed"})";
  json::Value first = parse(text);
  json::Value second = parse(text);
  auto a = compile_openapi_schema(first, Draft::Draft7, "readOnly", true, &cache, "p");
  // The other marker finds nothing to hide in this schema, so the second call still meets the
  // entry of the first.
  auto b = compile_openapi_schema(second, Draft::Draft7, "writeOnly", true, &cache, "p");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->validator, b->validator);
  ASSERT_EQ(b->removed_patterns.size(), 1u);
  EXPECT_EQ(b->removed_patterns, a->removed_patterns);
  EXPECT_EQ(second, parse(text));

  // A failure is not kept: the same schema fails again.
  for (int round = 0; round < 2; ++round) {
    json::Value refused = parse(R"({"type": "string", "properties": {"a": {"type": "file"}}})");
    EXPECT_FALSE(compile_openapi_schema(refused, Draft::Draft4, "readOnly", true, &cache, "f"));
  }
  // The one validator is that of the pattern schema above; the two failures have added nothing.
  EXPECT_EQ(cache.validators.size(), 1u);
}

// Through a cache, a schema holding none of its marker and no "xml" anywhere is left unprepared;
// every other is prepared as without a cache, wherever the member stands: in the schema's own
// part, inside a shared subtree, or inside a subtree shared by a shared subtree.
TEST(CompileOpenApiSchemaTest, ACacheSkipsPreparationOnlyWhereNothingIsEdited) {
  const json::ValueRef places = json::make_shared_value(parse(R"({
    "Hidden": {"type": "object", "required": ["a", "b"],
               "properties": {"a": {"type": "string", "readOnly": true}, "b": {"type": "integer"}}},
    "Xml": {"type": "object", "xml": {"name": "x"}, "properties": {"b": {"type": "integer", "xml": {"attribute": true}}}},
    "Plain": {"type": "object", "properties": {"b": {"type": "integer", "maximum": 3}}}
  })"));
  // Takes the owner as a parameter because subtrees are shared out of two documents below: the
  // places themselves and the wrapper that holds one of them.
  const auto share = [&](const json::ValueRef& owner, std::string_view name) {
    return json::Value::share_subtree(*owner, *owner->value().get(name));
  };
  // A shared subtree that holds "Hidden" by reference in turn.
  json::Value wrapping = parse(R"({"Wrap": {"allOf": [0]}})");
  // Puts "Hidden" in the place of the 0, which leaves the marked property two references away from
  // a schema that later shares "Wrap".
  wrapping.as_object().find("Wrap")->as_object().find("allOf")->as_array()[0] = share(places, "Hidden");
  const json::ValueRef wrapper = json::make_shared_value(std::move(wrapping));
  const auto schema_of = [&](const char* text, const json::ValueRef& owner, std::string_view name) {
    json::Value schema = parse(text);
    *validator::referencing::resolve_pointer_for_edit(schema, "/allOf/0") = share(owner, name);
    return schema;
  };
  struct Case {
    const char* what;
    json::Value schema;
  };
  // One case has nothing to prepare, and in the others a marker or an "xml" member stands at a
  // different depth. A search that stopped at the first shared subtree would miss the one two
  // shares down and leave that schema unprepared.
  const Case cases[] = {
      {"nothing to edit", schema_of(R"({"allOf": [0], "minProperties": 1})", places, "Plain")},
      {"a hidden property inside a shared subtree", schema_of(R"({"allOf": [0]})", places, "Hidden")},
      {"xml inside a shared subtree", schema_of(R"({"allOf": [0]})", places, "Xml")},
      {"a hidden property two shares down", schema_of(R"({"allOf": [0]})", wrapper, "Wrap")},
      {"a hidden property in the schema's own part",
       schema_of(R"({"allOf": [0], "properties": {"c": {"type": "string", "writeOnly": true}}, "required": ["c", "b"]})",
                 places, "Plain")},
      {"the whole schema shared", share(places, "Hidden")},
  };
  ValidatorCache cache;
  // The second round repeats the same identities with the same cache, so the results are also
  // checked when entries for them are already there.
  for (int round = 0; round < 2; ++round) {
    for (const char* marker : {"readOnly", "writeOnly"}) {
      for (const Case& c : cases) {
        json::Value cached = c.schema;
        json::Value alone = c.schema;
        // The case and the marker together make the identity, so no two combinations in a round
        // stand for the same schema.
        const std::string identity = std::string(c.what) + marker;
        auto through_cache = compile_openapi_schema(cached, Draft::Draft4, marker, true, &cache, identity);
        auto without = compile_openapi_schema(alone, Draft::Draft4, marker, true);
        ASSERT_TRUE(through_cache && without)
            << c.what << " " << (without ? "" : without.error().message()) << " "
            << (through_cache ? "" : through_cache.error().message());
        // The schema must end up with the same text either way, whichever of the preparation steps
        // were skipped with the cache.
        EXPECT_EQ(text_of(cached), text_of(alone)) << c.what << " " << marker;
        // The instances probe different rules: a wrong "a" is accepted only if that property is
        // hidden, 7 exceeds the maximum of 3 in "Plain", a wrong "c" shows whether the writeOnly
        // property was hidden, and the empty object tests "required" and "minProperties".
        for (const char* instance : {R"({"a": 1, "b": 2})", R"({"b": 7})", R"({"a": "x"})", R"({"c": 1, "b": 1})", "{}"}) {
          EXPECT_EQ(through_cache->validator->is_valid(parse(instance)), without->validator->is_valid(parse(instance)))
              << c.what << " " << marker << " " << instance;
        }
      }
    }
  }
}

TEST(CompileOpenApiSchemaTest, AFailureRestoresTheWidenedTypes) {
  json::Value schema = parse(R"({"type": "string", "nullable": true, "properties": {"a": {"type": "file"}}})");
  // "file" is not a type in draft 4, so the compile fails at the nested property after the
  // nullable root was already widened. The check of the whole schema below shows that the widening
  // was undone on this way out too.
  auto compiled = compile_openapi_schema(schema, Draft::Draft4, "readOnly", true);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().schema_location().text(), "/properties/a/type");
  EXPECT_EQ(schema, parse(R"({"type": "string", "nullable": true, "properties": {"a": {"type": "file"}}})"));

  // A "nullable" that is not a boolean is refused with a message of its own, although the schema
  // has no "type" that could be widened.
  json::Value bad_nullable = parse(R"({"nullable": "yes"})");
  auto refused = compile_openapi_schema(bad_nullable, Draft::Draft4, "readOnly", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "`nullable` value should be boolean");
}

TEST(CompileOpenApiSchemaTest, HiddenPropertiesAndXmlStayRemoved) {
  json::Value schema = parse(R"({"type": "object", "xml": {"name": "pet"}, "required": ["id", "name"],
                                 "properties": {"id": {"type": "integer", "readOnly": true},
                                                "name": {"type": "string", "writeOnly": true}}})");
  const PreparedValidator request = compile_ok(schema, Draft::Draft4, "readOnly", true);
  // Unlike the widened types, these edits are not undone: "id" is gone from "properties" and from
  // "required", and "xml" from the root. The writeOnly "name" stays, because the marker here is
  // "readOnly".
  EXPECT_EQ(schema, parse(R"({"type": "object", "required": ["name"],
                              "properties": {"name": {"type": "string", "writeOnly": true}}})"));
  EXPECT_TRUE(request.validator->is_valid(parse(R"({"name": "Rex"})")));
  // A hidden property is not forbidden. With its subschema gone and no rule against additional
  // properties, any value of "id" passes.
  EXPECT_TRUE(request.validator->is_valid(parse(R"({"name": "Rex", "id": "not checked"})")));
  EXPECT_FALSE(request.validator->is_valid(parse(R"({"id": 1})")));
}

// ---- a whole description ----

const OperationCoverage& operation_of(const CoverageState& state, std::string_view key) {
  // Finds the path item by key and throws where there is none, since a function that returns a
  // reference has no empty answer. The reference points into the state, which has to outlive it.
  const std::optional<std::size_t> index = find_path_item(state.operations, key);
  if (!index) throw std::runtime_error("no path item " + std::string(key));
  const PathItem& item = (state.operations.begin() + *index)->second;
  // Takes the first slot whatever its method, which is enough for a path with a single operation.
  if (!item.slots[0]) throw std::runtime_error("no operation");
  return *item.slots[0];
}

TEST(LoadedDescriptionTest, EverySchemaIsCompiledWithTheOpenApiRules) {
  const CoverageState state = load_description(parse(R"({
    "openapi": "3.0.3",
    "paths": {"/pets/{id}": {"post": {
      "parameters": [{"name": "id", "in": "path", "required": true,
                      "schema": {"type": "string", "format": "uuid4", "nullable": false}}],
      "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
      "responses": {"200": {"description": "The pet", "content": {"application/json": {"schema": {
        "allOf": [{"$ref": "#/components/schemas/Pet"}],
        "properties": {"nickname": {"type": "string", "pattern": 5}}}}}}}}}},
    "components": {"schemas": {"Pet": {
      "type": "object", "required": ["id", "name", "secret"],
      "properties": {
        "id": {"type": "integer", "format": "int32", "readOnly": true},
        "name": {"type": "string", "nullable": true},
        "secret": {"type": "string", "writeOnly": true},
        "tag": {"type": "string", "pattern": "^[a-z]+$"}}}}}
  })"), "", "spec.json");
  EXPECT_TRUE(state.diagnostics.empty());
  const OperationCoverage& operation = operation_of(state, "/pets/{id}");
  // The targets are the path parameter and then the request body; the checks below rely on this
  // order.
  ASSERT_EQ(operation.targets.size(), 2u);
  ASSERT_EQ(operation.responses.size(), 1u);
  ASSERT_EQ(operation.responses[0].bodies.size(), 1u);

  const validator::Validator& path = *operation.targets[0].validator.validator;
  // The two identifiers differ only in the version digit that opens the third group, 4 here and 1
  // in the refused one, so the format checks the version and not just the layout.
  EXPECT_TRUE(path.is_valid(parse(R"("123e4567-e89b-42d3-a456-426614174000")")));
  EXPECT_FALSE(path.is_valid(parse(R"("123e4567-e89b-12d3-a456-426614174000")")));
  EXPECT_FALSE(path.is_valid(parse(R"("null")")));  // parameters read the text "null" as null

  // The response hides the writeOnly "secret"; "id" is required and must be an int32.
  const ResponseBodyCoverage& body = operation.responses[0].bodies[0];
  const validator::Validator& response = *body.validator.validator;
  // Each member checks one rule: null for "name" comes from "nullable", "rex" fits the pattern of
  // "tag", and "Any Text" passes because the pattern 5 of "nickname" was taken out. "secret" is
  // missing without complaint, although Pet requires it.
  EXPECT_TRUE(response.is_valid(parse(R"({"id": 7, "name": null, "tag": "rex", "nickname": "Any Text"})")));
  EXPECT_FALSE(response.is_valid(parse(R"({"name": "Rex"})")));
  // 2147483648 is one more than the largest int32, 2147483647, so it is a valid integer that only
  // the format refuses.
  EXPECT_FALSE(response.is_valid(parse(R"({"id": 2147483648, "name": "Rex"})")));
  EXPECT_FALSE(response.is_valid(parse(R"({"id": 7, "name": "Rex", "tag": "REX"})")));
  EXPECT_FALSE(response.is_valid(parse(R"({"id": 7, "name": 5})")));
  // Only the unusable pattern is noted. The one of "tag" is a valid regex and still rejects "REX"
  // above.
  EXPECT_EQ(body.validator.removed_patterns,
            (std::vector<PatternNote>{{"/properties/nickname/pattern", parse("5")}}));
  const json::Value& prepared = body.prepared_schema->value();
  // The stored schema shows both kinds of edit after the load: the pattern was put back once the
  // compile had succeeded, while the hidden "secret" stays out of the Pet definition that the
  // reference reaches.
  EXPECT_EQ(*validator::referencing::resolve_pointer(prepared, "/properties/nickname/pattern"), parse("5"));
  EXPECT_EQ(validator::referencing::resolve_pointer(prepared, "/components/schemas/Pet/properties/secret"), nullptr);

  // The request hides the readOnly "id" instead.
  const validator::Validator& request = *operation.targets[1].validator.validator;
  // Here "secret" is required and "id" is not, the reverse of the response. Both come from the
  // same Pet definition, so hiding a property on one side must not show on the other.
  EXPECT_TRUE(request.is_valid(parse(R"({"name": "Rex", "secret": "s"})")));
  EXPECT_FALSE(request.is_valid(parse(R"({"name": "Rex"})")));
}

}  // namespace
}  // namespace kestrova::openapi
