// Helpers for the compiler tests: compile a schema text under a draft, and record trace events.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "validator/compiler/driver.h"
#include "validator/node/options.h"
#include "validator/node/schema_node.h"
#include "../spine_fixtures.h"

namespace kestrova::validator::testing {

// The schema stays alive beside the validator, for tests that look at both.
struct Compiled {
  std::unique_ptr<json::Value> schema;
  core::Result<Validator, BoxedCompileError> validator;

  [[nodiscard]] const Validator& get() const {
    EXPECT_TRUE(validator.has_value()) << (validator ? "" : validator.error()->message());
    return *validator;
  }
};

inline Compiled compile(std::string_view schema_text, Draft draft = Draft::Draft202012,
                        ValidationOptions options = {}) {
  auto schema = std::make_unique<json::Value>(parse(schema_text));
  if (!options.draft) options.draft = draft;
  auto validator = compile_validator(options, *schema);
  return Compiled{std::move(schema), std::move(validator)};
}

inline std::vector<RecordedEvent> trace_events(const Validator& validator,
                                               std::string_view instance_text, bool* valid = nullptr) {
  const json::Value instance = parse(instance_text);
  TraceRecorder recorder;
  const bool result = validator.trace(instance, recorder);
  if (valid != nullptr) *valid = result;
  return recorder.events;
}

// The keyword Locations of a keyword-form node's entries, in order.
inline std::vector<std::string> entry_locations(const SchemaNode& node) {
  std::vector<std::string> locations;
  for (const NodeEntry& entry : node.body().entries()) locations.emplace_back(entry.location.text());
  return locations;
}

}  // namespace kestrova::validator::testing
