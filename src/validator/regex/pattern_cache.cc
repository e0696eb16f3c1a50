/*
 * Holds one entry per pattern text: its translation and, once asked for, the compiled program of
 * each engine. Both compile paths first go through translated_pattern, which makes the entry, and
 * then fill their own slot, so a later request gets the stored handle. The mutex-guarded variant
 * wraps the same map and only copies entries out or merges them in.
 */
#include "validator/regex/pattern_cache.h"

#include <utility>

#include "validator/regex/translate.h"

namespace kestrova::validator::regex {

PatternCacheEntry* PatternCache::find(std::string_view pattern) {
  return const_cast<PatternCacheEntry*>(std::as_const(*this).lookup(pattern));
}

const PatternCacheEntry* PatternCache::lookup(std::string_view pattern) const {
  auto it = entries_.find(pattern);
  return it == entries_.end() ? nullptr : &it->second;
}

void PatternCache::adopt(std::string_view pattern, const PatternCacheEntry& entry) {
  // Stored entries must carry a translation, because translated_pattern returns the one it finds
  // without looking further.
  if (!entry.translated) return;
  PatternCacheEntry* own = find(pattern);
  if (own == nullptr) {
    entries_.emplace(std::string(pattern), entry);
    return;
  }
  // Only an empty slot is filled, so a program this cache has already handed out stays the one
  // that later requests get.
  if (!own->backtracking) own->backtracking = entry.backtracking;
  if (!own->automaton) own->automaton = entry.automaton;
}

core::Ref<SharedText> PatternCache::translated_pattern(std::string_view pattern) {
  if (PatternCacheEntry* entry = find(pattern)) return entry->translated;
  const std::optional<TranslatedPattern> translated = translate_ecma_pattern(pattern);
  if (!translated) return {};
  auto text = core::make_ref<SharedText>(std::string(translated->text()));
  entries_.insert_or_assign(std::string(pattern), PatternCacheEntry{text, {}, {}});
  return text;
}

core::Ref<BacktrackingRegex> PatternCache::compile_pattern_backtracking(std::string_view pattern,
                                                                const PatternOptions& options) {
  const core::Ref<SharedText> translated = translated_pattern(pattern);
  if (!translated) return {};
  // Looked up only now, since translated_pattern may just have inserted the entry. The build below
  // does not touch the map, so the pointer still holds when the slot is filled.
  PatternCacheEntry* entry = find(pattern);
  if (entry && entry->backtracking) return entry->backtracking;
  const auto* settings = std::get_if<BacktrackingSettings>(&options);
  auto built = build_backtracking_regex(translated->view(),
                                        settings ? *settings : BacktrackingSettings{});
  if (!built) return {};
  if (entry) entry->backtracking = *built;
  return *built;
}

core::Ref<AutomatonRegex> PatternCache::compile_pattern_automaton(std::string_view pattern,
                                                          const PatternOptions& options) {
  const core::Ref<SharedText> translated = translated_pattern(pattern);
  if (!translated) return {};
  PatternCacheEntry* entry = find(pattern);
  if (entry && entry->automaton) return entry->automaton;
  const auto* settings = std::get_if<AutomatonSettings>(&options);
  auto built =
      build_automaton_regex(translated->view(), settings ? *settings : AutomatonSettings{});
  // A refusal leaves the slot null but keeps the translation, so a retry repeats only the
  // compilation.
  if (!built) return {};
  if (entry) entry->automaton = *built;
  return *built;
}

std::optional<PatternCacheEntry> SharedPatternCache::find(std::string_view pattern) const {
  const std::lock_guard lock(mutex_);
  const PatternCacheEntry* entry = cache_.lookup(pattern);
  if (entry == nullptr) return std::nullopt;
  // Copied while the lock is held; a pointer handed out would let callers read slots that adopt
  // may be filling.
  return *entry;
}

void SharedPatternCache::adopt(std::string_view pattern, const PatternCacheEntry& entry) {
  const std::lock_guard lock(mutex_);
  cache_.adopt(pattern, entry);
}

std::size_t SharedPatternCache::size() const {
  const std::lock_guard lock(mutex_);
  return cache_.size();
}

}  // namespace kestrova::validator::regex
