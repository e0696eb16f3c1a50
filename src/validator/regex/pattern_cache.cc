#include "validator/regex/pattern_cache.h"

#include "core/internal_error.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::regex {

class PatternCache::Borrow {
 public:
  Borrow(PatternCache& cache, BorrowState wanted) : cache_(cache), wanted_(wanted) {
    if (wanted == BorrowState::Shared) {
      core::check_invariant(cache.borrow_ != BorrowState::Exclusive,
                            "pattern cache borrowed while it is being changed");
      cache.borrow_ = BorrowState::Shared;
      ++cache.readers_;
    } else {
      core::check_invariant(cache.borrow_ == BorrowState::Free,
                            "pattern cache changed while it is borrowed");
      cache.borrow_ = BorrowState::Exclusive;
    }
  }
  ~Borrow() {
    if (wanted_ == BorrowState::Shared && --cache_.readers_ > 0) return;
    cache_.borrow_ = BorrowState::Free;
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  PatternCache& cache_;
  BorrowState wanted_;
};

PatternCacheEntry* PatternCache::find(std::string_view pattern) {
  auto it = entries_.find(pattern);
  return it == entries_.end() ? nullptr : &it->second;
}

core::Ref<SharedText> PatternCache::translated_pattern(std::string_view pattern) {
  {
    Borrow borrow(*this, BorrowState::Shared);
    if (PatternCacheEntry* entry = find(pattern)) return entry->translated;
  }
  const std::optional<TranslatedPattern> translated = translate_ecma_pattern(pattern);
  if (!translated) return {};
  auto text = core::make_ref<SharedText>(std::string(translated->text()));
  Borrow borrow(*this, BorrowState::Exclusive);
  entries_.insert_or_assign(std::string(pattern), PatternCacheEntry{text, {}, {}});
  return text;
}

core::Ref<BacktrackingRegex> PatternCache::compile_pattern_backtracking(std::string_view pattern,
                                                                const PatternOptions& options) {
  const core::Ref<SharedText> translated = translated_pattern(pattern);
  if (!translated) return {};
  {
    Borrow borrow(*this, BorrowState::Shared);
    PatternCacheEntry* entry = find(pattern);
    if (entry && entry->backtracking) return entry->backtracking;
  }
  const auto* settings = std::get_if<BacktrackingSettings>(&options);
  auto built = build_backtracking_regex(translated->view(),
                                        settings ? *settings : BacktrackingSettings{});
  if (!built) return {};
  Borrow borrow(*this, BorrowState::Exclusive);
  if (PatternCacheEntry* entry = find(pattern)) entry->backtracking = *built;
  return *built;
}

core::Ref<AutomatonRegex> PatternCache::compile_pattern_automaton(std::string_view pattern,
                                                          const PatternOptions& options) {
  const core::Ref<SharedText> translated = translated_pattern(pattern);
  if (!translated) return {};
  {
    Borrow borrow(*this, BorrowState::Shared);
    PatternCacheEntry* entry = find(pattern);
    if (entry && entry->automaton) return entry->automaton;
  }
  const auto* settings = std::get_if<AutomatonSettings>(&options);
  auto built =
      build_automaton_regex(translated->view(), settings ? *settings : AutomatonSettings{});
  if (!built) return {};
  Borrow borrow(*this, BorrowState::Exclusive);
  if (PatternCacheEntry* entry = find(pattern)) entry->automaton = *built;
  return *built;
}

}  // namespace kestrova::validator::regex
