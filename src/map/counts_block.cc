#include "map/counts_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <roaring/containers/containers.h>
#include <roaring/roaring.h>
#include <roaring/roaring.hh>

#include "coverage/counts_merge.h"
#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "openapi/model/operation_index.h"
#include "openapi/model/operation_iteration.h"
#include "text/encoding_utf8.h"
#include "validator/numbers/value_hash.h"

namespace kestrova::map {
namespace {

using coverage::KeywordMapHandle;
using coverage::saturating_add;
using openapi::CoverageState;
using openapi::OperationCoverage;
using openapi::ResponseCoverage;

// Version 2 added the layout fingerprint after the slot total; version 3 the dependents whose
// counts began with a mark (and made the not-evaluated section always present); version 4 the
// number of elapsed times left out; version 5 that number per response. Blocks of versions 2 to 4
// are still read: those of version 2 do not say which dependents began with a mark, so their
// dependents are normalised as they always were (KeywordCoverageMap::normalise_dependents); those
// before version 5 do not say which responses' times were left out, so all their times count as
// kept.
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kUnattributedVersion = 4;
constexpr std::uint8_t kUncountedlessVersion = 3;
constexpr std::uint8_t kMarklessVersion = 2;
constexpr std::uint64_t kSlotsPerEntry = 5;
// The place of an entry's satisfied count among its slots.
constexpr std::uint64_t kSatisfiedSlot = 0;
// The place of an entry's not-applicable count among its slots.
constexpr std::uint64_t kNotApplicableSlot = 2;
constexpr std::uint64_t kMaxStatus = 65535;

std::uint64_t time_bits(double time) noexcept { return std::bit_cast<std::uint64_t>(time); }
std::uint64_t elapsed_bits(float sum) noexcept { return std::bit_cast<std::uint32_t>(sum); }

// Calls `visit` for every operation of the table in walk order.
template <class State, class Visit>
void for_each_operation(State& state, Visit&& visit) {
  for (auto entry = state.operations.begin(); entry != state.operations.end(); ++entry) {
    if constexpr (std::is_const_v<State>) {
      openapi::ConstOperationCursor cursor(entry->second);
      while (auto step = cursor.next_operation()) visit(step->operation);
    } else {
      openapi::OperationCursor cursor(entry.value());
      while (auto step = cursor.next_operation()) visit(step->operation);
    }
  }
}

std::uint64_t handle_slots(const KeywordMapHandle& handle) noexcept {
  return 2 + kSlotsPerEntry * handle.map->entry_count();
}

// The slot count of one operation; `on_elapsed` gets the slot number of every elapsed sum.
template <class OnElapsed>
std::uint64_t walk_operation_layout(const OperationCoverage& operation, std::uint64_t slot, OnElapsed&& on_elapsed) {
  const std::uint64_t start = slot;
  slot += 2;
  for (const openapi::RequestPartCoverage& target : operation.targets) slot += handle_slots(target.coverage);
  auto response = [&](const ResponseCoverage& r) {
    on_elapsed(slot + 1);
    slot += 3;
    for (const openapi::ResponseBodyCoverage& body : r.bodies) slot += handle_slots(body.coverage);
  };
  for (const ResponseCoverage& r : operation.responses) response(r);
  response(operation.default_response);
  return slot - start;
}

template <class OnElapsed>
std::uint64_t walk_layout(const CoverageState& state, OnElapsed&& on_elapsed) {
  std::uint64_t slot = 0;
  for_each_operation(state, [&](const OperationCoverage& operation) {
    slot += walk_operation_layout(operation, slot, on_elapsed);
  });
  return slot + 1;
}

// What the slots of a state mean, as one 64-bit digest: every operation's path key and method,
// every target's location and name, the keys of each keyword map, and every response's status, in
// slot-walk order. Two maps whose slots mean the same agree; a map of another description with the
// same slot total almost surely does not. The hash key is fixed so that processes agree.
std::uint64_t layout_fingerprint(const CoverageState& state) {
  validator::numbers::KeyedHasher hasher(validator::numbers::HashKey{0x6b6573742d636f75ULL, 0x6e74732d6c61796fULL});
  const auto text = [&hasher](std::string_view bytes) {
    hasher.write_u64(bytes.size());
    hasher.write_bytes(bytes);
  };
  const auto keywords = [&](const KeywordMapHandle& handle) {
    const coverage::KeywordCoverageMap& map = *handle.map;
    hasher.write_u64(map.entry_count());
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) text(map.key(i));
  };
  const auto response = [&](const ResponseCoverage& r) {
    for (std::size_t position = 0; position < 3; ++position) {
      hasher.write_u64(r.status.is_fixed(position) ? r.status.digit(position) : 0xFF);
    }
    hasher.write_u64(r.bodies.size());
    for (const openapi::ResponseBodyCoverage& body : r.bodies) keywords(body.coverage);
  };
  for (const auto& [path_key, item] : state.operations) {
    openapi::ConstOperationCursor cursor(item);
    while (auto step = cursor.next_operation()) {
      text(path_key);
      hasher.write_u64(static_cast<std::uint64_t>(step->method));
      const OperationCoverage& operation = step->operation;
      hasher.write_u64(operation.targets.size());
      for (const openapi::RequestPartCoverage& target : operation.targets) {
        hasher.write_u64(static_cast<std::uint64_t>(target.location));
        text(target.name);
        keywords(target.coverage);
      }
      hasher.write_u64(operation.responses.size());
      for (const ResponseCoverage& r : operation.responses) response(r);
      response(operation.default_response);
    }
  }
  return hasher.finish();
}

// ---- writing ----

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_text(std::string& out, std::string_view text) {
  put_varint(out, text.size());
  out.append(text);
}

struct CountsWriter {
  std::string pairs;
  std::uint64_t slot = 0;
  std::uint64_t last_written = 0;
  std::uint64_t written = 0;
  // The not-applicable slots of the entries noted as not evaluated, ascending.
  std::vector<std::uint64_t> not_evaluated;
  // The satisfied slots of the dependents whose counts began with a mark, ascending.
  std::vector<std::uint64_t> marked_first;
  // (hits slot, times left out) of the responses some of whose elapsed times were left out.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> uncounted;

  void write_counter(std::uint64_t value) {
    if (value != 0) {
      put_varint(pairs, slot - last_written);
      put_varint(pairs, value);
      last_written = slot;
      ++written;
    }
    ++slot;
  }

  void write_handle(const KeywordMapHandle& handle) {
    write_counter(handle.traced_count);
    write_counter(time_bits(handle.saturated_at));
    const coverage::KeywordCoverageMap& map = *handle.map;
    // A shared map was never written to: its counters are all 0.
    if (handle.map.is_shared()) {
      slot += kSlotsPerEntry * map.entry_count();
      return;
    }
    const std::size_t noted = not_evaluated.size();
    for (const std::uint32_t index : map.not_evaluated) {
      not_evaluated.push_back(slot + kSlotsPerEntry * index + kNotApplicableSlot);
    }
    std::sort(not_evaluated.begin() + static_cast<std::ptrdiff_t>(noted), not_evaluated.end());
    const std::size_t marked = marked_first.size();
    for (const std::uint32_t index : map.marked_first) {
      if (map.entry(index).satisfied != 0) marked_first.push_back(slot + kSlotsPerEntry * index + kSatisfiedSlot);
    }
    std::sort(marked_first.begin() + static_cast<std::ptrdiff_t>(marked), marked_first.end());
    for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
      const coverage::CoverageEntry& entry = map.entry(i);
      write_counter(entry.satisfied);
      write_counter(entry.violated);
      write_counter(entry.not_applicable);
      write_counter(time_bits(entry.first_satisfied_at));
      write_counter(time_bits(entry.first_violated_at));
    }
  }

  void write_response(const ResponseCoverage& response) {
    if (response.uncounted_elapsed != 0) uncounted.emplace_back(slot, response.uncounted_elapsed);
    write_counter(response.hits);
    write_counter(elapsed_bits(response.elapsed_total));
    write_counter(time_bits(response.first_hit_at));
    for (const openapi::ResponseBodyCoverage& body : response.bodies) write_handle(body.coverage);
  }

  void write_operation(const OperationCoverage& operation) {
    write_counter(operation.hits);
    write_counter(time_bits(operation.first_hit));
    for (const openapi::RequestPartCoverage& target : operation.targets) write_handle(target.coverage);
    for (const ResponseCoverage& response : operation.responses) write_response(response);
    write_response(operation.default_response);
  }
};

void write_extras(const CoverageState& state, std::string& out) {
  std::string records;
  std::uint64_t count = 0;
  std::uint64_t number = 0;
  std::vector<std::string_view> messages;
  for_each_operation(state, [&](const OperationCoverage& operation) {
    const std::uint64_t this_number = number++;
    if (operation.unexpected_responses.empty() && operation.errors.empty()) return;
    ++count;
    put_varint(records, this_number);
    put_varint(records, operation.unexpected_responses.size());
    for (const openapi::UnexpectedResponse& response : operation.unexpected_responses) {
      put_varint(records, response.status);
      put_varint(records, response.hits);
      put_varint(records, elapsed_bits(response.elapsed_total));
      put_varint(records, time_bits(response.first_hit_at));
      put_varint(records, response.uncounted_elapsed);
    }
    messages.assign(operation.errors.begin(), operation.errors.end());
    std::sort(messages.begin(), messages.end());
    put_varint(records, messages.size());
    for (std::string_view message : messages) put_text(records, message);
  });
  put_varint(out, count);
  out += records;
}

// A list of ascending slots: varint count, then the gaps between them (the first from slot 0).
void write_slot_list(const std::vector<std::uint64_t>& slots, std::string& out) {
  put_varint(out, slots.size());
  std::uint64_t previous = 0;
  for (const std::uint64_t slot : slots) {
    put_varint(out, slot - previous);
    previous = slot;
  }
}

// A list of ascending slots with a value each: varint count, then per slot its gap (as above) and
// its value.
void write_slot_values(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& slots, std::string& out) {
  put_varint(out, slots.size());
  std::uint64_t previous = 0;
  for (const auto& [slot, value] : slots) {
    put_varint(out, slot - previous);
    put_varint(out, value);
    previous = slot;
  }
}

void write_labels(const CoverageState& state, std::string& out) {
  put_varint(out, state.labels.label_overflow);
  put_varint(out, state.labels.labels.size());
  std::string buffer;
  for (const auto& [name, bitmap] : state.labels.labels) {
    put_text(out, name);
    buffer.resize(bitmap.bits().getSizeInBytes(true));
    const std::size_t size = bitmap.bits().write(buffer.data(), true);
    put_varint(out, size);
    out.append(buffer.data(), size);
  }
}

void write_unmatched(const CoverageState& state, std::string& out) {
  using Entry = std::pair<const openapi::UnmatchedRequests::Key*, const openapi::UnmatchedRequests::Counts*>;
  std::vector<Entry> entries;
  entries.reserve(state.unmatched.size());
  for (const auto& [key, counts] : state.unmatched.entries()) entries.emplace_back(&key, &counts);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const auto time_order = std::strong_order(a.second->first_seen_at, b.second->first_seen_at);
    if (time_order != 0) return time_order < 0;
    return std::tie(a.first->method_name, a.first->host, a.first->path) <
           std::tie(b.first->method_name, b.first->host, b.first->path);
  });
  put_varint(out, state.unmatched.overflow());
  put_varint(out, entries.size());
  for (const auto& [key, counts] : entries) {
    out.push_back(static_cast<char>(counts->method));
    put_text(out, key->host);
    put_text(out, key->path);
    out.push_back(static_cast<char>(counts->reason));
    put_varint(out, counts->count);
    put_varint(out, time_bits(counts->first_seen_at));
  }
}

// ---- reading ----

struct DecodedUnexpected {
  std::uint16_t status = 0;
  std::uint64_t count = 0;
  std::uint64_t elapsed = 0;
  std::uint64_t time = 0;
  std::uint64_t uncounted = 0;  // of `count`, the elapsed times left out
};

struct DecodedExtras {
  std::uint64_t operation = 0;
  std::vector<DecodedUnexpected> unexpected;
  std::vector<std::string_view> errors;
};

struct DecodedLabel {
  std::string_view name;
  openapi::LabelBitmap bitmap;
};

struct DecodedUnmatched {
  http::Method method = http::Method::None;
  std::string_view host;
  std::string_view path;
  openapi::UnmatchedReason reason = openapi::UnmatchedReason::NoMatchingPath;
  std::uint64_t count = 0;
  std::uint64_t time = 0;
};

struct DecodedCounts {
  std::uint8_t version = 0;
  std::uint64_t slot_total = 0;
  std::uint64_t fingerprint = 0;
  coverage::CountsSlotReader pairs;
  std::vector<DecodedExtras> extras;
  std::uint64_t label_overflow = 0;
  std::vector<DecodedLabel> labels;
  std::uint64_t unmatched_overflow = 0;
  std::vector<DecodedUnmatched> unmatched;
  std::vector<std::uint64_t> not_evaluated;  // ascending not-applicable slots
  std::vector<std::uint64_t> marked_first;   // ascending satisfied slots
  bool marks_known = true;                   // false for a block of version 2
  std::uint64_t uncounted_elapsed = 0;
  // (hits slot, elapsed times left out) per response, ascending; empty before version 5.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> uncounted;
};

// Reads a block front to back. Every read that fails notes why (`problem`), and so does refuse():
// the decoding stops at the first fault and the refusal names it.
class BlockReader {
 public:
  explicit BlockReader(std::string_view bytes) noexcept : rest_(bytes) {}

  [[nodiscard]] bool at_end() const noexcept { return rest_.empty(); }
  [[nodiscard]] std::size_t remaining() const noexcept { return rest_.size(); }
  [[nodiscard]] CountsRefusal problem() const noexcept { return problem_; }

  // Notes the fault; false, for the caller to return.
  bool refuse(CountsRefusal problem) noexcept {
    problem_ = problem;
    return false;
  }

  // The end of the block: nothing may follow it.
  bool end() noexcept { return at_end() || refuse(CountsRefusal::BytesPastTheEnd); }

  bool byte(std::uint8_t& out) noexcept {
    if (rest_.empty()) return refuse(CountsRefusal::EndsEarly);
    out = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return true;
  }

  // Unsigned LEB128 of at most 10 bytes; of a tenth byte only the lowest bit counts, and its high
  // bit must be clear.
  bool varint(std::uint64_t& out) noexcept {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 10; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      if (i == 9) {
        if ((b & 0x80) != 0) return refuse(CountsRefusal::NumberTooLong);
        out = value | (std::uint64_t{b} & 1) << 63;
        return true;
      }
      value |= std::uint64_t{b & 0x7Fu} << (7 * i);
      if ((b & 0x80) == 0) {
        out = value;
        return true;
      }
    }
    return false;
  }

  bool bytes(std::uint64_t size, std::string_view& out) noexcept {
    if (size > rest_.size()) return refuse(CountsRefusal::EndsEarly);
    out = rest_.substr(0, static_cast<std::size_t>(size));
    rest_.remove_prefix(static_cast<std::size_t>(size));
    return true;
  }

  bool text(std::string_view& out) noexcept {
    std::uint64_t size = 0;
    if (!varint(size) || !bytes(size, out)) return false;
    return text::is_valid_utf8(out) || refuse(CountsRefusal::TextNotUtf8);
  }

 private:
  std::string_view rest_;
  CountsRefusal problem_ = CountsRefusal::EndsEarly;
};

// Whether the deserialized bitmap keeps the invariants its operations rely on: container keys
// strictly ascending, array values strictly ascending, runs non-empty, ascending, not overlapping
// and inside the container's 16 bits, bitset cardinalities true.
bool bitmap_is_sound(const roaring_bitmap_t& bitmap) noexcept {
  const roaring_array_t& containers = bitmap.high_low_container;
  for (std::int32_t i = 0; i < containers.size; ++i) {
    if (i > 0 && containers.keys[i] <= containers.keys[i - 1]) return false;
    const void* container = containers.containers[i];
    switch (containers.typecodes[i]) {
      case ARRAY_CONTAINER_TYPE_CODE: {
        const auto* array = static_cast<const array_container_t*>(container);
        if (array->cardinality <= 0 || array->cardinality > 4096) return false;
        for (std::int32_t k = 1; k < array->cardinality; ++k) {
          if (array->array[k] <= array->array[k - 1]) return false;
        }
        break;
      }
      case BITSET_CONTAINER_TYPE_CODE: {
        const auto* bitset = static_cast<const bitset_container_t*>(container);
        std::int64_t count = 0;
        for (std::size_t w = 0; w < 1024; ++w) count += std::popcount(bitset->array[w]);
        if (count != bitset->cardinality || count == 0) return false;
        break;
      }
      case RUN_CONTAINER_TYPE_CODE: {
        const auto* run = static_cast<const run_container_t*>(container);
        if (run->n_runs <= 0) return false;
        std::int64_t previous_end = -1;
        for (std::int32_t k = 0; k < run->n_runs; ++k) {
          const std::int64_t start = run->runs[k].value;
          const std::int64_t end = start + run->runs[k].length;
          if (start <= previous_end || end > 0xFFFF) return false;
          previous_end = end;
        }
        break;
      }
      default: return false;
    }
  }
  return true;
}

// The header of the portable format, checked before the library sees it: the library reports on
// the standard error stream what it refuses there. One of the two cookies: 12346 (no run
// containers), followed by a 32-bit container count, or 12347 in the low 16 bits with the count
// minus one in the high 16 bits. The count is at most 65536 (one container per 16 high bits); the
// library reads a 32-bit count as signed and, for a negative one, gets past its size check to fail
// an allocation that it reports.
bool has_portable_header(std::string_view slice) noexcept {
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(slice[at + i])} << (8 * i);
    return value;
  };
  if (slice.size() < 4) return false;
  const std::uint32_t cookie = word(0);
  if ((cookie & 0xFFFF) == 12347) return true;
  return cookie == 12346 && slice.size() >= 8 && word(4) <= 65536;
}

bool read_bitmap(std::string_view slice, openapi::LabelBitmap& out) {
  if (!has_portable_header(slice)) return false;
  // Sized first, which reads without reporting: the decoding itself reports short input there too.
  const std::size_t declared = roaring_bitmap_portable_deserialize_size(slice.data(), slice.size());
  if (declared == 0 || declared > slice.size()) return false;
  roaring_bitmap_t* decoded = roaring_bitmap_portable_deserialize_safe(slice.data(), slice.size());
  if (decoded == nullptr) return false;
  if (!bitmap_is_sound(*decoded)) {
    roaring_bitmap_free(decoded);
    return false;
  }
  out = openapi::LabelBitmap(Roaring(decoded));
  return true;
}

bool finite_elapsed(std::uint64_t bits) noexcept {
  return bits > std::numeric_limits<std::uint32_t>::max() ||
         std::isfinite(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
}

bool decode_pairs(BlockReader& reader, DecodedCounts& out) {
  std::uint64_t count = 0;
  std::string_view fingerprint;
  if (!reader.varint(out.slot_total) || !reader.bytes(8, fingerprint) || !reader.varint(count)) return false;
  for (std::size_t i = 8; i-- > 0;) {
    out.fingerprint = out.fingerprint << 8 | static_cast<std::uint8_t>(fingerprint[i]);
  }
  // Every pair takes at least two bytes: the bytes left bound what is reserved, not the count.
  out.pairs.pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, reader.remaining() / 2)));
  std::uint64_t slot = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t gap = 0;
    std::uint64_t value = 0;
    if (!reader.varint(gap) || !reader.varint(value)) return false;
    if ((i > 0 && gap == 0) || value == 0 || gap > std::numeric_limits<std::uint64_t>::max() - slot) {
      return reader.refuse(CountsRefusal::CounterOutOfPlace);
    }
    slot += gap;
    if (slot >= out.slot_total) return reader.refuse(CountsRefusal::CounterOutOfPlace);
    out.pairs.pairs.emplace_back(slot, value);
  }
  return true;
}

bool decode_extras(BlockReader& reader, DecodedCounts& out) {
  std::uint64_t count = 0;
  if (!reader.varint(count)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    DecodedExtras& record = out.extras.emplace_back();
    std::uint64_t unexpected = 0;
    if (!reader.varint(record.operation) || !reader.varint(unexpected)) return false;
    if (i > 0 && record.operation <= out.extras[out.extras.size() - 2].operation) {
      return reader.refuse(CountsRefusal::UnexpectedResponseOutOfPlace);
    }
    for (std::uint64_t k = 0; k < unexpected; ++k) {
      std::uint64_t status = 0;
      DecodedUnexpected& response = record.unexpected.emplace_back();
      if (!reader.varint(status) || !reader.varint(response.count) || !reader.varint(response.elapsed) ||
          !reader.varint(response.time) || (out.version == kVersion && !reader.varint(response.uncounted))) {
        return false;
      }
      // A count of 0 would make an entry that was never received; a non-finite sum would stay in the
      // map for good.
      if (status > kMaxStatus || response.count == 0) return reader.refuse(CountsRefusal::UnexpectedResponseOutOfPlace);
      if (!finite_elapsed(response.elapsed)) return reader.refuse(CountsRefusal::ElapsedNotFinite);
      if (response.uncounted > response.count) return reader.refuse(CountsRefusal::UncountedElapsedOutOfPlace);
      response.status = static_cast<std::uint16_t>(status);
    }
    std::uint64_t messages = 0;
    if (!reader.varint(messages)) return false;
    for (std::uint64_t k = 0; k < messages; ++k) {
      if (!reader.text(record.errors.emplace_back())) return false;
    }
  }
  return true;
}

bool decode_labels(BlockReader& reader, DecodedCounts& out) {
  std::uint64_t count = 0;
  if (!reader.varint(out.label_overflow) || !reader.varint(count)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    DecodedLabel& label = out.labels.emplace_back();
    std::uint64_t size = 0;
    std::string_view slice;
    if (!reader.text(label.name) || !reader.varint(size) || !reader.bytes(size, slice)) return false;
    if (!read_bitmap(slice, label.bitmap)) return reader.refuse(CountsRefusal::LabelBitmapDamaged);
  }
  return true;
}

bool decode_unmatched(BlockReader& reader, DecodedCounts& out) {
  std::uint64_t count = 0;
  if (!reader.varint(out.unmatched_overflow) || !reader.varint(count)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    DecodedUnmatched& entry = out.unmatched.emplace_back();
    std::uint8_t method = 0;
    std::uint8_t reason = 0;
    if (!reader.byte(method) || !reader.text(entry.host) || !reader.text(entry.path) || !reader.byte(reason) ||
        !reader.varint(entry.count) || !reader.varint(entry.time)) {
      return false;
    }
    entry.method = http::method_from_code(method);
    if (entry.method == http::Method::None || reason > 1) return reader.refuse(CountsRefusal::UnmatchedRequestUnknown);
    entry.reason = static_cast<openapi::UnmatchedReason>(reason);
  }
  return true;
}

// A list of slots: strictly ascending, each inside the block. Empty only where `may_be_empty`. A
// list out of place is refused as `problem`.
bool decode_slot_list(BlockReader& reader, const DecodedCounts& counts, bool may_be_empty, CountsRefusal problem,
                      std::vector<std::uint64_t>& out) {
  std::uint64_t count = 0;
  if (!reader.varint(count)) return false;
  if (count == 0 && !may_be_empty) return reader.refuse(problem);
  std::uint64_t slot = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t gap = 0;
    if (!reader.varint(gap)) return false;
    if ((i > 0 && gap == 0) || gap > std::numeric_limits<std::uint64_t>::max() - slot) return reader.refuse(problem);
    slot += gap;
    if (slot >= counts.slot_total) return reader.refuse(problem);
    out.push_back(slot);
  }
  return true;
}

// The responses whose elapsed times were partly left out: strictly ascending slots inside the
// block (a response's hits slot is never slot 0), each with a count of at least 1 that is not above
// the hits the block gives that slot.
bool decode_uncounted(BlockReader& reader, DecodedCounts& out) {
  std::uint64_t count = 0;
  if (!reader.varint(count)) return false;
  const auto& pairs = out.pairs.pairs;
  std::size_t cursor = 0;
  std::uint64_t slot = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t gap = 0;
    std::uint64_t value = 0;
    if (!reader.varint(gap) || !reader.varint(value)) return false;
    if (gap == 0 || value == 0 || gap > std::numeric_limits<std::uint64_t>::max() - slot) {
      return reader.refuse(CountsRefusal::UncountedElapsedOutOfPlace);
    }
    slot += gap;
    while (cursor < pairs.size() && pairs[cursor].first < slot) ++cursor;
    if (slot >= out.slot_total || cursor == pairs.size() || pairs[cursor].first != slot ||
        value > pairs[cursor].second) {
      return reader.refuse(CountsRefusal::UncountedElapsedOutOfPlace);
    }
    out.uncounted.emplace_back(slot, value);
  }
  return true;
}

// Whether every slot of the list carries a pair (a count that is not 0).
bool slots_have_pairs(const std::vector<std::uint64_t>& slots, const coverage::CountsSlotReader& pairs) {
  std::size_t cursor = 0;
  for (const std::uint64_t slot : slots) {
    while (cursor < pairs.pairs.size() && pairs.pairs[cursor].first < slot) ++cursor;
    if (cursor == pairs.pairs.size() || pairs.pairs[cursor].first != slot) return false;
  }
  return true;
}

// The decoded block, or what is wrong with it.
std::optional<CountsRefusal> decode(std::string_view block, DecodedCounts& out) {
  BlockReader reader(block);
  std::uint8_t version = 0;
  if (!reader.byte(version) || (version != kVersion && version != kUnattributedVersion &&
                                 version != kUncountedlessVersion && version != kMarklessVersion)) {
    return CountsRefusal::Malformed;
  }
  out.version = version;
  bool read = decode_pairs(reader, out) && decode_extras(reader, out) && decode_labels(reader, out) &&
              decode_unmatched(reader, out);
  if (read && version == kMarklessVersion) {
    // The not-evaluated section is there only when some entry was noted.
    out.marks_known = false;
    read = (reader.at_end() ||
            decode_slot_list(reader, out, false, CountsRefusal::NotEvaluatedOutOfPlace, out.not_evaluated)) &&
           reader.end();
  } else if (read) {
    read = decode_slot_list(reader, out, true, CountsRefusal::NotEvaluatedOutOfPlace, out.not_evaluated) &&
           decode_slot_list(reader, out, true, CountsRefusal::MarkedDependentOutOfPlace, out.marked_first) &&
           (version == kUncountedlessVersion || reader.varint(out.uncounted_elapsed)) &&
           (version != kVersion || decode_uncounted(reader, out)) && reader.end() &&
           (slots_have_pairs(out.marked_first, out.pairs) ||
            reader.refuse(CountsRefusal::MarkedDependentOutOfPlace));
  }
  if (read) return std::nullopt;
  return reader.problem();
}

// Whether every slot of the list is the slot at `offset` of an entry of some map of the state for
// which `fits_entry(map, index)` holds.
template <class FitsEntry>
bool entry_slots_fit(const CoverageState& state, const std::vector<std::uint64_t>& listed, std::uint64_t offset,
                     FitsEntry&& fits_entry) {
  std::size_t cursor = 0;
  std::uint64_t slot = 0;
  bool fits = true;
  const auto handle = [&](const KeywordMapHandle& target) {
    const std::uint64_t entries = slot + 2;
    const std::uint64_t end = slot + handle_slots(target);
    for (; cursor < listed.size() && listed[cursor] < end; ++cursor) {
      if (listed[cursor] < entries || (listed[cursor] - entries) % kSlotsPerEntry != offset ||
          !fits_entry(*target.map, static_cast<std::uint32_t>((listed[cursor] - entries) / kSlotsPerEntry))) {
        fits = false;
      }
    }
    slot = end;
  };
  const auto response = [&](const ResponseCoverage& r) {
    slot += 3;
    for (const openapi::ResponseBodyCoverage& body : r.bodies) handle(body.coverage);
  };
  for_each_operation(state, [&](const OperationCoverage& operation) {
    slot += 2;
    for (const openapi::RequestPartCoverage& target : operation.targets) handle(target.coverage);
    for (const ResponseCoverage& r : operation.responses) response(r);
    response(operation.default_response);
    // Slots between the maps (hits, times, sums) hold no entry.
    for (; cursor < listed.size() && listed[cursor] < slot; ++cursor) fits = false;
  });
  return fits && cursor == listed.size();
}

// Whether the entry is a dependent of the map (the dependents index, built for the map's maps that
// the list names).
class DependentTest {
 public:
  bool operator()(const coverage::KeywordCoverageMap& map, std::uint32_t index) {
    if (&map != map_) {
      map_ = &map;
      dependents_.clear();
      for (const coverage::DependentLink& link : map.build_dependents_index()) dependents_.push_back(link.dependent);
      std::sort(dependents_.begin(), dependents_.end());
    }
    return std::binary_search(dependents_.begin(), dependents_.end(), index);
  }

 private:
  const coverage::KeywordCoverageMap* map_ = nullptr;
  std::vector<std::uint32_t> dependents_;
};

// ---- checking ----

std::optional<CountsRefusal> check_fit(CoverageState& state, const DecodedCounts& counts) {
  openapi::build_operation_index(state);
  // The elapsed slots of the block must hold finite sums: a pair on such a slot is found by walking
  // the pairs alongside the layout.
  // So must the slots of the list of times left out be responses' hits slots (each just before its
  // elapsed slot).
  std::size_t cursor = 0;
  bool elapsed_finite = true;
  std::size_t uncounted_cursor = 0;
  bool uncounted_fit = true;
  const auto& pairs = counts.pairs.pairs;
  const auto& uncounted = counts.uncounted;
  const std::uint64_t total = walk_layout(state, [&](std::uint64_t slot) {
    while (cursor < pairs.size() && pairs[cursor].first < slot) ++cursor;
    if (cursor < pairs.size() && pairs[cursor].first == slot && !finite_elapsed(pairs[cursor].second)) {
      elapsed_finite = false;
    }
    for (; uncounted_cursor < uncounted.size() && uncounted[uncounted_cursor].first < slot; ++uncounted_cursor) {
      uncounted_fit = uncounted_fit && uncounted[uncounted_cursor].first == slot - 1;
    }
  });
  if (total != counts.slot_total) return CountsRefusal::DifferentSpecification;
  if (counts.fingerprint != layout_fingerprint(state)) return CountsRefusal::DifferentSpecification;
  if (!counts.extras.empty() && counts.extras.back().operation >= state.operation_index.operations.size()) {
    return CountsRefusal::DifferentSpecification;
  }
  for (const DecodedLabel& label : counts.labels) {
    if (!label.bitmap.bits().isEmpty() && label.bitmap.bits().maximum() >= state.operation_index.id_bound) {
      return CountsRefusal::DifferentSpecification;
    }
  }
  if (!elapsed_finite) return CountsRefusal::ElapsedNotFinite;
  if (!uncounted_fit || uncounted_cursor != uncounted.size()) return CountsRefusal::UncountedElapsedOutOfPlace;
  if (!entry_slots_fit(state, counts.not_evaluated, kNotApplicableSlot,
                       [](const coverage::KeywordCoverageMap&, std::uint32_t) { return true; })) {
    return CountsRefusal::NotEvaluatedOutOfPlace;
  }
  if (!entry_slots_fit(state, counts.marked_first, kSatisfiedSlot, DependentTest{})) {
    return CountsRefusal::MarkedDependentOutOfPlace;
  }
  return std::nullopt;
}

// ---- adding ----

void add_response_count(std::uint32_t& count, std::uint64_t value) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  count = value >= kMax ? static_cast<std::uint32_t>(kMax)
                        : static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, count + value));
}

// Adds a block's elapsed sum over `hits` received responses, `uncounted` of whose times the block
// left out, to a response's sum and count of times left out. A sum below 0 (an earlier release
// booked every time it was given, -1 seconds among them) says nothing of the times it adds up, so
// all of them count as left out; `newly_uncounted` gets those the block did not count as left out
// itself (the state's count of times left out then says them too).
void add_block_elapsed(float& sum, std::uint32_t& left_out, std::uint64_t bits, std::uint64_t hits,
                       std::uint64_t uncounted, std::uint64_t& newly_uncounted) noexcept {
  if (bits <= std::numeric_limits<std::uint32_t>::max()) {
    const float seconds = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (seconds < 0.0f) {
      add_response_count(left_out, hits);
      newly_uncounted = saturating_add(newly_uncounted, hits - std::min(uncounted, hits));
      return;
    }
    openapi::add_elapsed(sum, seconds);
  }
  add_response_count(left_out, uncounted);
}

void add_time(double& kept, std::uint64_t bits) noexcept {
  coverage::merge_first_time(kept, std::bit_cast<double>(bits));
}

// The block's entries noted as not evaluated, and the next one to note; the block's dependents
// whose counts began with a mark, and the next one; whether the block says which those are.
struct NotedSlots {
  const std::vector<std::uint64_t>& slots;
  std::size_t cursor = 0;
  const std::vector<std::uint64_t>& marked_first;
  std::size_t marked_cursor = 0;
  bool marks_known = true;
  std::vector<std::uint32_t> marked_entries;  // the current target's, reused
  // The block's responses with times left out, and the next one; the times that become left out
  // in the merge (add_block_elapsed).
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& uncounted;
  std::size_t uncounted_cursor = 0;
  std::uint64_t newly_uncounted = 0;
};

// A target the block brings nothing for is passed over without touching its map: adding zeros
// changes no count, time, dependent or saturation. Its entries the block noted as not evaluated
// are noted in its map too.
void add_target(KeywordMapHandle& handle, coverage::CountsSlotReader& reader, NotedSlots& noted) {
  const std::uint64_t entries = reader.next_slot + 2;
  const std::uint64_t span = handle_slots(handle);
  noted.marked_entries.clear();
  for (; noted.marked_cursor < noted.marked_first.size() && noted.marked_first[noted.marked_cursor] < entries + span - 2;
       ++noted.marked_cursor) {
    noted.marked_entries.push_back(
        static_cast<std::uint32_t>((noted.marked_first[noted.marked_cursor] - entries) / kSlotsPerEntry));
  }
  if (!reader.has_pair_within(span)) {
    reader.skip_slots(span);
  } else {
    coverage::merge_entry_counts(handle, reader, coverage::RecordMarks{noted.marked_entries, !noted.marks_known});
  }
  for (; noted.cursor < noted.slots.size() && noted.slots[noted.cursor] < reader.next_slot; ++noted.cursor) {
    const std::uint64_t index = (noted.slots[noted.cursor] - entries) / kSlotsPerEntry;
    handle.map.writable().note_not_evaluated(static_cast<std::uint32_t>(index));
  }
}

void add_response(ResponseCoverage& response, coverage::CountsSlotReader& reader, NotedSlots& noted) {
  std::uint64_t uncounted = 0;
  const auto& listed = noted.uncounted;
  if (noted.uncounted_cursor < listed.size() && listed[noted.uncounted_cursor].first == reader.next_slot) {
    uncounted = listed[noted.uncounted_cursor++].second;
  }
  const std::uint64_t hits = reader.read_slot();
  add_response_count(response.hits, hits);
  add_block_elapsed(response.elapsed_total, response.uncounted_elapsed, reader.read_slot(), hits, uncounted,
                    noted.newly_uncounted);
  add_time(response.first_hit_at, reader.read_slot());
  for (openapi::ResponseBodyCoverage& body : response.bodies) add_target(body.coverage, reader, noted);
}

void add_unexpected(OperationCoverage& operation, const DecodedExtras& record, std::uint64_t& newly_uncounted) {
  for (const DecodedUnexpected& decoded : record.unexpected) {
    auto found = std::find_if(operation.unexpected_responses.begin(), operation.unexpected_responses.end(),
                              [&](const openapi::UnexpectedResponse& r) { return r.status == decoded.status; });
    if (found == operation.unexpected_responses.end()) {
      found = operation.unexpected_responses.insert(operation.unexpected_responses.end(),
                                                    openapi::UnexpectedResponse{decoded.status, 0.0, 0, 0.0f});
    }
    add_response_count(found->hits, decoded.count);
    add_block_elapsed(found->elapsed_total, found->uncounted_elapsed, decoded.elapsed, decoded.count,
                      decoded.uncounted, newly_uncounted);
    add_time(found->first_hit_at, decoded.time);
  }
  if (operation.unexpected_responses.size() > 1) {
    std::stable_sort(operation.unexpected_responses.begin(), operation.unexpected_responses.end(),
                     [](const openapi::UnexpectedResponse& a, const openapi::UnexpectedResponse& b) {
                       return std::strong_order(a.first_hit_at, b.first_hit_at) < 0;
                     });
  }
  for (std::string_view message : record.errors) operation.errors.emplace(message);
}

void apply(CoverageState& state, DecodedCounts& counts) {
  coverage::CountsSlotReader& reader = counts.pairs;
  NotedSlots noted{counts.not_evaluated, 0, counts.marked_first, 0, counts.marks_known, {}, counts.uncounted};
  std::uint64_t number = 0;
  std::size_t next_extras = 0;
  for_each_operation(state, [&](OperationCoverage& operation) {
    operation.hits = saturating_add(operation.hits, reader.read_slot());
    add_time(operation.first_hit, reader.read_slot());
    for (openapi::RequestPartCoverage& target : operation.targets) add_target(target.coverage, reader, noted);
    for (ResponseCoverage& response : operation.responses) add_response(response, reader, noted);
    add_response(operation.default_response, reader, noted);
    if (next_extras < counts.extras.size() && counts.extras[next_extras].operation == number) {
      add_unexpected(operation, counts.extras[next_extras++], noted.newly_uncounted);
    }
    ++number;
  });
  state.dropped_requests = saturating_add(state.dropped_requests, reader.read_slot());
  state.uncounted_elapsed =
      saturating_add(saturating_add(state.uncounted_elapsed, counts.uncounted_elapsed), noted.newly_uncounted);

  openapi::LabelTable& labels = state.labels;
  labels.label_overflow = saturating_add(labels.label_overflow, counts.label_overflow);
  for (DecodedLabel& label : counts.labels) {
    const std::optional<std::uint32_t> id = openapi::intern_label(labels, label.name);
    if (!id) continue;
    (labels.labels.begin() + *id).value() |= label.bitmap;
  }

  state.unmatched.add_overflow(counts.unmatched_overflow);
  for (const DecodedUnmatched& entry : counts.unmatched) {
    state.unmatched.log(entry.method, entry.host, entry.path, entry.reason, entry.count,
                        std::bit_cast<double>(entry.time), true);
  }
}

}  // namespace

std::string counts_refusal_message(CountsRefusal refusal) {
  std::string_view wrong;
  switch (refusal) {
    case CountsRefusal::Malformed: return std::string(kMalformedCountsMessage);
    case CountsRefusal::DifferentSpecification: return std::string(kForeignCountsMessage);
    case CountsRefusal::EndsEarly: wrong = "the bytes end inside the block"; break;
    case CountsRefusal::BytesPastTheEnd: wrong = "bytes follow the end of the block"; break;
    case CountsRefusal::NumberTooLong: wrong = "a number is longer than 10 bytes"; break;
    case CountsRefusal::CounterOutOfPlace:
      wrong = "a counter is out of order, 0, or past the block's slot total";
      break;
    case CountsRefusal::ElapsedNotFinite: wrong = "an elapsed-time sum is not a finite number"; break;
    case CountsRefusal::UnexpectedResponseOutOfPlace:
      wrong = "an unexpected response is out of order, has a status above 65535, or a count of 0";
      break;
    case CountsRefusal::TextNotUtf8: wrong = "a text is not UTF-8"; break;
    case CountsRefusal::LabelBitmapDamaged: wrong = "a label's bitmap is damaged"; break;
    case CountsRefusal::UnmatchedRequestUnknown:
      wrong = "an unmatched request has an unknown method or reason";
      break;
    case CountsRefusal::NotEvaluatedOutOfPlace:
      wrong = "an entry noted as not evaluated is out of order or names no keyword entry";
      break;
    case CountsRefusal::MarkedDependentOutOfPlace:
      wrong = "a dependent marked first is out of order, has no count, or names no dependent entry";
      break;
    case CountsRefusal::UncountedElapsedOutOfPlace:
      wrong = "a count of elapsed times left out is out of order, 0, above its response's hits, or names no "
              "response";
      break;
  }
  return fmt::format("coverage counts are malformed: {}", wrong);
}

std::uint64_t counter_slot_total(const CoverageState& state) {
  return walk_layout(state, [](std::uint64_t) {});
}

std::string export_counts_blob(const CoverageState& state) {
  CountsWriter writer;
  for_each_operation(state, [&](const OperationCoverage& operation) { writer.write_operation(operation); });
  writer.write_counter(state.dropped_requests);

  std::string out;
  out.push_back(static_cast<char>(kVersion));
  put_varint(out, writer.slot);
  const std::uint64_t fingerprint = layout_fingerprint(state);
  for (std::size_t i = 0; i < 8; ++i) out.push_back(static_cast<char>(fingerprint >> (8 * i)));
  put_varint(out, writer.written);
  out += writer.pairs;
  write_extras(state, out);
  write_labels(state, out);
  write_unmatched(state, out);
  write_slot_list(writer.not_evaluated, out);
  write_slot_list(writer.marked_first, out);
  put_varint(out, state.uncounted_elapsed);
  write_slot_values(writer.uncounted, out);
  return out;
}

std::optional<CountsRefusal> merge_counts_blob(CoverageState& state, std::string_view block) {
  DecodedCounts counts;
  if (auto refusal = decode(block, counts)) return refusal;
  if (auto refusal = check_fit(state, counts)) return refusal;
  apply(state, counts);
  return std::nullopt;
}

}  // namespace kestrova::map
