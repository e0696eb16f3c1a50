// BigInteger: an integer of any size, made from integral number text that the 64-bit readings
// cannot hold exactly.
//
// The magnitude is a run of 64-bit digits, least significant first, without zero digits at the
// top (zero has none). One digit lives inline, so the integers between 2^53 and 2^64 in magnitude,
// the common "big" ones, never touch the heap; longer magnitudes own a heap array. Comparisons and
// equality work on the digits directly; arithmetic goes through GMP, whose limbs on this platform
// are the same 64-bit digits.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <gmpxx.h>

namespace kestrova::validator::numbers {

enum class BigSign : std::uint8_t { Minus = 0, NoSign = 1, Plus = 2 };

class BigInteger {
 public:
  BigInteger() noexcept = default;  // zero

  [[nodiscard]] static BigInteger from_u64(std::uint64_t value) noexcept;
  [[nodiscard]] static BigInteger from_i64(std::int64_t value) noexcept;
  [[nodiscard]] static BigInteger from_mpz(const mpz_class& value);

  [[nodiscard]] BigSign sign() const noexcept { return sign_; }
  [[nodiscard]] bool is_zero() const noexcept { return sign_ == BigSign::NoSign; }
  [[nodiscard]] std::span<const std::uint64_t> digits() const noexcept;

  [[nodiscard]] BigInteger negated() const;
  [[nodiscard]] mpz_class to_mpz() const;
  // The nearest double approximation: the magnitude cut to its 64 most significant bits, made a
  // double and scaled back; an infinity beyond the double range.
  [[nodiscard]] double to_f64() const noexcept;

  // Order by value: sign first, then magnitude (reversed for negatives).
  [[nodiscard]] std::strong_ordering compare(const BigInteger& other) const noexcept;
  [[nodiscard]] std::strong_ordering compare_u64(std::uint64_t value) const noexcept;
  [[nodiscard]] std::strong_ordering compare_i64(std::int64_t value) const noexcept;

  friend bool operator==(const BigInteger& a, const BigInteger& b) noexcept {
    return a.compare(b) == 0;
  }

 private:
  BigSign sign_ = BigSign::NoSign;
  std::uint64_t inline_digit_ = 0;   // the magnitude when it has at most one digit
  std::vector<std::uint64_t> heap_;  // the magnitude when it has two digits or more
};

// Whether two magnitudes have the same digits.
[[nodiscard]] bool digit_vectors_equal(std::span<const std::uint64_t> a,
                                       std::span<const std::uint64_t> b) noexcept;

// The integer a number text denotes, when it is one: 12345678901234567890123, 1.0, 1e3, 1.50e1.
// Declines (nothing) integers written as plain 64-bit text of magnitude at most 2^53, which the
// fast readings hold exactly; non-integers; texts outside the number grammar; a positive decimal
// shift beyond 1000000 places; and a non-zero value whose exponent is below -1000000.
[[nodiscard]] std::optional<BigInteger> parse_big_integer(std::string_view text);

}  // namespace kestrova::validator::numbers
