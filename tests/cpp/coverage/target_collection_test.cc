#include "coverage/target_collection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "coverage/map_steps.h"
#include "coverage/tracer.h"
#include "json/reader.h"
#include "json/shared_value.h"
#include "support/keyword_map_listing.h"
#include "validator/compiler/driver.h"
#include "validator/node/options.h"

namespace kestrova::coverage {
namespace {

json::Value read(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

using kestrova::test_support::listed;

std::vector<std::string> walk(std::string_view schema_text, Draft draft,
                              const UnsatisfiablePointers& unsatisfiable = {}) {
  const json::Value schema = read(schema_text);
  KeywordCoverageMap map(draft);
  TargetWalkContext context = new_builder_scratch();
  context.document_draft = draft;
  collect_coverage_targets(schema, schema, draft, unsatisfiable, context, "", map);
  return listed(map);
}

using Entries = std::vector<std::string>;

TEST(TargetCollection, EntriesInPostOrder) {
  struct Case {
    std::string_view schema;
    Draft draft;
    Entries expected;
  };
  const Case cases[] = {
      // A "$ref" hides its siblings before 2019-09; the target's entries come before the reference's.
      {R"({"$ref": "#/definitions/A", "type": "object", "definitions": {"A": {"type": "string"}}})",
       Draft::Draft7,
       {"/definitions/A/type KB", "/definitions/A SB", "/$ref KB", " SB"}},
      {R"({"$ref": "#/definitions/A", "type": "object", "definitions": {"A": {"type": "string"}}})",
       Draft::Draft202012,
       {"/definitions/A/type KB", "/definitions/A SB", "/$ref KB", "/type KB", " SB"}},
      {R"({"not": true})", Draft::Draft202012, {"/not KI", " SI"}},
      {R"({"not": false})", Draft::Draft202012, {"/not SI", " SV"}},
      {R"({"additionalProperties": true})", Draft::Draft202012, {"/additionalProperties KV", " SV"}},
      {R"({"additionalProperties": {"description": "d"}})", Draft::Draft202012,
       {"/additionalProperties SV", " SV"}},
      {R"({"additionalProperties": {"type": "string"}})", Draft::Draft202012,
       {"/additionalProperties/type KB", "/additionalProperties SB", " SB"}},
      {R"({"type": ["number", "string", "boolean", "null", "array", "object"]})", Draft::Draft202012,
       {"/type/0 EV", "/type/1 EV", "/type/2 EV", "/type/3 EV", "/type/4 EV", "/type/5 EV", "/type KV", " SB"}},
      {R"({"type": ["integer", "string", "boolean", "null", "array", "object"]})", Draft::Draft202012,
       {"/type/0 EV", "/type/1 EV", "/type/2 EV", "/type/3 EV", "/type/4 EV", "/type/5 EV", "/type KB", " SB"}},
      {R"({"allOf": [{"minimum": 1}]})", Draft::Draft202012, {"/allOf/0/minimum KB", "/allOf/0 SB", "/allOf KV", " SB"}},
      {R"({"allOf": [{"minimum": 1}, {"maximum": 3}]})", Draft::Draft202012,
       {"/allOf/0/minimum KB", "/allOf/0 SB", "/allOf/1/maximum KB", "/allOf/1 SB", "/allOf KB", " SB"}},
      {R"({"enum": ["a", "b"], "required": ["x"]})", Draft::Draft202012,
       {"/enum/0 EV", "/enum/1 EV", "/enum KB", "/required/0 EB", "/required KB", " SB"}},
      {R"({"properties": {"a/b~c": {"type": "string"}}})", Draft::Draft202012,
       {"/properties/a~1b~0c/type KB", "/properties/a~1b~0c SB", "/properties KB", " SB"}},
      // One set of entries for a definition that two properties reference.
      {R"({"properties": {"a": {"$ref": "#/$defs/N"}, "b": {"$ref": "#/$defs/N"}},
           "$defs": {"N": {"minimum": 0}}})",
       Draft::Draft202012,
       {"/$defs/N/minimum KB", "/$defs/N SB", "/properties/a/$ref KB", "/properties/a SB", "/properties/b/$ref KB",
        "/properties/b SB", "/properties KB", " SB"}},
      {R"({"$ref": "#/definitions/My%20Type", "definitions": {"My Type": {"maximum": 1}}})", Draft::Draft7,
       {"/definitions/My Type/maximum KB", "/definitions/My Type SB", "/$ref KB", " SB"}},
      {R"({"examples": [1, 2]})", Draft::Draft202012, {"/examples/0 D-", "/examples/1 D-", " SV"}},
      {R"({"examples": [1, 2]})", Draft::Draft4, {" SV"}},
      {R"({"minLength": 0, "maxLength": 3})", Draft::Draft202012, {"/maxLength KB", "/minLength KV", " SB"}},
      {R"({"minLength": 0.0})", Draft::Draft202012, {"/minLength KB", " SB"}},
      {R"({"contentMediaType": "text/html"})", Draft::Draft202012, {"/contentMediaType NI", " SB"}},
      {R"({"contentMediaType": "text/html"})", Draft::Draft7, {"/contentMediaType KB", " SB"}},
      {R"({"dependencies": {"a": ["b", "c"], "d": {"minimum": 1}}})", Draft::Draft7,
       {"/dependencies/a/0 EB", "/dependencies/a/1 EB", "/dependencies/a EB", "/dependencies/d/minimum KB",
        "/dependencies/d SB", "/dependencies KB", " SB"}},
      {R"({"format": "binary", "pattern": ".*", "nullable": true, "default": 1, "title": "t"})",
       Draft::Draft4, {"/default D-", "/format KV", "/nullable KV", "/pattern KV", " SB"}},
      {R"({"anyOf": [{"type": "string"}, {}], "oneOf": [{"type": "string"}]})", Draft::Draft202012,
       {"/anyOf/0/type KB", "/anyOf/0 SB", "/anyOf/1 SV", "/anyOf KV", "/oneOf/0/type KB", "/oneOf/0 SB",
        "/oneOf KB", " SB"}},
      // A reference cycle ends at the walked targets.
      {R"({"$ref": "#/$defs/A", "$defs": {"A": {"items": {"$ref": "#/$defs/A"}}}})", Draft::Draft202012,
       {"/$defs/A/items/$ref KB", "/$defs/A/items SB", "/$defs/A SB", "/$ref KB", " SB"}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.schema, c.draft), c.expected) << c.schema;
}

TEST(TargetCollection, UnsatisfiableAndDialects) {
  EXPECT_EQ(walk(R"({"properties": {"a": {"minimum": 1}}})", Draft::Draft202012, {"/properties/a"}),
            (Entries{"/properties/a/minimum KB", "/properties/a SI", "/properties KB", " SB"}));

  const json::Value schema = read(R"({"properties": {"a": {"$schema": "urn:odd", "$ref": "#/properties/a"}},
                                      "$ref": "#/properties/a"})");
  KeywordCoverageMap map;
  TargetWalkContext context = new_builder_scratch();
  collect_coverage_targets(schema, schema, Draft::Draft202012, {}, context, "", map);
  ASSERT_EQ(context.dialect_records.size(), 1u);
  EXPECT_EQ(context.dialect_records[0].pointer, "/properties/a");
  EXPECT_EQ(context.dialect_records[0].schema_uri, "urn:odd");
}

// Pre-marked entries keep their status, needs and place.
TEST(TargetCollection, PreMarkedEntriesWin) {
  const json::Value schema = read(R"({"type": "string", "maxLength": 3})");
  KeywordCoverageMap map;
  map.assign_entry("/type", TargetStatus::Keyword, NeededSides::ValidOnly);
  TargetWalkContext context = new_builder_scratch();
  collect_coverage_targets(schema, schema, Draft::Draft202012, {}, context, "", map);
  EXPECT_EQ(listed(map), (Entries{"/type KV", "/maxLength KB", " SB"}));
}

// A chain of 100,000 references is walked without recursion, each target once, deepest first.
TEST(TargetCollection, LongReferenceChain) {
  constexpr int kLength = 100000;
  json::Object defs;
  for (int i = 0; i < kLength; ++i) {
    json::Object link;
    if (i + 1 < kLength) {
      link.insert_or_assign("$ref", json::Value::string("#/$defs/d" + std::to_string(i + 1)));
    } else {
      link.insert_or_assign("minimum", read("1"));
    }
    defs.insert_or_assign("d" + std::to_string(i), json::Value(std::move(link)));
  }
  json::Object root;
  root.insert_or_assign("$defs", json::Value(std::move(defs)));
  root.insert_or_assign("$ref", json::Value::string("#/$defs/d0"));
  const json::Value schema(std::move(root));
  KeywordCoverageMap map;
  TargetWalkContext context = new_builder_scratch();
  collect_coverage_targets(schema, schema, Draft::Draft202012, {}, context, "", map);
  EXPECT_EQ(map.entry_count(), 2u * kLength + 2);
  EXPECT_EQ(map.key(0), "/$defs/d99999/minimum");
  EXPECT_EQ(map.key(map.entry_count() - 1), "");
  lift_valid_only_needs(map);

  // Through the shared walks, a chain replays without recursion as well.
  LoadAnalysis load;
  const SharedTargetWalks& shared = load.walks();
  KeywordCoverageMap replayed = load.new_map(Draft::Draft202012);
  TargetWalkContext replay_context = new_builder_scratch(&load.walks());
  collect_coverage_targets(schema, schema, Draft::Draft202012, {}, replay_context, "", replayed);
  lift_valid_only_needs(replayed);
  EXPECT_EQ(listed(replayed), listed(map));
  EXPECT_EQ(shared.recorded(), static_cast<std::size_t>(kLength));
}

// The maps of one load share the walks of their reference targets; every map still gets the
// entries, order, needs and dialect records of a walk of its own. The roots below are walked in
// turn, each once alone and once with the shared walks of all the roots before it open.
TEST(SharedTargetWalks, MapsAsWalkedAlone) {
  struct Root {
    std::string_view schema;
    UnsatisfiablePointers unsatisfiable;
    Draft draft = Draft::Draft202012;
  };
  // C references D and itself; R is reached inside C as well as directly.
  const std::string_view defs = R"("$defs": {
      "C": {"properties": {"d": {"$ref": "#/$defs/D"}, "self": {"$ref": "#/$defs/C"},
                           "r": {"$schema": "urn:odd", "minimum": 1}},
            "required": ["d"]},
      "D": {"type": ["string", "null"], "enum": ["a", null], "x-note": 1}})";
  const std::string root_c = std::string(R"({"$ref": "#/$defs/C", )") + std::string(defs) + "}";
  const std::string root_r_first = std::string(R"({"allOf": [{"$ref": "#/$defs/C/properties/r"}, {"$ref": "#/$defs/C"}], )") +
                                   std::string(defs) + "}";
  const Root roots[] = {
      {root_c, {}},
      {root_c, {}},  // the very same text: every target replayed
      {root_r_first, {}},
      // The analysis proved places of a shared target unsatisfiable for this map only.
      {root_c, {"/$defs/C/properties/r", "/$defs/D"}},
      // Same pointer, other content: D accepts everything here, so the reference to it needs only
      // its valid side, and C is the same text as above.
      {R"({"$ref": "#/$defs/C", "$defs": {
           "C": {"properties": {"d": {"$ref": "#/$defs/D"}, "self": {"$ref": "#/$defs/C"},
                                "r": {"$schema": "urn:odd", "minimum": 1}},
                 "required": ["d"]},
           "D": {}}})",
       {}},
      // Where a plain-name anchor leads depends on the document.
      {R"({"$ref": "#/$defs/A", "$defs": {"A": {"items": {"$ref": "#here"}}, "B": {"$anchor": "here", "minimum": 2}}})",
       {}},
      {R"({"$ref": "#/$defs/A", "$defs": {"A": {"items": {"$ref": "#here"}}, "E": {"$anchor": "here", "maximum": 2}}})",
       {}},
      // Under draft 7 a "$ref" hides its siblings; the same text walks otherwise.
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"$ref": "#/definitions/B", "type": "string"},
                                                        "B": {"not": true}}})",
       {}, Draft::Draft7},
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"$ref": "#/definitions/B", "type": "string"},
                                                        "B": {"not": true}}})",
       {}, Draft::Draft202012},
      // An unresolvable reference inside a shared target, then the same target where it resolves.
      {R"({"$ref": "#/$defs/U", "$defs": {"U": {"not": {"$ref": "#/$defs/V"}}}})", {}},
      {R"({"$ref": "#/$defs/U", "$defs": {"U": {"not": {"$ref": "#/$defs/V"}}, "V": {"maxItems": 0}}})", {}},
  };
  struct Walked {
    Entries entries;
    std::vector<std::string> dialects;
  };
  const auto walk_root = [](const Root& root, LoadAnalysis* load = nullptr) {
    const json::Value schema = read(root.schema);
    KeywordCoverageMap map = load != nullptr ? load->new_map(root.draft) : KeywordCoverageMap(root.draft);
    TargetWalkContext context = new_builder_scratch(load != nullptr ? &load->walks() : nullptr);
    context.document_draft = root.draft;
    collect_coverage_targets(schema, schema, root.draft, root.unsatisfiable, context, "", map);
    Walked walked{listed(map), {}};
    for (const DialectRecord& record : context.dialect_records) {
      walked.dialects.push_back(record.pointer + " " + record.schema_uri);
    }
    return walked;
  };
  std::vector<Walked> alone;
  for (const Root& root : roots) alone.push_back(walk_root(root));
  LoadAnalysis load;
  const SharedTargetWalks& shared = load.walks();
  for (std::size_t i = 0; i < std::size(roots); ++i) {
    const Walked walked = walk_root(roots[i], &load);
    EXPECT_EQ(walked.entries, alone[i].entries) << roots[i].schema;
    EXPECT_EQ(walked.dialects, alone[i].dialects) << roots[i].schema;
  }
  EXPECT_EQ(alone[0].dialects, std::vector<std::string>{"/$defs/C/properties/r urn:odd"});
  EXPECT_NE(alone[3].entries, alone[0].entries);
  EXPECT_NE(alone[4].entries, alone[0].entries);
  EXPECT_NE(alone[5].entries, alone[6].entries);
  EXPECT_NE(alone[7].entries, alone[8].entries);
  EXPECT_NE(alone[9].entries, alone[10].entries);
  EXPECT_GT(shared.recorded(), 0u);
  EXPECT_GT(shared.replayed(), shared.recorded());
}

// Maps built through the load's shared key table and walks are the maps each root's builder makes
// alone: entries, order, statuses, needs (after the finishing pass), dialect records, ids that
// name the same texts, and the counts, times and saturation that recording the same values leaves.
// The roots share component C as written; what C's entries need depends on the document: D
// accepts everything (C's reference to it and the parents above lift to the valid side), D is
// unsatisfiable (the analysis marks the place that refers to it, for this map only), D is an
// ordinary schema, or the reference is cut off by a draft-7 sibling rule.
TEST(SharedTargetWalks, SharedTargetsAnswerAsTheirDocumentReadsThem) {
  // One copy of F held by several documents: whether F accepts everything is F's own answer only
  // while it follows no reference. Here it follows one into D, which differs per document, so the
  // reference to F needs its valid side alone only where D accepts everything. Each order of the
  // documents, through the load's shared walks, must map as each document does alone.
  const json::ValueRef f_copy = json::make_shared_value(read(R"({"properties": {"d": {"$ref": "#/$defs/D"}}})"));
  const std::string_view ds[] = {"{}", R"({"type": "string", "maxLength": 2, "minLength": 5})", R"({"type": "string"})"};
  const auto document = [&](std::string_view d) {
    json::Value schema = read(std::string(R"({"$ref": "#/$defs/F", "$defs": {"F": {}, "D": )") + std::string(d) + "}}");
    schema.as_object().find("$defs")->as_object().insert_or_assign(
        "F", json::Value::share_subtree(*f_copy, f_copy->value()));
    return schema;
  };
  const auto entries = [](const json::Value& schema, LoadAnalysis* load = nullptr) {
    KeywordCoverageMap map = load != nullptr ? load->new_map(Draft::Draft202012) : KeywordCoverageMap(Draft::Draft202012);
    finish_map(schema, Draft::Draft202012, map, load);
    return listed(map);
  };
  std::vector<Entries> alone;
  for (std::string_view d : ds) alone.push_back(entries(document(d)));
  EXPECT_NE(alone[0], alone[1]);
  for (std::size_t first = 0; first < std::size(ds); ++first) {
    LoadAnalysis load;
    for (std::size_t i = 0; i < std::size(ds); ++i) {
      const std::size_t at = (first + i) % std::size(ds);
      EXPECT_EQ(entries(document(ds[at]), &load), alone[at]) << ds[at] << " after " << ds[first];
    }
  }
}

TEST(SharedKeyTable, MapsAsBuiltAlone) {
  struct Root {
    std::string_view schema;
    Draft draft = Draft::Draft202012;
  };
  const std::string_view c = R"("C": {"type": "object", "properties": {"d": {"$ref": "#/$defs/D"}, "n": {"type": "integer",
        "minimum": 0, "uniqueItems": false}}, "additionalProperties": {}, "required": ["d"]})";
  const auto with_d = [&c](std::string_view d) {
    return std::string(R"({"$ref": "#/$defs/C", "$defs": {)") + std::string(c) + R"(, "D": )" + std::string(d) + "}}";
  };
  const std::string accepting = with_d("{}");
  const std::string unsatisfiable = with_d(R"({"type": "string", "minLength": 5, "maxLength": 2})");
  const std::string ordinary = with_d(R"({"type": ["string", "null"], "enum": ["a", null]})");
  const std::string nested = std::string(R"({"properties": {"c": {"$ref": "#/$defs/C"}, "e": {"$ref": "#/$defs/D"}},
      "$defs": {)") + std::string(c) + R"(, "D": {"type": "string", "minLength": 5, "maxLength": 2}}})";
  const Root roots[] = {
      {accepting}, {unsatisfiable}, {ordinary}, {accepting}, {nested},
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"$ref": "#/definitions/B", "type": "string"},
                                                      "B": {"minimum": 1}}})",
       Draft::Draft7},
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"$ref": "#/definitions/B", "type": "string"},
                                                      "B": {"minimum": 1}}})"},
  };
  const std::string_view instances[] = {R"({"d": "abc", "n": 3, "x": 1})", R"({"n": -1})", R"("s")", R"({"d": null})",
                                        "5", R"({"c": {"d": "a"}, "e": "abcdef"})"};

  struct Built {
    std::vector<std::string> entries;
    std::vector<std::string> counts;
    std::vector<std::string> dialects;
    DependentsIndex dependents;
    bool saturated = false;
    std::uint64_t cursor = 0;
  };
  const auto build = [&instances](const Root& root, const json::Value* held = nullptr, LoadAnalysis* load = nullptr) {
    const json::Value schema = held != nullptr ? *held : read(root.schema);
    KeywordCoverageMap map = load != nullptr ? load->new_map(root.draft) : KeywordCoverageMap(root.draft);
    finish_map(schema, root.draft, map, load);
    Built built{listed(map), {}, {}, map.build_dependents_index()};
    for (const DialectRecord& record : map.dialect_records) built.dialects.push_back(record.pointer + " " + record.schema_uri);
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      EXPECT_EQ(map.key_table()->text(map.key_id(i)), map.key(i));
      EXPECT_EQ(map.index_of_id(map.key_id(i)), i);
    }
    validator::ValidationOptions options = validator::new_validation_options();
    options.draft = root.draft;
    auto compiled = validator::compile_validator(options, schema);
    EXPECT_TRUE(compiled.has_value()) << root.schema;
    KeywordMapHandle handle;
    handle.map = SharedKeywordMap(std::move(map));
    double time = 1.0;
    for (std::string_view instance : instances) {
      if (compiled) trace_value(handle, schema, read(instance), *compiled, time);
      time += 1.0;
    }
    const KeywordCoverageMap& traced = *handle.map;
    for (std::uint32_t i = 0; i < traced.entry_count(); ++i) {
      const CoverageEntry entry = traced.entry(i);
      built.counts.push_back(std::to_string(entry.satisfied) + "/" + std::to_string(entry.violated) + "/" +
                             std::to_string(entry.not_applicable) + " " + std::to_string(entry.first_satisfied_at) +
                             " " + std::to_string(entry.first_violated_at));
    }
    built.saturated = traced.saturated;
    built.cursor = traced.saturation_cursor;
    return built;
  };
  // The first three roots again as a load holds hydrated schemas: each component a shared subtree of
  // one copy (json::Value::share_subtree), C's the same copy in all three.
  const json::ValueRef c_copy = json::make_shared_value(*read(std::string("{") + std::string(c) + "}").get("C"));
  const auto holding_shared = [&](std::string_view text) {
    json::Value schema = read(text);
    json::Object& defs = schema.as_object().find("$defs")->as_object();
    const json::ValueRef d_copy = json::make_shared_value(*defs.find("D"));
    defs.insert_or_assign("C", json::Value::share_subtree(*c_copy, c_copy->value()));
    defs.insert_or_assign("D", json::Value::share_subtree(*d_copy, d_copy->value()));
    return schema;
  };
  const std::vector<json::Value> held = {holding_shared(accepting), holding_shared(unsatisfiable),
                                         holding_shared(ordinary)};
  std::vector<Built> alone;
  for (const Root& root : roots) alone.push_back(build(root));
  {
    LoadAnalysis load;
    const SharedTargetWalks& shared = load.walks();
    for (std::size_t i = 0; i < std::size(roots); ++i) {
      const Built built = build(roots[i], nullptr, &load);
      EXPECT_EQ(built.entries, alone[i].entries) << roots[i].schema;
      EXPECT_EQ(built.counts, alone[i].counts) << roots[i].schema;
      EXPECT_EQ(built.dialects, alone[i].dialects) << roots[i].schema;
      EXPECT_EQ(built.dependents, alone[i].dependents) << roots[i].schema;
      EXPECT_EQ(built.saturated, alone[i].saturated) << roots[i].schema;
      EXPECT_EQ(built.cursor, alone[i].cursor) << roots[i].schema;
    }
    EXPECT_GT(shared.replayed(), shared.recorded());
    const std::size_t recorded = shared.recorded();
    for (std::size_t i = 0; i < held.size(); ++i) {
      ASSERT_TRUE(held[i].get("$defs")->get("C")->is_shared());
      const Built built = build(roots[i], &held[i], &load);
      EXPECT_EQ(built.entries, alone[i].entries) << roots[i].schema;
      EXPECT_EQ(built.counts, alone[i].counts) << roots[i].schema;
      EXPECT_EQ(built.dependents, alone[i].dependents) << roots[i].schema;
      EXPECT_EQ(built.saturated, alone[i].saturated) << roots[i].schema;
    }
    EXPECT_EQ(shared.recorded(), recorded);  // every target of equal text was walked before
  }
  // The roots tell the document-dependent needs apart at all.
  EXPECT_NE(alone[0].entries, alone[1].entries);
  EXPECT_NE(alone[1].entries, alone[2].entries);
  EXPECT_NE(alone[0].entries, alone[2].entries);
  EXPECT_NE(alone[5].entries, alone[6].entries);
  EXPECT_FALSE(alone[0].dependents.empty());
}

// A keyword named anywhere in a value, shared subtrees included; given the walks of a load, a
// shared subtree's answer is kept for every value that holds it.
TEST(SharedTargetWalks, MembersNamedInsideSharedSubtrees) {
  const json::ValueRef with = json::make_shared_value(read(R"({"items": [{"propertyNames": {"maxLength": 2}}]})"));
  const json::ValueRef without = json::make_shared_value(read(R"({"items": [{"propertyNames2": 1}], "x": "propertyNames"})"));
  const auto holding = [](const json::ValueRef& copy) {
    json::Object root;
    root.insert_or_assign("properties", json::Value(json::Object()));
    root.find("properties")->as_object().insert_or_assign("a", json::Value::share_subtree(*copy, copy->value()));
    return json::Value(std::move(root));
  };
  for (const bool open : {false, true}) {
    LoadAnalysis load;
    SharedTargetWalks* walks = open ? &load.walks() : nullptr;
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(has_member_named(holding(with), "propertyNames", walks));
      EXPECT_FALSE(has_member_named(holding(without), "propertyNames", walks));
      EXPECT_TRUE(has_member_named(holding(without), "propertyNames2", walks));
      EXPECT_TRUE(has_member_named(read(R"([1, {"a": {"propertyNames": false}}])"), "propertyNames", walks));
      EXPECT_FALSE(has_member_named(read(R"({"a": ["propertyNames"]})"), "propertyNames", walks));
    }
  }
}

TEST(MapSteps, FinishingPass) {
  struct Case {
    std::string_view schema;
    std::vector<std::string> premarked;
    Entries expected;
  };
  const Case cases[] = {
      // Every keyword below needs its valid side only: the nodes above follow.
      {R"({"type": "array", "items": {"type": "string"}, "minItems": 1})",
       {"/type", "/minItems", "/items/type"},
       {"/type KV", "/minItems KV", "/items/type KV", "/items SV", " SV"}},
      {R"({"type": "array", "items": {"type": "string"}, "minItems": 2})",
       {"/type", "/items/type"},
       {"/type KV", "/items/type KV", "/items SV", "/minItems KB", " SB"}},
      // An invalid-only keyword keeps its parents at both sides; the analysis finds the node that
      // holds it unsatisfiable, so that node's own entry needs only the invalid side.
      {R"({"properties": {"a": {"not": true, "type": "string"}}})", {"/properties/a/type"},
       {"/properties/a/type KV", "/properties/a/not KI", "/properties/a SI", "/properties KB", " SB"}},
      // Element entries alone lift nothing; the pointer a~1b reports to its own entry.
      {R"({"properties": {"a/b": {"type": "string"}}, "enum": ["x"]})", {"/properties/a~1b/type"},
       {"/properties/a~1b/type KV", "/enum/0 EV", "/enum KB", "/properties/a~1b SV", "/properties KV", " SB"}},
      // Reference targets report past the "$defs" that has no entry, straight to the root (the
      // "$ref" keywords themselves need both sides); siblings under one parent each report.
      {R"({"$defs": {"a": {"type": "string"}, "b": {"minLength": 2}},
           "allOf": [{"$ref": "#/$defs/a"}, {"$ref": "#/$defs/b"}]})",
       {"/$defs/a/type"},
       {"/$defs/a/type KV", "/$defs/a SV", "/allOf/0/$ref KB", "/allOf/0 SB", "/$defs/b/minLength KB",
        "/$defs/b SB", "/allOf/1/$ref KB", "/allOf/1 SB", "/allOf KB", " SB"}},
      {R"({"$defs": {"a": {"type": "string"}, "b": {"type": "integer"}},
           "anyOf": [{"$ref": "#/$defs/a"}, {"$ref": "#/$defs/b"}]})",
       {"/$defs/a/type", "/$defs/b/type"},
       {"/$defs/a/type KV", "/$defs/b/type KV", "/$defs/a SV", "/anyOf/0/$ref KB", "/anyOf/0 SB",
        "/$defs/b SV", "/anyOf/1/$ref KB", "/anyOf/1 SB", "/anyOf KB", " SB"}},
  };
  for (const Case& c : cases) {
    const json::Value schema = read(c.schema);
    KeywordCoverageMap map;
    for (const std::string& pointer : c.premarked) map.assign_entry(pointer, TargetStatus::Keyword, NeededSides::ValidOnly);
    finish_map(schema, Draft::Draft202012, map);
    EXPECT_EQ(listed(map), c.expected) << c.schema;
  }
}

TEST(MapSteps, IgnoredDialect) {
  EXPECT_EQ(ignored_dialect(read(R"({"$schema": "http://json-schema.org/draft-07/schema#"})"), Draft::Draft202012),
            "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(ignored_dialect(read(R"({"$schema": "https://json-schema.org/draft/2020-12/schema"})"),
                            Draft::Draft202012),
            std::nullopt);
  EXPECT_EQ(ignored_dialect(read(R"({"$schema": "urn:unknown"})"), Draft::Draft202012), std::nullopt);
}

}  // namespace
}  // namespace kestrova::coverage
