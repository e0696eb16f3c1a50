// Small builders shared by the validator spine tests: JSON from text, hand-built schema nodes,
// a trace recorder and a probe validator that counts how often it is asked.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "validator/node/keyword_validator.h"
#include "validator/keywords/leaf.h"
#include "validator/keywords/type.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::testing {

inline json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

struct Keyword {
  std::string name;
  BoxedValidator validator;
  bool is_valid_first = true;
};

// A keyword-form node at `location` whose entries stand in the given order.
inline SchemaNode keyword_node(const Location& location, std::vector<Keyword> keywords) {
  std::vector<NodeEntry> entries;
  for (Keyword& keyword : keywords) {
    NodeEntry entry;
    entry.location = keyword.validator->keyword_location();
    entry.validator = std::move(keyword.validator);
    entry.is_valid_first = keyword.is_valid_first;
    entries.push_back(std::move(entry));
  }
  return SchemaNode(NodeBody::keywords(std::move(entries)), location);
}

// The compiled "type" of the schema object at `location`.
inline BoxedValidator type_validator(const Location& location, std::string_view type_json,
                                     referencing::Draft draft = referencing::Draft::Draft202012) {
  // The compile borrows the value only for errors; a successful compile keeps nothing of it.
  const json::Value value = parse(type_json);
  auto compiled = keywords::compile_type(location, value, draft);
  EXPECT_TRUE(compiled.has_value()) << type_json;
  return compiled ? std::move(*compiled) : nullptr;
}

struct RecordedEvent {
  std::string instance_location;
  std::string keyword_location;
  TraceOutcome outcome;

  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const RecordedEvent& event) {
    return out << "{" << event.instance_location << ", " << event.keyword_location << ", "
               << static_cast<int>(event.outcome) << "}";
  }
};

// Copies every event it is handed (events are only borrowed for the call).
// Every event as often as it came (a remembered trace given again says how often: TraceEvent::times).
struct TraceRecorder {
  std::vector<RecordedEvent> events;
  void operator()(const TraceEvent& event) {
    for (std::uint64_t i = 0; i < event.times; ++i) {
      events.push_back({std::string(materialize_location(event.instance_location).text()),
                        std::string(event.keyword_location.text()), event.outcome});
    }
  }
};

constexpr TraceOutcome kSatisfied = TraceOutcome::Satisfied;
constexpr TraceOutcome kViolated = TraceOutcome::Violated;
constexpr TraceOutcome kNotApplicable = TraceOutcome::NotApplicable;

// A leaf keyword for strings at most `limit` bytes long that counts how often it is asked.
class ProbeMaxLength final : public keywords::LeafKeywordValidator {
 public:
  ProbeMaxLength(Location location, std::uint64_t limit, int* calls)
      : LeafKeywordValidator(std::move(location)), limit_(limit), calls_(calls) {}

  bool is_valid(const json::Value& instance, ValidationContext&) const override {
    ++*calls_;
    return !instance.is_string() || instance.as_string().size() <= limit_;
  }
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override {
    if (is_valid(instance, context)) return nullptr;
    return make_error(ValidationErrorKind::max_length(limit_), location_, instance, location, path);
  }
  bool applies_to(const json::Value& instance) const override { return instance.is_string(); }

 private:
  std::uint64_t limit_;
  int* calls_;
};

}  // namespace kestrova::validator::testing
