/*
 * Checks what the schema probes conclude about small JSON documents: which value types a schema
 * admits, where a chain of references ends, and whether a schema describes a file or a binary
 * string. Most cases parse a literal and pass the same value as both schema and root, so local
 * references resolve inside it. Type sets are compared as bit masks, in which 16 is string alone
 * and 127 means undecided, so every type is admitted. One case goes through parameter loading
 * instead, to show that the same answer reaches the loaded settings.
 */
#include "openapi/model/schema_probes.h"

#include <gtest/gtest.h>

#include <string>

#include "openapi/load/load_context.h"
#include "openapi/load/parameters.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;

// Components l0 .. l<levels>: l0 is a string, every other level an "allOf" of two references to the
// level below, so a probe that walks every reference visits 2^levels leaves.
std::string fanout_components(int levels, std::string_view prefix) {
  // The result is a bare member list without enclosing braces, so each caller can place it inside
  // its own object.
  std::string text = R"("l0": {"type": "string"})";
  for (int level = 1; level <= levels; ++level) {
    // Holds a complete JSON string with its quotes: level 1 with prefix "/$defs" gives
    // "#/$defs/l0". The prefix must match where the caller puts the members, or the references
    // resolve to nothing.
    const std::string below = "\"#" + std::string(prefix) + "/l" + std::to_string(level - 1) + "\"";
    text += ", \"l" + std::to_string(level) + "\": {\"allOf\": [{\"$ref\": " + below + "}, {\"$ref\": " + below + "}]}";
  }
  return text;
}

TEST(SchemaProbesTest, FanOutThroughReferencesIsProbedOncePerNode) {
  // 32 levels: about an hour of work when every reference is walked again.
  for (int levels : {32, 40}) {
    const json::Value schema = parse("{\"$ref\": \"#/$defs/l" + std::to_string(levels) + "\", \"$defs\": {" +
                                     fanout_components(levels, "/$defs") + "}}");
    auto probed = probe_combinators(schema, schema);
    // Being undecided is still a success, so the assertion must hold at 40 levels too; only the
    // mask tells the two outcomes apart.
    ASSERT_TRUE(probed);
    // Beyond 32 combinator levels the probe cannot decide and admits every type.
    EXPECT_EQ(probed->bits(), levels <= 32 ? 16 : 127) << levels;
  }
}

// A true "nullable" (else "x-nullable") beside a "type" admits null, as the prepared schema that
// widens that "type" does; nowhere else.
TEST(SchemaProbesTest, NullableTypesAdmitNull) {
  struct Case {
    std::string_view schema;
    // In these rows 1 is null, 2 boolean, 4 integer and 16 string, so a nullable integer is 1 | 4
    // = 5. A present "nullable" wins even when false, the string "true" does not count, and the
    // enum row gains no null because it has no "type".
    std::uint8_t bits;
  } cases[] = {
      {R"({"type": "integer", "nullable": true})", 1 | 4},
      {R"({"type": ["integer", "string"], "nullable": true})", 1 | 4 | 16},
      {R"({"type": "integer", "x-nullable": true})", 1 | 4},
      {R"({"type": "integer", "nullable": true, "x-nullable": false})", 1 | 4},
      {R"({"type": "integer", "nullable": false, "x-nullable": true})", 4},
      {R"({"type": "integer", "nullable": "true"})", 4},
      {R"({"type": "null", "nullable": true})", 1},
      {R"({"enum": [1, 2], "nullable": true})", 8},
      {R"({"anyOf": [{"type": "integer", "nullable": true}, {"type": "string"}]})", 1 | 4 | 16},
      {R"({"$ref": "#/$defs/n", "$defs": {"n": {"type": "boolean", "nullable": true}}})", 1 | 2},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    auto probed = probe_combinators(schema, schema);
    ASSERT_TRUE(probed) << c.schema;
    EXPECT_EQ(probed->bits(), c.bits) << c.schema;
  }
}

TEST(SchemaProbesTest, FanOutParameterLoadsAsItsReproducer) {
  // The shape of the hostile description: a query parameter through 32 such components.
  const json::Value root = parse(R"({"openapi": "3.1.0", "components": {"schemas": {)" +
                                 fanout_components(32, "/components/schemas") + "}}}");
  // The parameter below is parsed as a separate document, so its reference to l32 has to be
  // resolved through the root given to this context.
  LoadContext context = new_load_context(root, DescriptionVersion::OpenApi31, testing::fixture_description());
  const json::Value parameter =
      parse(R"({"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/l32"}})");
  auto target = parse_parameter(context, parameter);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->settings.value_types.bits(), 16);
}

TEST(SchemaProbesTest, TooManyDistinctBranchesCannotBeDecided) {
  std::string branches;
  // The inclusive bound yields kMaxProbeSteps + 1 branches, one more than the limit.
  for (std::size_t i = 0; i <= kMaxProbeSteps; ++i) {
    if (i != 0) branches += ',';
    // The index in "title" makes every branch different, so none can share another's answer. All
    // are strings, so a completed probe would give 16 rather than 127.
    branches += R"({"type": "string", "title": ")" + std::to_string(i) + "\"}";
  }
  const json::Value wide = parse(R"({"anyOf": [)" + branches + "]}");
  auto probed = probe_combinators(wide, wide);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->bits(), 127);
}

TEST(SchemaProbesTest, ReferenceChains) {
  // A member that refers to itself is answered after the 32nd reference.
  const json::Value loop = parse(R"({"$ref": "#/$defs/a", "$defs": {"a": {"$ref": "#/$defs/a", "x": 1}}})");
  RefChainEnd end = follow_ref_chain(loop, loop);
  // Compares addresses, not contents: the chain must end at the node inside the parsed document,
  // not at an equal copy.
  EXPECT_EQ(end.value, loop.get("$defs")->get("a"));
  EXPECT_EQ(end.pointer, "/$defs/a");

  // A doubled "#" is tolerated and resolves like a single one.
  const json::Value doubled = parse(R"({"$ref": "##/$defs/b", "$defs": {"b": {"type": "string"}}})");
  end = follow_ref_chain(doubled, doubled);
  EXPECT_EQ(end.value, doubled.get("$defs")->get("b"));

  // The percent escape is decoded before lookup, and the reported pointer carries the decoded
  // name.
  const json::Value spaced = parse(R"({"$ref": "#/$defs/My%20Name", "$defs": {"My Name": {"type": "string"}}})");
  end = follow_ref_chain(spaced, spaced);
  EXPECT_EQ(end.value, spaced.get("$defs")->get("My Name"));
  EXPECT_EQ(end.pointer, "/$defs/My Name");

  // When the first reference cannot be resolved, the chain ends where it began, with an empty
  // pointer.
  const json::Value broken = parse(R"({"$ref": "#/nowhere"})");
  end = follow_ref_chain(broken, broken);
  EXPECT_EQ(end.value, &broken);
  EXPECT_EQ(end.pointer, "");
}

TEST(SchemaProbesTest, FileAndBinaryStringSchemas) {
  struct Case {
    std::string_view schema;
    // References are followed for this answer, but a cycle, a reference to another document or a
    // "type" list gives false.
    bool file;
    // Needs "type" and "format" directly on the schema. Descriptive members such as "title" or
    // "x-kind" may accompany them, but a constraint such as "maxLength", a "type" list or a
    // reference gives false.
    bool binary;
  };
  const Case cases[] = {
      {R"({"type": "file"})", true, false},
      {R"({"$ref": "#/definitions/F", "definitions": {"F": {"type": "file"}}})", true, false},
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"$ref": "#/definitions/B"},
                                                      "B": {"$ref": "#/definitions/A"}}})", false, false},
      {R"({"$ref": "other.json#/F"})", false, false},
      {R"({"type": ["file"]})", false, false},
      {R"({"type": "string", "format": "binary", "description": "x"})", false, true},
      {R"({"type": "string", "format": "binary", "x-kind": 1, "title": "t"})", false, true},
      {R"({"type": "string", "format": "binary", "maxLength": 5})", false, false},
      {R"({"type": ["string"], "format": "binary"})", false, false},
      {R"({"$ref": "#/$defs/b", "$defs": {"b": {"type": "string", "format": "binary"}}})", false, false},
  };
  for (const Case& c : cases) {
    const json::Value schema = parse(c.schema);
    EXPECT_EQ(is_file_schema(schema), c.file) << c.schema;
    EXPECT_EQ(is_binary_string_schema(schema), c.binary) << c.schema;
  }
}

}  // namespace
}  // namespace kestrova::openapi
