#include "coverage/tracer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/internal_error.h"
#include "validator/node/location.h"
#include "validator/numbers/equality.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

using validator::LazyLocation;
using validator::LocationSegment;
using validator::TraceOutcome;

// The value an instance location names inside `root`, reached segment by segment from the root
// without building the pointer text; nothing when the location names nothing.
const json::Value* resolve_instance(const json::Value& root, const LazyLocation& location) {
  std::size_t depth = 0;
  for (const LazyLocation* node = &location; !node->is_root(); node = node->parent()) ++depth;
  constexpr std::size_t kInlineDepth = 32;
  std::array<const LazyLocation*, kInlineDepth> inline_steps{};
  std::vector<const LazyLocation*> deep_steps;
  const LazyLocation** steps = inline_steps.data();
  if (depth > kInlineDepth) {
    deep_steps.resize(depth);
    steps = deep_steps.data();
  }
  std::size_t position = depth;
  for (const LazyLocation* node = &location; !node->is_root(); node = node->parent()) steps[--position] = node;

  const json::Value* value = &root;
  for (std::size_t i = 0; i < depth && value != nullptr; ++i) {
    const LocationSegment& segment = steps[i]->segment();
    if (segment.kind == LocationSegment::Kind::Property) {
      value = value->get(segment.name);
    } else {
      const json::Array* elements = value->if_array();
      value = elements != nullptr && segment.index < elements->size() ? &(*elements)[segment.index] : nullptr;
    }
  }
  return value;
}

// Number text that reads as a signed or an unsigned 64-bit integer: an optional sign, then decimal
// digits only (so 5.0 and 1e2 do not).
bool reads_as_64bit_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text) {
    if (!core::is_ascii_digit(c)) return false;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc{} || end != text.data() + text.size()) return false;
  return !negative || magnitude <= (std::uint64_t{1} << 63);
}

// The first element of `elements` that is the string `text`.
std::optional<std::uint64_t> first_string_element(const json::Array& elements, std::string_view text) {
  for (std::uint64_t i = 0; i < elements.size(); ++i) {
    const std::string* element = elements[i].if_string();
    if (element != nullptr && *element == text) return i;
  }
  return std::nullopt;
}

// The type names in flag order, and their positions.
constexpr std::array<std::string_view, 7> kTypeNames = {"null", "boolean", "integer", "number",
                                                        "string", "array", "object"};
constexpr std::size_t kNull = 0, kBoolean = 1, kInteger = 2, kNumber = 3, kString = 4, kArray = 5, kObject = 6;

const json::Array* array_at(const json::Value& schema, std::string_view pointer) {
  const json::Value* value = validator::referencing::resolve_pointer(schema, pointer);
  return value != nullptr ? value->if_array() : nullptr;
}

// Whether booking an event of the keyword at `location` reads the instance value. Only these
// keywords do: "examples", and an "enum" or "type" array with elements (a single type name, or a
// property named "type", has none; a location the schema does not hold is kept whole, to be safe).
// Worked out once per pinned location and schema document (ThreadLocationPins), as it would
// otherwise be resolved in the schema document once per traced value.
bool booking_reads_instance(const json::Value& schema, const validator::Location& location) {
  const std::string_view keyword = location.text();
  if (!keyword.ends_with("/enum") && !keyword.ends_with("/type")) return keyword.ends_with("/examples");
  const json::Value* value = validator::referencing::resolve_pointer(schema, keyword);
  const json::Array* elements = value != nullptr ? value->if_array() : nullptr;
  return value == nullptr || (elements != nullptr && !elements->empty());
}

// What keep_trace knows of each keyword location of one trace, by the identity of the location's
// text: open addressing with linear probing, never evicting within a trace, so each location is
// looked at once per trace whatever addresses the texts have. Per location its slot holds its
// number in the trace (its place in KeptTrace::locations), whether booking reads the instance value
// and, per outcome, the kept event that gathers the events booked without their instance, which
// counts them itself: an event that gathers costs one probe and one add.
//
// Each thread keeps one, reused from trace to trace (`begin` starts a trace): a slot belongs to the
// trace whose number it carries, so starting a trace clears nothing. A slot keeps its location
// after its trace, with the pin and the booking answer found for it then, so that a later trace
// meeting the location again (the same validators trace value after value) takes them without
// asking the thread's pins; they hold while the pins retired nothing since (`ThreadLocationPins::
// epoch`) and the schema document is the same. A trace that finds kMostRemembered locations
// remembered starts with an empty table. The events and pinned locations of a trace are gathered
// in its buffers too and copied out once, at their final size.
class TraceLocations {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  struct Slot {
    const void* identity = nullptr;  // nullptr: free
    std::uint32_t trace = 0;         // the trace that met the location last
    std::uint32_t index = 0;         // the location's number in that trace
    std::array<std::uint32_t, 4> event{kNone, kNone, kNone, kNone};  // per outcome, into the trace's events
    bool needs_instance = false;  // booking reads the instance value: each event is kept as it came
    // What the pins answered for the location, under `schema` and while the pins' epoch is still
    // `pins_epoch`.
    const validator::Location* pin = nullptr;
    const json::Value* schema = nullptr;
    std::uint64_t pins_epoch = 0;
  };

  TraceLocations() : slots_(kSmallest) {}
  TraceLocations(const TraceLocations&) = delete;
  TraceLocations& operator=(const TraceLocations&) = delete;

  // Starts a trace: no location met, no event kept.
  void begin() {
    if (++trace_ == 0 || remembered_ >= kMostRemembered) {
      // The numbers wrapped (a slot of trace 0 must not be taken for one of this trace), or the
      // table remembers too much: it starts empty.
      std::fill(slots_.begin(), slots_.end(), Slot{});
      remembered_ = 0;
      trace_ = 1;
    }
    pinned.clear();
    events.clear();
  }

  // The slot of `identity` when this trace met it already, else nullptr with `at` the slot that
  // start() takes (free, or remembering the location from an earlier trace).
  Slot* find(const void* identity, std::size_t& at) noexcept {
    for (at = slot_of(identity) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.identity == identity) return slot.trace == trace_ ? &slot : nullptr;
      if (slot.identity == nullptr) return nullptr;
    }
  }
  // The slot at `at` (find()'s answer), for what an earlier trace remembers there.
  [[nodiscard]] Slot& slot(std::size_t at) noexcept { return slots_[at]; }
  // Makes the slot at `at`, holding `identity` and its pin, the next location of this trace.
  Slot& start(const void* identity, std::size_t at) {
    Slot* slot = &slots_[at];
    const bool fresh = slot->identity == nullptr;
    slot->identity = identity;
    slot->trace = trace_;
    slot->index = static_cast<std::uint32_t>(pinned.size());
    slot->event = {kNone, kNone, kNone, kNone};
    pinned.push_back(slot->pin);
    if (fresh && ++remembered_ * 2 > slots_.size()) {
      grow();
      slot = find(identity, at);
    }
    return *slot;
  }

  std::vector<const validator::Location*> pinned;  // the pinned location of each, in order of first event
  std::vector<KeptTrace::Event> events;            // of this trace

 private:
  static constexpr std::size_t kSmallest = 64;
  static constexpr std::size_t kMostRemembered = 1024;
  static std::size_t slot_of(const void* identity) noexcept {
    // Location texts are at least 16-byte aligned allocations; the multiply spreads the rest.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity) >> 4);
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 40);
  }
  void grow() {
    std::vector<Slot> grown(slots_.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.identity == nullptr) continue;
      std::size_t at = slot_of(slot.identity) & mask;
      while (grown[at].identity != nullptr) at = (at + 1) & mask;
      grown[at] = slot;
    }
    slots_ = std::move(grown);
    mask_ = mask;
  }

  std::vector<Slot> slots_;  // a power of two
  std::size_t mask_ = kSmallest - 1;
  std::uint32_t trace_ = 0;     // the number of the current trace
  std::size_t remembered_ = 0;  // slots taken
};
}  // namespace

// The keyword locations one thread has pinned for the traces it keeps: a two-way set-associative
// table of references, kept from trace to trace, so that a location reported again costs no change
// to its shared count. A location that takes the slot of another (the way of its set asked for less
// recently) retires the other's reference, which is let go only once no trace the thread keeps is
// alive (traces point at the pinned locations). At most kSlots references per thread stay taken: a
// location of a schema freed meanwhile stays allocated until its slot is taken or the thread ends.
//
// Each slot also remembers whether booking its location's events reads the instance value, for
// the last few schema documents asked about. That depends on the location and the document only; a
// pinned location's text names it alone while it is pinned (a location text belongs to one
// compile and is never made again).
class ThreadLocationPins {
 public:
  struct Pin {
    const validator::Location* location = nullptr;
    bool reads_instance = false;  // booking the location's events under `schema` reads the instance
  };

  // The pinned location with the text of `location`, pinned now if it was not.
  Pin pin(const json::Value& schema, const validator::Location& location) {
    const void* identity = location.identity();
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity) >> 4);
    const auto set = static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> (64 - kSetBits));
    // Two ways per set: two locations of one trace that share a set do not push each other out.
    const std::size_t way = slots_[2 * set].identity == identity ? 0 : slots_[2 * set + 1].identity == identity ? 1 : 2;
    if (way != 2) [[likely]] {
      recent_way_[set] = static_cast<std::uint8_t>(way);
      const Slot& slot = slots_[2 * set + way];
      for (std::size_t i = 0; i < kDocuments; ++i) {
        if (slot.schemas[i] == &schema) return Pin{slot.pinned.get(), ((slot.reads_instance >> i) & 1U) != 0};
      }
    }
    return pin_anew(schema, location, set, way);
  }

  // Changes whenever a pinned location is retired: a location pinned while the epoch was what it
  // is now is still pinned.
  [[nodiscard]] std::uint64_t epoch() const noexcept { return epoch_; }

  // A trace kept from now on; the retired references go when none was alive.
  void lease() noexcept {
    if (live_.load(std::memory_order_acquire) == 0) retired_.clear();
    live_.fetch_add(1, std::memory_order_relaxed);
  }
  // A trace dropped (on any thread).
  void release() noexcept { live_.fetch_sub(1, std::memory_order_release); }

 private:
  // The rest of pin(): a location not pinned yet (`way` 2), or not asked about under `schema`.
  [[gnu::noinline]] Pin pin_anew(const json::Value& schema, const validator::Location& location, std::size_t set,
                                 std::size_t way) {
    const void* identity = location.identity();
    if (way == 2) way = 1 - recent_way_[set];
    recent_way_[set] = static_cast<std::uint8_t>(way);
    Slot& slot = slots_[2 * set + way];
    if (slot.identity != identity) {
      if (slot.pinned) {
        retired_.push_back(std::move(slot.pinned));
        ++epoch_;
      }
      slot.pinned = std::make_unique<validator::Location>(location);
      slot.identity = identity;
      slot.schemas.fill(nullptr);
    }
    // Targets whose schemas are written alike share one compiled validator, so one location is
    // asked about under each of their documents in turn: the last few are remembered.
    const std::size_t i = slot.next_document;
    slot.next_document = static_cast<std::uint8_t>((i + 1) % kDocuments);
    slot.schemas[i] = &schema;
    const bool reads = booking_reads_instance(schema, location);
    slot.reads_instance = static_cast<std::uint8_t>((slot.reads_instance & ~(1U << i)) | (unsigned{reads} << i));
    return Pin{slot.pinned.get(), reads};
  }

  static constexpr unsigned kSetBits = 9;
  static constexpr std::size_t kSlots = std::size_t{2} << kSetBits;
  static constexpr std::size_t kDocuments = 8;
  struct Slot {
    const void* identity = nullptr;
    std::unique_ptr<validator::Location> pinned;  // boxed: traces point at it, also once retired
    std::array<const json::Value*, kDocuments> schemas{};  // the documents `reads_instance` answers for
    std::uint8_t reads_instance = 0;                        // bit i: the answer for schemas[i]
    std::uint8_t next_document = 0;                         // the one to replace next
  };
  std::array<Slot, kSlots> slots_{};  // way w of set i at 2 * i + w
  std::array<std::uint8_t, kSlots / 2> recent_way_{};  // per set, the way asked for last
  std::vector<std::unique_ptr<validator::Location>> retired_;
  std::atomic<std::size_t> live_{0};  // traces kept by this thread and not dropped yet
  std::uint64_t epoch_ = 0;
};

namespace {

ThreadLocationPins& this_thread_pins() {
  thread_local ThreadLocationPins pins;
  return pins;
}

}  // namespace

KeptTrace::PinLease::PinLease(ThreadLocationPins& pins) noexcept : pins_(&pins) { pins.lease(); }

KeptTrace::PinLease& KeptTrace::PinLease::operator=(PinLease&& other) noexcept {
  if (this != &other) {
    if (pins_ != nullptr) pins_->release();
    pins_ = std::exchange(other.pins_, nullptr);
  }
  return *this;
}

KeptTrace::PinLease::~PinLease() {
  if (pins_ != nullptr) pins_->release();
}

std::size_t CoverageTracer::NamePairHash::operator()(const NamePair& pair) const noexcept {
  return std::hash<const void*>{}(pair.object) ^ (std::size_t{pair.keyword_entry} * 0x9e3779b97f4a7c15ULL);
}

CoverageTracer::CoverageTracer(KeywordCoverageMap& map, const json::Value& schema, const json::Value& instance,
                               double time)
    : map_(map),
      schema_(schema),
      instance_(instance),
      time_(time) {
  map_.prepare_location_cache();
}

std::uint32_t CoverageTracer::element_entry(std::string_view keyword, std::uint64_t index) const {
  const std::optional<std::uint32_t> found = map_.find_element_entry(keyword, index);
  if (!found) {
    core::raise_internal_error(std::string("Coverage entry missing for: ")
                                   .append(keyword)
                                   .append("/")
                                   .append(std::to_string(index)));
  }
  return *found;
}

const json::Value* CoverageTracer::instance_of(const Booking& event) const {
  if (event.instance_location != nullptr) return resolve_instance(instance_, *event.instance_location);
  if (!event.instance_known) {
    core::raise_internal_error(std::string("Kept trace event without its instance value: ")
                                   .append(event.keyword_location.text()));
  }
  return event.instance;
}

void CoverageTracer::book_kept(const KeptTrace& trace) {
  // The entry of each location of the trace, looked up at its first event (so a broken map is
  // found where booking event by event finds it). Locations are numbered in the order of their
  // first events, so the first event of a location not looked up yet is always that of the next.
  thread_local std::vector<std::optional<KeywordCoverageMap::LocatedEntry>> found;
  if (found.size() < trace.locations.size()) found.resize(trace.locations.size());
  std::uint32_t looked_up = 0;
  bool booked = false;
  for (const KeptTrace::Event& event : trace.events) {
    const validator::Location& location = *trace.locations[event.location];
    if (event.location >= looked_up) {
      if (event.location != looked_up) core::raise_internal_error("Kept trace event ahead of its location's first event");
      found[looked_up++] = map_.locate_entry(location, &schema_);
    }
    booked |= book_located(Booking{location, event.outcome, nullptr, event.instance, event.instance_known, event.times},
                           found[event.location]);
  }
  if (booked) map_.advance_saturation();
}

bool CoverageTracer::book_located(const Booking& event, const std::optional<KeywordCoverageMap::LocatedEntry>& found) {
  if (!found) {
    // An "examples" keyword has entries for its elements only.
    if (event.keyword_location.text().ends_with("/examples")) record_examples_outcome(event);
    return false;
  }
  const std::uint32_t index = found->index;
  switch (event.outcome) {
    case TraceOutcome::Satisfied: {
      map_.book_satisfied(index, time_, event.times);
      // Only an "enum" or "type" array has element entries to book; a single type name, or a
      // property that happens to be named "enum" or "type", has none.
      if (found->has_elements) {
        if (event.times != 1 && !event.instance_known && event.instance_location == nullptr) {
          core::raise_internal_error(std::string("Element outcomes booked without their instances: ")
                                         .append(event.keyword_location.text()));
        }
        const std::string_view keyword = event.keyword_location.text();
        if (keyword.ends_with("/enum")) {
          record_enum_value_hit(event, index);
        } else {
          record_type_hit(event);
        }
      }
      if (found->has_dependents) map_.mark_dependents(index, time_);
      break;
    }
    case TraceOutcome::Violated: map_.book_violated(index, time_, event.times); break;
    case TraceOutcome::NotApplicable: map_.book_not_applicable(index, event.times); break;
    case TraceOutcome::NotEvaluated: map_.book_not_evaluated(index, event.times); break;
  }
  return true;
}

const CoverageTracer::ArrayKeyword* CoverageTracer::array_keyword(const validator::Location& location) {
  if (!array_keywords_) array_keywords_.emplace();
  for (const std::optional<ArrayKeyword>& known : *array_keywords_) {
    if (known && known->location.shares_text_with(location)) return known->elements ? &*known : nullptr;
  }
  std::optional<ArrayKeyword>& made = (*array_keywords_)[next_array_keyword_];
  next_array_keyword_ = (next_array_keyword_ + 1) % array_keywords_->size();
  made = ArrayKeyword{location, array_at(schema_, location.text()), {}, {}};
  if (made->elements == nullptr) return nullptr;
  if (location.text().ends_with("/type")) {
    for (std::size_t flag = 0; flag < kTypeNames.size(); ++flag) {
      const std::optional<std::uint64_t> element = first_string_element(*made->elements, kTypeNames[flag]);
      made->type_element[flag] = element.value_or(kNoElement);
      if (element) made->type_entry[flag] = map_.find_element_entry(location.text(), *element);
    }
  }
  return &*made;
}

void CoverageTracer::record_examples_outcome(const Booking& event) {
  const std::string_view keyword = event.keyword_location.text();
  const json::Array* examples = array_at(schema_, keyword);
  if (examples == nullptr) return;
  const json::Value* value = instance_of(event);
  for (std::uint64_t i = 0; i < examples->size(); ++i) {
    const std::uint32_t element = element_entry(keyword, i);
    if (event.outcome == TraceOutcome::NotApplicable) {
      map_.book_not_applicable(element, event.times);
    } else if (value != nullptr && validator::numbers::deep_equal_values(*value, (*examples)[i])) {
      map_.book_satisfied(element, time_, event.times);
    } else {
      map_.book_violated(element, time_, event.times);
    }
  }
}

void CoverageTracer::record_enum_value_hit(const Booking& event, std::uint32_t keyword_entry) {
  const std::string_view keyword = event.keyword_location.text();
  const ArrayKeyword* known = array_keyword(event.keyword_location);
  if (known == nullptr) return;
  const json::Array* choices = known->elements;
  const json::Value* value = instance_of(event);
  if (value == nullptr) return;
  for (std::uint64_t i = 0; i < choices->size(); ++i) {
    if (validator::numbers::deep_equal_values(*value, (*choices)[i])) {
      map_.book_satisfied(element_entry(keyword, i), time_, event.times);
      return;
    }
  }
  // An object that equals no element: the event came from "propertyNames", which reports one
  // Satisfied per matching property name at the object's location (each time it came, the next
  // name; past the last, nothing).
  if (const json::Object* names = value->if_object()) {
    for (std::uint64_t n = 0; n < event.times && n <= names->size(); ++n) {
      book_property_name(event, keyword_entry, *choices, *names);
    }
  }
}

void CoverageTracer::book_property_name(const Booking& event, std::uint32_t keyword_entry,
                                        const json::Array& choices, const json::Object& names) {
  const std::string_view keyword = event.keyword_location.text();
  std::uint64_t& booked = property_name_matches_[NamePair{keyword_entry, &names}];
  // The names already booked are the first `booked` names (in key order) that some element
  // matches; the next such name is the one this event reports.
  std::uint64_t passed = 0;
  for (const json::Member& member : names) {
    const std::optional<std::uint64_t> element = first_string_element(choices, member.key);
    if (!element) continue;
    if (passed < booked) {
      ++passed;
      continue;
    }
    booked += 1;
    map_.book_satisfied(element_entry(keyword, *element), time_);
    return;
  }
}

void CoverageTracer::record_type_hit(const Booking& event) {
  const ArrayKeyword* names = array_keyword(event.keyword_location);
  if (names == nullptr) return;
  const json::Value* value = instance_of(event);
  if (value == nullptr) return;

  // Candidate types by the value's kind, as positions in kTypeNames.
  std::array<std::size_t, 2> candidates{};
  std::size_t count = 1;
  switch (value->kind()) {
    case json::Kind::Null: candidates[0] = kNull; break;
    case json::Kind::Bool: candidates[0] = kBoolean; break;
    case json::Kind::Number:
      if (reads_as_64bit_integer(value->number_text())) {
        candidates = {kInteger, kNumber};
        count = 2;
      } else {
        candidates[0] = kNumber;
      }
      break;
    case json::Kind::String: candidates[0] = kString; break;
    case json::Kind::Array: candidates[0] = kArray; break;
    case json::Kind::Object:
      // Without "object" among the names the event came from "propertyNames", which checks the
      // object's property names: strings.
      candidates[0] = names->type_element[kObject] != kNoElement ? kObject : kString;
      break;
  }
  for (std::size_t c = 0; c < count; ++c) {
    const std::uint64_t element = names->type_element[candidates[c]];
    if (element == kNoElement) continue;
    const std::optional<std::uint32_t> entry = names->type_entry[candidates[c]];
    map_.book_satisfied(entry ? *entry : element_entry(event.keyword_location.text(), element), time_, event.times);
  }
}

namespace {

// The root's event: not evaluated only for a value past the budget; an answer left open by a
// given-up match counts as not applicable there (the match's keyword is noted).
validator::TraceOutcome root_outcome(validator::TraceAnswer answer, bool given_up) {
  if (given_up) return validator::TraceOutcome::NotEvaluated;
  return answer.undecided ? validator::TraceOutcome::NotApplicable : answer.outcome();
}

}  // namespace

void trace_value(KeywordMapHandle& handle, const json::Value& schema, const json::Value& instance,
                 const validator::Validator& validator, double time) {
  // A trace past its budget is booked on its root alone, so no event may reach the map before the
  // trace has ended: it is kept first, unless it cannot run past the budget on this value.
  if (!validator.trace_stays_within_budget(instance)) {
    book_kept_trace(handle, schema, instance, keep_trace(schema, instance, validator), time);
    return;
  }
  KeywordCoverageMap& map = handle.map.writable();
  if (handle.log_requested == 1) map.log_enabled = true;
  CoverageTracer tracer(map, schema, instance, time);
  bool given_up = false;
  const validator::TraceAnswer answer = validator.trace_answer(instance, tracer, &given_up);
  core::check_invariant(!given_up, "a trace within its bound of steps was given up");
  const LazyLocation root;
  const validator::Location schema_root = validator::empty_location();
  tracer(validator::TraceEvent{root, schema_root, root_outcome(answer, false)});
}

namespace {

// The trace callback of keep_trace. An event of a location met before in the trace whose outcome
// gathers already (most events) costs one probe and one add; the rest is kept out of line, so the
// common path stays short.
struct Keeper {
  TraceLocations& table;
  ThreadLocationPins& pins;
  const json::Value& schema;
  const json::Value& instance;

  void operator()(const validator::TraceEvent& event) {
    const void* identity = event.keyword_location.identity();
    std::size_t at = 0;
    TraceLocations::Slot* location = table.find(identity, at);
    if (location == nullptr) [[unlikely]] location = &add_location(event, at);
    const auto outcome = static_cast<std::size_t>(event.outcome);
    if (location->needs_instance || location->event[outcome] == TraceLocations::kNone) [[unlikely]] {
      keep_event(event, *location);
      return;
    }
    std::uint64_t& times = table.events[location->event[outcome]].times;
    times = event.times > ~times ? ~std::uint64_t{0} : times + event.times;
  }

  // The first event of a location in this trace: pinned, and whether booking reads the instance,
  // as an earlier trace found them while that still holds.
  [[gnu::noinline]] TraceLocations::Slot& add_location(const validator::TraceEvent& event, std::size_t at) {
    const void* identity = event.keyword_location.identity();
    TraceLocations::Slot& known = table.slot(at);
    if (known.identity != identity || known.schema != &schema || known.pins_epoch != pins.epoch()) {
      const ThreadLocationPins::Pin pin = pins.pin(schema, event.keyword_location);
      known.pin = pin.location;
      known.needs_instance = pin.reads_instance;
      known.schema = &schema;
      known.pins_epoch = pins.epoch();
    }
    return table.start(identity, at);
  }

  // An event kept as it came with its instance, or the first of its location and outcome to gather.
  [[gnu::noinline]] void keep_event(const validator::TraceEvent& event, TraceLocations::Slot& location) {
    if (location.needs_instance) {
      table.events.push_back(KeptTrace::Event{.location = location.index,
                                              .outcome = event.outcome,
                                              .instance_known = true,
                                              .times = event.times,
                                              .instance = resolve_instance(instance, event.instance_location)});
      return;
    }
    const auto outcome = static_cast<std::size_t>(event.outcome);
    location.event[outcome] = static_cast<std::uint32_t>(table.events.size());
    table.events.push_back(KeptTrace::Event{.location = location.index, .outcome = event.outcome, .times = event.times});
  }
};

}  // namespace

KeptTrace keep_trace(const json::Value& schema, const json::Value& instance, const validator::Validator& validator) {
  ThreadLocationPins& thread_pins = this_thread_pins();
  KeptTrace kept;
  kept.lease = KeptTrace::PinLease(thread_pins);
  // The thread's table, unless a trace of this thread is being kept already (a trace kept from
  // inside another's callback gets one of its own).
  thread_local TraceLocations thread_table;
  thread_local bool thread_table_busy = false;
  std::optional<TraceLocations> own_table;
  TraceLocations& table = thread_table_busy ? own_table.emplace() : thread_table;
  struct Hold {
    bool* busy;
    ~Hold() {
      if (busy != nullptr) *busy = false;
    }
  } hold{own_table ? nullptr : &thread_table_busy};
  if (hold.busy != nullptr) thread_table_busy = true;
  table.begin();

  Keeper keeper{table, thread_pins, schema, instance};
  bool given_up = false;
  const validator::TraceAnswer answer = validator.trace_answer(instance, keeper, &given_up);
  kept.valid = answer.valid;
  kept.undecided = answer.undecided;
  kept.given_up = given_up;
  if (given_up) return kept;
  kept.events.assign(table.events.begin(), table.events.end());
  kept.locations.assign(table.pinned.begin(), table.pinned.end());
  return kept;
}

void book_kept_trace(KeywordMapHandle& handle, const json::Value& schema, const json::Value& instance,
                     const KeptTrace& trace, double time) {
  KeywordCoverageMap& map = handle.map.writable();
  if (handle.log_requested == 1) map.log_enabled = true;
  CoverageTracer tracer(map, schema, instance, time);
  if (!trace.given_up) tracer.book_kept(trace);
  const LazyLocation root;
  const validator::Location schema_root = validator::empty_location();
  tracer(validator::TraceEvent{root, schema_root, root_outcome({trace.valid, trace.undecided}, trace.given_up)});
}

}  // namespace kestrova::coverage
