// Builders for the applicator tests: subschema nodes made of small leaf keywords, so that each
// test states its schema in a line and the trace recorder shows the order of events.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "../spine_fixtures.h"
#include "validator/node/false_schema.h"
#include "validator/keywords/leaf.h"

namespace kestrova::validator::testing {

// The text is a JSON pointer such as "/allOf/0", so tests can place a node anywhere without
// building its parents.
inline Location at(std::string_view pointer) { return Location::from_text(pointer); }

inline SchemaNode true_node(const Location& location) { return boolean_schema_node(true, location); }
inline SchemaNode false_node(const Location& location) {
  return boolean_schema_node(false, location);
}

// "minimum" over integers written as plain digits: enough to make a number fail.
class TestMinimum final : public keywords::LeafKeywordValidator {
 public:
  TestMinimum(Location location, long limit)
      : LeafKeywordValidator(std::move(location)), limit_(limit) {}
  // Anything that isn't a number passes, as with the real keyword, so a test that needs other
  // types refused has to add "type".
  bool is_valid(const json::Value& instance, ValidationContext&) const override {
    if (!instance.is_number()) return true;
    const std::string text(instance.number_text());
    long value = 0;
    // Reads an optional minus sign and digits and stops at the first other character, so "-3"
    // gives -3 but "2.5" gives 2. The result code is ignored: a number too large for long leaves
    // `value` at 0. Tests should keep to small integers.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value >= limit_;
  }
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override {
    // Asking is_valid first keeps both answers in step; a null error means the instance was
    // accepted.
    if (is_valid(instance, context)) return nullptr;
    return make_error(ValidationErrorKind::minimum(json::Value::integer(limit_)), location_,
                      instance, location, path);
  }
  // Matches the early return in is_valid: an instance that passes only because it isn't a number
  // is reported as not applicable.
  bool applies_to(const json::Value& instance) const override { return instance.is_number(); }

 private:
  long limit_;
};

// Accepts objects whose "kind" member is `expected`; counts how often it is asked is_valid.
class KindIs final : public keywords::LeafKeywordValidator {
 public:
  // `calls` belongs to the test, must not be null, and has to outlive the validator, which writes
  // through it on each check.
  KindIs(Location location, std::string expected, int* calls)
      : LeafKeywordValidator(std::move(location)), expected_(std::move(expected)), calls_(calls) {}
  bool is_valid(const json::Value& instance, ValidationContext&) const override {
    ++*calls_;
    // A value that isn't an object, or an object without "kind", ends as null and is refused, so
    // this leaf doesn't ignore foreign types the way "minimum" does.
    const json::Value* kind = instance.is_object() ? instance.as_object().find("kind") : nullptr;
    return kind != nullptr && kind->is_string() && kind->as_string() == expected_;
  }
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override {
    // This goes through is_valid, so a validate call raises the counter too. A test that counts
    // calls has to reckon with both paths.
    if (is_valid(instance, context)) return nullptr;
    return make_error(ValidationErrorKind::constant(json::Value::string(expected_)), location_,
                      instance, location, path);
  }
  // Consistent with is_valid, which gives a verdict on values of every type and doesn't pass the
  // ones it can't read.
  bool applies_to(const json::Value&) const override { return true; }

 private:
  std::string expected_;
  int* calls_;
};

// {"type": <type_json>} at `location`.
inline SchemaNode type_node(const Location& location, std::string_view type_json) {
  std::vector<Keyword> keywords;
  keywords.push_back({"type", type_validator(location, type_json)});
  return keyword_node(location, std::move(keywords));
}

// {"minimum": limit} at `location`.
inline SchemaNode minimum_node(const Location& location, long limit) {
  // The keyword's location is the node's location extended by its name: a node at "/allOf/0" gets
  // "/allOf/0/minimum", which is what traces and errors then show.
  std::vector<Keyword> keywords;
  keywords.push_back(
      {"minimum", std::make_unique<TestMinimum>(join_location(location, "minimum"), limit)});
  return keyword_node(location, std::move(keywords));
}

// {"type": <type_json>, "minimum": limit} at `location`, "type" first.
inline SchemaNode type_minimum_node(const Location& location, std::string_view type_json,
                                    long limit) {
  // The insertion order is the order in which a trace is meant to list the two keywords, so
  // swapping the pushes would change the expected event sequences.
  std::vector<Keyword> keywords;
  keywords.push_back({"type", type_validator(location, type_json)});
  keywords.push_back(
      {"minimum", std::make_unique<TestMinimum>(join_location(location, "minimum"), limit)});
  return keyword_node(location, std::move(keywords));
}

// Several nodes may share one counter, which then gives the total number of checks, or have one
// each to show which of them were asked.
inline SchemaNode kind_node(const Location& location, std::string expected, int* calls) {
  std::vector<Keyword> keywords;
  keywords.push_back(
      {"kind", std::make_unique<KindIs>(join_location(location, "kind"), std::move(expected), calls)});
  return keyword_node(location, std::move(keywords));
}

// Builds the list by moves, in argument order. A braced initializer list would offer its elements
// as const and so force a copy of each node.
template <class... Nodes>
std::vector<SchemaNode> nodes(Nodes... made) {
  std::vector<SchemaNode> list;
  (list.push_back(std::move(made)), ...);
  return list;
}

// Starts at the instance root with a new recorder and context, so events from one call can't mix
// with those of another. `answer` is optional and receives the verdict that the trace returns.
inline std::vector<RecordedEvent> trace_events(const KeywordValidator& validator,
                                               const json::Value& instance, bool* answer = nullptr) {
  TraceRecorder recorder;
  ValidationContext context;
  const LazyLocation root;
  const bool valid = validator.trace(instance, root, recorder, context);
  if (answer != nullptr) *answer = valid;
  return recorder.events;
}

// Errors are appended to the list passed in, so an empty list means the instance was accepted. The
// null path says that no reference was followed on the way here.
inline ErrorList all_errors(const KeywordValidator& validator, const json::Value& instance) {
  ErrorList errors;
  ValidationContext context;
  const LazyLocation root;
  validator.iter_errors(instance, root, nullptr, context, errors);
  return errors;
}

// Stops at the validator's first error and returns null when the instance is accepted.
inline BoxedError first_error(const KeywordValidator& validator, const json::Value& instance) {
  ValidationContext context;
  const LazyLocation root;
  return validator.validate(instance, root, nullptr, context);
}

// Uses the plain yes-or-no path, which builds no error and can therefore be compared with the
// results of the helpers above.
inline bool valid(const KeywordValidator& validator, const json::Value& instance) {
  ValidationContext context;
  return validator.is_valid(instance, context);
}

}  // namespace kestrova::validator::testing
