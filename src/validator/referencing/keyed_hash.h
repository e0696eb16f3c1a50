// Hashing for the registry's tables. Every table draws a fresh pair of keys when it is made, so the
// bucket layout differs from table to table and from run to run and outside documents cannot aim
// their identifiers at one bucket. Iteration order never depends on it: the tables that anybody
// walks keep their insertion order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrova::validator::referencing {

struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// A fresh pair of keys. Drawn from a per-thread generator seeded from the operating system's random
// source, so no state is shared between threads.
[[nodiscard]] HashKeys random_hash_keys();

// A 64-bit hash of `text` under `keys`.
[[nodiscard]] std::uint64_t keyed_hash(std::string_view text, const HashKeys& keys) noexcept;

// The hasher of a text-keyed table with keys of its own, drawn when the table is made. Transparent,
// so a table keyed by std::string can be searched with a view.
struct KeyedTextHash {
  using is_transparent = void;
  HashKeys keys = random_hash_keys();
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(keyed_hash(text, keys));
  }
};

}  // namespace kestrova::validator::referencing
