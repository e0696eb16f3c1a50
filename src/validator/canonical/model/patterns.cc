/*
 * Turns pattern texts into compiled programs by asking the context's own store first, then the
 * shared cache, and compiling only when neither has a program for the engine in use. What one
 * source yields is handed to the other, so later calls stop earlier. The list and single-match
 * helpers take the same path and treat a missing program as a broken invariant. Format questions
 * go to the formats library instead, except for lengths, which come from a fixed table.
 */
#include "validator/canonical/model/patterns.h"

#include "core/internal_error.h"
#include "core/overloaded.h"
#include "validator/formats/address.h"
#include "validator/formats/builtin_format.h"

namespace kestrova::validator::canonical {
namespace {

// The canonical model numbers the builtin formats as the format checkers do.
static_assert(static_cast<int>(BuiltinFormat::Date) ==
              static_cast<int>(formats::BuiltinFormat::Date));
// check_builtin_format casts one enum to the other by number, so both must keep the same order.
static_assert(static_cast<int>(BuiltinFormat::Regex) ==
              static_cast<int>(formats::BuiltinFormat::Regex));
static_assert(static_cast<int>(BuiltinFormat::Uuid) ==
              static_cast<int>(formats::BuiltinFormat::Uuid));

// An entry has a place for each engine's program. The answer is none when the wanted one is
// absent, even if the other is there, which sends compile_pattern on to its next source.
PatternSlot compiled_for(const regex::PatternCacheEntry& entry, regex::PatternEngine engine) {
  if (engine == regex::PatternEngine::Automaton) {
    if (entry.automaton) return CompiledPattern(entry.automaton);
  } else if (entry.backtracking) {
    return CompiledPattern(entry.backtracking);
  }
  return std::nullopt;
}

}  // namespace

PatternSlot compile_pattern(CanonicalContext& context, std::string_view pattern) {
  const regex::PatternEngine engine = regex::engine_of(context.pattern_options);
  // Finding an entry is not enough to return, since it may hold only the other engine's program.
  if (const regex::PatternCacheEntry* own = context.local_patterns.lookup(pattern)) {
    if (PatternSlot slot = compiled_for(*own, engine)) return slot;
  }
  if (context.pattern_cache) {
    if (const auto shared = context.pattern_cache->find(pattern)) {
      // Adopted before the engine test, so that the next call for this text can be served from the
      // local store without asking the shared cache.
      context.local_patterns.adopt(pattern, *shared);
      if (PatternSlot slot = compiled_for(*shared, engine)) return slot;
    }
  }
  PatternSlot slot;
  if (engine == regex::PatternEngine::Automaton) {
    if (auto built = context.local_patterns.compile_pattern_automaton(pattern,
                                                                     context.pattern_options)) {
      slot = CompiledPattern(std::move(built));
    }
  } else if (auto built = context.local_patterns.compile_pattern_backtracking(
                 pattern, context.pattern_options)) {
    slot = CompiledPattern(std::move(built));
  }
  // Only a successful compile is shared. The local entry is looked up again because compiling
  // returned just the program, while the shared cache adopts a whole entry.
  if (slot && context.pattern_cache) {
    if (const regex::PatternCacheEntry* own = context.local_patterns.lookup(pattern)) {
      context.pattern_cache->adopt(pattern, *own);
    }
  }
  return slot;
}

// The result at position i belongs to patterns[i]; duplicates are kept, so callers can pair the
// two lists by index.
std::vector<CompiledPattern> compile_pattern_list(std::span<const Text> patterns,
                                                  CanonicalContext& context) {
  std::vector<CompiledPattern> compiled;
  compiled.reserve(patterns.size());
  for (const Text& pattern : patterns) {
    PatternSlot slot = compile_pattern(context, pattern->view());
    core::check_invariant(slot.has_value(), "pattern validated during parsing");
    compiled.push_back(std::move(*slot));
  }
  return compiled;
}

bool pattern_matches(const CompiledPattern& pattern, std::string_view text) {
  return std::visit([&](const auto& regex) { return regex::is_match(*regex, text).matched(); },
                    pattern);
}

bool expect_compiled_pattern(std::string_view pattern, std::string_view text,
                             CanonicalContext& context) {
  const PatternSlot slot = compile_pattern(context, pattern);
  core::check_invariant(slot.has_value(), "pattern validated during parsing");
  return pattern_matches(*slot, text);
}

bool check_regex_format(std::string_view text, CanonicalContext& context) {
  return formats::is_valid_regex_cached(context.regex_checks, text);
}

FormatAnswer check_builtin_format(const StringFormat& format, std::string_view text,
                                  CanonicalContext& context) {
  const auto* builtin = std::get_if<BuiltinFormat>(&format);
  if (builtin == nullptr) return FormatAnswer::CannotTell;
  // Answered by its own checker before the cast below, which therefore never sees this value.
  if (*builtin == BuiltinFormat::Uuid4) {
    return formats::is_valid_uuid4(text) ? FormatAnswer::Valid : FormatAnswer::Invalid;
  }
  const bool valid = formats::check_builtin_format(static_cast<formats::BuiltinFormat>(*builtin),
                                                   text, std::nullopt, context.regex_checks);
  return valid ? FormatAnswer::Valid : FormatAnswer::Invalid;
}

// An empty answer means that no bound is known, both for an unknown format and for a builtin one
// outside the table.
std::optional<ImpliedLengths> implied_format_lengths(const StringFormat& format) {
  const auto* builtin = std::get_if<BuiltinFormat>(&format);
  if (builtin == nullptr) return std::nullopt;
  switch (*builtin) {
    case BuiltinFormat::Date: return ImpliedLengths{10, 10};
    // The shortest text is 20 long, as in 2024-01-31T10:20:30Z; fraction digits can go on, so
    // there is no upper bound.
    case BuiltinFormat::DateTime: return ImpliedLengths{20, UINT64_MAX};
    // P1D is a shortest duration, with 3 characters.
    case BuiltinFormat::Duration: return ImpliedLengths{3, UINT64_MAX};
    case BuiltinFormat::Hostname:
    case BuiltinFormat::HostnameDraft4: return ImpliedLengths{1, 253};
    case BuiltinFormat::Ipv4: return ImpliedLengths{7, 15};
    // From :: (2) to six groups of four digits with their colons (30) followed by a 15-character
    // IPv4 tail, 45 in all.
    case BuiltinFormat::Ipv6: return ImpliedLengths{2, 45};
    case BuiltinFormat::Time: return ImpliedLengths{9, UINT64_MAX};
    // 32 hexadecimal digits and 4 hyphens.
    case BuiltinFormat::Uuid:
    case BuiltinFormat::Uuid4: return ImpliedLengths{36, 36};
    default: return std::nullopt;
  }
}

}  // namespace kestrova::validator::canonical
