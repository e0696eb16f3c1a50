// The counts block: everything a map counted, as bytes another process's map of the same
// description can add into its own (parallel test workers hand their blocks to one coordinator).
//
// Version 5, front to back: the byte 5; varint slot total; the layout fingerprint (8 bytes, least
// significant first); varint pair count and the (gap, value)
// pairs of the non-zero counter slots in ascending slot order; the extras records (unexpected
// responses, each with its status, hits, elapsed sum, first time and elapsed times left out, and
// recorded error messages, per operation number); the label overflow and the labels
// (name, bitmap in the portable Roaring serialization); the unmatched overflow and the unmatched
// requests; the entries noted as not evaluated (a pattern match given up): varint count and the
// gaps between their ascending not-applicable slots; the dependents whose satisfied counts
// began with a mark (coverage/counts_merge.h): varint count and the gaps between their ascending
// satisfied slots, each of which carries a pair; varint the number of recorded elapsed times
// left out of the response times (CoverageState::uncounted_elapsed); and the documented responses
// some of whose times were left out: varint count and, per response, the gap to its ascending hits
// slot and the number of its times left out (at least 1, at most its hits). Varints are unsigned
// LEB128 of at most 10 bytes; texts are a varint length and UTF-8. Every elapsed sum is a finite
// float, not below 0.
//
// Blocks of version 4 (no times left out per response: the unexpected responses' records and the
// last list are missing), version 3 (without the number of times left out either) and version 2
// (the byte 2, no list of marked dependents, the not-evaluated list only when it is not empty) are
// still merged; their responses' times all count as kept. Not knowing which dependents began with
// a mark, a merge of version 2 leaves every dependent of the maps it brings counts for at 1 once it
// has a count, as it always did. A block of any version may hold an elapsed sum below 0 (earlier
// releases booked every time they were given, -1 seconds among them, and carried such sums on):
// it is not added, and the times it sums count as left out, so the block's counts still merge.
//
// Counter slots are numbered by one walk over the operation table (operations in table and slot
// order: hits, first hit; each target's 2 + 5 × entries slots; each documented response and then
// the default response: hits, elapsed sum, first hit, and its bodies' targets), ending with one slot
// for the dropped-request counter. Blocks name no operation or keyword; instead they carry a
// fingerprint of what their slots mean (operation keys and methods, target names, keyword pointers,
// statuses), so a map of another description refuses them even when the slot totals agree.
//
// A merge reads and checks the whole block before it changes anything: a refused block leaves the
// map exactly as it was (apart from the operation index, which the check may build).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "openapi/model/state.h"

namespace kestrova::map {

inline constexpr std::string_view kMalformedCountsMessage =
    "coverage counts are malformed or from another Kestrova version";
inline constexpr std::string_view kForeignCountsMessage =
    "coverage counts were recorded against a different specification";

// Why a block is refused. Past the first two, the block is of a version this map reads, and the
// refusal says what is wrong with it.
enum class CountsRefusal : std::uint8_t {
  Malformed = 0,               // no block of a version read here (empty, or another version byte)
  DifferentSpecification = 1,  // a block, but not of this map's description
  EndsEarly = 2,               // the bytes end inside the block
  BytesPastTheEnd = 3,         // bytes follow the block's last section
  NumberTooLong = 4,           // a varint of more than 10 bytes
  CounterOutOfPlace = 5,       // a counter pair out of order, of value 0 or past the slot total
  ElapsedNotFinite = 6,        // an elapsed sum (a response's or an unexpected response's) not finite
  UnexpectedResponseOutOfPlace = 7,  // operations out of order, a status past 65535 or a count of 0
  TextNotUtf8 = 8,             // an error message, a label name or an unmatched host or path
  LabelBitmapDamaged = 9,      // not a sound bitmap in the portable Roaring serialization
  UnmatchedRequestUnknown = 10,      // an unknown method or reason
  NotEvaluatedOutOfPlace = 11,  // a noted slot out of order or not an entry's not-applicable count
  MarkedDependentOutOfPlace = 12,    // a slot out of order, without a pair, or not a dependent's
  UncountedElapsedOutOfPlace = 13,   // times left out: out of order, 0, above the hits, or no response
};

// The message merge_counts raises: kMalformedCountsMessage and kForeignCountsMessage for the first
// two, "coverage counts are malformed: {what is wrong}" for the others.
[[nodiscard]] std::string counts_refusal_message(CountsRefusal refusal);

// The number of counter slots of the state, the final dropped-request slot included.
[[nodiscard]] std::uint64_t counter_slot_total(const openapi::CoverageState& state);

// The block of everything the state counted. Reads the state only.
[[nodiscard]] std::string export_counts_blob(const openapi::CoverageState& state);

// Adds the block into the state, or refuses it and changes nothing. Counts and elapsed sums
// saturate; a first time keeps the earliest finite non-zero value; an elapsed sum below 0 is read
// as no time (above). Beyond the layout, a block is malformed when an unexpected response has count
// 0, an elapsed sum (in a response slot or an unexpected response) is not finite, or a response has
// more times left out than hits.
[[nodiscard]] std::optional<CountsRefusal> merge_counts_blob(openapi::CoverageState& state, std::string_view block);

}  // namespace kestrova::map
