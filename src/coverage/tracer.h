// Marking a keyword coverage map while validation traces one value.
//
// `trace_value` runs one decoded value (a parameter value, a body) through a target's compiled
// schema with a `CoverageTracer` as the trace callback, then books the root's overall outcome.
// The tracer books each event on the entry keyed by the event's keyword location, and adds what
// validation cannot report by itself: which "enum" element the value matched (also for property
// names checked through "propertyNames"), which "type" array elements name the value's type, which
// "examples" elements the value equals, and the trivially true keywords of a satisfied node.
//
// Validation and booking can also happen apart: `keep_trace` runs the trace and keeps its events
// (with the instance values the "enum", "type" and "examples" keywords need, found while the
// event's location is at hand), and `book_kept_trace` later books them in the same order, as
// trace_value would have. Recording uses this to validate bodies without holding the map's lock.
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
#include <vector>

#include "coverage/keyword_map.h"
#include "json/value.h"
#include "validator/compiler/driver.h"
#include "validator/node/keyword_validator.h"

namespace kestrova::coverage {

// The events of one traced value, for booking later. The traced value must outlive it (the
// instances point into it).
//
// An event whose booking reads the instance value ("enum", "type" and "examples" arrays) is kept
// as it came. The others are kept once per location and outcome, with how many times they came,
// at the place the first of them came: booking them together there gives the counts booking them
// one by one gives. Counts add up in any order; the one thing order decides is whether marking a
// node's trivially true keywords (mark_dependents) finds a keyword still at 0, and that depends
// only on which came first, the first event of the node or the first event of the keyword, which
// this order keeps. (All events of one value are booked at one time stamp, so first times agree.)
//
// The keyword locations of the events are pinned by the thread that kept the trace, each once for
// as long as the thread keeps traces (ThreadLocationPins), not once per trace: the compiled
// schema's locations are shared by every thread tracing with it, and taking a reference to one is
// an atomic add on a count that the other threads add to as well, on the cache line that holds the
// location's text. With a reference taken per location and trace, threads recording into one map
// spent a quarter of their time passing those lines between processors. A kept trace is therefore
// dropped on the thread that kept it, or at least before that thread ends.
class ThreadLocationPins;

struct KeptTrace {
  struct Event {
    std::uint32_t location = 0;             // index into `locations`
    validator::TraceOutcome outcome = validator::TraceOutcome::Satisfied;
    bool instance_known = false;            // booking reads the instance value
    std::uint64_t times = 1;                // the same event that many times, of one value
    const json::Value* instance = nullptr;  // set when `instance_known`
  };

  // Keeps the pins of the keeping thread from being let go while the trace lives.
  class PinLease {
   public:
    PinLease() noexcept = default;
    explicit PinLease(ThreadLocationPins& pins) noexcept;
    PinLease(PinLease&& other) noexcept : pins_(std::exchange(other.pins_, nullptr)) {}
    PinLease& operator=(PinLease&& other) noexcept;
    PinLease(const PinLease&) = delete;
    PinLease& operator=(const PinLease&) = delete;
    ~PinLease();

   private:
    ThreadLocationPins* pins_ = nullptr;
  };

  std::vector<Event> events;
  std::vector<const validator::Location*> locations;  // pinned by the keeping thread (see `lease`)
  PinLease lease;
  bool valid = false;  // the root's overall outcome
  bool undecided = false;  // the root's outcome rests on a given-up pattern match (`valid` is true)
  // The trace ran past its budget of steps (validator::EvaluationBudget): no event is kept, and the
  // value is booked as not evaluated on the root alone.
  bool given_up = false;
};

class CoverageTracer {
 public:
  // `schema` is the document the map's keys and the events' keyword locations point into;
  // `instance` the traced value. All three are borrowed for the tracer's life.
  CoverageTracer(KeywordCoverageMap& map, const json::Value& schema, const json::Value& instance,
                 double time);

  // Books one event.
  void operator()(const validator::TraceEvent& event) { record_keyword_outcome(event); }
  void record_keyword_outcome(const validator::TraceEvent& event) {
    book(Booking{event.keyword_location, event.outcome, &event.instance_location, nullptr, false, event.times});
  }
  // Books the kept events of `trace` in order, each as record_keyword_outcome booked it (as many
  // times as it came). Each location of the trace is looked up in the map once, at its first event.
  void book_kept(const KeptTrace& trace);

 private:
  // One event to book: its instance value is reached through its lazy location, or was found
  // when the event was kept.
  struct Booking {
    const validator::Location& keyword_location;
    validator::TraceOutcome outcome;
    const validator::LazyLocation* instance_location;
    const json::Value* instance;
    bool instance_known;
    std::uint64_t times;  // the same event that many times (of one value, when it reads the value)
  };
  void book(const Booking& event) {
    if (book_located(event, map_.locate_entry(event.keyword_location, &schema_))) map_.advance_saturation();
  }
  // Books the counts of one event on its entry; answers whether it booked on the entry (the map's
  // saturation is then to be advanced: once after many such bookings leaves it where advancing it
  // after each would, since counts only grow).
  bool book_located(const Booking& event, const std::optional<KeywordCoverageMap::LocatedEntry>& found);
  [[nodiscard]] const json::Value* instance_of(const Booking& event) const;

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

  void record_examples_outcome(const Booking& event);
  void record_enum_value_hit(const Booking& event, std::uint32_t keyword_entry);
  void record_type_hit(const Booking& event);
  void book_property_name(const Booking& event, std::uint32_t keyword_entry,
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
  // Made in place on the first array keyword booked (most values book none).
  std::optional<std::array<std::optional<ArrayKeyword>, 8>> array_keywords_;
  std::size_t next_array_keyword_ = 0;
};

// Traces `instance` through `validator` into the handle's map (made writable first, so a map
// shared with other targets is copied and theirs stays as it was), then books the root event:
// Satisfied when every keyword of the root held, else Violated; not applicable when the answer
// rests on a given-up pattern match (whose keyword is noted as not evaluated). A trace past the
// validator's budget of steps books nothing but the root, as not evaluated (noted in the map's
// `not_evaluated`: the one way the root is noted there). Sets the map's `log_enabled` when the
// handle asks for a log; never clears it.
void trace_value(KeywordMapHandle& handle, const json::Value& schema, const json::Value& instance,
                 const validator::Validator& validator, double time);

// The first half of trace_value, which touches no map: the trace of `instance`, kept. `schema` is
// the document the events' keyword locations point into (as for trace_value).
[[nodiscard]] KeptTrace keep_trace(const json::Value& schema, const json::Value& instance,
                                   const validator::Validator& validator);

// The second half: books a kept trace of `instance` into the handle's map as trace_value would.
void book_kept_trace(KeywordMapHandle& handle, const json::Value& schema, const json::Value& instance,
                     const KeptTrace& trace, double time);

}  // namespace kestrova::coverage
