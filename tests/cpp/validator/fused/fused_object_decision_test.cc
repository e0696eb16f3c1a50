// Which validator checks which object keyword, row by row over the combinations of "properties",
// "patternProperties", "additionalProperties" and "required": whole schemas are compiled under
// each pattern engine, every keyword present must be checked by exactly one validator of the
// compiled root node, the fused validator must be of its shape's named type, and errors,
// evaluation output and trace events must not depend on the engine.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiler_fixtures.h"
#include "json/writer.h"
#include "validator/objects/fused_object.h"
#include "validator/objects/properties.h"

namespace kestrova::validator::testing {
namespace {

using objects::FusedShape;

// What a row expects to find at "/additionalProperties" in the compiled root: a fused validator,
// the plain closed-object one, or no entry. CompileError rows end before that lookup.
enum class Expect { Fused, ClosedObject, NotFused, CompileError };

// One schema with its expected decision and the instances to run through it. The row owns none of
// its texts, so each pointer must refer to a literal or to a string that lives as long as the
// tests.
struct DecisionRow {
  const char* name;
  const char* schema;
  Expect expect;
  FusedShape shape;  // Expect::Fused only
  std::vector<const char*> instances;
};

// Selects the pattern engine and leaves the other options at their defaults, so a difference
// between two runs can only come from the engine.
ValidationOptions options_for(bool automaton) {
  ValidationOptions options;
  if (automaton) {
    options.pattern_options = regex::AutomatonSettings{};
  } else {
    options.pattern_options = regex::BacktrackingSettings{};
  }
  return options;
}

// Null when the validator is not fused or is fused over the other engine's regex type, so callers
// that do not know the engine have to try both.
template <class Regex>
const objects::FusedObjectValidator<Regex>* as_fused(const KeywordValidator& validator) {
  return dynamic_cast<const objects::FusedObjectValidator<Regex>*>(&validator);
}

// Whether `validator` is of the type that names `shape` under the engine.
bool has_shape_type(const KeywordValidator& validator, FusedShape shape, bool automaton) {
  using namespace objects;
  const KeywordValidator* v = &validator;
  // The four shapes without patterns have one type for both engines, while each shape with
  // patterns has a separate type per engine. With no default label, a compiler can warn when a new
  // shape lacks a case.
  switch (shape) {
    case FusedShape::PropertiesClosed:
      return dynamic_cast<const PropertiesClosedValidator*>(v) != nullptr;
    case FusedShape::RequiredPropertiesClosed:
      return dynamic_cast<const RequiredPropertiesClosedValidator*>(v) != nullptr;
    case FusedShape::PropertiesAdditional:
      return dynamic_cast<const PropertiesAdditionalValidator*>(v) != nullptr;
    case FusedShape::AdditionalSchema:
      return dynamic_cast<const AdditionalSchemaValidator*>(v) != nullptr;
    case FusedShape::PatternClosed:
      return automaton ? dynamic_cast<const PatternClosedValidator*>(v) != nullptr
                       : dynamic_cast<const ClosedPatternsOnlyValidator*>(v) != nullptr;
    case FusedShape::PatternAdditional:
      return automaton ? dynamic_cast<const PatternAdditionalValidator*>(v) != nullptr
                       : dynamic_cast<const AdditionalPatternsOnlyValidator*>(v) != nullptr;
    case FusedShape::PropertiesPatternClosed:
      return automaton
                 ? dynamic_cast<const ClosedPatternPropertiesValidator<regex::AutomatonRegex>*>(
                       v) != nullptr
                 : dynamic_cast<const ClosedPatternPropertiesValidator<regex::BacktrackingRegex>*>(
                       v) != nullptr;
    case FusedShape::PropertiesPatternAdditional:
      return automaton ? dynamic_cast<const PropertiesPatternAdditionalValidator*>(v) != nullptr
                       : dynamic_cast<const AdditionalPatternPropertiesValidator*>(v) != nullptr;
  }
  return false;
}

// Decides which regex type a fused validator is instantiated over. Shapes without patterns use the
// automaton type even under the backtracking engine, so the test needs this to choose the right
// cast.
bool shape_has_patterns(FusedShape shape) {
  return shape == FusedShape::PatternClosed || shape == FusedShape::PatternAdditional ||
         shape == FusedShape::PropertiesPatternClosed ||
         shape == FusedShape::PropertiesPatternAdditional;
}

template <class Regex>
void add_fused_coverage(const objects::FusedObjectValidator<Regex>& fused,
                        std::map<std::string, int>& checked) {
  // Counted unconditionally, because every fused shape handles "additionalProperties"; the other
  // keywords count only if the validator has taken them over.
  ++checked["additionalProperties"];
  if (fused.parts().properties) ++checked["properties"];
  if (fused.parts().has_patterns) ++checked["patternProperties"];
  if (fused.parts().required_name) ++checked["required"];
}

// The keywords each entry of the root node checks, counted per keyword.
std::map<std::string, int> keyword_coverage(const SchemaNode& root) {
  // Keywords that nobody checks are simply missing from the map, so a reader has to treat absence
  // as zero.
  std::map<std::string, int> checked;
  for (const NodeEntry& entry : root.body().entries()) {
    const KeywordValidator& validator = *entry.validator;
    // Both engine types are tried in turn, since shapes without patterns are of the automaton type
    // whichever engine was chosen.
    if (const auto* fused = as_fused<regex::AutomatonRegex>(validator)) {
      add_fused_coverage(*fused, checked);
    } else if (const auto* fused = as_fused<regex::BacktrackingRegex>(validator)) {
      add_fused_coverage(*fused, checked);
    } else if (dynamic_cast<const objects::RequiredPropertiesValidator*>(&validator) != nullptr) {
      // This validator covers two keywords under a single entry, so counting by location alone
      // would miss one of them.
      ++checked["properties"];
      ++checked["required"];
    } else {
      // Other entries count under the last segment of their location: "/required" gives
      // "required". Keywords outside the four under test may be counted too, but they are never
      // looked up.
      const std::string_view location = entry.location.text();
      ++checked[std::string(location.substr(location.rfind('/') + 1))];
    }
  }
  return checked;
}

// Everything observable about one instance, as text, for comparison between the engines.
struct Observed {
  // Everything is kept as text or plain values, so that results can be compared after the compiled
  // validator and the parsed instance of one engine are gone.
  std::vector<std::string> errors;
  std::vector<std::string> evaluation;
  std::vector<RecordedEvent> events;
  bool valid = false;
  bool traced = false;

  friend bool operator==(const Observed&, const Observed&) = default;
};

// The dash marks a missing annotation and cannot be confused with an annotation whose value is
// JSON null, which is written as "null".
std::string annotation_text(const Annotations& annotations) {
  return annotations ? json::to_compact(annotations->value()) : "-";
}

// Runs the instance three ways, by collecting errors, by evaluating and by tracing, and keeps each
// result separately. The caller can then compare the verdicts with each other as well as across
// engines.
Observed observe(const Validator& validator, const json::Value& instance) {
  Observed seen;
  for (const BoxedError& error : validator.iter_errors(instance)) {
    seen.errors.push_back(std::string(error->instance_location().text()) + " | " +
                          std::string(error->keyword_location().text()) + " | " +
                          error->message());
  }
  ValidationContext context;
  // The root node is evaluated directly with a context owned here, because the loop below needs to
  // read that context's arena afterwards.
  const EvaluationResult result = evaluate_schema_node(validator.root(), instance, LazyLocation(),
                                                       empty_location(), nullptr, context);
  seen.valid = result.valid;
  // The root's own result comes back by value, so it gets a line of its own before the lines for
  // the arena nodes.
  std::string head = std::string(result.valid ? "valid" : "invalid") + " " +
                     annotation_text(result.annotations) + " " +
                     annotation_text(result.dropped_annotations) + " children " +
                     std::to_string(result.child_count);
  for (const OutputEntry& entry : result.errors) head += " [" + entry.keyword + ": " + entry.message + "]";
  seen.evaluation.push_back(head);
  // Nodes are written in index order together with their child and sibling links. Two engines
  // therefore agree only if they build the same tree in the same order, not just the same set of
  // results.
  for (NodeIndex i = 0; i < context.arena().size(); ++i) {
    const EvaluationNode& node = context.arena().node(i);
    std::string line = std::to_string(i) + " " + std::string(node.instance_location.text()) + " " +
                       std::string(node.schema_location.text()) + " " +
                       std::string(node.evaluation_path.text()) + " " +
                       (node.valid ? "valid" : "invalid") + " " + annotation_text(node.annotations) +
                       " " + annotation_text(node.dropped_annotations) + " first " +
                       std::to_string(node.first_child) + " next " +
                       std::to_string(node.next_sibling);
    for (const OutputEntry& entry : node.errors) line += " [" + entry.keyword + ": " + entry.message + "]";
    seen.evaluation.push_back(line);
  }
  // Tracing starts from text, so the instance is written out again; the trace's verdict comes back
  // through the last argument.
  seen.events = trace_events(validator, json::to_compact(instance), &seen.traced);
  return seen;
}

// Builds a closed schema with fifteen integer properties, p0 to p14, optionally requiring p3. The
// other rows declare at most two properties, so this covers lookup among many names.
std::string many_properties(bool required) {
  std::string text = R"({"properties": {)";
  for (int i = 0; i < 15; ++i) {
    if (i > 0) text += ", ";
    text += "\"p" + std::to_string(i) + "\": {\"type\": \"integer\"}";
  }
  text += R"(}, "additionalProperties": false)";
  if (required) text += R"(, "required": ["p3"])";
  return text + "}";
}

class FusedDecision : public ::testing::TestWithParam<DecisionRow> {};

TEST_P(FusedDecision, OneValidatorPerKeywordAndEnginesAgree) {
  const DecisionRow& row = GetParam();
  // Parsed separately from the compile so that the test can see which keywords the schema really
  // contains.
  const json::Value schema = parse(row.schema);
  // Index 0 holds the backtracking results and index 1 the automaton results, following the loop
  // order below.
  std::vector<std::vector<Observed>> per_engine;
  for (const bool automaton : {false, true}) {
    SCOPED_TRACE(automaton ? "automaton" : "backtracking");
    const Compiled compiled = compile(row.schema, Draft::Draft202012, options_for(automaton));
    if (row.expect == Expect::CompileError) {
      EXPECT_FALSE(compiled.validator.has_value());
      // Has to come before compiled.get(), as there is no validator to fetch. Nothing is added to
      // per_engine for such a row.
      continue;
    }
    const Validator& validator = compiled.get();
    const SchemaNode& root = validator.root();

    // Every keyword present is checked once; additionalProperties true needs no check.
    const std::map<std::string, int> checked = keyword_coverage(root);
    for (const char* keyword : {"properties", "patternProperties", "additionalProperties",
                                "required"}) {
      const json::Value* value = schema.get(keyword);
      const auto found = checked.find(keyword);
      const int count = found == checked.end() ? 0 : found->second;
      // With "additionalProperties": true the expected count is 0, with false or a schema it is 1,
      // and an absent keyword must not be counted either.
      const bool needs_check =
          value != nullptr && !(std::string_view(keyword) == "additionalProperties" &&
                                value->is_bool() && value->as_bool());
      // A count of 2 would mean duplicate errors for one keyword, and 0 would mean that a
      // constraint is silently ignored.
      EXPECT_EQ(count, needs_check ? 1 : 0) << keyword;
    }

    // The validator of "additionalProperties", and its type.
    const KeywordValidator* additional = nullptr;
    for (const NodeEntry& entry : root.body().entries()) {
      if (entry.location.text() == "/additionalProperties") additional = entry.validator.get();
    }
    switch (row.expect) {
      case Expect::Fused: {
        // ASSERT leaves the whole test body, which prevents the dereference of a null pointer on
        // the next line.
        ASSERT_NE(additional, nullptr);
        EXPECT_TRUE(has_shape_type(*additional, row.shape, automaton));
        // PropertiesClosed has no patterns, so this is true under both engines; PatternClosed
        // gives false under backtracking and true under the automaton.
        const bool engine_automaton = !shape_has_patterns(row.shape) || automaton;
        if (engine_automaton) {
          ASSERT_NE(as_fused<regex::AutomatonRegex>(*additional), nullptr);
          EXPECT_EQ(as_fused<regex::AutomatonRegex>(*additional)->shape(), row.shape);
        } else {
          ASSERT_NE(as_fused<regex::BacktrackingRegex>(*additional), nullptr);
          EXPECT_EQ(as_fused<regex::BacktrackingRegex>(*additional)->shape(), row.shape);
        }
        break;
      }
      // With nothing declared, there are no names or patterns to combine, so the closed schema
      // gets a simpler validator that belongs to no fused shape.
      case Expect::ClosedObject:
        ASSERT_NE(additional, nullptr);
        EXPECT_NE(dynamic_cast<const objects::ClosedObjectValidator*>(additional), nullptr);
        break;
      // Covers both an absent "additionalProperties" and the value true, which allows everything
      // and leaves no entry.
      case Expect::NotFused:
        EXPECT_EQ(additional, nullptr);
        break;
      case Expect::CompileError:
        break;
    }

    std::vector<Observed> seen;
    for (const char* text : row.instances) {
      const json::Value instance = parse(text);
      seen.push_back(observe(validator, instance));
      // Within one engine the verdicts must agree too: evaluation is valid exactly when no errors
      // are listed, and tracing returns the same answer.
      EXPECT_EQ(seen.back().valid, validator.iter_errors(instance).empty()) << text;
      EXPECT_EQ(seen.back().traced, seen.back().valid) << text;
    }
    per_engine.push_back(std::move(seen));
  }
  // Rows that fail to compile have no results, so they must leave before the size check, which
  // expects two.
  if (row.expect == Expect::CompileError) return;
  ASSERT_EQ(per_engine.size(), 2u);
  for (std::size_t i = 0; i < row.instances.size(); ++i) {
    SCOPED_TRACE(row.instances[i]);
    // Compared field by field, so that a failure shows which kind of output differs between the
    // engines.
    EXPECT_EQ(per_engine[0][i].errors, per_engine[1][i].errors);
    EXPECT_EQ(per_engine[0][i].evaluation, per_engine[1][i].evaluation);
    EXPECT_EQ(per_engine[0][i].events, per_engine[1][i].events);
    EXPECT_EQ(per_engine[0][i].valid, per_engine[1][i].valid);
  }
}

// These strings must be defined before kRows, whose rows store their c_str() pointers.
// Initialization runs in order within the file, and being const they never reallocate.
const std::string kManyClosed = many_properties(false);
const std::string kManyRequired = many_properties(true);

// In "patterns_closed", the instance {"ab": 1, "c": "x"} fails twice: "ab" matches both patterns
// and 1 is below the minimum of 2, while "c" matches neither pattern and is undeclared. The rows
// also pin when "required" joins the closed shape: with one name and no patterns it does, but with
// two names or with patterns it keeps a validator of its own.
const DecisionRow kRows[] = {
    // "patternProperties" present.
    {"patterns_not_an_object", R"({"patternProperties": 1, "additionalProperties": true})",
     Expect::CompileError, {}, {}},
    {"patterns_properties_not_an_object",
     R"({"patternProperties": {}, "properties": 1, "additionalProperties": false})",
     Expect::CompileError, {}, {}},
    {"patterns_additional_true",
     R"({"patternProperties": {"^a": {"type": "integer"}, "b+": {"minimum": 2}},
         "additionalProperties": true})",
     Expect::NotFused, {}, {R"({"ab": 1, "c": "x"})", R"({"abb": "s", "bb": 1})", "{}"}},
    {"patterns_closed",
     R"({"patternProperties": {"^a": {"type": "integer"}, "b+": {"minimum": 2}},
         "additionalProperties": false})",
     Expect::Fused, FusedShape::PatternClosed,
     {R"({"ab": 1, "c": "x"})", R"({"abb": 3, "bb": 2})", R"({"abb": "s", "d": 1, "c": 2})", "{}",
      "[1]"}},
    {"patterns_additional",
     R"({"patternProperties": {"^a": {"type": "integer"}, "b+": {"minimum": 2}},
         "additionalProperties": {"type": "string"}})",
     Expect::Fused, FusedShape::PatternAdditional,
     {R"({"ab": 1, "c": "x"})", R"({"abb": 3, "c": 2})", R"({"b": 1})", "{}", "null"}},
    {"properties_patterns_closed",
     R"({"properties": {"a": {"type": "integer"}}, "patternProperties": {"^a": {"minimum": 1}},
         "additionalProperties": false})",
     Expect::Fused, FusedShape::PropertiesPatternClosed,
     {R"({"a": 1, "ab": 2})", R"({"a": 0, "z": 1})", R"({"ab": "s"})", "{}"}},
    {"properties_patterns_closed_required_not_folded",
     R"({"properties": {"a": {}}, "patternProperties": {"^x": {}}, "required": ["a"],
         "additionalProperties": false})",
     Expect::Fused, FusedShape::PropertiesPatternClosed,
     {R"({"a": 1, "xb": 2})", R"({"xb": 1})", R"({"q": 1})"}},
    {"properties_patterns_additional",
     R"({"properties": {"a": {"type": "integer"}}, "patternProperties": {"^a": {}, "[0-9]$": {"type": "string"}},
         "additionalProperties": {"type": "boolean"}})",
     Expect::Fused, FusedShape::PropertiesPatternAdditional,
     {R"({"a": 1, "a1": "s", "c": true})", R"({"a": "x", "b2": 1, "c": 1})", "{}"}},
    // "patternProperties" absent.
    {"additional_true", R"({"properties": {"a": {"type": "integer"}}, "additionalProperties": true})",
     Expect::NotFused, {}, {R"({"a": 1, "b": 2})", R"({"a": "s"})"}},
    {"closed_alone", R"({"additionalProperties": false})", Expect::ClosedObject, {},
     {"{}", R"({"b": 2, "a": 1})", "1"}},
    {"closed_required_folded",
     R"({"properties": {"a": {"type": "integer"}, "b": {}}, "required": ["a"],
         "additionalProperties": false})",
     Expect::Fused, FusedShape::RequiredPropertiesClosed,
     {R"({"a": 1})", R"({"b": 1})", R"({"a": "s", "c": 1})", "{}"}},
    {"closed_required_folded_hashed", kManyRequired.c_str(), Expect::Fused,
     FusedShape::RequiredPropertiesClosed, {R"({"p3": 1, "p14": 2})", R"({"p0": 1, "q": 2})"}},
    {"closed_properties", R"({"properties": {"a": {"type": "integer"}}, "additionalProperties": false})",
     Expect::Fused, FusedShape::PropertiesClosed, {R"({"a": 1})", R"({"a": "s", "y": 1, "x": 2})", "{}"}},
    {"closed_properties_hashed", kManyClosed.c_str(), Expect::Fused, FusedShape::PropertiesClosed,
     {R"({"p3": 1, "p14": 2})", R"({"p0": "s", "q": 2})"}},
    {"closed_two_required_not_folded",
     R"({"properties": {"a": {}}, "required": ["a", "b"], "additionalProperties": false})",
     Expect::Fused, FusedShape::PropertiesClosed, {R"({"a": 1})", R"({"a": 1, "b": 2})", "{}"}},
    {"closed_properties_not_an_object", R"({"properties": 1, "additionalProperties": false})",
     Expect::CompileError, {}, {}},
    {"additional_schema", R"({"additionalProperties": {"type": "integer"}})", Expect::Fused,
     FusedShape::AdditionalSchema, {R"({"a": 1, "b": "x"})", "{}"}},
    {"properties_additional",
     R"({"properties": {"a": false}, "required": ["a"], "additionalProperties": {"type": "integer"}})",
     Expect::Fused, FusedShape::PropertiesAdditional, {R"({"a": 0, "z": 0})", R"({"z": "s"})"}},
    // No "additionalProperties": the keywords keep validators of their own.
    {"properties_with_two_required",
     R"({"properties": {"a": {}, "b": {"type": "integer"}}, "required": ["a", "b"]})",
     Expect::NotFused, {}, {R"({"a": 1, "b": 2})", R"({"b": "s"})"}},
    {"properties_patterns_required",
     R"({"properties": {"a": {}}, "patternProperties": {"^x": {"type": "integer"}, "y+": {}},
         "required": ["a"]})",
     Expect::NotFused, {}, {R"({"a": 1, "xy": 2})", R"({"xy": "s"})"}},
};

// GoogleTest uses the row name as part of the test name, so it must be unique and consist only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, FusedDecision, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A format that counts the values it is asked about, to see which member values is_valid reaches.
class CountingFormat final : public FormatChecker {
 public:
  // Accepting every value means that a false verdict in the test below comes from another rule,
  // never from this format. The counter is mutable because check is const.
  bool check(const json::Value&) const override {
    ++calls;
    return true;
  }
  // Objects and arrays have to count as applicable too, since nested values are the ones whose
  // checks may be postponed.
  bool applies_to(const json::Value&) const override { return true; }
  mutable int calls = 0;
};

// The closed shape with one required name answers an undeclared name, a missing name or a failing
// scalar before it validates up to four array or object values; a fifth is validated at once.
TEST(FusedRequiredClosed, IsValidDefersUpToFourNestedValues) {
  // The test keeps its own reference next to the one in the options, so it can reset and read the
  // counter while the compiled schema uses the same object.
  const auto counting = core::make_ref<CountingFormat>();
  ValidationOptions options;
  options.formats.emplace("counting", counting);
  // Draft 2020-12 only annotates formats by default, in which case the counter would stay at zero.
  options.validate_formats = true;
  const Compiled compiled = compile(
      R"({"properties": {"a": {"format": "counting"}, "b": {"format": "counting"},
                         "c": {"format": "counting"}, "d": {"format": "counting"},
                         "e": {"format": "counting"}, "n": {"type": "integer"},
                         "r": {"format": "counting"}},
          "additionalProperties": false, "required": ["r"]})",
      Draft::Draft202012, options);
  // The first entry is taken as the fused validator, and the cast confirms that all three keywords
  // were merged into this type.
  const auto* fused = dynamic_cast<const objects::RequiredPropertiesClosedValidator*>(
      compiled.get().root().body().entries()[0].validator.get());
  ASSERT_NE(fused, nullptr);
  // In the fifth case a to d are postponed, e is the fifth nested value and is checked at once, as
  // is r; the four postponed ones follow, which makes 6 calls. In the sixth, e has been checked
  // when the undeclared z ends the run, so the count is 1. The counts depend on the order of the
  // members.
  const struct {
    const char* instance;
    bool valid;
    int calls;
  } cases[] = {
      {R"({"a": {}, "b": [], "r": {}, "x": 1})", false, 0},            // undeclared x
      {R"({"a": {}, "b": []})", false, 0},                             // r missing
      {R"({"a": {}, "b": [], "n": "s", "r": 1})", false, 0},           // failing scalar n; r not reached
      {R"({"a": {}, "b": [], "r": 1})", true, 3},                      // r tested at once, a and b after
      {R"({"a": {}, "b": [], "c": {}, "d": {}, "e": {}, "r": {}})", true, 6},
      {R"({"a": {}, "b": [], "c": {}, "d": {}, "e": {}, "z": 1})", false, 1},  // e at once
      {R"({"a": 1, "r": 2, "z": 1})", false, 2},                       // scalars at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    const json::Value instance = parse(c.instance);
    // All cases share one counter, so without this reset each count would include the earlier
    // cases.
    counting->calls = 0;
    ValidationContext context;
    EXPECT_EQ(fused->is_valid(instance, context), c.valid);
    // Must be read before the next line, where validating through the whole schema calls the same
    // format again and raises the counter.
    EXPECT_EQ(counting->calls, c.calls);
    EXPECT_EQ(compiled.get().is_valid(instance), c.valid);
  }
}

}  // namespace
}  // namespace kestrova::validator::testing
