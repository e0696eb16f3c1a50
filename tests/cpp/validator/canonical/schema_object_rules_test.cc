// The rules that decide what a value or a member of a schema object means before any node is built,
// and the recording of an object's parts.
#include "validator/canonical/parse/schema_object_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "canonical_fixtures.h"
#include "validator/canonical/parse/schema_parts.h"

namespace kestrova::validator::canonical {
namespace {

using testing::parse_json;

// Builds the context a test works in, with default backtracking settings and Draft202012 unless a
// draft is passed. Expected nodes below are taken from this same context's interner, so that they
// can be compared with the nodes a call returns.
CanonicalContext fresh(Draft draft = Draft::Draft202012) {
  return new_canonical_context(regex::BacktrackingSettings{}, false, draft);
}

TEST(SchemaObjectRules, ValuesThatAreNoObject) {
  CanonicalContext context = fresh();
  // One records object serves all the calls of this test, so a cause left by one call is still
  // there for the next check. The order of the steps matters for that reason.
  ParseRecords records;
  EXPECT_EQ(parse_non_object(parse_json("true"), context, records), shared_true(context.interner));
  EXPECT_FALSE(records.empty_cause.has_value());
  EXPECT_EQ(parse_non_object(parse_json("false"), context, records), shared_false(context.interner));
  // This has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(records.empty_cause.has_value());
  EXPECT_TRUE(std::holds_alternative<FalseSchemaCause>(*records.empty_cause));
  // Clears the cause left by "false". Without the reset, the check after the loop would see that
  // old cause and could not show that these values record none.
  records.empty_cause.reset();
  for (const std::string_view text : {"null", "1.5", "\"s\"", "[{}]"}) {
    const std::optional<Schema> node = parse_non_object(parse_json(text), context, records);
    // The optional and the node inside it answer different questions. An engaged optional with a
    // null node means the value was handled here but is no schema, while an empty optional, as for
    // "{}" below, means the value is an object and has to be parsed as one. An array holding an
    // object, "[{}]", still belongs to the first case.
    ASSERT_TRUE(node.has_value()) << text;
    EXPECT_FALSE(*node) << text;
  }
  EXPECT_FALSE(records.empty_cause.has_value());
  EXPECT_FALSE(parse_non_object(parse_json("{}"), context, records).has_value());
}

TEST(SchemaObjectRules, UnevaluatedRewriteAndDynamicDetection) {
  const json::Value unevaluated = parse_json(R"({"unevaluatedItems":false})");
  EXPECT_TRUE(needs_unevaluated_rewrite(unevaluated.as_object(), Draft::Draft201909));
  // Draft::Unknown counts as a draft that has the unevaluated keywords, whereas Draft7 ignores the
  // same member although the key is present.
  EXPECT_TRUE(needs_unevaluated_rewrite(unevaluated.as_object(), Draft::Unknown));
  EXPECT_FALSE(needs_unevaluated_rewrite(unevaluated.as_object(), Draft::Draft7));
  EXPECT_FALSE(needs_unevaluated_rewrite(parse_json("{}").as_object(), Draft::Draft202012));

  // A stop needs the keyword that belongs to the draft, a string value and a mode other than
  // Resolve. "$dynamicRef" stops under Draft202012 but not under Draft201909, and the value 3 does
  // not stop. The target does not matter for "$recursiveRef": "other" stops as "#" does.
  const struct {
    std::string_view schema;
    Draft draft;
    DynamicRefMode mode;
    bool stops;
  } rows[] = {
      {R"({"$dynamicRef":"#node"})", Draft::Draft202012, DynamicRefMode::Detect, true},
      {R"({"$dynamicRef":"#node"})", Draft::Draft202012, DynamicRefMode::Resolve, false},
      {R"({"$dynamicRef":"#node"})", Draft::Draft201909, DynamicRefMode::Detect, false},
      {R"({"$dynamicRef":3})", Draft::Draft202012, DynamicRefMode::Detect, false},
      {R"({"$recursiveRef":"#"})", Draft::Draft201909, DynamicRefMode::Detect, true},
      {R"({"$recursiveRef":"other"})", Draft::Draft201909, DynamicRefMode::Met, true},
      {R"({"$recursiveRef":"#"})", Draft::Draft202012, DynamicRefMode::Detect, false},
  };
  for (const auto& row : rows) {
    // The call writes the mode back into the records, so each row starts with its own.
    ParseRecords records;
    records.dynamic_ref_mode = row.mode;
    EXPECT_EQ(stops_at_dynamic_reference(parse_json(row.schema).as_object(), row.draft, records), row.stops)
        << row.schema;
    // A stop leaves Met behind for the caller, and otherwise the mode stays as it was set. The
    // first row goes from Detect to Met, while the second stays at Resolve.
    const DynamicRefMode expected = row.stops ? DynamicRefMode::Met : row.mode;
    EXPECT_EQ(records.dynamic_ref_mode, expected) << row.schema;
  }
}

TEST(SchemaObjectRules, MembersByKindAndDraft) {
  // The draft is weighed before the value. "dependentRequired" is skipped under Draft7, but under
  // Draft201909 the array "[]" gives NoNode. The required shape can itself change with the draft:
  // "exclusiveMinimum" takes a boolean in Draft4 and a number in Draft6. Subschema values are not
  // checked at this stage, so "if" with 3 is still Read.
  const struct {
    std::string_view key;
    std::string_view value;
    Draft draft;
    MemberRule expected;
  } rows[] = {
      {"title", "\"t\"", Draft::Draft202012, MemberRule::Skip},
      {"$comment", "\"c\"", Draft::Draft202012, MemberRule::Skip},
      {"x-own", "{}", Draft::Draft202012, MemberRule::Skip},
      {"minLength", "\"x\"", Draft::Draft202012, MemberRule::NoNode},
      {"minLength", "3", Draft::Draft4, MemberRule::Read},
      {"required", R"(["a",1])", Draft::Draft202012, MemberRule::NoNode},
      {"required", R"(["a"])", Draft::Draft202012, MemberRule::Read},
      {"prefixItems", "[]", Draft::Draft7, MemberRule::Skip},
      {"prefixItems", "[]", Draft::Draft202012, MemberRule::Read},
      {"prefixItems", "[]", Draft::Unknown, MemberRule::Read},
      {"items", "[]", Draft::Draft201909, MemberRule::Read},
      {"items", "[]", Draft::Draft202012, MemberRule::NoNode},
      {"items", "true", Draft::Draft202012, MemberRule::Read},
      {"exclusiveMinimum", "true", Draft::Draft4, MemberRule::Read},
      {"exclusiveMinimum", "true", Draft::Draft6, MemberRule::NoNode},
      {"exclusiveMinimum", "1", Draft::Draft4, MemberRule::NoNode},
      {"exclusiveMinimum", "1", Draft::Draft6, MemberRule::Read},
      {"contentEncoding", "\"base64\"", Draft::Draft7, MemberRule::Read},
      {"contentEncoding", "\"base64\"", Draft::Draft201909, MemberRule::Skip},
      {"contentEncoding", "\"base64\"", Draft::Draft4, MemberRule::Skip},
      {"contentEncoding", "1", Draft::Draft7, MemberRule::NoNode},
      {"contentSchema", "{}", Draft::Draft202012, MemberRule::Skip},
      {"const", "null", Draft::Draft4, MemberRule::Skip},
      {"const", "null", Draft::Draft6, MemberRule::Read},
      {"if", "{}", Draft::Draft6, MemberRule::Skip},
      {"if", "3", Draft::Draft7, MemberRule::Read},
      {"dependentRequired", "{}", Draft::Draft7, MemberRule::Skip},
      {"dependentRequired", "[]", Draft::Draft201909, MemberRule::NoNode},
      {"dependencies", "{}", Draft::Draft202012, MemberRule::Read},
      {"$ref", "\"#\"", Draft::Draft4, MemberRule::Reference},
      {"$ref", "1", Draft::Draft4, MemberRule::NoNode},
      {"$dynamicRef", "\"#a\"", Draft::Draft202012, MemberRule::Reference},
      {"$dynamicRef", "\"#a\"", Draft::Draft201909, MemberRule::Skip},
      {"$recursiveRef", "\"#\"", Draft::Draft201909, MemberRule::Reference},
      {"$recursiveRef", "\"#\"", Draft::Draft202012, MemberRule::Skip},
      {"$recursiveRef", "1", Draft::Draft201909, MemberRule::NoNode},
      {"$recursiveAnchor", "true", Draft::Draft201909, MemberRule::Skip},
      {"$defs", "{}", Draft::Draft202012, MemberRule::Skip},
      {"$defs", "[]", Draft::Draft202012, MemberRule::NoNode},
      {"$schema", "1", Draft::Draft202012, MemberRule::NoNode},
      {"$schema", "\"https://json-schema.org/draft/2020-12/schema\"", Draft::Draft202012, MemberRule::Skip},
      {"$schema", "\"http://json-schema.org/draft-07/schema#\"", Draft::Draft202012, MemberRule::NoNode},
      {"$schema", "\"http://example.com/mine\"", Draft::Draft202012, MemberRule::NoNode},
  };
  for (const auto& row : rows) {
    // The last argument tells whether the member sits at the root. It is false for the whole
    // table, which is why a "$schema" naming draft-07 gives NoNode here.
    EXPECT_EQ(member_rule(row.key, parse_json(row.value), row.draft, false), row.expected)
        << row.key << " " << row.value << " " << static_cast<int>(row.draft);
  }
  // At the root a "$schema" of another known draft is accepted; an unknown one never is.
  EXPECT_EQ(member_rule("$schema", parse_json("\"http://json-schema.org/draft-07/schema#\""), Draft::Draft202012, true),
            MemberRule::Skip);
  EXPECT_EQ(member_rule("$schema", parse_json("\"http://example.com/mine\""), Draft::Draft202012, true),
            MemberRule::NoNode);
}

TEST(SchemaParts, RecordAndRename) {
  CanonicalContext context = fresh();
  const Schema reference = intern_schema(context.interner, Reference{make_text("#/$defs/a")});
  const Schema truth = shared_true(context.interner);
  ParseRecords records;

  SchemaParts parts;
  push_part(parts, KeywordGroup::TypeAndValues, truth);
  push_part(parts, KeywordGroup::Reference, reference);
  // The flag does not ask for the parts to be kept, yet they are, because the finished node is a
  // Reference. The location is also listed in reference_nodes.
  record_parts(records, 1, parts, reference, false);
  ASSERT_EQ(records.reference_nodes.size(), 1U);
  EXPECT_EQ(records.reference_nodes[0].first, 1U);
  ASSERT_TRUE(records.recorded_parts.contains(1));
  EXPECT_EQ(records.recorded_parts.at(1).size(), 2U);

  // A reference among the parts is not enough to keep them. The finished node is True here, so the
  // flag decides: false drops the parts and true, in the next call, keeps them.
  record_parts(records, 2, parts, truth, false);
  EXPECT_FALSE(records.recorded_parts.contains(2));
  record_parts(records, 2, parts, truth, true);
  EXPECT_TRUE(records.recorded_parts.contains(2));
  record_parts(records, 3, parts, shared_false(context.interner), false);
  EXPECT_FALSE(records.recorded_parts.contains(3));
  EXPECT_EQ(records.reference_nodes.size(), 1U);

  // The first entry holds location 1 twice, once itself and once in its via, so the rename has to
  // follow the via chain too. Location 4 is there to show that other entries are left alone.
  records.empty_cause = EntriesCause{{PartEntry(1, std::make_unique<PartEntry>(1, nullptr, KeywordGroup::AllOf),
                                                KeywordGroup::TypeAndValues),
                                      PartEntry(4, nullptr, KeywordGroup::WholeSchema)}};
  // Moves what is stored under 1 to 9, keeping the order of the parts, and rewrites the locations
  // in the pending cause.
  rename_parse_key(records, 1, 9);
  EXPECT_FALSE(records.recorded_parts.contains(1));
  ASSERT_TRUE(records.recorded_parts.contains(9));
  EXPECT_EQ(records.recorded_parts.at(9)[1].node, reference);
  const auto& entries = std::get<EntriesCause>(*records.empty_cause).entries;
  EXPECT_EQ(entries[0], PartEntry(9, std::make_unique<PartEntry>(9, nullptr, KeywordGroup::AllOf),
                                  KeywordGroup::TypeAndValues));
  EXPECT_EQ(entries[1].location, 4U);
}

// An explanation looks inside a whole branch, or the definition a reference part names, through
// the member; True parts are left out, and a branch part of the expansion keeps the member's entry.
TEST(SchemaParts, ExpandMember) {
  CanonicalContext context = fresh();
  const Schema truth = shared_true(context.interner);
  const Schema falsity = shared_false(context.interner);
  const Schema reference = intern_schema(context.interner, Reference{make_text("#/$defs/d")});
  const Schema other_reference = intern_schema(context.interner, Reference{make_text("#/$defs/unknown")});
  ParseRecords records;
  // Maps the reference text to location 20, whose parts are set below. "#/$defs/unknown" gets no
  // name on purpose.
  records.reference_names.insert_or_assign("#/$defs/d", 20);
  records.recorded_parts[10] = {{KeywordGroup::TypeAndValues, truth}, {KeywordGroup::String, falsity}};
  records.recorded_parts[20] = {{KeywordGroup::AllOf, falsity}, {KeywordGroup::Numeric, falsity}};

  // Writes each member as location/group, followed by "<" and the same pair for each via, from the
  // nearest outwards. Groups appear as their enum numbers, where 1 is String, 2 Numeric, 12
  // Reference and 255 WholeSchema, so renumbering KeywordGroup changes the expected strings.
  const auto texts = [](const std::vector<PartMember>& members) {
    std::string out;
    for (const PartMember& member : members) {
      out += std::to_string(member.entry.location) + "/" + std::to_string(static_cast<int>(member.entry.group));
      for (const PartEntry* via = member.entry.via.get(); via != nullptr; via = via->via.get()) {
        out += "<" + std::to_string(via->location) + "/" + std::to_string(static_cast<int>(via->group));
      }
      out += " ";
    }
    return out;
  };
  const PartMember branch{PartEntry(10, std::make_unique<PartEntry>(1, nullptr, KeywordGroup::Reference),
                                    KeywordGroup::WholeSchema),
                          falsity};
  // Of the two parts at 10 the True one drops out. The String part remains, reached through the
  // whole branch at 10, which was itself reached through the reference at 1.
  EXPECT_EQ(texts(expand_member(branch, records.recorded_parts, records.reference_names)),
            "10/1<10/255<1/12 ");
  const PartMember via_reference{PartEntry(1, nullptr, KeywordGroup::Reference), reference};
  // The name leads to 20. Its AllOf part appears as the member's own entry, 1/12, and its Numeric
  // part as 20/2 reached through that entry.
  EXPECT_EQ(texts(expand_member(via_reference, records.recorded_parts, records.reference_names)),
            "1/12 20/2<1/12 ");
  const PartMember unknown{PartEntry(1, nullptr, KeywordGroup::Reference), other_reference};
  // A reference whose text has no known location comes back unchanged.
  EXPECT_EQ(texts(expand_member(unknown, records.recorded_parts, records.reference_names)), "1/12 ");
  // Location 10 has recorded parts and the node is a known reference, but the group is String. The
  // group decides whether a member is opened, so this one stays as it is.
  const PartMember own_part{PartEntry(10, nullptr, KeywordGroup::String), reference};
  EXPECT_EQ(texts(expand_member(own_part, records.recorded_parts, records.reference_names)), "10/1 ");
}

}  // namespace
}  // namespace kestrova::validator::canonical
