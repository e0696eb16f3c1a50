// The JSON value hash behind the all-distinct test, and the keyed hasher it writes into.
//
// The one promise: values that deep_equal_values calls equal write the same sequence into the
// hasher. Numbers write the bits of their double reading (both zeros as 0), so 1, 1.0 and 1e0
// agree; an object writes the exclusive or of per-member digests, so member order cannot matter.
// Unequal values may collide; the distinct test then tells them apart by equality.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace kestrova::validator::numbers {

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The process's keys of core/keyed_hash.h (drawn once per process from the system's random source).
[[nodiscard]] HashKey process_hash_key() noexcept;

// SipHash-1-3 over a stream of writes; a word write is its eight little-endian bytes.
class KeyedHasher {
 public:
  explicit KeyedHasher(HashKey key) noexcept;

  void write_u64(std::uint64_t word) noexcept;
  void write_bytes(std::string_view bytes) noexcept;
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  void absorb(std::uint64_t block) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;       // bytes not yet forming a block, little-endian
  unsigned tail_size_ = 0;       // 0 to 7
  std::uint64_t total_size_ = 0;
};

void hash_json_value(const json::Value& value, KeyedHasher& hasher) noexcept;

// The digest of one value under the process key: hash_json_value into a fresh hasher.
[[nodiscard]] std::uint64_t json_value_digest(const json::Value& value) noexcept;

}  // namespace kestrova::validator::numbers
