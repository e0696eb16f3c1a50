// Builders that turn a type mask or a typed leaf into an interned node, normalising on the way: a
// leaf that admits no value becomes False, one that admits exactly one value becomes a Const, a
// number leaf that admits only integers becomes an integer node, a mask of every type becomes True.
// A builder takes its leaf by value and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"
#include "validator/numbers/json_type.h"

namespace kestrova::validator::canonical {

// Type mask bits of MultiType.
inline constexpr std::uint8_t kNullBit = 0x01;
inline constexpr std::uint8_t kBooleanBit = 0x02;
inline constexpr std::uint8_t kIntegerBit = 0x04;
inline constexpr std::uint8_t kNumberBit = 0x08;
inline constexpr std::uint8_t kStringBit = 0x10;
inline constexpr std::uint8_t kArrayBit = 0x20;
inline constexpr std::uint8_t kObjectBit = 0x40;
inline constexpr std::uint8_t kAllTypes = 0x7f;

// The bits are those of numbers::JsonType: a MultiType's JsonTypeSet (`mask.bits()`) and a
// TypedGroup's type are read as these masks.
static_assert(kNullBit == static_cast<std::uint8_t>(numbers::JsonType::Null) &&
              kBooleanBit == static_cast<std::uint8_t>(numbers::JsonType::Boolean) &&
              kIntegerBit == static_cast<std::uint8_t>(numbers::JsonType::Integer) &&
              kNumberBit == static_cast<std::uint8_t>(numbers::JsonType::Number) &&
              kStringBit == static_cast<std::uint8_t>(numbers::JsonType::String) &&
              kArrayBit == static_cast<std::uint8_t>(numbers::JsonType::Array) &&
              kObjectBit == static_cast<std::uint8_t>(numbers::JsonType::Object) &&
              kAllTypes == (kNullBit | kBooleanBit | kIntegerBit | kNumberBit | kStringBit | kArrayBit | kObjectBit),
              "the canonical type bits are numbers::JsonType's");

// The mask with the integer bit added when the number bit admits integers.
[[nodiscard]] constexpr std::uint8_t widened_mask(std::uint8_t mask) noexcept {
  return (mask & kNumberBit) != 0 ? static_cast<std::uint8_t>(mask | kIntegerBit) : mask;
}

[[nodiscard]] Schema make_multi_type(Interner& interner, std::uint8_t mask);
// The Const node of a JSON value.
[[nodiscard]] Schema make_const_schema(Interner& interner, const json::Value& value);

// Whether `value` lies inside the inclusive bounds (an absent end does not limit).
[[nodiscard]] bool bounds_admit_count(const Bounds& bounds, const numbers::BigInteger& count);
// The count ranges outside `bounds`: below a non-zero minimum, then above a maximum.
[[nodiscard]] std::vector<Bounds> complement_cardinality_bounds(const Bounds& bounds);

enum class IntegerDivisorKind : std::uint8_t { Unit, Whole, Other };
struct IntegerDivisorForm {
  IntegerDivisorKind kind = IntegerDivisorKind::Other;
  numbers::BigInteger value;  // set for Whole
};
// Unit for exactly 1; Whole for any other integral value, whatever its magnitude (the bounds round to
// its multiples exactly); Other otherwise.
[[nodiscard]] IntegerDivisorForm integer_divisor_form(const BoundRational& value);
// The divisors without their members equal to 1, folded again (unchanged when none is 1).
[[nodiscard]] Divisors drop_unit_divisors(Divisors divisors, CanonicalContext& context);

// The larger of two optional minimums and the smaller of two optional maximums; an absent one
// yields to the present one.
[[nodiscard]] std::optional<numbers::BigInteger> tighter_minimum(
    const std::optional<numbers::BigInteger>& a, const std::optional<numbers::BigInteger>& b);
[[nodiscard]] std::optional<numbers::BigInteger> tighter_maximum(
    const std::optional<numbers::BigInteger>& a, const std::optional<numbers::BigInteger>& b);

// Whether a string of `lengths` can still have `format`: false only for a builtin format whose
// implied lengths leave no length within `lengths`.
[[nodiscard]] bool format_fits_lengths(const Bounds& lengths, const StringFormat& format);

// Formats required and excluded at once, a pattern required and excluded, lengths that the formats
// leave empty: False. Drops the exclusions that cannot matter (the empty string becomes a minimum
// length of 1); a leaf of maximum length 0 becomes the empty string's Const when it admits it.
[[nodiscard]] Schema make_string_schema(StringLeaf leaf, CanonicalContext& context);
[[nodiscard]] Schema make_number_schema(NumberLeaf leaf, CanonicalContext& context);
// The one door from an array leaf to a node: False for a leaf no array meets, the empty array's
// Const for a maximum length 0, else the normalised leaf.
[[nodiscard]] Schema make_array_schema(ArrayLeaf leaf, CanonicalContext& context);
// At most `n` items: the maximum length lowered, the prefix cut to it, items removed.
void limit_array_length(ArrayLeaf& leaf, std::uint64_t n);
// An upper bound on the number of values a node admits, where one is known cheaply.
struct FiniteCount {
  bool finite = false;
  std::uint64_t count = 0;
};
[[nodiscard]] FiniteCount finite_value_count(const Schema& node);
// The one door from an object leaf to a node (object_builder.cc): `additionalProperties` turned
// into a key constraint or into declared properties where it can be, the key constraint kept in the
// string domain, pattern schemas folded into declared properties, entries and bounds that cannot
// apply or that other constraints imply removed. False for a leaf no object meets, the empty
// object's Const when only {} can, the MultiType of objects for a leaf without constraints.
[[nodiscard]] Schema make_object_schema(ObjectLeaf leaf, CanonicalContext& context);
[[nodiscard]] Schema make_integer_schema(IntegerLeaf leaf, CanonicalContext& context);

}  // namespace kestrova::validator::canonical
