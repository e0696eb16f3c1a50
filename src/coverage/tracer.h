// Marking a keyword coverage map while validation traces one value.
//
// `trace_value` runs one decoded value (a parameter value, a body) through a target's compiled
// schema with a `CoverageTracer` as the trace callback, then books the root's overall outcome.
// The tracer books each event on the entry keyed by the event's keyword location, and adds what
// validation cannot report by itself: which "enum" element the value matched (also for property
// names checked through "propertyNames"), which "type" array elements name the value's type, which
// "examples" elements the value equals, and the trivially true keywords of a satisfied node.
//
// Booking an event allocates nothing: the entry is found through the map's location cache,
// element entries through keys built on the stack, and the instance value is reached by walking
// the event's lazy location without materialising it. Only the first "enum" event under
// "propertyNames" for an object adds a count for that object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "coverage/keyword_map.h"
#include "json/value.h"
#include "validator/compiler/driver.h"
#include "validator/node/keyword_validator.h"

namespace kestrova::coverage {

class CoverageTracer {
 public:
  // `schema` is the document the map's keys and the events' keyword locations point into;
  // `instance` the traced value. All three are borrowed for the tracer's life.
  CoverageTracer(KeywordCoverageMap& map, const json::Value& schema, const json::Value& instance,
                 double time);

  // Books one event.
  void operator()(const validator::TraceEvent& event) { record_keyword_outcome(event); }
  void record_keyword_outcome(const validator::TraceEvent& event);

 private:
  // One "enum" (its entry) checking the property names of one object of the traced value. Within
  // one value the object's address names its instance location.
  struct NamePair {
    std::uint32_t keyword_entry = 0;
    const json::Object* object = nullptr;
    friend bool operator==(const NamePair&, const NamePair&) = default;
  };
  struct NamePairHash {
    std::size_t operator()(const NamePair& pair) const noexcept;
  };

  // The "enum" or "type" array at an event's keyword location, resolved in the schema document once
  // per location for this value (the cache pins the locations it remembers). For a "type" array
  // also the first element naming each JSON type (in flag order: null, boolean, integer, number,
  // string, array, object) and that element's entry.
  static constexpr std::uint64_t kNoElement = ~std::uint64_t{0};
  struct ArrayKeyword {
    validator::Location location;
    const json::Array* elements = nullptr;
    std::array<std::uint64_t, 7> type_element{};
    std::array<std::optional<std::uint32_t>, 7> type_entry{};
  };
  [[nodiscard]] const ArrayKeyword* array_keyword(const validator::Location& location);

  void record_examples_outcome(const validator::TraceEvent& event);
  void record_enum_value_hit(const validator::TraceEvent& event, std::uint32_t keyword_entry);
  void record_type_hit(const validator::TraceEvent& event);
  void book_property_name(const validator::TraceEvent& event, std::uint32_t keyword_entry,
                          const json::Array& choices, const json::Object& names);
  // The entry of element `index` of the array keyword at `keyword`; a missing one is a broken
  // invariant of the map's builder.
  [[nodiscard]] std::uint32_t element_entry(std::string_view keyword, std::uint64_t index) const;

  KeywordCoverageMap& map_;
  const json::Value& schema_;
  const json::Value& instance_;
  // Property names of one object already booked on one "enum", for this value only.
  std::unordered_map<NamePair, std::uint64_t, NamePairHash> property_name_matches_;
  double time_;
  std::array<std::optional<ArrayKeyword>, 8> array_keywords_;
  std::size_t next_array_keyword_ = 0;
};

// Traces `instance` through `validator` into the handle's map (made writable first, so a map
// shared with other targets is copied and theirs stays as it was), then books the root event:
// Satisfied when every keyword of the root held, else Violated. Sets the map's `log_enabled` when
// the handle asks for a log; never clears it.
void trace_value(KeywordMapHandle& handle, const json::Value& schema, const json::Value& instance,
                 const validator::Validator& validator, double time);

}  // namespace kestrova::coverage
