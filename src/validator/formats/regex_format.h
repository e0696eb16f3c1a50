// The "regex" format: the ECMA-262 syntax check, with its verdicts remembered per pattern text for
// the length of one validation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/keyed_hash.h"

namespace kestrova::validator::formats {

// Verdicts of the syntax check by exact pattern text. Belongs to one validation on one thread; the
// table is made at the first check, and entries are only added.
class RegexCheckCache {
 public:
  RegexCheckCache() = default;
  RegexCheckCache(const RegexCheckCache&) = delete;
  RegexCheckCache& operator=(const RegexCheckCache&) = delete;
  RegexCheckCache(RegexCheckCache&&) noexcept = default;
  RegexCheckCache& operator=(RegexCheckCache&&) noexcept = default;

  // The remembered verdict, or null.
  [[nodiscard]] const bool* find(std::string_view text) const;
  void remember(std::string_view text, bool verdict);
  [[nodiscard]] std::size_t size() const noexcept { return table_ ? table_->size() : 0; }
  [[nodiscard]] bool has_table() const noexcept { return table_ != nullptr; }
  // Forgets every verdict; the table keeps its capacity.
  void clear() noexcept {
    if (table_) table_->clear();
  }

 private:
  struct KeyedHash {
    core::HashKeys keys;
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return static_cast<std::size_t>(core::keyed_hash(text, keys));
    }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  };
  using Table = std::unordered_map<std::string, bool, KeyedHash, Equal>;
  std::unique_ptr<Table> table_;
};

// The ECMA-262 syntax check, asked at most once per distinct text and cache.
[[nodiscard]] bool is_valid_regex_cached(RegexCheckCache& cache, std::string_view text);

}  // namespace kestrova::validator::formats
