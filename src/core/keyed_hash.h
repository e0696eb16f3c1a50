// The one keyed hash of the project, for every table whose keys come from outside input (registry
// URIs, document names, coverage keys, format names, recursion memos). Its keys are drawn once per
// process from the operating system's random source, so the bucket layout differs from run to run
// and outside documents cannot aim their keys at one bucket. Iteration order never depends on it:
// the tables that anybody walks keep their insertion order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrova::core {

struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The process's pair of keys: drawn on first use (thread-safe), the same ever after.
[[nodiscard]] const HashKeys& process_hash_keys() noexcept;

// A 64-bit hash of `text` under `keys`.
[[nodiscard]] std::uint64_t keyed_hash(std::string_view text, const HashKeys& keys) noexcept;

// The hasher of a text-keyed table. Transparent, so a table keyed by std::string can be searched
// with a view.
struct KeyedTextHash {
  using is_transparent = void;
  HashKeys keys = process_hash_keys();
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(keyed_hash(text, keys));
  }
};

// Folds `value` into `seed` (for hashes made of several parts).
[[nodiscard]] constexpr std::size_t hash_mix(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace kestrova::core
