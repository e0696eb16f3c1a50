// The pattern cache of one schema build: each distinct pattern text is translated once and
// compiled at most once per engine, and every keyword that uses it shares the compiled handle.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ref.h"
#include "core/shared_text.h"
#include "validator/regex/engines.h"

namespace kestrova::validator::regex {

using core::SharedText;

struct PatternCacheEntry {
  core::Ref<SharedText> translated;
  core::Ref<BacktrackingRegex> backtracking;  // null until compiled
  core::Ref<AutomatonRegex> automaton;        // null until compiled
};

// Owned by the shared state of one build, which runs on one thread: plain members, no locks.
class PatternCache {
 public:
  // The translated text, or null when the pattern has no translation (nothing is stored then).
  [[nodiscard]] core::Ref<SharedText> translated_pattern(std::string_view pattern);

  // Null when the pattern cannot be translated or the engine refuses it; refusals are not stored,
  // so a later request compiles again. `options` are the build's pattern settings: an engine's
  // own settings apply only when they select that engine.
  [[nodiscard]] core::Ref<BacktrackingRegex> compile_pattern_backtracking(std::string_view pattern,
                                                                  const PatternOptions& options);
  [[nodiscard]] core::Ref<AutomatonRegex> compile_pattern_automaton(std::string_view pattern,
                                                            const PatternOptions& options);

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

  // The entry of `pattern`, or null when nothing was stored for it.
  [[nodiscard]] const PatternCacheEntry* lookup(std::string_view pattern) const;
  // Takes over what `entry` holds and this cache lacks for `pattern` (the translation, compiled
  // programs); what this cache already holds stays.
  void adopt(std::string_view pattern, const PatternCacheEntry& entry);

 private:
  PatternCacheEntry* find(std::string_view pattern);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, PatternCacheEntry, Hash, std::equal_to<>> entries_;
};

// The same cache shared by several builds on several threads (the canonical contexts made from one
// set of options): every access holds the mutex, and the mutex is never held while a pattern is
// translated or compiled. A build fills its own PatternCache and hands what it compiled over here.
class SharedPatternCache {
 public:
  // A copy of the entry of `pattern` (shared handles), or none.
  [[nodiscard]] std::optional<PatternCacheEntry> find(std::string_view pattern) const;
  void adopt(std::string_view pattern, const PatternCacheEntry& entry);
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  PatternCache cache_;
};

}  // namespace kestrova::validator::regex
