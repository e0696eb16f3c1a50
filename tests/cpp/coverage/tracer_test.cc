#include "coverage/tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/internal_error.h"
#include "json/reader.h"
#include "validator/compiler/driver.h"
#include "validator/node/location.h"
#include "validator/node/options.h"

// Counts heap allocations made on this thread while `counting` is set, to show that booking an
// event allocates nothing. The replacements pair malloc with free, which GCC cannot see through
// once it inlines them into new and delete expressions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace kestrova::coverage {
namespace {

using validator::LazyLocation;
using validator::Location;
using validator::TraceEvent;
using validator::TraceOutcome;

constexpr auto S = TraceOutcome::Satisfied;
constexpr auto V = TraceOutcome::Violated;
constexpr auto NA = TraceOutcome::NotApplicable;

json::Value read(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// A map with one entry per key, in order; element keys (ending in a digit) are elements that need
// their valid side, the empty key the root node, everything else a keyword needing both sides.
KeywordCoverageMap map_of(const std::vector<std::string>& keys) {
  KeywordCoverageMap map;
  for (const std::string& key : keys) {
    if (key.empty()) {
      map.insert_entry(key, TargetStatus::Subschema, NeededSides::Both);
    } else if (std::isdigit(static_cast<unsigned char>(key.back()))) {
      map.insert_entry(key, TargetStatus::Element, NeededSides::ValidOnly);
    } else {
      map.insert_entry(key, TargetStatus::Keyword, NeededSides::Both);
    }
  }
  return map;
}

std::uint64_t satisfied(const KeywordCoverageMap& map, std::string_view key) {
  const auto index = map.find_entry(key);
  EXPECT_TRUE(index.has_value()) << key;
  return index ? map.entry(*index).satisfied : 0;
}

std::uint64_t violated(const KeywordCoverageMap& map, std::string_view key) {
  const auto index = map.find_entry(key);
  EXPECT_TRUE(index.has_value()) << key;
  return index ? map.entry(*index).violated : 0;
}

std::uint64_t not_applicable(const KeywordCoverageMap& map, std::string_view key) {
  const auto index = map.find_entry(key);
  EXPECT_TRUE(index.has_value()) << key;
  return index ? map.entry(*index).not_applicable : 0;
}

void send(CoverageTracer& tracer, const LazyLocation& at, std::string_view keyword, TraceOutcome outcome) {
  const Location location = Location::from_text(keyword);
  tracer(TraceEvent{at, location, outcome});
}

TEST(CoverageTracer, EnumBooksTheFirstEqualElement) {
  const json::Value schema = read(R"({"enum": [1, 1.0, "a"]})");
  KeywordCoverageMap map = map_of({"/enum/0", "/enum/1", "/enum/2", "/enum", ""});
  const json::Value instance = read("1");
  CoverageTracer tracer(map, schema, instance, 5.0);
  const LazyLocation root;
  send(tracer, root, "/enum", S);
  EXPECT_EQ(satisfied(map, "/enum"), 1u);
  EXPECT_EQ(satisfied(map, "/enum/0"), 1u);
  EXPECT_EQ(map.entry(*map.find_entry("/enum/0")).first_satisfied_at, 5.0);
  EXPECT_EQ(satisfied(map, "/enum/1"), 0u);
  EXPECT_EQ(satisfied(map, "/enum/2"), 0u);

  // A violated "enum" books no element.
  send(tracer, root, "/enum", V);
  EXPECT_EQ(violated(map, "/enum"), 1u);
  EXPECT_EQ(satisfied(map, "/enum/0"), 1u);
}

TEST(CoverageTracer, EnumUnderPropertyNamesBooksEachMatchingNameOnce) {
  const json::Value schema = read(R"({"propertyNames": {"enum": ["a", "b", "c"]}})");
  KeywordCoverageMap map =
      map_of({"/propertyNames/enum/0", "/propertyNames/enum/1", "/propertyNames/enum/2", "/propertyNames/enum"});
  const json::Value instance = read(R"({"p": {"c": 0, "a": 0, "x": 0}, "q": {"b": 1}})");
  CoverageTracer tracer(map, schema, instance, 1.0);
  const LazyLocation root;
  const LazyLocation p = root.push_property("p");
  const LazyLocation q = root.push_property("q");
  send(tracer, p, "/propertyNames/enum", S);  // "a" (names in key order: a, c, x)
  send(tracer, q, "/propertyNames/enum", S);  // "b": another object counts on its own
  send(tracer, p, "/propertyNames/enum", S);  // "c"
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/0"), 1u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/1"), 1u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/2"), 1u);
  send(tracer, p, "/propertyNames/enum", S);  // a third name of p would be "x": nothing to book
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/0"), 1u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/2"), 1u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum"), 4u);

  // A new tracer (the next traced value) starts counting afresh.
  CoverageTracer next(map, schema, instance, 2.0);
  send(next, p, "/propertyNames/enum", S);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/0"), 2u);
}

// An event that came several times (TraceEvent::times) books as that many events one by one.
TEST(CoverageTracer, AnEventThatCameSeveralTimesBooksItsElementsAsOften) {
  const json::Value schema = read(R"({"enum": [1, "a"], "propertyNames": {"enum": ["a", "b", "c"]}, "type": ["integer", "object"]})");
  KeywordCoverageMap map = map_of({"/enum/0", "/enum/1", "/enum", "/propertyNames/enum/0", "/propertyNames/enum/1",
                                   "/propertyNames/enum/2", "/propertyNames/enum", "/type/0", "/type/1", "/type"});
  const json::Value one = read("1");
  const LazyLocation root;
  CoverageTracer tracer(map, schema, one, 1.0);
  tracer(TraceEvent{root, Location::from_text("/enum"), S, 3});
  tracer(TraceEvent{root, Location::from_text("/type"), S, 4});
  EXPECT_EQ(satisfied(map, "/enum"), 3u);
  EXPECT_EQ(satisfied(map, "/enum/0"), 3u);
  EXPECT_EQ(satisfied(map, "/type"), 4u);
  EXPECT_EQ(satisfied(map, "/type/0"), 4u);
  EXPECT_EQ(satisfied(map, "/type/1"), 0u);
  // Under "propertyNames" each time books the next matching name, none past the last.
  const json::Value names = read(R"({"c": 0, "a": 0, "x": 0})");
  CoverageTracer by_name(map, schema, names, 2.0);
  by_name(TraceEvent{root, Location::from_text("/propertyNames/enum"), S, 5});
  EXPECT_EQ(satisfied(map, "/propertyNames/enum"), 5u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/0"), 1u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/1"), 0u);
  EXPECT_EQ(satisfied(map, "/propertyNames/enum/2"), 1u);
}

TEST(CoverageTracer, TypeBooksTheElementsNamingTheValuesType) {
  struct Case {
    const char* types;
    const char* instance;
    std::vector<std::uint64_t> booked;
  };
  const std::vector<Case> cases = {
      {R"(["number"])", "5", {1}},
      {R"(["integer"])", "5.0", {0}},
      {R"(["integer", "number"])", "5", {1, 1}},
      {R"(["number", "integer", "number"])", "-7", {1, 1, 0}},
      {R"(["integer", "number"])", "18446744073709551615", {1, 1}},
      {R"(["integer", "number"])", "18446744073709551616", {0, 1}},
      {R"(["integer", "number"])", "-9223372036854775808", {1, 1}},
      {R"(["integer", "number"])", "-9223372036854775809", {0, 1}},
      {R"(["integer", "number"])", "1e2", {0, 1}},
      {R"(["null", "boolean"])", "false", {0, 1}},
      {R"(["string", "array"])", "[1]", {0, 1}},
      {R"(["object", "string"])", R"({"a": 1})", {1, 0}},
      // Without "object" the event came from "propertyNames": the names are strings.
      {R"(["string", 4])", R"({"a": 1})", {1, 0}},
  };
  for (const Case& c : cases) {
    const json::Value schema = read(std::string(R"({"type": )") + c.types + "}");
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < c.booked.size(); ++i) keys.push_back("/type/" + std::to_string(i));
    keys.push_back("/type");
    KeywordCoverageMap map = map_of(keys);
    const json::Value instance = read(c.instance);
    CoverageTracer tracer(map, schema, instance, 1.0);
    send(tracer, LazyLocation(), "/type", S);
    for (std::size_t i = 0; i < c.booked.size(); ++i) {
      EXPECT_EQ(satisfied(map, keys[i]), c.booked[i]) << c.types << " with " << c.instance << " at " << i;
    }
  }
}

TEST(CoverageTracer, ExamplesMarkWhetherTheValueWasEachExample) {
  const json::Value schema = read(R"({"properties": {"a": {"examples": [1, {"x": 2}, 3]}}})");
  KeywordCoverageMap map = map_of({"/properties/a/examples/0", "/properties/a/examples/1",
                                   "/properties/a/examples/2", "/properties/a"});
  map.log_enabled = true;
  const json::Value instance = read(R"({"a": {"x": 2.0}})");
  CoverageTracer tracer(map, schema, instance, 3.0);
  const LazyLocation root;
  const LazyLocation a = root.push_property("a");
  send(tracer, a, "/properties/a/examples", V);  // the keyword's own outcome does not matter
  EXPECT_EQ(violated(map, "/properties/a/examples/0"), 1u);
  EXPECT_EQ(satisfied(map, "/properties/a/examples/1"), 1u);
  EXPECT_EQ(violated(map, "/properties/a/examples/2"), 1u);
  EXPECT_EQ(map.touched_log, (std::vector<std::uint32_t>{1, 2, 5}));
  send(tracer, a, "/properties/a/examples", NA);
  for (const char* key : {"/properties/a/examples/0", "/properties/a/examples/1", "/properties/a/examples/2"}) {
    EXPECT_EQ(not_applicable(map, key), 1u) << key;
  }
  EXPECT_EQ(map.touched_log.size(), 3u);  // not-applicable outcomes are never logged
  // A location that names no value books every example violated.
  send(tracer, root.push_property("missing"), "/properties/a/examples", S);
  EXPECT_EQ(violated(map, "/properties/a/examples/1"), 1u);

  // An "examples" location with an entry of its own is booked like any keyword.
  KeywordCoverageMap own = map_of({"/properties/a/examples/0", "/properties/a/examples"});
  CoverageTracer own_tracer(own, schema, instance, 3.0);
  send(own_tracer, a, "/properties/a/examples", S);
  EXPECT_EQ(satisfied(own, "/properties/a/examples"), 1u);
  EXPECT_EQ(violated(own, "/properties/a/examples/0"), 0u);
}

TEST(CoverageTracer, MissingElementEntriesAreABrokenInvariant) {
  const json::Value schema = read(R"({"enum": ["a", "b"], "examples": [1, 2]})");
  const json::Value instance = read(R"("b")");
  KeywordCoverageMap map = map_of({"/enum/0", "/enum", "/examples/0"});
  CoverageTracer tracer(map, schema, instance, 1.0);
  try {
    send(tracer, LazyLocation(), "/enum", S);
    FAIL() << "no error";
  } catch (const core::InternalError& error) {
    EXPECT_NE(std::string(error.what()).find("Coverage entry missing for: /enum/1"), std::string::npos)
        << error.what();
  }
  EXPECT_THROW(send(tracer, LazyLocation(), "/examples", S), core::InternalError);

  // Without even the first element's entry, the keyword would look like one with no elements.
  struct Case {
    const char* schema;
    const char* keyword;
    bool broken;
  };
  for (const Case& c : {Case{R"({"enum": ["a", "b"]})", "/enum", true},
                        Case{R"({"type": ["string", "null"]})", "/type", true},
                        Case{R"({"type": "string"})", "/type", false},
                        Case{R"({"enum": []})", "/enum", false},
                        Case{R"({"properties": {"enum": {}}})", "/properties/enum", false}}) {
    const json::Value document = read(c.schema);
    KeywordCoverageMap bare = map_of({c.keyword});
    CoverageTracer bare_tracer(bare, document, instance, 1.0);
    if (!c.broken) {
      send(bare_tracer, LazyLocation(), c.keyword, S);
      EXPECT_EQ(satisfied(bare, c.keyword), 1u) << c.schema;
      continue;
    }
    try {
      send(bare_tracer, LazyLocation(), c.keyword, S);
      ADD_FAILURE() << "no error for " << c.schema;
    } catch (const core::InternalError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("Coverage entry missing for: ") + c.keyword + "/0"),
                std::string::npos)
          << error.what();
    }
    EXPECT_EQ(satisfied(bare, c.keyword), 0u) << c.schema;
  }
}

TEST(CoverageTracer, SatisfiedNodesMarkTheirTrivialKeywords) {
  const json::Value schema = read(R"({"properties": {"enum": {"type": "string"}}, "additionalProperties": true})");
  KeywordCoverageMap map;
  map.insert_entry("/properties/enum/type", TargetStatus::Keyword, NeededSides::Both);
  map.insert_entry("/properties/enum", TargetStatus::Subschema, NeededSides::Both);
  map.insert_entry("/properties", TargetStatus::Keyword, NeededSides::Both);
  map.insert_entry("/additionalProperties", TargetStatus::Keyword, NeededSides::ValidOnly);
  map.insert_entry("", TargetStatus::Subschema, NeededSides::Both);
  const json::Value instance = read(R"({"enum": "x"})");
  CoverageTracer tracer(map, schema, instance, 4.0);
  const LazyLocation root;
  // A property named "enum": its node is no array keyword, so nothing more is booked.
  send(tracer, root, "/properties/enum", S);
  EXPECT_EQ(satisfied(map, "/properties/enum"), 1u);
  send(tracer, root, "/nowhere", S);  // no entry: ignored
  send(tracer, root, "", S);
  EXPECT_EQ(satisfied(map, "/additionalProperties"), 1u);
  EXPECT_EQ(map.entry(*map.find_entry("/additionalProperties")).first_satisfied_at, 4.0);
  EXPECT_EQ(map.saturation_cursor, 0u);
  EXPECT_FALSE(map.saturated);
}

TEST(CoverageTracer, SaturationAdvancesWithEveryBookedEvent) {
  const json::Value schema = read(R"({"minimum": 1, "maximum": 9})");
  KeywordCoverageMap map;
  map.insert_entry("/maximum", TargetStatus::Keyword, NeededSides::ValidOnly);
  map.insert_entry("/minimum", TargetStatus::Keyword, NeededSides::InvalidOnly);
  const json::Value instance = read("0");
  CoverageTracer tracer(map, schema, instance, 1.0);
  send(tracer, LazyLocation(), "/maximum", S);
  EXPECT_EQ(map.saturation_cursor, 1u);
  send(tracer, LazyLocation(), "/minimum", NA);
  EXPECT_FALSE(map.saturated);
  send(tracer, LazyLocation(), "/minimum", V);
  EXPECT_TRUE(map.saturated);
}

// ---- Tracing a decoded value through a compiled schema.

validator::Validator compile(const json::Value& schema) {
  const validator::ValidationOptions options = validator::new_validation_options();
  auto compiled = validator::compile_validator(options, schema);
  EXPECT_TRUE(compiled.has_value());
  return std::move(*compiled);
}

KeywordMapHandle handle_of(const std::vector<std::string>& keys) {
  KeywordMapHandle handle;
  handle.map = SharedKeywordMap(map_of(keys));
  return handle;
}

TEST(TraceValue, BooleanSchemasBookOnlyTheRoot) {
  for (const bool accept : {true, false}) {
    const json::Value schema = json::Value::boolean(accept);
    const validator::Validator validator = compile(schema);
    KeywordMapHandle handle = handle_of({""});
    trace_value(handle, schema, read(R"({"a": [1]})"), validator, 2.0);
    EXPECT_EQ(satisfied(*handle.map, ""), accept ? 1u : 0u);
    EXPECT_EQ(violated(*handle.map, ""), accept ? 0u : 1u);
  }
}

TEST(TraceValue, EveryKeywordIsTracedAndTheRootCountsTheWholeValue) {
  const json::Value schema = read(R"({
    "type": "object",
    "required": ["a"],
    "properties": {"a": {"enum": ["x", "y"]}, "t": {"type": ["integer", "string"]}},
    "propertyNames": {"enum": ["a", "t", "z"]},
    "additionalProperties": true
  })");
  const validator::Validator validator = compile(schema);
  KeywordMapHandle handle = handle_of({"/type", "/required/0", "/required", "/properties/a/enum/0",
                                       "/properties/a/enum/1", "/properties/a/enum", "/properties/a",
                                       "/properties/t/type/0", "/properties/t/type/1", "/properties/t/type",
                                       "/properties/t", "/properties", "/propertyNames/enum/0",
                                       "/propertyNames/enum/1", "/propertyNames/enum/2", "/propertyNames/enum",
                                       "/propertyNames", "/additionalProperties", ""});
  handle.map.writable().assign_entry("/additionalProperties", TargetStatus::Keyword, NeededSides::ValidOnly);

  trace_value(handle, schema, read(R"({"a": "y", "t": 5, "z": 1})"), validator, 10.0);
  const KeywordCoverageMap& map = *handle.map;
  EXPECT_EQ(satisfied(map, "/properties/a/enum/1"), 1u);
  EXPECT_EQ(satisfied(map, "/properties/a/enum/0"), 0u);
  EXPECT_EQ(satisfied(map, "/properties/t/type/0"), 1u);
  EXPECT_EQ(satisfied(map, "/properties/t/type/1"), 0u);
  for (const char* name : {"/propertyNames/enum/0", "/propertyNames/enum/1", "/propertyNames/enum/2"}) {
    EXPECT_EQ(satisfied(map, name), 1u) << name;
  }
  EXPECT_EQ(satisfied(map, "/additionalProperties"), 1u);  // marked through the root
  EXPECT_EQ(satisfied(map, ""), 1u);

  // One keyword fails: every keyword is still traced, and the root counts one violation.
  trace_value(handle, schema, read(R"({"a": "w", "t": "s"})"), validator, 11.0);
  EXPECT_EQ(violated(map, "/properties/a/enum"), 1u);
  EXPECT_EQ(satisfied(map, "/properties/t/type/1"), 1u);
  EXPECT_EQ(satisfied(map, "/required"), 2u);
  EXPECT_EQ(violated(map, ""), 1u);
  EXPECT_EQ(map.entry(*map.find_entry("")).first_violated_at, 11.0);
}

TEST(TraceValue, AMapWithoutARootEntryIgnoresTheFinalEvent) {
  const json::Value schema = read(R"({"type": "string"})");
  const validator::Validator validator = compile(schema);
  KeywordMapHandle handle = handle_of({"/type"});
  trace_value(handle, schema, read("3"), validator, 1.0);
  EXPECT_EQ(violated(*handle.map, "/type"), 1u);
  EXPECT_EQ(handle.map->entry_count(), 1u);
}

// A pattern match the engine gives up is booked as not evaluated: counted as not applicable, never
// as satisfied or violated, its entry noted once in the map; the root, whose outcome rests on it,
// is not evaluated either. Keeping the trace and booking it later does the same.
TEST(TraceValue, AGivenUpPatternMatchIsBookedAsNotEvaluated) {
  const json::Value schema = read(R"({"type": "string", "pattern": "^(?:(?=a)(a+))+$", "maxLength": 1000})");
  const validator::Validator validator = compile(schema);
  const std::vector<std::string> keys = {"/type", "/pattern", "/maxLength", ""};
  KeywordMapHandle in_place = handle_of(keys);
  KeywordMapHandle kept = handle_of(keys);
  const json::Value hostile = json::Value::string(std::string(60, 'a') + "!");
  const json::Value decided = json::Value::string("aaa");
  for (const json::Value* value : {&hostile, &decided, &hostile}) {
    trace_value(in_place, schema, *value, validator, 1.0);
    const KeptTrace trace = keep_trace(schema, *value, validator);
    book_kept_trace(kept, schema, *value, trace, 1.0);
  }
  for (const KeywordMapHandle* handle : {&in_place, &kept}) {
    const KeywordCoverageMap& map = *handle->map;
    EXPECT_EQ(not_applicable(map, "/pattern"), 2u);
    EXPECT_EQ(violated(map, "/pattern"), 0u);
    EXPECT_EQ(satisfied(map, "/pattern"), 1u);
    // The root's answer is open but the value was evaluated: only the keyword is noted.
    EXPECT_EQ(map.not_evaluated, (std::vector<std::uint32_t>{*map.find_entry("/pattern")}));
    EXPECT_EQ(satisfied(map, ""), 1u);
    EXPECT_EQ(not_applicable(map, ""), 2u);
    EXPECT_EQ(violated(map, ""), 0u);
  }
}

// The applicator around a given-up match is booked not evaluated, not as the decision the branch
// would make if the match held or failed; a branch decided without it is booked as decided.
TEST(TraceValue, AnApplicatorWhoseOutcomeRestsOnAGivenUpMatchIsNotEvaluated) {
  const json::Value schema =
      read(R"({"type": "string", "anyOf": [{"pattern": "^(?:(?=a)(a+))+$"}, {"maxLength": 1}]})");
  const validator::Validator validator = compile(schema);
  const std::vector<std::string> keys = {"/type", "/anyOf", "/anyOf/0", "/anyOf/0/pattern",
                                         "/anyOf/1", "/anyOf/1/maxLength", ""};
  KeywordMapHandle in_place = handle_of(keys);
  KeywordMapHandle kept = handle_of(keys);
  const json::Value hostile = json::Value::string(std::string(60, 'a') + "!");
  trace_value(in_place, schema, hostile, validator, 1.0);
  book_kept_trace(kept, schema, hostile, keep_trace(schema, hostile, validator), 1.0);
  for (const KeywordMapHandle* handle : {&in_place, &kept}) {
    const KeywordCoverageMap& map = *handle->map;
    for (const char* open : {"/anyOf", "/anyOf/0", "/anyOf/0/pattern", ""}) {
      EXPECT_EQ(satisfied(map, open) + violated(map, open), 0u) << open;
      EXPECT_EQ(not_applicable(map, open), 1u) << open;
      // The root is noted only for a value not evaluated at all (past the budget of steps).
      EXPECT_EQ(std::find(map.not_evaluated.begin(), map.not_evaluated.end(), *map.find_entry(open)) !=
                    map.not_evaluated.end(),
                std::string_view(open) != "")
          << open;
    }
    EXPECT_EQ(violated(map, "/anyOf/1"), 1u);
    EXPECT_EQ(satisfied(map, "/type"), 1u);
  }
}

// Definitions d0 ... d<links>, each an "anyOf" of two references to the next, the last `leaf`.
json::Value diamond_chain(int links, std::string_view leaf) {
  std::string text = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < links; ++i) {
    const std::string next = "#/$defs/d" + std::to_string(i + 1);
    text += "\"d" + std::to_string(i) + R"(": {"anyOf": [{"$ref": ")" + next + R"("}, {"$ref": ")" + next + R"("}]}, )";
  }
  return read(text + "\"d" + std::to_string(links) + "\": " + std::string(leaf) + "}}");
}

// A target traced again on one value is given again from the first trace, each event with how many
// times it came: the counts, those of the elements an "enum" or a "type" array books included, are
// those of a trace that walked every way (2^8 at the end of 8 links).
TEST(TraceValue, ATraceGivenAgainCountsEachEventAsOftenAsItCame) {
  const json::Value schema = diamond_chain(8, R"({"enum": [[1], 2], "type": ["array", "null"]})");
  const validator::Validator validator = compile(schema);
  const std::vector<std::string> keys = {"/$defs/d8/enum/0", "/$defs/d8/enum/1", "/$defs/d8/enum",
                                         "/$defs/d8/type/0", "/$defs/d8/type/1", "/$defs/d8/type",
                                         "/$defs/d3/anyOf", ""};
  KeywordMapHandle handle = handle_of(keys);
  const json::Value instance = read("[1]");
  trace_value(handle, schema, instance, validator, 1.0);
  const KeywordCoverageMap& map = *handle.map;
  EXPECT_EQ(satisfied(map, "/$defs/d8/enum"), 256u);
  EXPECT_EQ(satisfied(map, "/$defs/d8/enum/0"), 256u);
  EXPECT_EQ(satisfied(map, "/$defs/d8/enum/1"), 0u);
  EXPECT_EQ(satisfied(map, "/$defs/d8/type"), 256u);
  EXPECT_EQ(satisfied(map, "/$defs/d8/type/0"), 256u);
  EXPECT_EQ(satisfied(map, "/$defs/d8/type/1"), 0u);
  EXPECT_EQ(satisfied(map, "/$defs/d3/anyOf"), 8u);
  EXPECT_EQ(satisfied(map, ""), 1u);
  EXPECT_TRUE(map.not_evaluated.empty());
}

// A value whose trace runs past the validator's budget of steps is booked on the root alone, as
// not evaluated (the one way the root is noted so): none of the keywords the trace met before it
// stopped counts it. (The repeated target's events stand below the value, so no trace of it is
// remembered, and 24 links double the work 24 times.)
TEST(TraceValue, AValuePastTheBudgetIsBookedAsNotEvaluatedOnTheRootAlone) {
  const json::Value schema = diamond_chain(24, R"({"items": {"minimum": 0}})");
  const validator::Validator validator = compile(schema);
  const std::vector<std::string> keys = {"/$ref", "/$defs/d3/anyOf", "/$defs/d24/items", ""};
  KeywordMapHandle in_place = handle_of(keys);
  KeywordMapHandle kept = handle_of(keys);
  const json::Value instance = read("[1]");
  trace_value(in_place, schema, instance, validator, 1.0);
  const KeptTrace trace = keep_trace(schema, instance, validator);
  EXPECT_TRUE(trace.given_up);
  EXPECT_TRUE(trace.events.empty());
  book_kept_trace(kept, schema, instance, trace, 1.0);
  for (const KeywordMapHandle* handle : {&in_place, &kept}) {
    const KeywordCoverageMap& map = *handle->map;
    for (const char* key : {"/$ref", "/$defs/d3/anyOf", "/$defs/d24/items"}) {
      EXPECT_EQ(satisfied(map, key) + violated(map, key) + not_applicable(map, key), 0u) << key;
    }
    EXPECT_EQ(not_applicable(map, ""), 1u);
    EXPECT_EQ(map.not_evaluated, std::vector<std::uint32_t>{*map.find_entry("")});
  }
}

TEST(TraceValue, ASharedMapIsCopiedAndTheOtherHolderKeepsItsCounts) {
  const json::Value schema = read(R"({"type": "string"})");
  const validator::Validator validator = compile(schema);
  KeywordMapHandle first = handle_of({"/type", ""});
  KeywordMapHandle second = first;  // the same map held by another operation's target
  trace_value(second, schema, read(R"("s")"), validator, 1.0);
  EXPECT_EQ(satisfied(*second.map, "/type"), 1u);
  EXPECT_EQ(satisfied(*first.map, "/type"), 0u);
  EXPECT_EQ(satisfied(*first.map, ""), 0u);
  EXPECT_FALSE(first.map.shares_block_with(second.map));
}

TEST(TraceValue, LoggingFollowsTheHandlesRequest) {
  const json::Value schema = read(R"({"type": "string"})");
  const validator::Validator validator = compile(schema);
  KeywordMapHandle quiet = handle_of({"/type", ""});
  trace_value(quiet, schema, read("1"), validator, 1.0);
  EXPECT_TRUE(quiet.map->touched_log.empty());
  EXPECT_FALSE(quiet.map->log_enabled);

  KeywordMapHandle logged = handle_of({"/type", ""});
  logged.log_requested = 1;
  trace_value(logged, schema, read("1"), validator, 1.0);
  EXPECT_TRUE(logged.map->log_enabled);
  EXPECT_EQ(logged.map->touched_log, (std::vector<std::uint32_t>{1, 3}));
}

// A ~1 KB body of ten orders against the item schema below; the tracer books every event.
TEST(TraceValue, BookingAllocatesNothingOnceTheMapIsBuilt) {
  const json::Value schema = read(R"({
    "type": "array", "minItems": 1, "items": {
      "type": "object", "required": ["id", "status"], "additionalProperties": false,
      "properties": {
        "id": {"type": "integer", "minimum": 1},
        "status": {"enum": ["open", "closed"]},
        "tags": {"type": "array", "items": {"type": ["string", "null"], "maxLength": 8}},
        "price": {"type": "number", "exclusiveMinimum": 0}
      }
    }
  })");
  std::string body = "[";
  for (int i = 1; i <= 10; ++i) {
    if (i > 1) body += ",";
    body += R"({"id": )" + std::to_string(i) + R"(, "status": ")" + (i % 2 ? "open" : "closed") +
            R"(", "tags": ["a", null, "long tag name"], "price": 1.5})";
  }
  body += "]";
  const json::Value instance = read(body);
  const validator::Validator validator = compile(schema);
  std::vector<std::string> keys = {"/type", "/minItems", "/items/type", "/items/required/0", "/items/required/1",
                                    "/items/required", "/items/additionalProperties"};
  for (const char* property : {"id", "status", "tags", "price"}) {
    const std::string base = std::string("/items/properties/") + property;
    for (const char* keyword : {"/type", "/minimum", "/enum", "/enum/0", "/enum/1", "/items", "/items/type",
                                "/items/type/0", "/items/type/1", "/items/maxLength", "/exclusiveMinimum", ""}) {
      keys.push_back(base + keyword);
    }
  }
  keys.insert(keys.end(), {"/items/properties", "/items", ""});
  KeywordMapHandle handle = handle_of(keys);
  KeywordCoverageMap& map = handle.map.writable();

  struct CountingTracer {
    CoverageTracer& tracer;
    std::size_t events = 0;
    void operator()(const TraceEvent& event) {
      ++events;
      counting = true;
      tracer(event);
      counting = false;
    }
  };
  for (int round = 0; round < 2; ++round) {
    CoverageTracer tracer(map, schema, instance, 1.0);
    CountingTracer counted{tracer};
    allocations = 0;
    (void)validator.trace(instance, counted);
    EXPECT_GT(counted.events, 100u);
    EXPECT_EQ(allocations, 0u) << "round " << round;
  }
  EXPECT_EQ(satisfied(map, "/items/properties/status/enum/0"), 10u);
  EXPECT_EQ(satisfied(map, "/items/properties/tags/items/type/1"), 20u);
}

// Keeping a trace and booking it later books what tracing in place books: on a schema of more
// keyword locations than a kept trace first makes room for (so its table of locations grows), with
// "enum", "type" arrays, single type names and "examples" side by side, traced twice (the second
// time whether a location's booking reads the instance is remembered), and on a second document
// whose "type" keywords at the same pointers name one type instead of two.
TEST(KeptTrace, BookingAKeptTraceCountsWhatTracingInPlaceCounts) {
  for (const bool arrays : {true, false}) {
    std::string text = R"({"type": "array", "items": {"type": "object", "properties": {)";
    std::vector<std::string> keys = {"/type", "/items", "/items/type", "/items/properties", ""};
    std::string item = "{";
    for (int p = 0; p < 48; ++p) {
      const std::string name = "p" + std::to_string(p);
      const std::string base = "/items/properties/" + name;
      if (p > 0) {
        text += ",";
        item += ",";
      }
      switch (p % 4) {
        case 0:
          text += "\"" + name + "\"" + (arrays ? R"(: {"type": ["string", "null"], "maxLength": 3})"
                                               : R"(: {"type": "string", "maxLength": 3})");
          keys.insert(keys.end(), {base + "/type", base + "/maxLength"});
          if (arrays) keys.insert(keys.end(), {base + "/type/0", base + "/type/1"});
          item += "\"" + name + "\": " + (p % 8 == 0 ? "\"abcd\"" : "null");
          break;
        case 1:
          text += "\"" + name + R"(": {"enum": ["a", 2, null]})";
          keys.insert(keys.end(), {base + "/enum", base + "/enum/0", base + "/enum/1", base + "/enum/2"});
          item += "\"" + name + "\": " + (p % 8 == 1 ? "2" : "\"b\"");
          break;
        case 2:
          text += "\"" + name + R"(": {"type": "integer", "minimum": 1})";
          keys.insert(keys.end(), {base + "/type", base + "/minimum"});
          item += "\"" + name + "\": " + (p % 8 == 2 ? "0" : "5");
          break;
        default:
          text += "\"" + name + R"(": {"examples": [1, "x"], "maximum": 3})";
          keys.insert(keys.end(), {base + "/examples/0", base + "/examples/1", base + "/maximum"});
          item += "\"" + name + "\": " + (p % 8 == 3 ? "\"x\"" : "4");
          break;
      }
      keys.push_back(base);
    }
    text += "}}}";
    item += "}";
    const json::Value schema = read(text);
    const json::Value instance = read("[" + item + "," + item + ", {}]");
    const validator::Validator validator = compile(schema);
    KeywordMapHandle in_place = handle_of(keys);
    KeywordMapHandle kept = handle_of(keys);
    for (int round = 0; round < 2; ++round) {
      trace_value(in_place, schema, instance, validator, 1.0 + round);
      const KeptTrace trace = keep_trace(schema, instance, validator);
      book_kept_trace(kept, schema, instance, trace, 1.0 + round);
    }
    const KeywordCoverageMap& expected = *in_place.map;
    const KeywordCoverageMap& got = *kept.map;
    ASSERT_EQ(got.entry_count(), expected.entry_count());
    for (std::uint32_t i = 0; i < expected.entry_count(); ++i) {
      EXPECT_EQ(got.entry(i), expected.entry(i)) << expected.key(i) << (arrays ? " (type arrays)" : "");
    }
    if (arrays) {
      EXPECT_EQ(satisfied(got, "/items/properties/p4/type/1"), 4u);
    }
    EXPECT_EQ(satisfied(got, "/items/properties/p1/enum/1"), 4u);
    EXPECT_EQ(violated(got, "/items/properties/p2/minimum"), 4u);
    EXPECT_EQ(got.saturation_cursor, expected.saturation_cursor);
  }
}

// Targets whose schemas are written alike share one compiled validator, so one keyword location
// comes back under many schema documents, and whether booking its events reads the instance is
// remembered per document. Here one validator serves ten documents in turn, more than a location
// remembers: at the same pointer half of them hold a "type" array (its events are kept with their
// instances) and half a single type name (its events are gathered). An answer kept for the wrong
// document either loses the instance an element booking needs or books elements that are not there.
TEST(KeptTrace, RemembersPerDocumentWhetherBookingReadsTheInstance) {
  const std::string with_array = R"({"properties": {"a": {"type": ["string", "null"]}}})";
  const std::string with_name = R"({"properties": {"a": {"type": "string"}}})";
  std::vector<json::Value> documents;
  for (int d = 0; d < 10; ++d) documents.push_back(read(d % 2 == 0 ? with_array : with_name));
  const validator::Validator validator = compile(documents[0]);
  const json::Value instance = read(R"([{"a": "x"}, {"a": null}])");
  const std::vector<std::string> array_keys = {"",        "/properties",         "/properties/a", "/properties/a/type",
                                               "/properties/a/type/0", "/properties/a/type/1"};
  const std::vector<std::string> name_keys = {"", "/properties", "/properties/a", "/properties/a/type"};
  std::vector<KeywordMapHandle> kept;
  std::vector<KeywordMapHandle> in_place;
  for (int d = 0; d < 10; ++d) {
    kept.push_back(handle_of(d % 2 == 0 ? array_keys : name_keys));
    in_place.push_back(handle_of(d % 2 == 0 ? array_keys : name_keys));
  }
  for (int round = 0; round < 3; ++round) {
    for (int d = 0; d < 10; ++d) {
      for (const json::Value& value : *instance.if_array()) {
        const KeptTrace trace = keep_trace(documents[d], value, validator);
        book_kept_trace(kept[d], documents[d], value, trace, 1.0);
        trace_value(in_place[d], documents[d], value, validator, 1.0);
      }
    }
  }
  for (int d = 0; d < 10; ++d) {
    const KeywordCoverageMap& expected = *in_place[d].map;
    const KeywordCoverageMap& got = *kept[d].map;
    for (std::uint32_t i = 0; i < expected.entry_count(); ++i) {
      EXPECT_EQ(got.entry(i), expected.entry(i)) << "document " << d << ": " << expected.key(i);
    }
  }
  EXPECT_EQ(satisfied(*kept[0].map, "/properties/a/type/0"), 3u);
  EXPECT_EQ(satisfied(*kept[0].map, "/properties/a/type/1"), 3u);
  EXPECT_EQ(satisfied(*kept[1].map, "/properties/a/type"), 6u);
}

// A schema of `count` properties that each hold one "minimum" (p<i> at least i), a value that
// passes every one and a value that fails those `fails` picks, and the schema's keyword locations.
struct MinimumProperties {
  json::Value schema;
  json::Value passing;
  json::Value failing;
  std::vector<std::string> keys = {"/type", "/properties", ""};
};

MinimumProperties minimum_properties(int count, bool (*fails)(int)) {
  MinimumProperties out;
  std::string schema_text = R"({"type": "object", "properties": {)";
  std::string passing = "{";
  std::string failing = "{";
  for (int i = 0; i < count; ++i) {
    const std::string name = "p" + std::to_string(i);
    schema_text += (i ? ", \"" : "\"") + name + R"(": {"minimum": )" + std::to_string(i) + "}";
    passing += (i ? ", \"" : "\"") + name + "\": " + std::to_string(i);
    failing += (i ? ", \"" : "\"") + name + "\": " + std::to_string(fails(i) ? i - 1 : i);
    out.keys.push_back("/properties/" + name + "/minimum");
    out.keys.push_back("/properties/" + name);
  }
  out.schema = read(schema_text + "}}");
  out.passing = read(passing + "}");
  out.failing = read(failing + "}");
  return out;
}

// Kept traces point at the locations their thread pinned. A schema with far more keyword locations
// than the thread's pin table holds makes later pins take the slots of earlier ones while traces
// that point at those are still alive; booking them afterwards must give the counts of tracing in
// place.
TEST(KeptTrace, BooksAsTracedInPlaceWhileLaterTracesRetireItsPins) {
  const MinimumProperties fixture = minimum_properties(3'000, [](int i) { return i % 2 != 0; });
  const json::Value& schema = fixture.schema;
  const std::vector<std::string>& keys = fixture.keys;
  const json::Value values[] = {fixture.passing, fixture.failing};
  const validator::Validator validator = compile(schema);

  std::vector<KeptTrace> kept;
  for (int round = 0; round < 3; ++round) {
    for (const json::Value& value : values) kept.push_back(keep_trace(schema, value, validator));
  }
  KeywordMapHandle booked = handle_of(keys);
  KeywordMapHandle in_place = handle_of(keys);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    book_kept_trace(booked, schema, values[i % 2], kept[i], 1.0);
    trace_value(in_place, schema, values[i % 2], validator, 1.0);
  }
  for (const std::string& key : keys) {
    EXPECT_EQ(satisfied(*booked.map, key), satisfied(*in_place.map, key)) << key;
    EXPECT_EQ(violated(*booked.map, key), violated(*in_place.map, key)) << key;
    EXPECT_EQ(not_applicable(*booked.map, key), not_applicable(*in_place.map, key)) << key;
  }
  EXPECT_EQ(violated(*booked.map, "/properties/p1/minimum"), 3u);
  EXPECT_EQ(satisfied(*booked.map, "/properties/p1/minimum"), 3u);
  EXPECT_EQ(satisfied(*booked.map, ""), 3u);
}

// A thread's later traces take the pins its earlier traces found for their locations, but only
// while the pin table retired none: here one schema has nearly as many keyword locations as that
// table has slots, so some share a set of it and push each other out on every trace, and each
// trace is booked and dropped before the next (so what was retired is freed). A pin taken over
// from a trace before a retirement would point at a freed location.
TEST(KeptTrace, TakesOverEarlierPinsOnlyWhileNoneWasRetired) {
  const MinimumProperties fixture = minimum_properties(450, [](int i) { return i % 3 == 0; });
  const json::Value& schema = fixture.schema;
  const std::vector<std::string>& keys = fixture.keys;
  const json::Value values[] = {fixture.passing, fixture.failing};
  const validator::Validator validator = compile(schema);

  KeywordMapHandle booked = handle_of(keys);
  KeywordMapHandle in_place = handle_of(keys);
  for (int round = 0; round < 4; ++round) {
    for (const json::Value& value : values) {
      book_kept_trace(booked, schema, value, keep_trace(schema, value, validator), 1.0);
      trace_value(in_place, schema, value, validator, 1.0);
    }
  }
  for (const std::string& key : keys) {
    EXPECT_EQ(satisfied(*booked.map, key), satisfied(*in_place.map, key)) << key;
    EXPECT_EQ(violated(*booked.map, key), violated(*in_place.map, key)) << key;
  }
  EXPECT_EQ(violated(*booked.map, "/properties/p3/minimum"), 4u);
  EXPECT_EQ(satisfied(*booked.map, "/properties/p3/minimum"), 4u);
  EXPECT_EQ(satisfied(*booked.map, ""), 4u);
}

}  // namespace
}  // namespace kestrova::coverage
