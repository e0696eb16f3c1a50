/*
 * Each distinct pattern text is parsed once per cache, and repeats are answered by a hash look-up.
 * Refusals are remembered like acceptances, so a bad pattern is not parsed again either.
 */
#include "validator/formats/regex_format.h"

#include "validator/regex/syntax_check.h"

namespace kestrova::validator::formats {

const bool* RegexCheckCache::find(std::string_view text) const {
  if (!table_ || table_->empty()) return nullptr;
  const auto found = table_->find(text);
  // The pointer leads into the map's own node: later insertions leave it valid, clear() does not.
  return found == table_->end() ? nullptr : &found->second;
}

void RegexCheckCache::remember(std::string_view text, bool verdict) {
  if (!table_) {
    table_ = std::make_unique<Table>(0, KeyedHash{core::process_hash_keys()}, Equal{});
  }
  const auto found = table_->find(text);
  if (found != table_->end()) {
    found->second = verdict;
  } else {
    table_->emplace(std::string(text), verdict);
  }
}

bool is_valid_regex_cached(RegexCheckCache& cache, std::string_view text) {
  if (const bool* known = cache.find(text)) return *known;
  const bool verdict = regex::check_ecma_regex_syntax(text);
  cache.remember(text, verdict);
  return verdict;
}

}  // namespace kestrova::validator::formats
