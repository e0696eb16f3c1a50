// The compiler end to end: dispatch, node building, the driver and the reference keywords, through
// compile_validator and the compiled tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler_fixtures.h"
#include "support/evaluation_listing.h"
#include "support/small_stack.h"
#include "text/uri.h"
#include "validator/compiler/compile_context.h"
#include "validator/compiler/dispatch.h"
#include "validator/compiler/keyword_table.h"
#include "validator/node/keyword_validator.h"
#include "validator/keywords/registered.h"
#include "validator/keywords/reference.h"
#include "validator/compiler/node_builder.h"
#include "validator/compiler/reference_locations.h"
#include "validator/node/explanations.h"
#include "validator/keywords/unique_items.h"
#include "validator/referencing/reference_uri.h"
#include "validator/regex/engines.h"

namespace kestrova::validator {
namespace {

using testing::compile;
using testing::entry_locations;
using testing::kSatisfied;
using testing::kViolated;
using testing::parse;
using testing::RecordedEvent;
using testing::trace_events;
using testing::TraceRecorder;

// ---- keyword priority and node building ----

TEST(KeywordKinds, PrioritiesAreDistinctAndFlagsFollowTheRules) {
  std::vector<bool> seen(256, false);
  for (std::size_t code = 0; code < kKeywordKindCount; ++code) {
    const KeywordRow& info = keyword_row(static_cast<KeywordKind>(code));
    EXPECT_FALSE(seen[info.priority]) << info.name;
    seen[info.priority] = true;
    EXPECT_EQ(info.value_assertion, info.priority <= 21) << info.name;
    EXPECT_LT(info.priority, kCustomKeywordPriority);
  }
  EXPECT_TRUE(keyword_priority_less(KeywordKind::Type, KeywordKind::Const));
  EXPECT_TRUE(keyword_priority_less(KeywordKind::DynamicRef, KeywordKey(std::string("x"))));
  EXPECT_FALSE(keyword_priority_less(KeywordKey(std::string("a")), KeywordKey(std::string("b"))));
}

// A custom keyword that accepts strings only and remembers nothing.
class StringsOnly final : public CustomKeyword {
 public:
  explicit StringsOnly(bool annotation_only) : annotation_only_(annotation_only) {}
  BoxedError validate(const json::Value& instance) const override {
    if (instance.is_string()) return nullptr;
    return std::make_unique<ValidationError>(ValidationErrorKind::custom("", "not a string"),
                                             json::Value(instance), empty_location(),
                                             empty_location());
  }
  bool is_valid(const json::Value& instance) const override { return instance.is_string(); }
  ErrorList iter_errors(const json::Value& instance) const override {
    ErrorList errors;
    if (BoxedError error = validate(instance)) errors.push_back(std::move(error));
    return errors;
  }
  bool annotation_only() const override { return annotation_only_; }

 private:
  bool annotation_only_;
};

class StringsOnlyFactory final : public KeywordFactory {
 public:
  explicit StringsOnlyFactory(bool refuse = false) : refuse_(refuse) {}
  core::Result<BoxedCustomKeyword, BoxedError> make(const json::Value&, const json::Value& value,
                                                    const Location&,
                                                    std::string_view) const override {
    if (refuse_) {
      return core::fail(std::make_unique<ValidationError>(
          ValidationErrorKind::custom("", "refused"), json::Value::null(), empty_location(),
          empty_location()));
    }
    return std::make_unique<StringsOnly>(value.is_string() && value.as_string() == "annotate");
  }

 private:
  bool refuse_;
};

ValidationOptions with_custom_keywords(std::initializer_list<const char*> names, bool refuse = false) {
  ValidationOptions options;
  for (const char* name : names) {
    options.keywords.emplace(name, core::make_ref<StringsOnlyFactory>(refuse));
  }
  return options;
}

TEST(NodeBuilding, EntriesRunInPriorityOrderWithEscapedLocations) {
  const auto compiled = compile(R"({"x-b": 1, "uniqueItems": true, "a/b": 1, "const": 1,
                                     "a~b": 1, "type": "integer"})",
                                Draft::Draft202012, with_custom_keywords({"x-b", "a/b", "a~b"}));
  EXPECT_EQ(entry_locations(compiled.get().root()),
            (std::vector<std::string>{"/type", "/const", "/uniqueItems", "/a~1b", "/a~0b", "/x-b"}));
  const auto& entries = compiled.get().root().body().entries();
  EXPECT_TRUE(entries[0].is_valid_first);
  EXPECT_FALSE(entries[3].is_valid_first);  // custom keywords never
}

TEST(NodeBuilding, ValueAssertionCountOnlyWithArrayChecks) {
  const auto compiled = compile("{}");
  SharedCompileState state(1);
  ValidationOptions options;
  auto registry = referencing::build_registry(referencing::new_registry_options());
  ASSERT_TRUE(registry.has_value());
  const json::Value root;
  const CompileContext context(CompileConfig(options),
                               Resolver(*registry, referencing::default_base_uri()), VocabularySet(),
                               empty_location(), empty_location(), root, state, 0,
                               Draft::Draft202012);
  const auto entries = [] {
    std::vector<InputEntry> made;
    made.push_back({KeywordKind::Maximum, keywords::compile_unique_items(Location(), parse("true"))});
    made.push_back({KeywordKind::Items, keywords::compile_unique_items(Location(), parse("true"))});
    made.push_back({KeywordKind::Const, keywords::compile_unique_items(Location(), parse("true"))});
    return made;
  };
  const SchemaNode with = build_schema_node(context, entries(), core::make_ref<ArrayChecks>(), {});
  EXPECT_EQ(with.body().value_assertion_count(), 2u);
  EXPECT_EQ(entry_locations(with), (std::vector<std::string>{"/const", "/maximum", "/items"}));
  const SchemaNode without = build_schema_node(context, entries(), {}, {});
  EXPECT_EQ(without.body().value_assertion_count(), 0u);
}

// ---- dispatch ----

TEST(Dispatch, RefHidesItsSiblingsUpToDraft7) {
  const char* schema = R"({"$defs": {"s": {"type": "string"}}, "definitions": {"s": {"type": "string"}},
                           "$ref": "#/definitions/s", "type": "integer"})";
  const auto draft7 = compile(schema, Draft::Draft7);
  EXPECT_EQ(entry_locations(draft7.get().root()), (std::vector<std::string>{"/$ref"}));
  EXPECT_TRUE(draft7.get().is_valid(parse(R"("text")")));
  EXPECT_FALSE(draft7.get().root().body().annotations());

  const auto modern = compile(schema, Draft::Draft202012);
  EXPECT_EQ(entry_locations(modern.get().root()), (std::vector<std::string>{"/type", "/$ref"}));
  EXPECT_FALSE(modern.get().is_valid(parse(R"("text")")));
  EXPECT_FALSE(modern.get().is_valid(parse("1")));
}

TEST(Dispatch, BadSchemaValuesAndBadReferencesFailWithTypeErrors) {
  const struct {
    const char* schema;
    Draft draft;
    const char* keyword_location;
    const char* message;
  } cases[] = {
      {R"({"$ref": 5})", Draft::Draft7, "/$ref", "5 is not of type \"string\""},
      {R"({"$ref": 5})", Draft::Draft202012, "/$ref", "5 is not of type \"string\""},
      {R"({"$recursiveRef": 5})", Draft::Draft201909, "/$recursiveRef", "5 is not of type \"string\""},
      {R"({"$dynamicRef": []})", Draft::Draft202012, "/$dynamicRef", "[] is not of type \"string\""},
      {"3", Draft::Draft202012, "", R"(3 is not of types "boolean", "object")"},
  };
  for (const auto& c : cases) {
    const auto compiled = compile(c.schema, c.draft);
    ASSERT_FALSE(compiled.validator.has_value()) << c.schema;
    const CompileError& error = *compiled.validator.error();
    EXPECT_EQ(error.keyword_location().text(), c.keyword_location) << c.schema;
    EXPECT_EQ(error.message(), c.message) << c.schema;
  }
}

TEST(Dispatch, UnknownMembersAreAnnotationsAndDraftKeywordsAreNot) {
  const auto compiled = compile(R"({"title": "t", "$comment": "c", "x-vendor": {"a": 1},
                                     "$schema": "https://json-schema.org/draft/2020-12/schema",
                                     "definitions": {}, "$defs": {}, "then": {}})");
  const Annotations& annotations = compiled.get().root().body().annotations();
  ASSERT_TRUE(annotations);
  EXPECT_EQ(annotations->value(), parse(R"({"title": "t", "$comment": "c", "x-vendor": {"a": 1}})"));
  EXPECT_FALSE(compile(R"({"$schema": "http://json-schema.org/draft-07/schema#", "definitions": {}})",
                       Draft::Draft7)
                   .get()
                   .root()
                   .body()
                   .annotations());
}

TEST(Dispatch, KeywordsOfLaterDraftsAreAnnotationsInEarlierOnes) {
  // "const" is no keyword of draft 4; "$dynamicRef" only one of 2020-12.
  const auto draft4 = compile(R"({"const": 1})", Draft::Draft4);
  EXPECT_TRUE(draft4.get().is_valid(parse("2")));
  const auto draft2019 = compile(R"({"$dynamicRef": "#nowhere"})", Draft::Draft201909);
  EXPECT_TRUE(draft2019.get().is_valid(parse("2")));
  ASSERT_TRUE(draft2019.get().root().body().annotations());
}

TEST(Dispatch, CustomKeywordsTakePrecedenceOverBuiltIns) {
  const auto compiled =
      compile(R"({"type": "integer"})", Draft::Draft202012, with_custom_keywords({"type"}));
  EXPECT_TRUE(compiled.get().is_valid(parse(R"("text")")));
  EXPECT_FALSE(compiled.get().is_valid(parse("1")));
  const auto annotating =
      compile(R"({"x-kw": "annotate"})", Draft::Draft202012, with_custom_keywords({"x-kw"}));
  EXPECT_TRUE(annotating.get().is_valid(parse("1")));
  bool valid = false;
  EXPECT_EQ(trace_events(annotating.get(), "1", &valid),
            (std::vector<RecordedEvent>{{"", "/x-kw", kViolated}}));
  EXPECT_TRUE(valid);

  const auto refused =
      compile(R"({"x-kw": 5})", Draft::Draft202012, with_custom_keywords({"x-kw"}, true));
  ASSERT_FALSE(refused.validator.has_value());
  EXPECT_EQ(refused.validator.error()->kind().output_keyword(), "x-kw");
  EXPECT_EQ(refused.validator.error()->keyword_location().text(), "/x-kw");
}

TEST(Dispatch, BooleanSchemas) {
  const auto yes = compile("true");
  const auto no = compile("false");
  for (const char* instance : {"null", "1", R"("a")", "[]", "{}"}) {
    EXPECT_TRUE(yes.get().is_valid(parse(instance)));
    EXPECT_FALSE(no.get().is_valid(parse(instance)));
    EXPECT_TRUE(trace_events(no.get(), instance).empty());
  }
  const BoxedError error = no.get().validate(parse("1"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "False schema does not allow 1");
}

TEST(Dispatch, TypeConstAndUniqueItemsCompileFromTheContext) {
  const auto compiled = compile(R"({"type": ["array", "null"], "uniqueItems": true, "const": [1, 1.0]})");
  EXPECT_FALSE(compiled.get().is_valid(parse("[1, 1.0]")));  // duplicates
  EXPECT_FALSE(compiled.get().is_valid(parse("null")));       // not the constant
  const auto draft4 = compile(R"({"type": "integer"})", Draft::Draft4);
  EXPECT_FALSE(draft4.get().is_valid(parse("1.0")));
  EXPECT_TRUE(compile(R"({"type": "integer"})").get().is_valid(parse("1.0")));
  EXPECT_EQ(compile(R"({"uniqueItems": "yes"})").get().root().body().entries().size(), 0u);
  const auto bad = compile(R"({"type": ["string", "strin"]})");
  ASSERT_FALSE(bad.validator.has_value());
  EXPECT_EQ(bad.validator.error()->value(), parse(R"("strin")"));
}

// ---- driver ----

TEST(Driver, UnsupportedCustomVocabularyFailsUnlessDeclared) {
  const char* meta = R"({"$id": "http://example.com/meta", "$schema": "https://json-schema.org/draft/2020-12/schema",
                         "$vocabulary": {"https://json-schema.org/draft/2020-12/vocab/core": true,
                                         "http://example.com/vocab/extra": true}})";
  const char* schema = R"({"$schema": "http://example.com/meta", "type": "string"})";
  const json::Value meta_value = parse(meta);
  auto make_registry = [&] {
    auto settings = referencing::new_registry_options();
    referencing::insert_resource(settings.resources,
                                 *referencing::absolute_uri("http://example.com/meta"), meta_value,
                                 Draft::Draft202012);
    return referencing::build_registry(std::move(settings));
  };
  auto registry = make_registry();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  ValidationOptions options;
  options.registry = &*registry;
  const auto refused = compile(schema, Draft::Unknown, options);
  ASSERT_FALSE(refused.validator.has_value());
  EXPECT_EQ(refused.validator.error()->message(),
            "Unknown vocabulary: 'http://example.com/vocab/extra' is required by the meta-schema. "
            "Adjust configuration to declare support for it");

  options.custom_vocabularies.insert("http://example.com/vocab/extra");
  const auto accepted = compile(schema, Draft::Unknown, options);
  // Without the validation vocabulary "type" is neither compiled nor an annotation.
  EXPECT_TRUE(accepted.get().is_valid(parse("1")));
  EXPECT_FALSE(accepted.get().root().body().annotations());
}

TEST(Driver, IdentifierWithTrailingHashesIsTheBase) {
  const auto compiled = compile(R"({"$id": "http://example.com/root##", "type": "string"})");
  const BoxedError error = compiled.get().validate(parse("1"));
  ASSERT_TRUE(error);
  ASSERT_TRUE(error->absolute_keyword_location());
  EXPECT_EQ(error->absolute_keyword_location()->text(), "http://example.com/root#/type");
  EXPECT_TRUE(compiled.get().deferred_nodes().empty());
}

TEST(Driver, CountsSchemaObjectsWithoutRecursion) {
  EXPECT_EQ(count_schema_objects(parse(R"({"a": {"b": [{}, 1, {"c": {}}]}, "d": []})")), 5u);
  std::string deep;
  for (int i = 0; i < 900; ++i) deep += "[";
  deep += "{}";
  for (int i = 0; i < 900; ++i) deep += "]";
  EXPECT_EQ(count_schema_objects(parse(deep)), 1u);
}

// A chain of references, each definition referring to the next; the last one demands a string.
std::string reference_chain(int length) {
  std::string schema = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < length; ++i) {
    schema += "\"d" + std::to_string(i) + "\": ";
    schema += i + 1 < length ? R"({"$ref": "#/$defs/d)" + std::to_string(i + 1) + "\"}, "
                             : R"({"type": "string"})";
  }
  return schema + "}}";
}

TEST(Driver, LongReferenceChainsGoThroughTheQueueAndValidateLikeInline) {
  for (const int length : {3, 10, 40}) {
    const auto compiled = compile(reference_chain(length));
    EXPECT_TRUE(compiled.get().is_valid(parse(R"("s")"))) << length;
    EXPECT_FALSE(compiled.get().is_valid(parse("1"))) << length;
    const BoxedError error = compiled.get().validate(parse("1"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->keyword_location().text(), "/$defs/d" + std::to_string(length - 1) + "/type");
    // Eight eager target compiles nest; the rest are compiled by the driver.
    EXPECT_EQ(compiled.get().deferred_nodes().empty(), length <= 8) << length;
  }
}

// The set of targets in progress is copied for every target put aside and changes in place where
// only one copy holds it: every copy must keep what it held when it was made, whatever the copy
// it came from enters and leaves afterwards, and whichever copies are dropped on the way.
TEST(Driver, TargetsInProgressKeepEveryCopyAsItWasMade) {
  constexpr std::size_t kTargets = 200;
  std::vector<SharedUriRef> uris;
  for (std::size_t i = 0; i < kTargets; ++i) {
    uris.push_back(referencing::make_shared_uri(text::OwnedUri(*text::parse_uri("http://x.test/t" + std::to_string(i)))));
  }
  using Model = std::vector<const PendingNodeCell*>;  // by target, null when not in progress
  struct Copy {
    InProgressTargets set;
    Model model;
  };
  const auto holds_as = [&](const InProgressTargets& set, const Model& model, std::size_t step) {
    for (std::size_t i = 0; i < kTargets; ++i) {
      const core::Ref<PendingNodeCell>* found = set.find(uris[i]->text());
      const PendingNodeCell* cell = found == nullptr ? nullptr : found->get();
      if (cell != model[i]) {
        ADD_FAILURE() << "target " << i << " after step " << step;
        return false;
      }
    }
    return true;
  };
  InProgressTargets live;
  Model model(kTargets, nullptr);
  std::vector<Copy> copies;
  std::vector<core::Ref<PendingNodeCell>> cells;
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  const auto next = [&seed](std::uint64_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % bound;
  };
  for (std::size_t step = 0; step < 4000; ++step) {
    const std::size_t target = next(kTargets);
    switch (next(8)) {
      case 0:
      case 1:
      case 2: {
        cells.push_back(core::make_ref<PendingNodeCell>());
        live.insert_or_assign(uris[target], cells.back());
        model[target] = cells.back().get();
        break;
      }
      case 3:
      case 4:
        live.erase(uris[target]);
        model[target] = nullptr;
        break;
      case 5:
        // A copy, as a target put aside keeps one.
        copies.push_back(Copy{live, model});
        break;
      case 6:
        // The driver takes a copy back as the live set, dropping the one it had.
        if (!copies.empty()) {
          const std::size_t taken = next(copies.size());
          live = std::move(copies[taken].set);
          model = std::move(copies[taken].model);
          copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        break;
      default:
        // A copy dropped, so that the nodes it shared may belong to one copy alone.
        if (!copies.empty()) copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(next(copies.size())));
        break;
    }
    if (step % 500 == 499) {
      for (const Copy& copy : copies) ASSERT_TRUE(holds_as(copy.set, copy.model, step));
    }
  }
  ASSERT_TRUE(holds_as(live, model, 4000));
  for (const Copy& copy : copies) ASSERT_TRUE(holds_as(copy.set, copy.model, 4000));
}

TEST(Driver, CompileErrorInsideADeferredTargetFailsTheBuild) {
  std::string schema = reference_chain(12);
  schema.replace(schema.find(R"({"type": "string"})"), 18, R"({"type": "strin"})");
  const auto compiled = compile(schema);
  ASSERT_FALSE(compiled.validator.has_value());
  EXPECT_EQ(compiled.validator.error()->message(), "Unexpected type");
}

// ---- references ----

TEST(References, EmptyAndSelfReferencesCompileToNothing) {
  EXPECT_TRUE(compile(R"({"$ref": ""})").get().root().body().entries().empty());
  EXPECT_TRUE(compile(R"({"$ref": "#"})").get().root().body().entries().empty());
  EXPECT_TRUE(compile(R"({"$ref": "#"})", Draft::Draft7).get().is_valid(parse("1")));
}

TEST(References, CyclesCompileOnceAndTheGuardStopsTheLoop) {
  const auto compiled = compile(R"({"$ref": "#/$defs/a",
                                     "$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}})");
  EXPECT_TRUE(compiled.get().is_valid(parse("[1, {}]")));
  EXPECT_FALSE(compiled.get().validate(parse("1")));
  bool valid = false;
  (void)trace_events(compiled.get(), "1", &valid);
  EXPECT_TRUE(valid);
}

// The members an applicator puts into a schema object to apply `schema`: the in-place applicators
// wrap it first in `part` ("properties" or "patternProperties"), so that no reference applies a
// target to the very instance it stands on.
std::vector<std::pair<std::string, std::string>> applicator_members(std::string_view applicator,
                                                                    const std::string& schema,
                                                                    std::string_view part) {
  static constexpr std::string_view kInPlace[] = {"allOf", "anyOf", "oneOf", "not", "if", "then", "else",
                                                  "dependentSchemas"};
  const std::string name(applicator);
  std::string inner = schema;
  if (std::ranges::find(kInPlace, applicator) != std::end(kInPlace)) {
    inner = "{\"" + std::string(part) + "\": {\"" + (part == "properties" ? "c" : "1") + "\": " + schema + "}}";
  }
  if (name == "allOf" || name == "anyOf" || name == "oneOf" || name == "prefixItems") return {{name, "[" + inner + "]"}};
  if (name == "then" || name == "else") return {{"if", R"({"required": ["c"]})"}, {name, inner}};
  if (name == "properties" || name == "dependentSchemas") return {{name, "{\"c\": " + inner + "}"}};
  if (name == "patternProperties") return {{name, "{\"1\": " + inner + "}"}};
  return {{name, inner}};
}

// One target reached through two URIs (its pointer, its anchor or its dynamic anchor), from every
// applicator, beside an unevaluated keyword: a compile made only for that keyword's record may be
// the one that compiles the target under its second URI, and the nodes that stay must still hold
// it. Every way to run it, fused and not, gives the answers recorded per instance below (those of
// an independent implementation; the three URIs reach the same schema, so the answers do not
// depend on which of them each reference uses).
TEST(References, OneTargetUnderTwoUrisStaysHeldFromEveryApplicator) {
  const struct {
    const char* first;    // holds a reference beside "unevaluatedProperties"
    const char* second;   // holds the other reference
    const char* answers;  // per instance: 1 valid, 0 invalid
  } cases[] = {
      {"allOf", "patternProperties", "11111"},
      {"anyOf", "patternProperties", "11111"},
      {"oneOf", "patternProperties", "11111"},
      {"not", "patternProperties", "01000"},
      {"if", "patternProperties", "11111"},
      {"then", "patternProperties", "11111"},
      {"else", "patternProperties", "11111"},
      {"properties", "patternProperties", "11111"},
      {"patternProperties", "patternProperties", "11111"},
      {"additionalProperties", "patternProperties", "11111"},
      {"dependentSchemas", "patternProperties", "11111"},
      {"propertyNames", "patternProperties", "11111"},
      {"unevaluatedProperties", "patternProperties", "11111"},
      {"items", "patternProperties", "11111"},
      {"prefixItems", "patternProperties", "11111"},
      {"contains", "patternProperties", "11011"},
      {"unevaluatedItems", "patternProperties", "11111"},
      {"if", "allOf", "11111"},
      {"if", "anyOf", "11111"},
      {"if", "oneOf", "11111"},
      {"if", "not", "10100"},
      {"if", "if", "11111"},
      {"if", "then", "11111"},
      {"if", "else", "11111"},
      {"if", "properties", "11111"},
      {"if", "additionalProperties", "11111"},
      {"if", "dependentSchemas", "11111"},
      {"if", "propertyNames", "11111"},
      {"if", "unevaluatedProperties", "11111"},
      {"if", "items", "11111"},
      {"if", "prefixItems", "11111"},
      {"if", "contains", "11111"},
      {"if", "unevaluatedItems", "11111"},
      {"not", "allOf", "01000"},
      {"not", "anyOf", "01000"},
      {"not", "oneOf", "01000"},
      {"not", "not", "00100"},
      {"not", "if", "01100"},
      {"not", "then", "01000"},
      {"not", "else", "01100"},
      {"not", "properties", "00000"},
      {"not", "additionalProperties", "00000"},
      {"not", "dependentSchemas", "01000"},
      {"not", "propertyNames", "00000"},
      {"not", "unevaluatedProperties", "00000"},
      {"not", "items", "01100"},
      {"not", "prefixItems", "01100"},
      {"not", "contains", "01100"},
      {"not", "unevaluatedItems", "01100"},
  };
  const char* const instances[] = {R"({"x1": 1})", R"({"c": {"x1": 1}})", R"({"c": 1, "x1": []})",
                                   R"([{"x1": 1}, {"c": {}}])", R"({"c": {"c": {"x1": {}}}, "d": 2})"};
  const std::pair<const char*, const char*> references[] = {
      {"$ref", "#/$defs/item"}, {"$ref", "#an1"}, {"$dynamicRef", "#dn1"}};
  std::size_t checked = 0;
  for (const auto& c : cases) {
    for (const auto& [root_keyword, root_uri] : references) {
      for (const auto& [first_keyword, first_uri] : references) {
        for (const auto& [second_keyword, second_uri] : references) {
          const std::string first = std::string(R"({"unevaluatedProperties": {}, ")") + first_keyword +
                                    "\": \"" + first_uri + "\"}";
          const std::string second = std::string("{\"") + second_keyword + "\": \"" + second_uri + "\"}";
          std::vector<std::pair<std::string, std::string>> members = applicator_members(c.first, first, "properties");
          std::vector<std::string> shadowed;  // members of the second applicator the first one uses
          for (auto& [key, value] : applicator_members(c.second, second, "patternProperties")) {
            if (std::ranges::any_of(members, [&](const auto& member) { return member.first == key; })) {
              shadowed.push_back("{\"" + key + "\": " + value + "}");
            } else {
              members.emplace_back(std::move(key), std::move(value));
            }
          }
          std::string item = R"({"$anchor": "an1", "$dynamicAnchor": "dn1")";
          for (const auto& [key, value] : members) item += ", \"" + key + "\": " + value;
          for (std::size_t i = 0; i < shadowed.size(); ++i) item += (i == 0 ? ", \"allOf\": [" : ", ") + shadowed[i];
          if (!shadowed.empty()) item += "]";
          const std::string schema = R"({"$defs": {"item": )" + item + "}}, \"" + root_keyword + "\": \"" +
                                     root_uri + "\"}";
          for (const bool fuse : {true, false}) {
            ValidationOptions options;
            options.fuse_keywords = fuse;
            const auto compiled = compile(schema, Draft::Draft202012, options);
            ASSERT_TRUE(compiled.validator.has_value()) << schema;
            for (std::size_t i = 0; i < std::size(instances); ++i) {
              const bool expected = c.answers[i] == '1';
              const json::Value instance = parse(instances[i]);
              EXPECT_EQ(compiled.get().is_valid(instance), expected) << schema << " on " << instances[i];
              EXPECT_EQ(compiled.get().validate(instance) == nullptr, expected) << schema << " on " << instances[i];
              EXPECT_EQ(compiled.get().iter_errors(instance).empty(), expected) << schema << " on " << instances[i];
              TraceRecorder recorder;
              EXPECT_EQ(compiled.get().trace(instance, recorder), expected) << schema << " on " << instances[i];
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, std::size(cases) * 27 * 2 * std::size(instances));
}

// The two shapes first met: the reference under "if" (or "not") and the second one under
// "patternProperties" of the same target. The "not" one rejects: its subschema holds for 1.
TEST(References, ATargetUnderAPointerAndAnAnchorKeepsItsOwner) {
  const struct {
    const char* schema;
    bool valid;
  } cases[] = {
      {R"({"$defs": {"item": {"$anchor": "an1",
            "if": {"properties": {"c": {"unevaluatedProperties": {}, "$ref": "#/$defs/item"}}},
            "then": {"patternProperties": {"1": {"$ref": "#an1"}}}}},
          "$ref": "#/$defs/item"})",
       true},
      {R"({"$defs": {"item": {"$anchor": "an1",
            "not": {"properties": {"c": {"unevaluatedProperties": {}, "$ref": "#/$defs/item"}}, "required": [""]},
            "patternProperties": {"1": {"$ref": "#an1"}}}},
          "$ref": "#/$defs/item"})",
       false},
  };
  for (const auto& c : cases) {
    for (const bool fuse : {true, false}) {
      ValidationOptions options;
      options.fuse_keywords = fuse;
      const auto compiled = compile(c.schema, Draft::Draft202012, options);
      const json::Value instance = parse(R"({"x1": 1})");
      EXPECT_EQ(compiled.get().is_valid(instance), c.valid) << c.schema;
      EXPECT_EQ(compiled.get().validate(instance) == nullptr, c.valid) << c.schema;
      EXPECT_EQ(compiled.get().iter_errors(instance).empty(), c.valid) << c.schema;
      bool valid = !c.valid;
      (void)trace_events(compiled.get(), R"({"x1": 1})", &valid);
      EXPECT_EQ(valid, c.valid) << c.schema;
    }
  }
}

// Every way to run `schema` on `instance` (is_valid, validate, iter_errors, trace, trace_answer and
// the structured evaluation), compiled fused and keyword by keyword under both pattern engines, as
// one digit per way (1 valid, 0 invalid) for each of the four compiles.
std::string answers_of_every_entry_point(std::string_view schema, Draft draft, std::string_view instance_text) {
  const json::Value instance = parse(instance_text);
  std::string answers;
  for (const bool fuse : {true, false}) {
    for (const bool automaton : {false, true}) {
      ValidationOptions options;
      options.fuse_keywords = fuse;
      if (automaton) options.pattern_options = regex::AutomatonSettings{};
      const auto compiled = compile(schema, draft, options);
      if (!compiled.validator) return "compile error: " + compiled.validator.error()->message();
      const Validator& validator = *compiled.validator;
      if (!answers.empty()) answers += ' ';
      answers += validator.is_valid(instance) ? '1' : '0';
      answers += validator.validate(instance) == nullptr ? '1' : '0';
      answers += validator.iter_errors(instance).empty() ? '1' : '0';
      TraceRecorder traced;
      answers += validator.trace(instance, traced) ? '1' : '0';
      TraceRecorder answered;
      answers += validator.trace_answer(instance, answered).outcome() == kSatisfied ? '1' : '0';
      answers += test_support::evaluation_listing(validator, instance).back() == "valid" ? '1' : '0';
    }
  }
  return answers;
}

// What answers_of_every_entry_point gives when every way to run every compile answers `valid`.
std::string every_entry_point_answers(bool valid) {
  const std::string one(6, valid ? '1' : '0');
  return one + ' ' + one + ' ' + one + ' ' + one;
}

// Runs the rows of `cases` ({schema, answers}: one digit per instance of `instances`) through every
// entry point and compile.
template <std::size_t Rows, std::size_t Instances>
void expect_answers_everywhere(const std::pair<const char*, const char*> (&cases)[Rows],
                               const char* const (&instances)[Instances], Draft draft) {
  for (const auto& [schema, expected] : cases) {
    ASSERT_EQ(std::string_view(expected).size(), Instances) << schema;
    for (std::size_t i = 0; i < Instances; ++i) {
      EXPECT_EQ(answers_of_every_entry_point(schema, draft, instances[i]), every_entry_point_answers(expected[i] == '1'))
          << schema << " on " << instances[i];
    }
  }
}

// One target under its pointer in two spellings ("%24" for "$"), its anchor or its dynamic anchor,
// reached again from an "unevaluatedItems" and from records made while its own record is being
// built. The spellings name one target (compiled once), and every record such a compile makes
// stays alive with the Validator. Answers as recorded from an independent implementation.
TEST(References, OnePointerInTwoSpellingsIsOneTarget) {
  const std::pair<const char*, const char*> cases[] = {
      // The first shape met: aborted with "pending node is initialized before validation".
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$dynamicRef": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#/$defs/item"}}},
          "$ref": "#/%24defs/item"})", "000000"},
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$dynamicRef": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#/%24defs/item"}}},
          "$ref": "#/$defs/item"})", "000000"},
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$dynamicRef": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#/$defs/item"}}},
          "$ref": "#/%24defs/%69tem"})", "000000"},
      // The same target under a pointer and an anchor: two URIs that no spelling makes one.
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "$anchor": "an1", "patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$dynamicRef": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#an1"}}},
          "$ref": "#/%24defs/item"})", "000000"},
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "$anchor": "an1", "patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$dynamicRef": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#/%24defs/item"}}},
          "$ref": "#an1"})", "000000"},
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$ref": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#/$defs/item"}}},
          "$ref": "#/%24defs/item"})", "000000"},
      {R"({"$defs": {"item": {"$dynamicAnchor": "dn1", "properties": {"x1": {"items": {"unevaluatedItems": false, "$dynamicRef": "#dn1"}}},
            "not": {"prefixItems": [{"unevaluatedProperties": {}, "$dynamicRef": "#dn1"}]}, "unevaluatedItems": {"$ref": "#/$defs/item"}}},
          "$ref": "#/%24defs/item"})", "000000"},
      // Where the "not" holds, the rest decides.
      {R"({"$defs": {"item": {"patternProperties": {"^x": {"items": {"unevaluatedItems": false, "$ref": "#/%24defs/item"}}},
            "unevaluatedItems": {"$ref": "#/$defs/item"}, "type": ["object", "array"]}},
          "$ref": "#/%24defs/item"})", "110111"},
  };
  const char* const instances[] = {R"({"x1": [[]]})", R"({"x1": []})", R"({"x1": [[1]]})", R"({"x1": [[[]]]})", "[[]]", "{}"};
  expect_answers_everywhere(cases, instances, Draft::Draft202012);
}

// A record taken by a record made while it was being built (a reference back to its schema object)
// sits in nodes the build's caches hand around, while the record's own owner may be dropped: the
// Validator holds it (under AddressSanitizer a use after free showed here). Answers as recorded
// from an independent implementation.
TEST(References, RecordsTakenWhileBuildingLiveWithTheValidator) {
  const std::pair<const char*, const char*> cases[] = {
      // The first shape met: aborted, or read freed memory.
      {R"({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]}, "$anchor": "an1", "$dynamicAnchor": "dn1",
            "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}}, "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": false, "$dynamicRef": "#dn1"}}]}},
          "$ref": "#an1", "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#an1"}}]}}})", "1111111"},
      {R"({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]}, "$anchor": "an1", "$dynamicAnchor": "dn1",
            "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}}, "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": false, "$dynamicRef": "#dn1"}}]}},
          "$ref": "#/$defs/item", "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#an1"}}]}}})", "1111111"},
      {R"({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]}, "$anchor": "an1", "$dynamicAnchor": "dn1",
            "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}}, "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": false, "$dynamicRef": "#dn1"}}]}},
          "$ref": "#an1", "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#/%24defs/item"}}]}}})", "1111111"},
      {R"({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]}, "$anchor": "an1", "$dynamicAnchor": "dn1",
            "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}}, "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": false, "$dynamicRef": "#dn1"}}]}},
          "$ref": "#an1", "patternProperties": {"^x": {"anyOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#an1"}}]}}})", "1111111"},
      {R"({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]}, "$anchor": "an1", "$dynamicAnchor": "dn1",
            "unevaluatedProperties": {"items": {"$ref": "#/$defs/item"}}, "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": false, "$ref": "#dn1"}}]}},
          "$ref": "#an1", "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#an1"}}]}}})", "1111111"},
      {R"({"$defs": {"item": {"items": {"oneOf": [{"not": {"$ref": "", "unevaluatedProperties": {}}}]}, "$anchor": "an1", "$dynamicAnchor": "dn1",
            "unevaluatedProperties": {"items": {"$dynamicRef": "#dn1"}}, "prefixItems": [{"unevaluatedItems": {"unevaluatedProperties": false, "$dynamicRef": "#dn1"}}]}},
          "$ref": "#an1", "patternProperties": {"^x": {"oneOf": [{"additionalProperties": {"unevaluatedProperties": {}, "$ref": "#an1"}}]}}})", "1111111"},
      // A record that takes its own schema object's record through a reference beside it.
      {R"({"$defs": {"x": {"properties": {"a": {}}, "unevaluatedProperties": {"$ref": "#/$defs/x", "unevaluatedProperties": false}}},
          "$ref": "#/$defs/x"})", "1111111"},
  };
  const char* const instances[] = {"[[{}]]", "[]", "[[]]", R"([[{"a": 1}]])", R"({"x": {}})", R"({"x": {"y": {}}})",
                                   R"({"x": {"y": [[{}]]}})"};
  expect_answers_everywhere(cases, instances, Draft::Draft202012);
}

// "$recursiveRef" goes to the outermost resource of the dynamic scope that sets "$recursiveAnchor"
// (here the root, whose "type" fails objects), from every keyword that a reference back to the
// resource that holds it may stand under, and whichever way that reference spells the resource:
// the build knows the target under the resource the scope chose, never under the one "#" names.
// ("#" and "t.json" are one target too: an empty fragment names the resource.) Answers as recorded
// from an independent implementation.
TEST(References, RecursiveRefGoesWhereTheScopeLeadsFromEveryApplicator) {
  const struct {
    const char* keyword;
    const char* answers;  // per instance below
  } cases[] = {
      {"additionalProperties", "010100"}, {"contains", "000000"},           {"properties", "010100"},
      {"patternProperties", "010100"},    {"propertyNames", "010100"},      {"unevaluatedProperties", "010100"},
      {"additionalItems", "010100"},      {"unevaluatedItems", "010100"},   {"dependentSchemas", "010100"},
      {"allOf", "010100"},                {"not", "000000"},
  };
  const char* const instances[] = {R"([{"c": 0}])", "[[]]", R"([{"c": []}])", "[]", "[1]", R"({"c": 0})"};
  for (const auto& c : cases) {
    for (const char* spelling : {"#", "t.json", "https://ex.test/t.json"}) {
      const std::string keyword = c.keyword;
      const std::string reference = std::string(R"({"$ref": ")") + spelling + "\"}";
      std::string member;
      if (keyword == "properties" || keyword == "patternProperties" || keyword == "dependentSchemas") {
        member = "{\"c\": " + reference + "}";
      } else if (keyword == "allOf") {
        member = "[{\"properties\": {\"c\": " + reference + "}}]";
      } else if (keyword == "not") {
        member = "{\"properties\": {\"c\": {\"not\": " + reference + "}}}";
      } else {
        member = reference;
      }
      const std::string schema = R"({"$id": "https://ex.test/t", "$recursiveAnchor": true, "type": "array",
          "$defs": {"item": {"$id": "t.json", "$recursiveAnchor": true, "items": {"$recursiveRef": "#"}, ")" +
                                 keyword + "\": " + member + R"(}}, "$ref": "t.json"})";
      for (std::size_t i = 0; i < std::size(instances); ++i) {
        EXPECT_EQ(answers_of_every_entry_point(schema, Draft::Draft201909, instances[i]),
                  every_entry_point_answers(c.answers[i] == '1'))
            << schema << " on " << instances[i];
      }
    }
  }
}

// A "$dynamicRef" that comes back to the root on the same value beside unevaluated keywords: the
// root's keyword asks whether the branch holds, and the branch's own keyword asks, through the
// reference, for the root's record again. Such a cycle holds, as a reference met again on the same
// value does, and every entry point says so; the counts of coverage follow trace. (An independent
// implementation leaves an identifier-less root out of the dynamic scope and answers the same, 1,
// without meeting the cycle; with an identifier on the root it recurses without end.)
TEST(References, EveryEntryPointAgreesOnACycleThroughUnevaluatedKeywords) {
  const char* const shapes[] = {
      R"({"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "anyOf": [{"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}], "unevaluatedProperties": {"type": "integer"}})",
      R"({"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "allOf": [{"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}], "unevaluatedProperties": {"type": "integer"}})",
      R"({"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "oneOf": [{"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}], "unevaluatedProperties": {"type": "integer"}})",
      R"({"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "if": {"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}, "then": true, "unevaluatedProperties": {"type": "integer"}})",
      R"({"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "dependentSchemas": {"a": {"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}}, "unevaluatedProperties": {"type": "integer"}})",
      R"({"$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "anyOf": [{"unevaluatedItems": {}, "$dynamicRef": "t.json#dn1"}], "unevaluatedItems": {"type": "integer"}})",
      R"({"$id": "https://ex.test/r", "$dynamicAnchor": "dn1", "$defs": {"item": {"$id": "t.json", "$dynamicAnchor": "dn1"}},
          "anyOf": [{"unevaluatedProperties": {}, "$dynamicRef": "t.json#dn1"}], "unevaluatedProperties": {"type": "integer"}})",
      R"({"anyOf": [{"unevaluatedProperties": {}, "$ref": "#"}], "unevaluatedProperties": {"type": "integer"}})",
  };
  for (const char* schema : shapes) {
    for (const char* instance : {R"({"a": true})", R"({"a": 1})", "{}", "[true]", "[1]"}) {
      EXPECT_EQ(answers_of_every_entry_point(schema, Draft::Draft202012, instance), every_entry_point_answers(true))
          << schema << " on " << instance;
    }
  }
}

// The empty reference resolves to the base URI (RFC 3986): the root of the resource it stands in,
// as "#" names it, in every draft. Answers as recorded from an independent implementation.
TEST(References, TheEmptyReferenceIsTheCurrentResourceRoot) {
  const struct {
    Draft draft;
    const char* schema;
    const char* instances[3];
    const char* answers;
  } cases[] = {
      {Draft::Draft202012, R"({"properties": {"a": {"$ref": ""}}, "type": "object"})",
       {R"({"a": 1})", R"({"a": {}})", R"({"a": {"a": 2}})"}, "010"},
      {Draft::Draft7, R"({"$id": "https://ex.test/root.json", "properties": {"a": {"$ref": ""}}, "maxLength": 1})",
       {R"({"a": "x1"})", R"({"a": "x"})", R"({"a": {"a": "ab"}})"}, "010"},
      {Draft::Draft4, R"({"properties": {"a": {"$ref": ""}}, "type": "object"})",
       {R"({"a": 1})", R"({"a": {}})", R"({"a": {"a": []}})"}, "010"},
      {Draft::Draft201909, R"({"properties": {"a": {"$ref": ""}}, "required": ["b"]})",
       {R"({"a": {}, "b": 1})", R"({"a": {"b": 0}, "b": 1})", R"({"b": 1})"}, "011"},
      // In an embedded resource: that resource's root, not the document's.
      {Draft::Draft202012, R"({"$defs": {"t": {"$id": "https://ex.test/t.json", "type": "array", "items": {"$ref": ""}}},
                               "properties": {"a": {"$ref": "https://ex.test/t.json"}}})",
       {R"({"a": [[]]})", R"({"a": [1]})", R"({"a": [[[1]]]})"}, "100"},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < std::size(c.instances); ++i) {
      EXPECT_EQ(answers_of_every_entry_point(c.schema, c.draft, c.instances[i]),
                every_entry_point_answers(c.answers[i] == '1'))
          << c.schema << " on " << c.instances[i];
    }
  }
}

// A chain of definitions beside unevaluated keywords, each reaching the next through two
// references: `keyword` ("unevaluatedProperties" or "unevaluatedItems") false, and "anyOf" of two
// references to the next; the last evaluates "a" or the first item.
std::string unevaluated_chain(int length, std::string_view keyword) {
  std::string schema = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < length; ++i) {
    const std::string next = "{\"$ref\": \"#/$defs/d" + std::to_string(i + 1) + "\"}";
    schema += "\"d" + std::to_string(i) + "\": ";
    schema += "{\"" + std::string(keyword) + "\": false, \"anyOf\": [" + next + ", " + next + "]}, ";
  }
  schema += "\"d" + std::to_string(length) + "\": ";
  schema += keyword == "unevaluatedItems" ? R"({"prefixItems": [true]})" : R"({"properties": {"a": true}})";
  return schema + "}}";
}

// The record of an unevaluated keyword follows every branch and reference: a target reached again
// within one keyword's record shares what was built for it, so the chain above compiles in
// polynomial time, where building each record again took 2^n records (16 links: seconds and
// gigabytes; 64 links: never). Answers as recorded from an independent implementation.
TEST(References, UnevaluatedRecordsShareTheTargetsTheyReachAgain) {
  for (const char* keyword : {"unevaluatedProperties", "unevaluatedItems"}) {
    const auto deep = compile(unevaluated_chain(64, keyword));
    ASSERT_TRUE(deep.validator.has_value()) << keyword;
    EXPECT_TRUE(deep.get().is_valid(parse("1"))) << keyword;
    const bool items = std::string_view(keyword) == "unevaluatedItems";
    for (const int length : {1, 2, 5}) {
      const std::string schema = unevaluated_chain(length, keyword);
      EXPECT_EQ(answers_of_every_entry_point(schema, Draft::Draft202012, items ? "[1]" : R"({"a": 1})"),
                every_entry_point_answers(true)) << schema;
      EXPECT_EQ(answers_of_every_entry_point(schema, Draft::Draft202012, items ? "[1, 2]" : R"({"a": 1, "b": 2})"),
                every_entry_point_answers(false)) << schema;
    }
  }
}

// A root re-entered through "$dynamicRef" beside `keyword` ("unevaluatedItems" or
// "unevaluatedProperties"): from a branch (`applied`, the branch standing for "%"), and from the
// target "w", whose own `keyword` refers to the root again. Placed under "anyOf", "if", "oneOf" and
// "not not"; "$recursiveRef" in 2019-09 below.
std::string reentered_root(std::string_view keyword, std::string_view applied, std::string_view id = "") {
  const std::string unevaluated = "\"" + std::string(keyword) + "\": ";
  std::string text(applied);
  text.replace(text.find('%'), 1,
               "{" + unevaluated + R"({"type": "integer"}, "$dynamicRef": "https://ex.test/cy.json#dn1"})");
  return "{" + std::string(id) + R"("$dynamicAnchor": "dn1", )" + text + ", " + unevaluated +
         R"({"type": "integer"}, "$defs": {"cy": {"$id": "https://ex.test/cy.json", "$dynamicAnchor": "dn1"},
             "w": {)" + unevaluated + R"({"$ref": "#"}, "$dynamicRef": "https://ex.test/cy.json#dn1"}}})";
}
constexpr std::string_view kUnderAnyOf = R"("anyOf": [%], "allOf": [{"$ref": "#/$defs/w"}])";
constexpr const char* kReenteredRecursively =
    R"({"$recursiveAnchor": true, "anyOf": [{"unevaluatedItems": {"type": "integer"}, "$recursiveRef": "#"}],
        "allOf": [{"$ref": "#/$defs/w"}], "unevaluatedItems": {"type": "integer"},
        "$defs": {"w": {"unevaluatedItems": {"$ref": "#"}, "$recursiveRef": "#"}}})";

// A schema applied again to the value it is being applied to (the recursion guard's case) holds
// there; an answer worked out under that guard rests on the outer application and is that one's
// alone, so is_valid may not remember it for the target it reached: every entry point gives one
// answer. (An independent implementation recurses without end on these.) The first is invalid
// whatever the inner answers: it asks for "#an1" and for its negation.
TEST(References, EveryEntryPointAgreesOnASchemaAppliedAgainToItsValue) {
  const std::string reentered_items =
      reentered_root("unevaluatedItems", kUnderAnyOf, R"("$id": "https://ex.test/root.json", )");
  const std::string reentered_properties = reentered_root("unevaluatedProperties", kUnderAnyOf);
  const std::string reentered_under_if = reentered_root(
      "unevaluatedItems", R"("if": %, "then": {"$ref": "#/$defs/w"}, "else": {"$ref": "#/$defs/w"})");
  const std::string reentered_under_one_of =
      reentered_root("unevaluatedItems", R"("oneOf": [%], "allOf": [{"$ref": "#/$defs/w"}])");
  const std::string reentered_under_not =
      reentered_root("unevaluatedItems", R"("not": {"not": %}, "allOf": [{"$ref": "#/$defs/w"}])");
  const struct {
    Draft draft;
    const char* schema;
    const char* instance;
    bool valid;
  } cases[] = {
      {Draft::Draft4, R"({"not": {"$ref": "#an1"}, "anyOf": [{"$ref": "#/definitions/item"}, {"type": ["object"]}],
                         "definitions": {"item": {"not": {"$ref": "#"}, "id": "#an1"}}})", "[]", false},
      // The target under "#an1" reached again on an item while the root is under way on it: its
      // verdict, worked out where another key of that item was not yet active, may not answer
      // there (is_valid once answered true here where the others answer false).
      {Draft::Draft4, R"({"id": "https://ex.test/root.json", "oneOf": [{"$ref": "#an1"}, {"$ref": "#/%64efinitions/item"}],
                         "definitions": {"item": {"allOf": [{"$ref": "#"}], "items": [{"$ref": "#"}],
                                                  "additionalItems": {"items": [{"$ref": "#/%64efinitions/item"}]}, "id": "#an1"}}})",
       "[{}]", false},
      {Draft::Draft202012, R"({"anyOf": [{"contains": {"enum": []}, "$ref": "#/$defs/item"}, {"$ref": "#an1"}], "unevaluatedItems": true,
                               "$defs": {"item": {"anyOf": [{"$ref": "#"}], "unevaluatedItems": false, "$anchor": "an1"}}})", "[{}]", true},
      {Draft::Draft202012, R"({"$id": "https://ex.test/root.json", "allOf": [{"$ref": "https://ex.test/t.json"}, {"$ref": "t.json"}],
                               "unevaluatedItems": {"$ref": "#"}, "$dynamicAnchor": "dn1",
                               "$defs": {"item": {"$id": "t.json", "allOf": [{"$ref": "root.json#dn1"}, {"properties": {"x1": {"enum": []}}, "contains": true}]}}})",
       R"([{"x1": []}])", true},
      {Draft::Draft201909, R"({"unevaluatedItems": {"unevaluatedItems": {"minProperties": 1}},
                               "anyOf": [{"unevaluatedItems": {"exclusiveMinimum": 0}, "$ref": "#"}]})", "[0, [{}]]", true},
      // The root reached again from its own "if" is compiled in place as a reference target: that
      // first application is already the guard's, so the cycle is cut at the same depth whichever
      // entry point asks, and the unevaluated keyword's walk asks "if" with the same answer.
      {Draft::Draft202012, R"({"if": {"$ref": "#"}, "else": {"properties": {"x1": {}}}, "unevaluatedProperties": false})",
       R"({"x1": []})", true},
      {Draft::Draft202012, R"({"if": {"$ref": "#"}, "else": {"properties": {"x1": {}}}, "unevaluatedProperties": false})",
       R"({"x1": [], "x2": 0})", false},
      {Draft::Draft202012, R"({"if": {"$ref": "#"}, "else": {"prefixItems": [{}]}, "unevaluatedItems": false})", "[1]", true},
      {Draft::Draft202012, R"({"if": {"$ref": "#"}, "else": {"prefixItems": [{}]}, "unevaluatedItems": false})", "[1, 2]", false},
      {Draft::Draft202012, R"({"if": {"allOf": [{"$ref": "#"}]}, "then": {"properties": {"x1": {}}}, "unevaluatedProperties": false})",
       R"({"x1": []})", true},
      {Draft::Draft201909, R"({"$recursiveAnchor": true, "if": {"$recursiveRef": "#"}, "else": {"properties": {"x1": {}}},
                               "unevaluatedProperties": false})", R"({"x1": []})", true},
      {Draft::Draft201909, R"({"$recursiveAnchor": true, "if": {"$recursiveRef": "#"}, "else": {"items": [{}]},
                               "unevaluatedItems": false})", "[1]", true},
      {Draft::Draft201909, R"({"if": {"$ref": "#"}, "else": {"items": [{}]}, "unevaluatedItems": false})", "[1, 2]", false},
      // The root re-entered through "$dynamicRef" from a branch and from a target whose unevaluated
      // keyword refers to the root again, beside the root's own: each level of the instance asks
      // the root again on the level below under every walk above it. Decided at every depth,
      // where the work once grew some hundredfold per level (is_valid on [[[1]]] for seconds).
      {Draft::Draft202012, reentered_items.c_str(), "[[1]]", true},
      {Draft::Draft202012, reentered_items.c_str(), "[[[[1]]]]", true},
      {Draft::Draft202012, reentered_items.c_str(), "[[1, []], [[2]]]", true},
      {Draft::Draft202012, reentered_properties.c_str(), R"({"a": {"b": {"c": 1}}})", true},
      {Draft::Draft202012, reentered_under_if.c_str(), "[[[[1]]]]", true},
      {Draft::Draft202012, reentered_under_one_of.c_str(), "[[[[1]]]]", true},
      {Draft::Draft202012, reentered_under_not.c_str(), "[[[[1]]]]", true},
      {Draft::Draft201909, kReenteredRecursively, "[[[[1]]]]", true},
      {Draft::Draft202012, reentered_items.c_str(), R"([[1], "x"])", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answers_of_every_entry_point(c.schema, c.draft, c.instance), every_entry_point_answers(c.valid))
        << c.schema << " on " << c.instance;
  }
}

// The shapes of the two tests above in 2019-09, without "$dynamicRef": one target under a pointer
// in two spellings reached again while unevaluated records are built (a pending node read before it
// was filled, and a record read after its build freed it). Answers as recorded from an independent
// implementation.
TEST(References, OnePointerInTwoSpellingsHoldsWithoutDynamicReferences) {
  const char* const instances[] = {R"({"c": []})", "{}", "[]", R"({"a": {}})", R"([{"a": {"x1": 0}}])", "[[]]",
                                   R"([{"a": {"x1": 0, "b": ""}, "c": ["ab", -1]}])"};
  const std::pair<const char*, const char*> cases[] = {
      {R"({"patternProperties": {"^a": {"unevaluatedItems": {}, "$ref": "#/$defs/item"}}, "$ref": "#/%24defs/item",
          "$defs": {"item": {"patternProperties": {"^[ab]$": {"$ref": "#/%24defs/x~1y"}}, "$ref": "#/%24defs/%61"},
                    "a": {"unevaluatedItems": {}, "oneOf": [{"anyOf": [{"unevaluatedProperties": {"$ref": "#/$defs/a"}}]}], "$ref": "#/$defs/x~1y"},
                    "x/y": {"patternProperties": {"^[ab]$": {"not": {"unevaluatedProperties": {}, "$ref": ""}}},
                            "unevaluatedItems": {"not": {"allOf": [{"unevaluatedProperties": {"$ref": "#/$defs/a"}}]}},
                            "items": {"contains": {"items": [{"unevaluatedProperties": {"$ref": "#"}}]}}}}})",
       "1110101"},
      {R"({"$ref": "#/%24defs/item", "$defs": {
            "item": {"oneOf": [{"oneOf": [{"unevaluatedProperties": {}, "$ref": "#/$defs/a"}]}, {"$ref": "#/%24defs/%61"}]},
            "a": {"allOf": [{"propertyNames": {"items": [{"$ref": "#/$defs/item"}]}}, {"unevaluatedItems": {"unevaluatedProperties": {}, "$ref": ""}}],
                  "patternProperties": {"^[ab]$": {"additionalProperties": {"pattern": "^x", "unevaluatedItems": {}, "$ref": "#/%24defs/item"}}}}}})",
       "0000000"},
  };
  expect_answers_everywhere(cases, instances, Draft::Draft201909);
}

// A document that declares one identifier twice (which it must not) still compiles: an anchor of
// the resource its URI does not name is found where the document holds it, as an independent
// implementation finds it, instead of breaking an invariant of the compile.
TEST(References, AnAnchorBesideATwiceDeclaredIdentifierIsFoundWhereItStands) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"$defs": {"a": {"$id": "t.json", "$anchor": "n1", "type": "string"}, "b": {"$id": "t.json", "$anchor": "n0", "type": "integer"}},
          "$ref": "t.json#n1"})", "10"},
      {R"({"$defs": {"a": {"$id": "t.json", "$anchor": "n1", "type": "string"}, "b": {"$id": "t.json", "$anchor": "n0", "type": "integer"}},
          "$ref": "t.json#n0"})", "01"},
  };
  const char* const instances[] = {R"("x")", "1"};
  expect_answers_everywhere(cases, instances, Draft::Draft202012);
  const auto compiled = compile(cases[0].first);
  EXPECT_EQ(trace_events(compiled.get(), "1"),
            (std::vector<RecordedEvent>{{"", "/$defs/a/type", kViolated}, {"", "/$ref", kViolated}, {"", "/$defs/a", kViolated}}));
}

TEST(References, UnresolvableReferencesFailWithTheirReason) {
  const struct {
    const char* schema;
    const char* message;
  } cases[] = {
      {R"({"$ref": "#/$defs/missing"})", "Pointer '/$defs/missing' does not exist"},
      {R"({"$ref": "#nope"})", "Anchor 'nope' does not exist"},
  };
  for (const auto& c : cases) {
    const auto compiled = compile(c.schema);
    ASSERT_FALSE(compiled.validator.has_value()) << c.schema;
    EXPECT_EQ(compiled.validator.error()->message(), c.message);
    EXPECT_EQ(compiled.validator.error()->kind().output_keyword(), "$ref");
  }
}

TEST(References, TraceReportsTargetKeywordsThenTheReferenceThenTheTarget) {
  const auto compiled = compile(R"({"$ref": "#/$defs/a", "$defs": {"a": {"type": "string"}}})");
  bool valid = true;
  EXPECT_EQ(trace_events(compiled.get(), "1", &valid),
            (std::vector<RecordedEvent>{{"", "/$defs/a/type", kViolated},
                                        {"", "/$ref", kViolated},
                                        {"", "/$defs/a", kViolated}}));
  EXPECT_FALSE(valid);
  EXPECT_EQ(trace_events(compiled.get(), R"("s")"),
            (std::vector<RecordedEvent>{{"", "/$defs/a/type", kSatisfied},
                                        {"", "/$ref", kSatisfied},
                                        {"", "/$defs/a", kSatisfied}}));
}

TEST(References, TraceIntoAnEmbeddedResourcePrefixesItsLocation) {
  const auto compiled = compile(R"({"$ref": "http://example.com/inner",
      "$defs": {"inner": {"$id": "http://example.com/inner", "$ref": "#/$defs/leaf",
                          "$defs": {"leaf": {"type": "string"}}}}})");
  EXPECT_EQ(trace_events(compiled.get(), "1"),
            (std::vector<RecordedEvent>{{"", "/$defs/inner/$defs/leaf/type", kViolated},
                                        {"", "/$defs/inner/$ref", kViolated},
                                        {"", "/$defs/inner/$defs/leaf", kViolated},
                                        {"", "/$ref", kViolated},
                                        {"", "/$defs/inner", kViolated}}));
}

// A target in another document (here the meta-schema) has no place in the root document: only the
// reference reports, with the target's answer. Its own keywords would otherwise come out at their
// places in that document, "/type" and "/allOf" among them, and count as the root's.
TEST(References, TraceIntoAnotherDocumentReportsOnlyTheReference) {
  const auto compiled = compile(R"({"type": "object", "$ref": "https://json-schema.org/draft/2020-12/schema"})");
  bool valid = false;
  EXPECT_EQ(trace_events(compiled.get(), R"({"minLength": 1})", &valid),
            (std::vector<RecordedEvent>{{"", "/type", kSatisfied}, {"", "/$ref", kSatisfied}}));
  EXPECT_TRUE(valid);
  EXPECT_EQ(trace_events(compiled.get(), R"({"minLength": -1})", &valid),
            (std::vector<RecordedEvent>{{"", "/type", kSatisfied}, {"", "/$ref", kViolated}}));
  EXPECT_FALSE(valid);
  // A pointer into the other document reports no target event (at "/$defs/simpleTypes") either.
  const auto pointer = compile(R"({"$ref": "https://json-schema.org/draft/2020-12/meta/validation#/$defs/simpleTypes"})");
  EXPECT_EQ(trace_events(pointer.get(), R"("object")", &valid),
            (std::vector<RecordedEvent>{{"", "/$ref", kSatisfied}}));
  EXPECT_EQ(trace_events(pointer.get(), R"("thing")", &valid),
            (std::vector<RecordedEvent>{{"", "/$ref", kViolated}}));
}

TEST(References, ReferenceTargetAndAbsoluteLocations) {
  const auto local = compile(R"({"$ref": "#/$defs/a", "$defs": {"a": {"type": "string"}}})");
  const auto target = local.get().root().body().entries()[0].validator->reference_target();
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->location->text(), "/$defs/a");
  EXPECT_FALSE(*target->absolute);

  // Errors inside a target keep their place in the target's resource.
  const auto based = compile(R"({"$id": "http://example.com/root", "$ref": "#/$defs/a",
                                 "$defs": {"a": {"type": "string"}}})");
  const BoxedError error = based.get().validate(parse("1"));
  ASSERT_TRUE(error && error->absolute_keyword_location());
  EXPECT_EQ(error->absolute_keyword_location()->text(), "http://example.com/root#/$defs/a/type");
  EXPECT_EQ(error->evaluation_path().text(), "/$ref/type");
  const auto based_target = based.get().root().body().entries()[0].validator->reference_target();
  EXPECT_EQ((*based_target->absolute)->text(), "http://example.com/root#/$defs/a");
}

// "$ref" is resolved statically: a "$dynamicAnchor" is also a plain-name fragment, found in the
// resource the reference's URI names; only "$dynamicRef" looks into the dynamic scope. Each shape
// beside its "$dynamicRef" neighbour, which does look there.
TEST(References, ARefToADynamicAnchorIsResolvedStatically) {
  const char* const elsewhere_instances[] = {"true"};
  const std::pair<const char*, const char*> elsewhere[] = {
      // The anchor's name is declared in the root resource too: "$ref" lands on t.json.
      {R"({"$ref": "t.json#dn1", "$defs": {"a": {"$dynamicAnchor": "dn1"}, "t": {"$id": "t.json", "$dynamicAnchor": "dn1", "not": {}}}})", "0"},
      {R"({"$id": "https://ex.test/root.json", "$ref": "t.json#dn1",
           "$defs": {"a": {"$dynamicAnchor": "dn1"}, "t": {"$id": "t.json", "$dynamicAnchor": "dn1", "not": {}}}})", "0"},
      // Declared nowhere else: both keywords land on t.json.
      {R"({"$dynamicRef": "t.json#dn1", "$defs": {"t": {"$id": "t.json", "$dynamicAnchor": "dn1", "not": {}}}})", "0"},
  };
  expect_answers_everywhere(elsewhere, elsewhere_instances, Draft::Draft202012);

  // Inside one resource reached from a root that declares the name too: "#dn1" is w.json itself,
  // for "$ref"; "$dynamicRef" goes to the root, the outermost resource that declares it.
  const char* const inside_instances[] = {R"({"a": {"b": "s"}})", R"({"a": {"b": {}}})", R"({"a": {"b": 1}})"};
  const std::pair<const char*, const char*> inside[] = {
      {R"({"$id": "https://ex.test/root.json", "$dynamicAnchor": "dn1", "type": "object", "properties": {"a": {"$ref": "w.json"}},
           "$defs": {"m": {"$id": "w.json", "$dynamicAnchor": "dn1", "anyOf": [{"type": "string"}, {"properties": {"b": {"$ref": "#dn1"}}}]}}})",
       "111"},
      {R"({"$id": "https://ex.test/root.json", "$dynamicAnchor": "dn1", "type": "object", "properties": {"a": {"$ref": "w.json"}},
           "$defs": {"m": {"$id": "w.json", "$dynamicAnchor": "dn1", "anyOf": [{"type": "string"}, {"properties": {"b": {"$ref": "w.json#dn1"}}}]}}})",
       "111"},
      {R"({"$id": "https://ex.test/root.json", "$dynamicAnchor": "dn1", "type": "object", "properties": {"a": {"$ref": "w.json"}},
           "$defs": {"m": {"$id": "w.json", "$dynamicAnchor": "dn1", "anyOf": [{"type": "string"}, {"properties": {"b": {"$dynamicRef": "#dn1"}}}]}}})",
       "010"},
      // A plain anchor of the same name's place stays static either way.
      {R"({"$id": "https://ex.test/root.json", "$dynamicAnchor": "dn1", "type": "object", "properties": {"a": {"$ref": "w.json"}},
           "$defs": {"m": {"$id": "w.json", "$anchor": "dn1", "anyOf": [{"type": "string"}, {"properties": {"b": {"$dynamicRef": "#dn1"}}}]}}})",
       "111"},
  };
  expect_answers_everywhere(inside, inside_instances, Draft::Draft202012);
}

// An identifier is resolved once, against the base of the schema that holds it: a resource
// "sub/v.json" with a dynamic anchor at its root is https://ex.test/sub/v.json, whichever way a
// reference names it, and references inside it resolve against that. (It was resolved a second
// time against its own URI, https://ex.test/sub/sub/v.json, which no resource is: every compile
// failed.)
TEST(References, ARelativeIdentifierWithADirectoryIsResolvedOnce) {
  const char* const instances[] = {R"("s")", "1"};
  const std::pair<const char*, const char*> cases[] = {
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "sub/v.json", "$dynamicAnchor": "dn1", "type": "string"}},
           "$ref": "sub/v.json#dn1"})", "10"},
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "sub/v.json", "$dynamicAnchor": "dn1", "type": "string"}},
           "$ref": "https://ex.test/sub/v.json#dn1"})", "10"},
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "sub/v.json", "$dynamicAnchor": "dn1", "type": "string"}},
           "$dynamicRef": "sub/v.json#dn1"})", "10"},
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "a/b/v.json", "$dynamicAnchor": "dn1", "type": "string"}},
           "$ref": "a/b/v.json#dn1"})", "10"},
      // References inside the resource resolve against its one URI.
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "sub/v.json", "$dynamicAnchor": "dn1", "$ref": "w.json"},
           "w": {"$id": "sub/w.json", "type": "string"}}, "$dynamicRef": "sub/v.json#dn1"})", "10"},
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "sub/v.json", "$dynamicAnchor": "dn1", "$ref": "w.json"},
           "w": {"$id": "sub/w.json", "type": "string"}}, "$ref": "sub/v.json#dn1"})", "10"},
      // A plain anchor at such a root.
      {R"({"$id": "https://ex.test/root.json", "$defs": {"x": {"$id": "sub/v.json", "$anchor": "p", "$ref": "w.json"},
           "w": {"$id": "sub/w.json", "type": "string"}}, "$ref": "sub/v.json#p"})", "10"},
  };
  expect_answers_everywhere(cases, instances, Draft::Draft202012);

  // The dynamic anchor the scope chooses, at the root of such a resource (sub/a.json, reached
  // first): its "$ref": "c.json" is sub/c.json.
  const char* const chosen_instances[] = {R"({"p": {}})", R"({"p": 1})"};
  const std::pair<const char*, const char*> chosen[] = {
      {R"({"$id": "https://ex.test/root.json", "$ref": "sub/a.json", "$defs": {
           "a": {"$id": "sub/a.json", "$dynamicAnchor": "dn1", "properties": {"p": {"$ref": "b.json"}}, "$ref": "c.json"},
           "b": {"$id": "sub/b.json", "$dynamicAnchor": "dn1", "$dynamicRef": "#dn1"},
           "c": {"$id": "sub/c.json", "type": "object"}}})", "10"},
  };
  expect_answers_everywhere(chosen, chosen_instances, Draft::Draft202012);
}

TEST(References, DynamicRefFollowsTheDynamicScope) {
  // The inner list's "$dynamicRef" resolves to the outermost "$dynamicAnchor" in scope.
  const auto compiled = compile(R"({
      "$id": "http://example.com/outer", "$dynamicAnchor": "node", "$ref": "inner",
      "type": "string",
      "$defs": {"inner": {"$id": "inner", "$dynamicAnchor": "node", "$dynamicRef": "#node"}}})");
  EXPECT_TRUE(compiled.get().is_valid(parse(R"("s")")));
  EXPECT_FALSE(compiled.get().is_valid(parse("1")));
}

TEST(References, RecursiveRefWithoutAnchorIsTheCurrentResource) {
  const auto compiled = compile(R"({"$defs": {"a": {"$id": "http://example.com/a", "type": "integer",
                                                   "$recursiveRef": "#"}},
                                     "$ref": "http://example.com/a"})",
                                Draft::Draft201909);
  EXPECT_TRUE(compiled.get().is_valid(parse("1")));
  EXPECT_FALSE(compiled.get().is_valid(parse(R"("s")")));
}

TEST(References, ACompiledValidatorServesManyThreads) {
  const auto compiled = compile(reference_chain(20));
  const Validator& validator = compiled.get();
  const json::Value good = parse(R"("s")");
  const json::Value bad = parse("[1, 2]");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (!validator.is_valid(good) || validator.is_valid(bad) || !validator.validate(bad)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- depth ----

// What every way to run a validator answers for one instance: enough to tell two runs apart.
struct EveryAnswer {
  bool is_valid = false;
  std::string first_error;  // keyword location
  std::vector<std::string> errors;
  bool trace_valid = false;
  std::vector<RecordedEvent> events;
  bool evaluated_valid = false;
  std::uint64_t evaluation_nodes = 0;
  std::size_t invalid_evaluation_nodes = 0;

  friend bool operator==(const EveryAnswer&, const EveryAnswer&) = default;
};

// Structured evaluation only when `evaluate`: its output names every node's path, as long as the
// chain that leads there, so its size grows with the square of a chain's length.
EveryAnswer answer_every_way(const Validator& validator, const json::Value& instance, bool evaluate = true) {
  EveryAnswer answer;
  answer.is_valid = validator.is_valid(instance);
  if (const BoxedError error = validator.validate(instance)) {
    answer.first_error = std::string(error->keyword_location().text());
  }
  for (const BoxedError& error : validator.iter_errors(instance)) {
    answer.errors.emplace_back(error->keyword_location().text());
  }
  TraceRecorder recorder;
  answer.trace_valid = validator.trace(instance, recorder);
  answer.events = std::move(recorder.events);
  if (!evaluate) return answer;
  ValidationContext context;
  const LazyLocation root;
  answer.evaluated_valid =
      evaluate_schema_node(validator.root(), instance, root, Location(), nullptr, context).valid;
  answer.evaluation_nodes = context.arena().size();
  for (NodeIndex i = 0; i < context.arena().size(); ++i) {
    if (!context.arena().node(i).valid) ++answer.invalid_evaluation_nodes;
  }
  return answer;
}

// Definitions a0 ... a<links>, each an "allOf" of a reference to the next beside a property of its
// own; the last wants an object with "end".
std::string all_of_reference_chain(int links) {
  std::string schema = R"({"$ref": "#/$defs/a0", "$defs": {)";
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    schema += "\"a" + n + R"(": {"allOf": [{"$ref": "#/$defs/a)" + std::to_string(i + 1) +
              R"("}], "properties": {"p)" + n + R"(": {"type": "integer"}}}, )";
  }
  return schema + "\"a" + std::to_string(links) + R"(": {"type": "object", "required": ["end"]}}})";
}

// Definitions d0 ... d<links>, each `keyword` of two references to the next (one subschema applied
// to one value twice per link), the last `leaf`; the root refers to d0.
std::string diamond_chain(int links, std::string_view keyword, std::string_view leaf) {
  std::string schema = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < links; ++i) {
    const std::string next = "#/$defs/d" + std::to_string(i + 1);
    schema += "\"d" + std::to_string(i) + "\": {\"" + std::string(keyword) + R"(": [{"$ref": ")" + next +
              R"("}, {"$ref": ")" + next + R"("}]}, )";
  }
  return schema + "\"d" + std::to_string(links) + "\": " + std::string(leaf) + "}}";
}

// The events of a trace summed per keyword location, each as often as it came.
struct EventTimes {
  std::map<std::string, std::uint64_t> times;
  void operator()(const TraceEvent& event) { times[std::string(event.keyword_location.text())] += event.times; }
};

// Objects nested `levels` deep under "c", the innermost holding `innermost`.
std::string nested_instance(int levels, std::string_view innermost) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"c": )";
  text += innermost;
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}

// One subschema traced on one value again gives the events it gave the first time: a target reached
// twice per link of a chain is traced once or twice per link and given again after that, each
// keyword counted as often as a trace that walked every way would count it (2^40 at the end of 40
// links, where walking every way would never end). The memo is asked from the first step, or, as a
// call does, once the call has taken kRememberTracesFrom steps: a short chain is then walked every
// way, a long one remembered from the middle of the walk on, with the same counts.
TEST(TraceMemo, ATargetTracedAgainOnOneValueGivesItsEventsAgain) {
  const struct {
    int links;
    std::uint64_t remember_from;
    bool replayed;
  } cases[] = {{6, 0, true}, {40, 0, true}, {6, kRememberTracesFrom, false}, {40, kRememberTracesFrom, true}};
  for (const auto& [links, remember_from, replayed] : cases) {
    const auto compiled = compile(diamond_chain(links, "anyOf", R"({"type": "array", "minItems": 1})"));
    const json::Value instance = parse("[1]");
    EventTimes events;
    ValidationContext context;
    context.set_match_subject(instance);
    context.trace_memo().set_remember_from(remember_from);
    const LazyLocation root;
    const TraceAnswer answer = node_trace_answer(compiled.get().root(), instance, root, TraceCallback(events), context);
    EXPECT_TRUE(answer.satisfied()) << links;
    EXPECT_FALSE(context.evaluation_budget().given_up()) << links;
    EXPECT_EQ(context.trace_memo().replays() > 0, replayed) << links << " from " << remember_from;
    EXPECT_EQ(events.times["/$ref"], 1u);
    for (int i = 0; i < links; ++i) {
      const std::string link = "/$defs/d" + std::to_string(i);
      const std::uint64_t times = std::uint64_t{1} << i;
      EXPECT_EQ(events.times[link + "/anyOf"], times) << link;
      EXPECT_EQ(events.times[link + "/anyOf/0/$ref"], times) << link;
      EXPECT_EQ(events.times[link + "/anyOf/1/$ref"], times) << link;
    }
    const std::string last = "/$defs/d" + std::to_string(links);
    EXPECT_EQ(events.times[last + "/type"], std::uint64_t{1} << links);
    EXPECT_EQ(events.times[last + "/minItems"], std::uint64_t{1} << links);
  }
  // A short chain of each applicator answers as every other entry point does.
  for (const char* keyword : {"anyOf", "oneOf", "allOf"}) {
    for (const char* instance : {"[1]", "[]", "{}"}) {
      const std::string schema = diamond_chain(5, keyword, R"({"type": "array", "minItems": 1})");
      const std::string answers = answers_of_every_entry_point(schema, Draft::Draft202012, instance);
      EXPECT_TRUE(answers == every_entry_point_answers(true) || answers == every_entry_point_answers(false))
          << schema << " on " << instance << ": " << answers;
    }
  }
}

// A trace past its budget of steps stops: where the repeated target's events stand below the value
// (its "items"), none of it is remembered and the chain doubles its work per link, so 24 links run
// out. The trace's answer is open (trace holds), the structured evaluation fails naming the bound,
// and both say they gave up; is_valid, validate and iter_errors stop at what decides and answer as
// before.
TEST(EvaluationBudget, ATracePastItsStepsIsGivenUpAndSaysSo) {
  const auto compiled = compile(diamond_chain(24, "anyOf", R"({"items": {"minimum": 0}})"));
  const Validator& validator = compiled.get();
  const json::Value instance = parse("[1]");
  EXPECT_TRUE(validator.is_valid(instance));
  EXPECT_EQ(validator.validate(instance), nullptr);
  EXPECT_TRUE(validator.iter_errors(instance).empty());
  bool given_up = false;
  EventTimes events;
  const TraceAnswer answer = validator.trace_answer(instance, TraceCallback(events), &given_up);
  EXPECT_TRUE(given_up);
  EXPECT_TRUE(answer.undecided);
  EXPECT_TRUE(validator.trace(instance, TraceCallback(events)));

  // The structured evaluation does far more per step (its output), so it is held to a smaller
  // budget here; the call's own is the same as the trace's.
  ValidationContext context;
  context.evaluation_budget() = EvaluationBudget(4096);
  context.set_match_subject(instance);
  const LazyLocation root;
  const EvaluationResult result = evaluate_schema_node(validator.root(), instance, root, Location(), nullptr, context);
  EXPECT_TRUE(context.evaluation_budget().given_up());
  EXPECT_FALSE(result.valid);
  bool named = false;
  for (std::uint64_t i = 0; i < context.arena().size() && !named; ++i) {
    for (const OutputEntry& error : context.arena().node(static_cast<NodeIndex>(i)).errors) {
      named = named || error.message.find("4096 plus 256 per byte") != std::string::npos;
    }
  }
  EXPECT_TRUE(named);
  // The bound the README's Limits quote.
  EXPECT_EQ(kEvaluationStepsBase, 1048576u);
  EXPECT_EQ(kEvaluationStepsPerByte, 256u);
  EXPECT_EQ(context.evaluation_budget().limit(), 4096 + kEvaluationStepsPerByte * instance_text_bytes(instance));
  EXPECT_EQ(ValidationContext().evaluation_budget().limit(), kEvaluationStepsBase);

  // The same chain 12 links long stays within the budget: every entry point answers.
  EXPECT_EQ(answers_of_every_entry_point(diamond_chain(12, "anyOf", R"({"items": {"minimum": 0}})"), Draft::Draft202012, "[1]"),
            every_entry_point_answers(true));
}

// Past its base a budget grows by the subject a stretch of its text at a time, as far as the steps
// taken need: in all it gives exactly the base and the steps per byte of the whole text (every
// scalar, key, comma and bracket counted as written), whether taken one by one or many at once.
TEST(EvaluationBudget, GrowsByTheWholeSubjectAStretchAtATime) {
  for (const int items : {0, 1, 40, 3000}) {
    std::string text = "[";
    for (int i = 0; i < items; ++i) {
      if (i != 0) text += ",";
      text += R"({"name":"pet-)" + std::to_string(i) + R"(","tags":[1,2.50,{"x":null}],"ok":true,"e":{}})";
    }
    text += "]";
    const json::Value body = parse(text);
    EXPECT_EQ(instance_text_bytes(body), text.size()) << items;
    const std::uint64_t limit = 16 + kEvaluationStepsPerByte * text.size();
    EvaluationBudget one_by_one(16);
    one_by_one.set_subject(&body);
    EXPECT_EQ(one_by_one.limit(), limit);
    std::uint64_t taken = 0;
    while (one_by_one.take()) ++taken;
    EXPECT_EQ(taken, limit) << items;
    EXPECT_TRUE(one_by_one.given_up());
    EXPECT_FALSE(one_by_one.take());

    EvaluationBudget at_once(16);
    at_once.set_subject(&body);
    EXPECT_TRUE(at_once.take(limit - 1));
    EXPECT_TRUE(at_once.take(1));
    EXPECT_FALSE(at_once.take(1));
    EvaluationBudget over(16);
    over.set_subject(&body);
    EXPECT_FALSE(over.take(limit + 1));
    EXPECT_TRUE(over.given_up());
  }
  EvaluationBudget without_subject(16);
  EXPECT_TRUE(without_subject.take(16));
  EXPECT_FALSE(without_subject.take());
}

// is_valid, validate and iter_errors are held to the same budget: where the last link fails, every
// "anyOf" of the chain tries both references, and 24 links run out. is_valid's answer is then open
// (it holds, as trace's does), validate and iter_errors give one error naming the bound, and each
// says it gave up. 12 links decide.
TEST(EvaluationBudget, EveryEntryPointPastItsStepsIsGivenUpAndSaysSo) {
  const json::Value instance = parse("[1]");
  const auto long_chain = compile(diamond_chain(24, "anyOf", R"({"items": {"minimum": 5}})"));
  const Validator& validator = long_chain.get();
  bool given_up = false;
  EXPECT_TRUE(validator.is_valid(instance, &given_up));
  EXPECT_TRUE(given_up);
  given_up = false;
  const BoxedError first = validator.validate(instance, &given_up);
  EXPECT_TRUE(given_up);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->message().find("Evaluation given up"), std::string::npos) << first->message();
  EXPECT_NE(first->message().find("1048576 plus 256 per byte"), std::string::npos) << first->message();
  given_up = false;
  const ErrorList errors = validator.iter_errors(instance, &given_up);
  EXPECT_TRUE(given_up);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front()->message(), first->message());
  // Without the flag the answers are the same.
  EXPECT_TRUE(validator.is_valid(instance));

  const auto short_chain = compile(diamond_chain(12, "anyOf", R"({"items": {"minimum": 5}})"));
  given_up = true;
  EXPECT_FALSE(short_chain.get().is_valid(instance, &given_up));
  EXPECT_FALSE(given_up);
  EXPECT_EQ(answers_of_every_entry_point(diamond_chain(12, "anyOf", R"({"items": {"minimum": 5}})"), Draft::Draft202012,
                                         "[1]"),
            every_entry_point_answers(false));
}

// A diamond whose links each refer to themselves (so each is a target the recursion guard keys on
// the value) applied to one object that fails at its end: each link's verdict on the object,
// remembered, answers its second branch, so is_valid decides the chain however long. The verdicts
// of the lower links doubt targets whose bits the links above them may share; a verdict worked out
// again at every such link would double the work per link and run out of steps from 24 links on.
TEST(EvaluationBudget, ADiamondOfTargetsKeyedOnOneValueIsDecidedByIsValid) {
  for (const int links : {24, 48, 96}) {
    std::string schema = diamond_chain(links, "anyOf", R"({"type": "array", "properties": {"x": {"$ref": "#"}}})");
    for (int i = 0; i < links; ++i) {
      const std::string link = "\"d" + std::to_string(i) + "\": {";
      schema.insert(schema.find(link) + link.size(), R"("properties": {"y": {"$ref": "#/$defs/d)" + std::to_string(i) + "\"}}, ");
    }
    bool given_up = true;
    EXPECT_FALSE(compile(schema).get().is_valid(parse("{}"), &given_up)) << links;
    EXPECT_FALSE(given_up) << links;
  }
}

// The links of diamond_chain listed under the root's "anyOf" from the last to the first, so that each
// is compiled, complete, before the link that refers to it: no reference of the chain reaches a
// target under way or deferred.
std::string diamond_chain_built_from_its_end(int links, std::string_view leaf) {
  std::string schema = diamond_chain(links, "anyOf", leaf);
  std::string any_of = R"({"anyOf": [)";
  for (int i = links; i >= 0; --i) any_of += R"({"$ref": "#/$defs/d)" + std::to_string(i) + (i == 0 ? "\"}]" : "\"}, ");
  return any_of + schema.substr(schema.find(", \"$defs\""));
}

// is_valid, validate and iter_errors take a step only for a reference that may lead one value to a
// target again: one to a target under way (a cycle) or to one whose schema holds two references or
// more (a diamond, however its links were compiled). A reference to a target of one reference at
// most takes none, so such schemas (the definitions of an ordinary description) answer without
// touching the budget, here one of no steps at all.
TEST(EvaluationBudget, OnlyReferencesThatMayMeetOneValueAgainTakeSteps) {
  const struct {
    const char* name;
    std::string schema;
    const char* instance;
    bool valid;
    bool takes_steps;
  } cases[] = {
      {"definitions of one reference at most",
       R"({"type": "object", "properties": {"a": {"$ref": "#/$defs/person"}, "b": {"$ref": "#/$defs/person"},
           "c": {"items": {"$ref": "#/$defs/address"}}},
           "$defs": {"person": {"properties": {"name": {"type": "string"}, "home": {"$ref": "#/$defs/address"}}},
                     "address": {"properties": {"zip": {"pattern": "^[0-9]{5}$"}}}}})",
       R"({"a": {"name": "x", "home": {"zip": "12345"}}, "b": {"home": {"zip": "1"}}, "c": [{}, {"zip": "54321"}]})", false,
       false},
      {"a cycle", R"({"items": {"$ref": "#"}})", "[[1]]", true, true},
      {"a diamond", diamond_chain(3, "anyOf", R"({"minimum": 5})"), "1", false, true},
      {"a diamond built from its end", diamond_chain_built_from_its_end(3, R"({"minimum": 5})"), "1", false, true},
  };
  for (const auto& c : cases) {
    const auto compiled = compile(c.schema);
    const json::Value instance = parse(c.instance);
    EXPECT_EQ(compiled.get().is_valid(instance), c.valid) << c.name;
    ValidationContext context;
    context.evaluation_budget() = EvaluationBudget(0);  // and no subject to grow by: no step at all
    const bool valid = node_is_valid(compiled.get().root(), instance, context);
    EXPECT_EQ(context.evaluation_budget().given_up(), c.takes_steps) << c.name;
    if (!c.takes_steps) {
      EXPECT_EQ(valid, c.valid) << c.name;
    }
  }
  // However its links were compiled, a diamond that fails at its end runs out of steps: 24 links.
  bool given_up = false;
  EXPECT_TRUE(compile(diamond_chain_built_from_its_end(24, R"({"items": {"minimum": 5}})")).get().is_valid(parse("[1]"), &given_up));
  EXPECT_TRUE(given_up);
}

// A document without references applies each of its schema nodes at most once to each value (each
// part of the instance, each property name), so its trace takes at most trace_steps_per_value steps
// per value and a caller may book the events as they come (coverage does). Each applicator nested
// 20 deep, fused and not, on a value that reaches every level: one that traced its subschema twice
// would take 2^20 times the steps and run past a budget of exactly the bound. A reference or an
// unevaluated keyword anywhere takes the bound away.
TEST(EvaluationBudget, ADocumentWithoutReferencesTracesWithinItsBoundPerValue) {
  const auto nest = [](std::string_view shape, std::string_view innermost) {
    std::string text(innermost);
    for (int level = 0; level < 20; ++level) {
      const std::size_t hole = shape.find('%');
      text = std::string(shape.substr(0, hole)) + text + std::string(shape.substr(hole + 1));
    }
    return text;
  };
  const auto count_values = [](const json::Value& value, auto&& self) -> std::uint64_t {
    std::uint64_t count = 1;
    if (const json::Array* items = value.if_array()) {
      for (const json::Value& item : *items) count += self(item, self);
    } else if (const json::Object* members = value.if_object()) {
      for (const json::Member& member : *members) count += 1 + self(member.value, self);
    }
    return count;
  };
  const std::string leaf = R"({"type": ["array", "object", "integer"], "minimum": 0})";
  const std::pair<std::string, std::string> cases[] = {
      {nest(R"({"allOf": [%, {"minProperties": 0}]})", leaf), "{}"},
      {nest(R"({"anyOf": [{"type": "string"}, %]})", leaf), "{}"},
      {nest(R"({"oneOf": [%, {"type": "string"}]})", leaf), "{}"},
      {nest(R"({"not": {"not": %}})", leaf), "{}"},
      {nest(R"({"if": %, "then": {"minProperties": 0}, "else": {"minProperties": 0}})", leaf), "{}"},
      {nest(R"({"dependentSchemas": {"a": %}, "maxProperties": 1})", leaf), R"({"a": 1})"},
      {nest(R"({"items": %, "contains": {"type": "array"}, "minItems": 1})", leaf), nest("[%]", "[1]")},
      {nest(R"({"prefixItems": [%], "items": false})", leaf), nest("[%]", "1")},
      {nest(R"({"properties": {"a": %}, "patternProperties": {"^a": {"minProperties": 0}},
                "additionalProperties": false, "propertyNames": {"maxLength": 1}})",
            leaf),
       nest(R"({"a": %})", "{}")},
  };
  for (const auto& [schema, instance_text] : cases) {
    for (const bool fused : {true, false}) {
      ValidationOptions options;
      options.fuse_keywords = fused;
      const auto compiled = compile(schema, Draft::Draft202012, options);
      const json::Value instance = parse(instance_text);
      const std::uint64_t per_value = trace_steps_per_value(*compiled.schema);
      ASSERT_GT(per_value, 0u) << schema;
      EXPECT_TRUE(compiled.get().trace_stays_within_budget(instance)) << schema;
      ValidationContext context;
      context.evaluation_budget() = EvaluationBudget(per_value * count_values(instance, count_values));
      const LazyLocation root;
      auto ignore = [](const TraceEvent&) {};
      (void)node_trace_answer(compiled.get().root(), instance, root, TraceCallback(ignore), context);
      EXPECT_FALSE(context.evaluation_budget().given_up()) << schema << " on " << instance_text << (fused ? " fused" : "");
    }
  }
  for (const char* keyword : {"$ref", "$dynamicRef", "$recursiveRef"}) {
    const std::string schema =
        nest(R"({"properties": {"a": %}})", std::string(R"({"anyOf": [{")") + keyword + R"(": "#"}]})");
    EXPECT_EQ(trace_steps_per_value(parse(schema)), 0u) << schema;
  }
  // Nor is there one beside an unevaluated keyword: its walk asks the branches it follows again,
  // and a branch's own unevaluated keyword walks again under it (twice the steps per level).
  for (const std::string& schema :
       {nest(R"({"dependentSchemas": {"a": %}, "unevaluatedProperties": {"type": "integer"}})", leaf),
        nest(R"({"items": %, "contains": {"type": "array"}, "unevaluatedItems": false})", leaf)}) {
    EXPECT_EQ(trace_steps_per_value(parse(schema)), 0u) << schema;
  }
  // Past the steps the budget gives per byte, the values of the instance decide: a schema of a
  // thousand properties fits a small body, not one of a hundred thousand values.
  std::string wide = R"({"properties": {)";
  for (int i = 0; i < 1000; ++i) wide += (i == 0 ? "" : ", ") + ("\"p" + std::to_string(i) + R"(": {"type": "integer"})");
  wide += "}}";
  const auto compiled = compile(wide);
  EXPECT_TRUE(compiled.get().trace_stays_within_budget(parse(R"({"p1": 1, "p2": [1, 2, 3]})")));
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) many += i == 0 ? "0" : ",0";
  EXPECT_FALSE(compiled.get().trace_stays_within_budget(parse(many + "]")));
}

TEST(Depth, DeepRunsAnswerOnASmallStackAsOnALargeOne) {
  // Each case goes far deeper than a 256 KiB stack holds at a few frames per level: chains of
  // references (one ordinary body; the evaluation output of the shorter one), a recursive schema
  // over a 500-level instance (is_valid verdicts remembered across the change of stack), and
  // records of evaluated properties and items followed down a chain (and dropped there).
  // Definitions u0 ... u3000, each an "allOf" of a reference to the next, under "unevaluated<X>".
  const auto unevaluated_chain = [](std::string_view keyword, std::string_view last) {
    std::string schema = R"({"$ref": "#/$defs/u0", "$defs": {)";
    for (int i = 0; i < 3000; ++i) {
      schema += "\"u" + std::to_string(i) + R"(": {"allOf": [{"$ref": "#/$defs/u)" + std::to_string(i + 1) + "\"}]}, ";
    }
    return schema + R"("u3000": )" + std::string(last) + R"(}, ")" + std::string(keyword) + R"(": false})";
  };
  const std::string tree =
      R"({"$ref": "#/$defs/node", "$defs": {"node": {"type": "object", "additionalProperties": false,
          "properties": {"c": {"anyOf": [{"$ref": "#/$defs/node"}, {"type": "integer"}]}}}}})";
  const struct {
    std::string_view name;
    std::string schema;
    std::vector<std::string> instances;
    bool evaluate = true;
  } cases[] = {
      {"reference chain", all_of_reference_chain(10000),
       {R"({"p0": 1, "p9999": 2, "end": true})", R"({"p0": 1, "p9999": "x"})", "[]"}, false},
      {"shorter reference chain", all_of_reference_chain(1000), {R"({"p0": 1, "p999": "x"})"}},
      {"recursive schema", tree, {nested_instance(500, "1"), nested_instance(500, R"("x")")}},
      {"evaluated properties", unevaluated_chain("unevaluatedProperties", R"({"properties": {"end": true}})"),
       {R"({"end": 1})", R"({"end": 1, "other": 2})"}},
      {"evaluated items", unevaluated_chain("unevaluatedItems", R"({"prefixItems": [true]})"), {"[1]", "[1, 2]"}},
  };
  for (const auto& c : cases) {
    const json::Value schema = parse(c.schema);
    ValidationOptions options;
    options.draft = Draft::Draft202012;
    std::vector<EveryAnswer> large;
    {
      const auto validator = compile_validator(options, schema);
      ASSERT_TRUE(validator) << c.name << ": " << validator.error()->message();
      for (const std::string& text : c.instances) {
        large.push_back(answer_every_way(*validator, parse(text), c.evaluate));
      }
    }
    std::vector<EveryAnswer> small;
    // Compiled, run and dropped on the small stack.
    kestrova::testing::run_on_small_stack([&] {
      const auto validator = compile_validator(options, schema);
      if (!validator) return;
      for (const std::string& text : c.instances) {
        small.push_back(answer_every_way(*validator, parse(text), c.evaluate));
      }
    });
    ASSERT_EQ(small.size(), large.size()) << c.name;
    for (std::size_t i = 0; i < small.size(); ++i) {
      EXPECT_TRUE(small[i] == large[i]) << c.name << " " << i;
    }
  }
}

TEST(Depth, TheBottomOfALongChainIsReached) {
  const auto compiled = compile(all_of_reference_chain(10000));
  EveryAnswer answer;
  kestrova::testing::run_on_small_stack(
      [&] { answer = answer_every_way(compiled.get(), parse(R"({"p0": 1, "p9999": "x"})"), false); });
  EXPECT_FALSE(answer.is_valid);
  EXPECT_EQ(answer.first_error, "/$defs/a9999/properties/p9999/type");
  EXPECT_EQ(answer.errors,
            (std::vector<std::string>{"/$defs/a9999/properties/p9999/type", "/$defs/a10000/required"}));
  EXPECT_FALSE(answer.trace_valid);
  const auto has = [&](const RecordedEvent& event) {
    return std::find(answer.events.begin(), answer.events.end(), event) != answer.events.end();
  };
  EXPECT_TRUE(has({"", "/$defs/a10000/type", kSatisfied}));
  EXPECT_TRUE(has({"", "/$defs/a10000/required", kViolated}));
  EXPECT_TRUE(has({"/p9999", "/$defs/a9999/properties/p9999/type", kViolated}));
  EXPECT_TRUE(has({"/p0", "/$defs/a0/properties/p0/type", kSatisfied}));
}

// `levels` single-branch "allOf"s around {"type": "string"}, built in place (deeper than the
// readers accept).
json::Value all_of_nesting(std::uint32_t levels) {
  json::Value schema = parse(R"({"type": "string"})");
  for (std::uint32_t i = 0; i < levels; ++i) {
    json::Array branch;
    branch.push_back(std::move(schema));
    json::Object level;
    level.insert_or_assign("allOf", json::Value(std::move(branch)));
    schema = json::Value(std::move(level));
  }
  return schema;
}

TEST(Depth, NestingCompilesUpToItsBoundAndFailsPastItSayingWhy) {
  ValidationOptions options;
  options.draft = Draft::Draft202012;
  // The root and kMaxSchemaNesting - 1 levels below it compile, run and drop on a small stack.
  const json::Value deepest = all_of_nesting(kMaxSchemaNesting - 1);
  std::string location;
  for (std::uint32_t i = 0; i + 1 < kMaxSchemaNesting; ++i) location += "/allOf/0";
  EveryAnswer good;
  EveryAnswer bad;
  kestrova::testing::run_on_small_stack([&] {
    const auto validator = compile_validator(options, deepest);
    if (!validator) return;
    good = answer_every_way(*validator, parse(R"("s")"), false);
    bad = answer_every_way(*validator, parse("1"), false);
  });
  // A stack large enough that the build starts where it is still runs out of it on the way down.
  bool compiled_on_a_larger_stack = false;
  kestrova::testing::run_on_small_stack(
      [&] { compiled_on_a_larger_stack = compile_validator(options, deepest).has_value(); }, 2 * kShallowBuildStack);
  EXPECT_TRUE(compiled_on_a_larger_stack);
  EXPECT_TRUE(good.is_valid && good.trace_valid && good.errors.empty());
  EXPECT_FALSE(bad.is_valid || bad.trace_valid);
  EXPECT_EQ(bad.first_error, location + "/type");
  EXPECT_EQ(bad.errors, std::vector<std::string>{location + "/type"});
  ASSERT_FALSE(bad.events.empty());
  EXPECT_EQ(bad.events.front(), (RecordedEvent{"", location + "/type", kViolated}));

  // One level more is refused, and the failure says what was passed (not some value "found").
  const json::Value deeper = all_of_nesting(kMaxSchemaNesting);
  std::optional<std::string> message;
  std::optional<std::string> explained;
  kestrova::testing::run_on_small_stack([&] {
    auto validator = compile_validator(options, deeper);
    if (validator) return;
    message = validator.error()->message();
    explained = explain_error(SchemaFailure(std::move(validator.error())));
  });
  const std::string expected = "Schema nesting exceeds " + std::to_string(kMaxSchemaNesting) + " levels";
  EXPECT_EQ(message, expected);
  EXPECT_EQ(explained, expected);
}

// ---- reference locations ----

TEST(ReferenceLocations, FragmentPointers) {
  const struct {
    const char* uri;
    const char* pointer;
  } cases[] = {
      {"http://x/s#/a%20b/c", "/a b/c"}, {"http://x/s#/a~1b", "/a~1b"}, {"http://x/s#foo", ""},
      {"http://x/s#", ""},               {"http://x/s", ""},
  };
  for (const auto& c : cases) {
    const referencing::SharedUri uri{std::string(c.uri)};
    EXPECT_EQ(fragment_pointer_location(uri).text(), c.pointer) << c.uri;
  }
}

TEST(ReferenceLocations, TargetUrisNameEachTargetOneWay) {
  const struct {
    const char* uri;
    const char* target;
  } cases[] = {
      {"http://x/s#/%24defs/a", "http://x/s#/$defs/a"},   // an escape of a character a fragment may hold
      {"http://x/s#/$defs/%61", "http://x/s#/$defs/a"},
      {"http://x/s#/a%2Fb", "http://x/s#/a/b"},           // the pointer as decoded: two tokens
      {"http://x/s#/a%2fb%25", "http://x/s#/a/b%25"},
      {"http://x/s#/%C3%A9", "http://x/s#/%C3%A9"},       // escapes that must stay
      {"http://x/s#/a%20b", "http://x/s#/a%20b"},
      {"http://x/s#/%FF", "http://x/s#/%FF"},             // no UTF-8: the lookup tells
      {"http://x/s#", "http://x/s"},                      // the resource itself
      {"http://x/s", "http://x/s"},
      {"http://x/s#an%31", "http://x/s#an%31"},           // an anchor is a name, not a pointer
  };
  for (const auto& c : cases) {
    const auto parsed = text::parse_uri(c.uri);
    ASSERT_TRUE(parsed.has_value()) << c.uri;
    const SharedUriRef uri = referencing::make_shared_uri(text::OwnedUri(*parsed));
    const SharedUriRef target = target_uri(uri);
    EXPECT_EQ(target->text(), c.target) << c.uri;
    EXPECT_EQ(target == uri, std::string_view(c.uri) == c.target) << c.uri;
  }
}

TEST(ReferenceLocations, AbsoluteUrisEncodeTheFragmentAndSkipTheDefaultScheme) {
  const referencing::SharedUri base{std::string("http://example.com/s#old")};
  EXPECT_EQ(absolute_location_uri(base, "/a b/%#?/é!$&'()*+,;=:@_~.-")->text(),
            "http://example.com/s#/a%20b/%25%23%3F/%C3%A9!$&'()*+,;=:@_~.-");
  const referencing::SharedUri fallback{std::string("json-schema:///")};
  EXPECT_FALSE(absolute_location_uri(fallback, "/a"));
}

TEST(ReferenceLocations, IndexEntersObjectsWithIdentifiersOrAnchors) {
  const json::Value document = parse(R"({"$id": "http://x/root", "a": [{"id": 3}, {"$anchor": "n"}],
                                          "b": {"c": {"$recursiveAnchor": true}, "d/e": {"$dynamicAnchor": "m"}}})");
  const auto index = index_resource_locations(document);
  std::vector<std::string> locations;
  for (const auto& [object, location] : index) locations.emplace_back(location.text());
  std::sort(locations.begin(), locations.end());
  EXPECT_EQ(locations, (std::vector<std::string>{"", "/a/0", "/a/1", "/b/d~1e"}));
}

TEST(ReferenceLocations, ReferencingErrorsBecomeRefErrorsAtEmptyLocations) {
  const BoxedCompileError error =
      reference_compile_error(referencing::ReferenceError::NoSuchAnchor{"x"});
  EXPECT_EQ(error->kind().output_keyword(), "$ref");
  EXPECT_EQ(error->message(), "Anchor 'x' does not exist");
  EXPECT_TRUE(error->value().is_null());
  EXPECT_TRUE(error->keyword_location().empty());
}

}  // namespace
}  // namespace kestrova::validator
