// Reference targets as named definitions, their canonical names, the parse of child schemas, and
// the causes filed for parsed locations. The schema-object parse is played by a small test parse:
// `true`/`false`, a "$ref" (followed as a reference target), "allOf" (each element as a child
// schema), "x-unmodelled" (no node), anything else True.
#include "validator/canonical/parse/document_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canonical_fixtures.h"
#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "text/percent.h"
#include "text/uri.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/canonical/parse/subschema_parse.h"

namespace kestrova::validator::canonical {
namespace {

using referencing::Resolved;
using referencing::Resolver;
using testing::CanonicalDocument;
using testing::kRootUri;
using testing::parse_json;

constexpr std::string_view kForeignName = "urn:quorbelite:canonical:http%3A%2F%2Fy%2Etest%2Fother%2Ejson";

// Stands in for the schema-object parse in these tests and counts its calls.
struct TestParse {
  int calls = 0;
  std::vector<std::string> bases;  // the base URI of each call's resolver
  SchemaObjectParse parse = [this](const json::Value& value, CanonicalContext& context, bool root,
                                   const Resolver& resolver, ParseRecords& records) -> ParseOutcome {
    ++calls;
    bases.emplace_back(resolver.base_uri()->text());
    if (value.is_bool()) {
      if (value.as_bool()) return shared_true(context.interner);
      records.empty_cause = FalseSchemaCause{};
      return shared_false(context.interner);
    }
    if (!value.is_object() || value.get("x-unmodelled")) return Schema();
    if (const json::Value* ref = value.get("$ref")) {
      return parse_reference_target(ref->as_string(), context, resolver, records, parse);
    }
    if (const json::Value* all_of = value.get("allOf")) {
      Schema last = shared_true(context.interner);
      for (const json::Value& element : all_of->as_array()) {
        ParseOutcome child = parse_subschema(element, context, root, resolver, records, parse);
        if (!child || !*child) return child;
        last = *child;
      }
      return last;
    }
    return shared_true(context.interner);
  };
};

ParseRecords records_for(const CanonicalDocument& doc, const SharedDocumentRecord& shared) {
  ParseRecords records;
  records.root_id = value_id(doc.root());
  records.root_uri = std::string(kRootUri);
  records.shared = &shared;
  return records;
}

std::string node_text(const ParseOutcome& outcome) {
  if (!outcome) return "error: " + outcome.error().message();
  if (!*outcome) return "no node";
  if (const auto* reference = (*outcome)->as<Reference>()) return "Reference " + std::string(reference->name->view());
  return std::string(kind_name((*outcome)->kind()));
}

// What one reference from the root parses to, with a fresh set of records.
struct ReferenceRow {
  std::string_view reference;
  std::string expected;
  int parses;  // calls of the test parse
};

TEST(DocumentResources, CanonicalNamesOfTargets) {
  CanonicalDocument doc(R"({"$defs":{"plain":{},"a~b":{},"urn:quorbelite:canonical:abc":{},
                                      "urn:quorbelite:canonical:a/b":{},"sp ace":{},"x":{"y":{}},
                                      "none":{"x-unmodelled":true},"no":false}})",
                        Draft::Draft202012,
                        {{"http://y.test/other.json", "{}"},
                         {"http://y.test/seven.json", R"({"$schema":"http://json-schema.org/draft-07/schema#"})"}});
  ASSERT_TRUE(doc.ok());
  const std::vector<ReferenceRow> rows = {
      {"http://y.test/other.json", "Reference " + std::string(kForeignName), 1},
      {"#/$defs/plain", "Reference #/$defs/plain", 1},
      {"#/definitions/plain", "error: Pointer '/definitions/plain' does not exist", 0},
      {"#/$defs/a~0b", "Reference #/$defs/a~0b", 1},
      {"#/$defs/urn:quorbelite:canonical:abc", "Reference urn:quorbelite:canonical:abc", 1},
      {"#/$defs/urn:quorbelite:canonical:a~1b", "Reference urn:quorbelite:canonical:a/b", 1},
      {"#/$defs/sp%20ace", "Reference #/$defs/sp%20ace", 1},
      // A token holding "/" gives up the short name.
      {"#/$defs/x/y", "Reference urn:quorbelite:canonical:http%3A%2F%2Fx%2Etest%2Froot%2Ejson%23%2F%24defs%2Fx%2Fy", 1},
      {"#", "Reference #", 0},
      {kRootUri, "Reference #", 0},
      {"http://y.test/seven.json", "no node", 0},
      {"#/$defs/none", "no node", 1},
      // A plain name whose definition is empty answers False itself.
      {"#/$defs/no", "False", 1},
  };
  for (const ReferenceRow& row : rows) {
    SharedDocumentRecord shared;
    ParseRecords records = records_for(doc, shared);
    TestParse test;
    const ParseOutcome outcome = parse_reference_target(row.reference, doc.context(), doc.resolver(), records, test.parse);
    EXPECT_EQ(node_text(outcome), row.expected) << row.reference;
    EXPECT_EQ(test.calls, row.parses) << row.reference;
    EXPECT_EQ(records.resolved_reference, outcome.has_value()) << row.reference;
    EXPECT_TRUE(records.in_progress.empty());
    EXPECT_EQ(records.nesting, 0U);
  }
}

// A target is parsed once per name; its node, cause and alias are filed under the name and the
// target's identity.
TEST(DocumentResources, TargetsParseOnceAndRecursionEnds) {
  CanonicalDocument doc(R"({"$defs":{"loop":{"$ref":"#/$defs/loop"},"a":{"$ref":"#/$defs/b"},"b":{"$ref":"#/$defs/a"},
                                      "f":false}})",
                        Draft::Draft202012, {{"http://y.test/other.json", "{}"}});
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  ParseRecords records = records_for(doc, shared);
  TestParse test;
  const Resolver& at = doc.resolver();

  EXPECT_EQ(node_text(parse_reference_target("http://y.test/other.json", doc.context(), at, records, test.parse)),
            "Reference " + std::string(kForeignName));
  EXPECT_EQ(node_text(parse_reference_target("http://y.test/other.json", doc.context(), at, records, test.parse)),
            "Reference " + std::string(kForeignName));
  EXPECT_EQ(test.calls, 1);
  ASSERT_TRUE(records.definitions.contains(kForeignName));
  EXPECT_TRUE(records.definitions.at(std::string(kForeignName))->is<True>());

  EXPECT_EQ(node_text(parse_reference_target("#/$defs/loop", doc.context(), at, records, test.parse)),
            "Reference #/$defs/loop");
  EXPECT_EQ(test.calls, 2);
  const json::Value& loop = *doc.root().get("$defs")->get("loop");
  ASSERT_TRUE(records.causes.contains(value_id(loop)));
  const auto& loop_cause = std::get<ReferenceCause>(records.causes.at(value_id(loop)));
  EXPECT_EQ(loop_cause.name->view(), "#/$defs/loop");
  EXPECT_EQ(records.definition_aliases.at("#/$defs/loop"), std::optional<std::string>("#/$defs/loop"));
  EXPECT_EQ(records.reference_names.at("#/$defs/loop"), value_id(loop));

  EXPECT_EQ(node_text(parse_reference_target("#/$defs/a", doc.context(), at, records, test.parse)),
            "Reference #/$defs/a");
  EXPECT_EQ(node_text(records.definitions.at("#/$defs/b")), "Reference #/$defs/a");
  EXPECT_EQ(node_text(records.definitions.at("#/$defs/a")), "Reference #/$defs/b");

  EXPECT_EQ(node_text(parse_reference_target("#/$defs/f", doc.context(), at, records, test.parse)), "False");
  EXPECT_EQ(records.definition_aliases.at("#/$defs/f"), std::nullopt);
  const json::Value& empty = *doc.root().get("$defs")->get("f");
  EXPECT_TRUE(std::holds_alternative<FalseSchemaCause>(
      std::get<EmptyParseCause>(records.causes.at(value_id(empty))).cause));
  EXPECT_FALSE(records.empty_cause.has_value());
}

// Names the document parse already knows as empty or universal answer False or True, also "#".
TEST(DocumentResources, KnownNamesAnswerFalseOrTrue) {
  CanonicalDocument doc(R"({"$defs":{"p":{}}})", Draft::Draft202012, {{"http://y.test/other.json", "{}"}});
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  shared.known_false.insert("#");
  shared.known_true.insert(std::string(kForeignName));
  shared.known_false.insert("#/$defs/p");
  ParseRecords records = records_for(doc, shared);
  TestParse test;
  EXPECT_EQ(node_text(parse_reference_target("#", doc.context(), doc.resolver(), records, test.parse)), "False");
  EXPECT_EQ(node_text(parse_reference_target("http://y.test/other.json", doc.context(), doc.resolver(), records,
                                             test.parse)),
            "True");
  EXPECT_EQ(node_text(parse_reference_target("#/$defs/p", doc.context(), doc.resolver(), records, test.parse)),
            "False");
  shared.known_false.clear();
  shared.known_true.insert("#");
  EXPECT_EQ(node_text(parse_reference_target("#", doc.context(), doc.resolver(), records, test.parse)), "True");
}

// Two targets that would share one name: the second gets no node.
TEST(DocumentResources, OneNameOneTarget) {
  CanonicalDocument doc(R"({"$defs":{"urn:quorbelite:canonical:X":{}}})", Draft::Draft202012,
                        {{"urn:quorbelite:canonical:X", R"({"title":"elsewhere"})"}});
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  ParseRecords records = records_for(doc, shared);
  TestParse test;
  EXPECT_EQ(node_text(parse_reference_target("#/$defs/urn:quorbelite:canonical:X", doc.context(), doc.resolver(),
                                             records, test.parse)),
            "Reference urn:quorbelite:canonical:X");
  EXPECT_EQ(node_text(parse_reference_target("urn:quorbelite:canonical:X", doc.context(), doc.resolver(), records,
                                             test.parse)),
            "no node");
  EXPECT_EQ(test.calls, 1);
}

// In Resolve mode the dynamic scope is folded into the name: one part per anchor, in anchor order,
// the outermost scope binding a name winning; the separators end up escaped.
TEST(DocumentResources, DynamicScopeFoldsIntoTheName) {
  CanonicalDocument doc(R"({"$dynamicAnchor":"node","properties":{"p":{"$dynamicAnchor":"deep"},
                                                                  "q":{"$id":"q.json","$dynamicAnchor":"own"}}})",
                        Draft::Draft202012,
                        {{"http://x.test/inner.json", R"({"$dynamicAnchor":"node","items":{"$dynamicAnchor":"a"}})"},
                         {"http://x.test/target.json", R"({"type":"string"})"}});
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  ParseRecords records = records_for(doc, shared);
  records.dynamic_ref_mode = DynamicRefMode::Resolve;
  const Resolver outer = doc.resolver();
  const Resolver inner = referencing::resolver_with_base(outer, referencing::testing::shared_uri("http://x.test/inner.json"));
  const Resolver here = referencing::resolver_with_base(inner, referencing::testing::shared_uri("http://x.test/target.json"));
  auto target = referencing::lookup_reference(here, "#");
  ASSERT_TRUE(target.has_value());
  TestParse test;
  const ParseOutcome outcome = parse_document_resources("http://x.test/target.json", "http://x.test/target.json",
                                                        *target, doc.context(), records, test.parse);
  EXPECT_EQ(node_text(outcome),
            "Reference urn:quorbelite:canonical:"
            "http%3A%2F%2Fx%2Etest%2Ftarget%2Ejson"
            "%7Cdyn%3Da%40http%3A%2F%2Fx%2Etest%2Finner%2Ejson"
            "%7Cdyn%3Ddeep%40http%3A%2F%2Fx%2Etest%2Froot%2Ejson"
            "%7Cdyn%3Dnode%40http%3A%2F%2Fx%2Etest%2Froot%2Ejson");
  EXPECT_EQ(test.calls, 1);

  // Outside Resolve the same target has its plain name.
  records.dynamic_ref_mode = DynamicRefMode::Detect;
  EXPECT_EQ(node_text(parse_document_resources("http://x.test/target.json", "http://x.test/target.json", *target,
                                               doc.context(), records, test.parse)),
            "Reference urn:quorbelite:canonical:http%3A%2F%2Fx%2Etest%2Ftarget%2Ejson");
}

TEST(DocumentResources, RecursiveAnchorScopeUnderDraft201909) {
  CanonicalDocument doc(R"({"$recursiveAnchor":true,"items":{"$recursiveRef":"#"}})", Draft::Draft201909,
                        {{"http://x.test/mid.json", R"({"$recursiveAnchor":true})"},
                         {"http://x.test/leaf.json", R"({"$recursiveAnchor":true,"type":"string"})"}});
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  ParseRecords records = records_for(doc, shared);
  records.dynamic_ref_mode = DynamicRefMode::Resolve;
  const Resolver mid = referencing::resolver_with_base(doc.resolver(), referencing::testing::shared_uri("http://x.test/mid.json"));
  const Resolver leaf = referencing::resolver_with_base(mid, referencing::testing::shared_uri("http://x.test/leaf.json"));
  TestParse test;
  // From the leaf the recursive reference lands on the outermost anchored resource, the root; the
  // scope folded in is that run's outermost scope, which is the root's, so the root shortcut holds.
  EXPECT_EQ(node_text(parse_recursive_reference_target(doc.context(), leaf, records, test.parse)), "Reference #");
  auto target = referencing::lookup_reference(leaf, "#");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(node_text(parse_document_resources("http://x.test/leaf.json", "http://x.test/leaf.json", *target,
                                               doc.context(), records, test.parse)),
            "Reference urn:quorbelite:canonical:http%3A%2F%2Fx%2Etest%2Fleaf%2Ejson"
            "%7Cdyn%3D%24recursiveAnchor%40http%3A%2F%2Fx%2Etest%2Froot%2Ejson");
}

TEST(DocumentResources, EncodeCanonicalUri) {
  EXPECT_EQ(encode_canonical_uri("#/$defs/a", empty_scope_key()), "#/$defs/a");
  const DynamicScopeKey key = std::make_shared<const std::vector<AnchorScope>>(
      std::vector<AnchorScope>{{make_text("a%|@"), make_text("u")}});
  // The escapes of the inner encoding are escaped again by the outer one.
  EXPECT_EQ(encode_canonical_uri("#/x", key),
            "urn:quorbelite:canonical:%23%2Fx%7Cdyn%3Da%2525%257C%2540%40u");
  // A canonical URN contributes its decoded rest; bytes that are no UTF-8 read as U+FFFD.
  EXPECT_EQ(encode_canonical_uri("urn:quorbelite:canonical:%FFb", key),
            "urn:quorbelite:canonical:%25EF%25BF%25BDb%7Cdyn%3Da%2525%257C%2540%40u");
  EXPECT_EQ(uri_before_fragment("http://a/b#c#d"), "http://a/b");
  EXPECT_EQ(uri_before_fragment("x"), "x");
}

// A canonical name is built without parsing it again: whatever bytes a target URI holds, the name
// is a URI reference that decodes back to it.
TEST(DocumentResources, CanonicalNamesOfEveryByteAreUris) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  for (const std::string& uri : {every_byte, std::string("http://x.test/a b.json#/c%d/\u00e9"), std::string()}) {
    const std::string name = canonical_target_name("elsewhere.json", uri, kRootUri);
    ASSERT_TRUE(name.starts_with(kCanonicalUrnPrefix));
    EXPECT_TRUE(text::parse_uri_reference(name).has_value()) << name;
    EXPECT_TRUE(std::ranges::all_of(name.substr(kCanonicalUrnPrefix.size()), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '%';
    })) << name;
    EXPECT_EQ(text::percent_decode(name.substr(kCanonicalUrnPrefix.size())), uri);
  }
}

TEST(DocumentResources, CollectAndSortDynamicAnchors) {
  const json::Value schema = parse_json(R"({"$dynamicAnchor":"r","$defs":{"b":{"$dynamicAnchor":"b","items":{"$dynamicAnchor":"c"}},
      "own":{"$id":"own.json","$dynamicAnchor":"hidden"}},"properties":{"p":{"$dynamicAnchor":"p"}},"const":{"$dynamicAnchor":"no"}})");
  std::vector<Text> names;
  collect_dynamic_anchors(schema, Draft::Draft202012, names);
  std::string joined;
  for (const Text& name : names) joined += std::string(name->view()) + " ";
  EXPECT_EQ(joined, "r b c p ");

  std::vector<AnchorScope> scopes = {{make_text("b"), make_text("1")}, {make_text("a"), make_text("2")},
                                     {make_text("b"), make_text("3")}, {make_text("ab"), make_text("4")}};
  sort_dynamic_anchors(scopes);
  std::string order;
  for (const AnchorScope& scope : scopes) order += std::string(scope.scope_uri->view());
  EXPECT_EQ(order, "2413");
}

TEST(SubschemaParse, SiblingKeywords) {
  const struct {
    std::string_view schema;
    Draft draft;
    bool expected;
  } rows[] = {
      {R"({"$ref":"#","title":"t","description":"d"})", Draft::Draft202012, false},
      {R"({"$ref":"#","minimum":1})", Draft::Draft202012, true},
      {R"({"$ref":"#","x-vendor":{}})", Draft::Draft202012, false},
      {R"({"$ref":"#","$defs":{},"$anchor":"a","default":1,"examples":[],"$comment":"c"})", Draft::Draft202012, false},
      {R"({"$ref":"#","prefixItems":[]})", Draft::Draft201909, false},
      {R"({"$ref":"#","prefixItems":[]})", Draft::Draft202012, true},
      {"{}", Draft::Draft202012, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(has_sibling_keywords(parse_json(row.schema).as_object(), row.draft), row.expected) << row.schema;
  }
}

// A child parses in its own identifier scope; the first child without a node is noted; its cause is
// filed.
TEST(SubschemaParse, ScopesUnparsedValuesAndCauses) {
  CanonicalDocument doc(R"({"allOf":[{"$id":"http://z.test/c.json"},false,{"x-unmodelled":1},{"x-unmodelled":2}]})");
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  ParseRecords records = records_for(doc, shared);
  TestParse test;
  const json::Array& children = doc.root().get("allOf")->as_array();
  EXPECT_EQ(node_text(parse_subschema(children[0], doc.context(), false, doc.resolver(), records, test.parse)), "True");
  EXPECT_EQ(test.bases.back(), "http://z.test/c.json");
  EXPECT_EQ(node_text(parse_subschema(children[1], doc.context(), false, doc.resolver(), records, test.parse)), "False");
  EXPECT_TRUE(records.causes.contains(value_id(children[1])));
  EXPECT_EQ(test.bases.back(), kRootUri);
  EXPECT_EQ(node_text(parse_subschema(children[2], doc.context(), false, doc.resolver(), records, test.parse)), "no node");
  EXPECT_EQ(node_text(parse_subschema(children[3], doc.context(), false, doc.resolver(), records, test.parse)), "no node");
  EXPECT_EQ(doc.context().unparsed_document, &children[2]);
  EXPECT_EQ(records.causes.size(), 1U);

  const json::Value bad = parse_json(R"({"$id":"http://[bad"})");
  EXPECT_TRUE(node_text(parse_subschema(bad, doc.context(), false, doc.resolver(), records, test.parse))
                  .starts_with("error: "));
}

// Chains of references far longer than a call stack holds: a target met at half the nesting limit
// is not parsed there but waits, under way as its name, and is parsed from the top once the parse is
// back there, so every link is read. Chains of child schemas that long stop at the nesting limit:
// the value past it is not read and stands for an unknown set (a reference to a name no definition
// holds, one per such value), which each level above takes as it takes any node. The parse runs on
// the deep stack, as canonicalisation does.
TEST(SubschemaParse, DeepNestingStopsAtTheLimitWithAnUnknown) {
  core::run_on_deep_stack([] {
  constexpr int kDepth = 100'000;
  std::string chain = R"({"$defs":{)";
  for (int i = 0; i < kDepth; ++i) {
    chain += "\"d" + std::to_string(i) + R"(":{"$ref":"#/$defs/d)" + std::to_string(i + 1) + "\"},";
  }
  chain += "\"d" + std::to_string(kDepth) + R"(":{}},"$ref":"#/$defs/d0"})";
  CanonicalDocument doc(chain);
  ASSERT_TRUE(doc.ok());
  SharedDocumentRecord shared;
  ParseRecords records = records_for(doc, shared);
  TestParse test;
  EXPECT_EQ(node_text(parse_reference_target("#/$defs/d0", doc.context(), doc.resolver(), records, test.parse)),
            "Reference #/$defs/d0");
  EXPECT_EQ(test.calls, static_cast<int>(ParseRecords::kDeferredNesting));
  EXPECT_EQ(records.nesting, 0U);
  // The last definition read refers to the first one waiting, which is under way.
  const std::string waiting = "#/$defs/d" + std::to_string(ParseRecords::kDeferredNesting);
  const std::string last = "#/$defs/d" + std::to_string(ParseRecords::kDeferredNesting - 1);
  ASSERT_TRUE(records.definitions.contains(last));
  EXPECT_EQ(node_text(records.definitions.at(last)), "Reference " + waiting);
  ASSERT_EQ(records.deferred.size(), 1U);
  EXPECT_EQ(records.deferred.front().name, waiting);
  EXPECT_EQ(records.in_progress, NameSet{waiting});
  // From the top, the rest of the chain, a part at a time.
  EXPECT_EQ(node_text(parse_deferred_targets(doc.context(), records, test.parse)), "True");
  EXPECT_EQ(test.calls, kDepth + 1);
  EXPECT_EQ(records.definitions.size(), static_cast<std::size_t>(kDepth + 1));
  EXPECT_EQ(node_text(records.definitions.at("#/$defs/d" + std::to_string(kDepth - 1))),
            "Reference #/$defs/d" + std::to_string(kDepth));
  EXPECT_TRUE(records.deferred.empty());
  EXPECT_TRUE(records.in_progress.empty());
  EXPECT_EQ(records.nesting, 0U);
  EXPECT_EQ(doc.context().past_nesting, 0U);

  const json::Value nested = testing::nest_in_all_of(parse_json("{}"), kDepth);
  CanonicalDocument small("{}");
  ASSERT_TRUE(small.ok());
  ParseRecords nested_records = records_for(small, shared);
  const ParseOutcome outcome = parse_subschema(nested, small.context(), false, small.resolver(), nested_records, test.parse);
  EXPECT_EQ(node_text(outcome), "Reference ?past-nesting-limit/1");
  EXPECT_EQ(small.context().unparsed_document, nullptr);
  EXPECT_EQ(small.context().past_nesting, 1U);
  EXPECT_EQ(nested_records.nesting, 0U);
  // Each value past the limit is an unknown of its own.
  const ParseOutcome again = parse_subschema(nested, small.context(), false, small.resolver(), nested_records, test.parse);
  EXPECT_EQ(node_text(again), "Reference ?past-nesting-limit/2");
  });
}

TEST(ParseCauses, RecordAndReplace) {
  CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
  ParseRecords records;
  const Schema reference = intern_schema(context.interner, Reference{make_text("#/$defs/a")});
  record_parse_cause(records, 7, Schema());
  EXPECT_TRUE(records.causes.empty());

  record_parse_cause(records, 7, reference);
  ASSERT_TRUE(records.causes.contains(7));
  EXPECT_EQ(std::get<ReferenceCause>(records.causes.at(7)).name, reference->as<Reference>()->name);

  records.empty_cause = FalseSchemaCause{};
  record_parse_cause(records, 7, shared_false(context.interner));
  EXPECT_TRUE(std::holds_alternative<FalseSchemaCause>(std::get<EmptyParseCause>(records.causes.at(7)).cause));

  // True leaves the pending cause for the next False.
  records.empty_cause = SingleCause{PartEntry(9, std::make_unique<PartEntry>(3, nullptr, KeywordGroup::Reference),
                                              KeywordGroup::TypeAndValues)};
  record_parse_cause(records, 8, shared_true(context.interner));
  EXPECT_FALSE(records.causes.contains(8));
  ASSERT_TRUE(records.empty_cause.has_value());
  record_parse_cause(records, 7, shared_false(context.interner));
  const auto& single = std::get<SingleCause>(std::get<EmptyParseCause>(records.causes.at(7)).cause);
  EXPECT_EQ(single.entry, PartEntry(9, std::make_unique<PartEntry>(3, nullptr, KeywordGroup::Reference),
                                    KeywordGroup::TypeAndValues));
  EXPECT_FALSE(records.empty_cause.has_value());

  try {
    record_parse_cause(records, 7, shared_false(context.interner));
    ADD_FAILURE() << "no cause was pending";
  } catch (const core::InternalError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("an empty parse names its reason")) << error.what();
  }
}

TEST(ParseCauses, DynamicRefModeBit) {
  EXPECT_FALSE(restart_requested(DynamicRefMode::Detect));
  EXPECT_TRUE(restart_requested(DynamicRefMode::Met));
  EXPECT_FALSE(restart_requested(DynamicRefMode::Resolve));
  EXPECT_EQ(static_cast<int>(DynamicRefMode::Resolve), 2);
}

}  // namespace
}  // namespace kestrova::validator::canonical
