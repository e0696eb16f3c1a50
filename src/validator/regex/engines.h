// The two pattern engines behind one interface each: `Backtracking` (look-around and
// back-references, a step limit) and `Automaton` (RE2: linear time). Both compile a translated
// pattern (translate.h) by parsing it into the syntax tree and writing the tree in the engine's own
// syntax, so both give the same meaning to the same text.
//
// A pattern compiled under the backtracking settings runs first on PCRE2's JIT, under a step
// budget that shrinks as the text grows. Where that run gives up, a pattern without look-around
// and back-references is decided by the linear-time engine (so it is never given up, and its worst
// case stays linear); any other runs again under a meter of its real work (steps, characters
// visited, back-referenced text compared), within the step limit plus a few units per byte of
// text. A match past that (or past the engine's depth or memory limits) is given up
// (`MatchOutcome::GivenUp`). The step limit counts the whole search, every start position
// together.
//
// Compiled handles are immutable and shared through Ref; any number of threads may match with one
// handle at once (match data and match limits are per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/ref.h"
#include "core/result.h"
#include "validator/regex/class_sequence.h"
#include "validator/regex/engine_error.h"

namespace re2 {
class RE2;
}

namespace kestrova::validator::regex {

enum class PatternEngine : std::uint8_t { Automaton, Backtracking };

inline constexpr std::uint64_t kDefaultBacktrackLimit = 1'000'000;

// The limits the validator options give each engine; absent means the engine's default (for the
// step limit, kDefaultBacktrackLimit).
struct BacktrackingSettings {
  std::optional<std::uint64_t> backtrack_limit;
  std::optional<std::uint64_t> size_limit;      // bytes of the compiled program
  std::optional<std::uint64_t> dfa_size_limit;  // bytes of match-time memory

  friend bool operator==(const BacktrackingSettings&, const BacktrackingSettings&) = default;
};

struct AutomatonSettings {
  std::optional<std::uint64_t> size_limit;
  std::optional<std::uint64_t> dfa_size_limit;

  friend bool operator==(const AutomatonSettings&, const AutomatonSettings&) = default;
};

// The pattern settings of the validator options: the alternative chooses the engine.
using PatternOptions = std::variant<BacktrackingSettings, AutomatonSettings>;

[[nodiscard]] inline PatternEngine engine_of(const PatternOptions& options) {
  return std::holds_alternative<AutomatonSettings>(options) ? PatternEngine::Automaton
                                                            : PatternEngine::Backtracking;
}

struct MatchOutcome {
  // GivenUp: the search stopped undecided at the step limit or at the engine's depth or memory
  // limits; neither a match nor a mismatch. EngineError: any other error of the engine (such as
  // ill-formed UTF-8 in the text).
  enum class Kind : std::uint8_t { Match, NoMatch, EngineError, EngineFailure, GivenUp };
  Kind kind = Kind::NoMatch;
  std::optional<PatternEngineError> error;  // EngineError and GivenUp

  [[nodiscard]] bool matched() const noexcept { return kind == Kind::Match; }
};

class AutomatonRegex;

// A pattern compiled under the backtracking settings: PCRE2 first, then the linear-time engine
// (`automaton`) or PCRE2's metered run (see above).
class BacktrackingRegex : public core::RefCounted<BacktrackingRegex> {
 public:
  // What engines.cc compiled for it.
  struct Programs;

  BacktrackingRegex(std::string pattern, std::unique_ptr<Programs> programs);
  ~BacktrackingRegex();

  // The translated pattern it was compiled from.
  [[nodiscard]] const std::string& pattern() const noexcept { return pattern_; }
  // Whether only the backtracking engine decides it (look-around, back-references, or a pattern
  // the linear-time engine refuses): a match may then be given up.
  [[nodiscard]] bool backtracks() const noexcept;
  [[nodiscard]] MatchOutcome match(std::string_view text) const;

 private:
  std::string pattern_;
  std::unique_ptr<Programs> programs_;
};

class AutomatonRegex : public core::RefCounted<AutomatonRegex> {
 public:
  AutomatonRegex(std::string pattern, std::unique_ptr<re2::RE2> engine,
                 std::optional<ClassSequence> sequence = std::nullopt);
  ~AutomatonRegex();

  [[nodiscard]] const std::string& pattern() const noexcept { return pattern_; }
  [[nodiscard]] MatchOutcome match(std::string_view text) const;

 private:
  std::string pattern_;
  std::unique_ptr<re2::RE2> engine_;
  std::optional<ClassSequence> sequence_;  // answers ASCII texts without the engine
};

// Compile a translated pattern. Errors: Parse (the text is not engine syntax; position and
// detail), Compile (the engine refused it, for instance over a size limit). The backtracking
// build takes the linear-time engine, with the settings' two size limits as its memory budget,
// for a pattern without look-around and back-references that engine accepts.
[[nodiscard]] core::Result<core::Ref<BacktrackingRegex>, PatternEngineError>
build_backtracking_regex(std::string_view translated, const BacktrackingSettings& settings);

[[nodiscard]] core::Result<core::Ref<AutomatonRegex>, PatternEngineError> build_automaton_regex(
    std::string_view translated, const AutomatonSettings& settings);

// Unanchored searches over the whole text.
[[nodiscard]] MatchOutcome backtracking_is_match(const BacktrackingRegex& regex,
                                                 std::string_view text);
[[nodiscard]] MatchOutcome automaton_is_match(const AutomatonRegex& regex, std::string_view text);

// The same two operations under one name, for code written over either engine.
[[nodiscard]] inline MatchOutcome is_match(const BacktrackingRegex& regex, std::string_view text) {
  return backtracking_is_match(regex, text);
}
[[nodiscard]] inline MatchOutcome is_match(const AutomatonRegex& regex, std::string_view text) {
  return automaton_is_match(regex, text);
}

}  // namespace kestrova::validator::regex
