// JSON value hash on SipHash-1-3.
//
// The hasher keeps up to seven pending bytes so that word writes and byte writes of any length
// form one stream. The key is the process's pair of keys of core/keyed_hash.h, drawn once and never
// changed, so member digests of one process always agree.
#include "validator/numbers/value_hash.h"

#include <bit>
#include <cstring>

#include "core/keyed_hash.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::numbers {

namespace {

constexpr std::uint64_t kNullWord = 0xC0000001;
constexpr std::uint64_t kTextEnd = 0xFF;

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                      std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}


// The double the text reads as (read_finite_f64), from the number's machine reading when it has
// one: a 64-bit integer converts to the same nearest double.
std::optional<double> finite_double_of(const json::Number& number) noexcept {
  switch (number.form()) {
    case json::NumberForm::Unsigned: return static_cast<double>(number.as_u64());
    case json::NumberForm::Signed: return static_cast<double>(number.as_i64());
    case json::NumberForm::Double:
    case json::NumberForm::Nearest: return number.as_f64();
    case json::NumberForm::Other: break;
  }
  return read_finite_f64(number.text());
}

// Numbers hash by their double value, so 1, 1.0 and 1e0 agree. Distinct large integers can share a
// double (9007199254740992 and 9007199254740993 do), so equal digests do not prove equal numbers.
void hash_number_value(const json::Number& number, KeyedHasher& hasher) noexcept {
  if (const std::optional<double> x = finite_double_of(number)) {
    // Negative zero equals zero but has its sign bit set, so both must be written as the word 0.
    hasher.write_u64(*x == 0 ? 0 : std::bit_cast<std::uint64_t>(*x));
  } else if (const std::optional<std::uint64_t> u = read_u64(number.text())) {
    hasher.write_u64(*u);
  } else if (const std::optional<std::int64_t> v = read_i64(number.text())) {
    hasher.write_u64(static_cast<std::uint64_t>(*v));
  }
}

// The end word keeps neighbouring texts apart: without it the arrays ["a","bc"] and ["ab","c"]
// would feed the same bytes.
void hash_text(std::string_view text, KeyedHasher& hasher) noexcept {
  hasher.write_bytes(text);
  hasher.write_u64(kTextEnd);
}

}  // namespace

HashKey process_hash_key() noexcept {
  const core::HashKeys& keys = core::process_hash_keys();
  return HashKey{keys.k0, keys.k1};
}

KeyedHasher::KeyedHasher(HashKey key) noexcept
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

// One round per eight-byte block, with the block mixed into v3 before the round and into v0 after
// it.
void KeyedHasher::absorb(std::uint64_t block) noexcept {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

// Eight bytes go in and one block comes out, so the number of pending bytes stays as it was. The
// empty case returns early because a shift by 64 would be undefined.
void KeyedHasher::write_u64(std::uint64_t word) noexcept {
  total_size_ += 8;
  if (tail_size_ == 0) {
    absorb(word);
    return;
  }
  // Complete the pending block with the low bytes of the word; the rest stays pending.
  const unsigned shift = tail_size_ * 8;
  // With three bytes pending the shift is 24: the word's low five bytes fill the block, and its
  // top three move down by 40 bits to become the new tail.
  absorb(tail_ | (word << shift));
  tail_ = word >> (64 - shift);
}

void KeyedHasher::write_bytes(std::string_view bytes) noexcept {
  total_size_ += bytes.size();
  std::size_t i = 0;
  // Pending bytes are topped up first, since whole blocks may be absorbed directly only when the
  // tail is empty. Input that runs out early just leaves a longer tail.
  while (i < bytes.size() && tail_size_ != 0) {
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i++])) << (tail_size_ * 8);
    if (++tail_size_ == 8) {
      absorb(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t block = 0;
    std::memcpy(&block, bytes.data() + i, 8);
    // Blocks are little-endian, matching the tail, where the earliest byte sits lowest; the digest
    // then does not depend on how the bytes were split between writes.
    if constexpr (std::endian::native == std::endian::big) block = __builtin_bswap64(block);
    absorb(block);
  }
  for (; i < bytes.size(); ++i) {
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (tail_size_ * 8);
    ++tail_size_;
  }
}

// Works on copies of the state, so finishing leaves the hasher unchanged.
std::uint64_t KeyedHasher::finish() const noexcept {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The tail holds at most seven bytes, which leaves the top byte free for the stream length
  // modulo 256.
  const std::uint64_t last = tail_ | (total_size_ << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

void hash_json_value(const json::Value& value, KeyedHasher& hasher) noexcept {
  switch (value.kind()) {
    case json::Kind::Null:
      hasher.write_u64(kNullWord);
      return;
    case json::Kind::Bool:
      hasher.write_u64(value.as_bool() ? 1 : 0);
      return;
    case json::Kind::Number:
      hash_number_value(value.as_number(), hasher);
      return;
    case json::Kind::String:
      hash_text(value.as_string(), hasher);
      return;
    case json::Kind::Array:
      for (const json::Value& item : value.as_array()) hash_json_value(item, hasher);
      return;
    case json::Kind::Object: {
      // XOR ignores order, so {"a":1,"b":2} and {"b":2,"a":1} get the same word. Each member needs
      // a fresh hasher with the same key; writing members straight into the outer one would make
      // their order count. An empty object writes 0.
      std::uint64_t combined = 0;
      for (const json::Member& member : value.as_object()) {
        KeyedHasher member_hasher(process_hash_key());
        hash_text(member.key, member_hasher);
        hash_json_value(member.value, member_hasher);
        combined ^= member_hasher.finish();
      }
      hasher.write_u64(combined);
      return;
    }
  }
}

std::uint64_t json_value_digest(const json::Value& value) noexcept {
  KeyedHasher hasher(process_hash_key());
  hash_json_value(value, hasher);
  return hasher.finish();
}

}  // namespace kestrova::validator::numbers
