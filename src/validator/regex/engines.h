// The two pattern engines behind one interface each: `Backtracking` (look-around and
// back-references, a step limit) and `Automaton` (RE2: linear time). Both compile a translated
// pattern (translate.h) by parsing it into the syntax tree and writing the tree in the engine's own
// syntax, so both give the same meaning to the same text.
//
// A pattern compiled under the backtracking settings runs first on PCRE2's JIT, under a step
// budget that shrinks as the text grows. Where that run gives up, a pattern without look-around
// and back-references is decided by the linear-time engine (so it is never given up, and its worst
// case stays linear), and so is one whose look-arounds that engine decides in parts (engines.cc,
// LinearDecision) on a text that fits its shape; any other runs again under a meter of its real
// work (steps, characters visited, back-referenced text compared), within the step limit plus a few
// units per byte of text. A match past that (or past the engine's depth or memory limits) is given up
// (`MatchOutcome::GivenUp`). The step limit counts the whole search, every start position
// together.
//
// A search may also draw on a `MatchBudget` that the searches of one piece of work share (the
// validator's: one per call, sized by the instance). Each search then does for free only work
// linear in its own text (the runs that are linear anyway, the search as written and a first run
// under a few steps, and a metered run of a few units per byte of text); what it does beyond that
// (the first run's full step budget, the metered run's base) is paid from the budget, and a search
// whose budget is spent is given up where it needs more. So however many
// short texts a body holds, its searches together stay within the budget plus a few units per
// byte of their texts.
//
// Compiled handles are immutable and shared through Ref; any number of threads may match with one
// handle at once (match data and match limits are per thread).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The most capture groups a pattern may hold on either engine; one with more does not compile
// ("too many capture groups"), as in the JavaScript engines.
inline constexpr std::uint32_t kMaxCaptures = 32'767;
// The longest pattern (the translated text, in bytes) either engine compiles; a longer one does not
// compile ("pattern too long"), so that compiling stays within a few seconds (an alternation of
// short words takes longest, about 5 s for 2 MiB; a run of literals 1.3 s).
inline constexpr std::size_t kMaxPatternBytes = std::size_t{2} << 20;
// A pattern of up to this many bytes runs on the linear-time engine unmetered. A longer one (thousands
// of literals, a long alternation) may keep a thread on every instruction of its compiled program
// at every byte (its automaton a state as large, where it does not give up first), so its search
// there is charged the most that can cost: the text's bytes (at least one) times the program's
// instructions, in units of one instruction run on one byte (at most about 40 ns each, measured on
// the slowest shapes). A short text or a program of few instructions (an anchored row of capture
// groups, which that engine never captures) costs little whatever the pattern's length.
inline constexpr std::uint64_t kUnmeteredPatternBytes = 4096;
// What such a search's own text pays for, per byte; the rest is paid from the linear-time work of
// its MatchBudget (kLinearWorkBase units, in all, for the searches of one piece of work; a search
// without a budget may spend that much alone).
inline constexpr std::uint64_t kLinearWorkPerByte = 64;
inline constexpr std::uint64_t kLinearWorkBase = std::uint64_t{1} << 26;  // 64 Mi units

// A MatchBudget's size (see MatchBudget). The part per byte is sized on the patterns of real
// descriptions that scan on from every start position: on strings of up to 256 characters they
// need up to about 300 units per byte beyond what each string pays for itself (an e-mail rule led
// by "(?=.{0,80}$)" on dotted words), so they decide in a body of any number of such strings; a
// hostile body costs at most this much work per byte besides each string's own part.
inline constexpr std::uint64_t kMatchBudgetBase = std::uint64_t{9} << 18;  // 2.25 Mi units
inline constexpr std::uint64_t kMatchBudgetPerByte = 384;

// The memory a pattern's compiled program and its matches may each use on the linear-time engine
// where the settings give no limit: what the OpenAPI loader gives every pattern, so that a
// pattern of kMaxPatternBytes compiles with the library's default options as it does there.
inline constexpr std::uint64_t kDefaultPatternMemory = std::uint64_t{128} << 20;

// The limits the validator options give each engine; absent means the engine's default (for the
// step limit, kDefaultBacktrackLimit; for the linear-time engine's memory, kDefaultPatternMemory).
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

// The work that the searches of one piece of work share beyond what each search's own text pays
// for, in the metered run's units (about one character visit each): kMatchBudgetBase plus
// kMatchBudgetPerByte per byte of the subject (a recorded body, a parameter's value, an instance
// handed to the validator). The base lets one search of the subject go as far as a search without
// a budget goes, so a subject whose patterns would have been decided within one search's
// allowance in all is decided as before. Sized when a search first needs to know what is left
// (`subject_bytes`, which a subclass overrides; 0 here): what the searches take before that, up to
// the base, the base pays for without sizing it, so work whose searches take no more never walks
// its subject. It also remembers the patterns whose metered run gave
// up with nothing left: in the rest of the work a search of one of them is given up where its free
// runs give up (the values past the budget of a body given up the same way whatever it holds,
// without paying a metered run each). One piece of work on one thread at a time.
class MatchBudget {
 public:
  MatchBudget() noexcept = default;
  explicit MatchBudget(std::uint64_t units) noexcept : units_(units), sized_(true) {}
  MatchBudget(const MatchBudget&) = delete;
  MatchBudget& operator=(const MatchBudget&) = delete;
  virtual ~MatchBudget() = default;

  // The units left (sizing the budget first).
  [[nodiscard]] std::uint64_t left() {
    drawn_on_ = true;
    if (!sized_) [[unlikely]] size();
    return units_;
  }
  // Takes `units` when that many are left; otherwise takes nothing and answers false. Within the
  // base an unsized budget takes them without sizing (the base is left whatever the subject).
  [[nodiscard]] bool take(std::uint64_t units) {
    if (!sized_ && units <= kMatchBudgetBase - units_) {
      drawn_on_ = true;
      units_ += units;
      return true;
    }
    if (left() < units) return false;
    units_ -= units;
    return true;
  }
  // Takes up to `units` (what is left, when less).
  void spend(std::uint64_t units) {
    const std::uint64_t have = left();
    units_ = have - std::min(units, have);
  }
  // Takes `units` of the linear-time engine's work when that many are left; otherwise takes
  // nothing and answers false (see kLinearWorkBase; apart from the units above).
  [[nodiscard]] bool take_linear(std::uint64_t units) noexcept {
    drawn_on_ = true;
    if (linear_left_ < units) return false;
    linear_left_ -= units;
    return true;
  }
  // Whether a search has drawn on the budget yet (taken from it, or asked what is left).
  [[nodiscard]] bool drawn_on() const noexcept { return drawn_on_; }
  // Whether a metered run of the pattern (its compiled programs) gave up with nothing left; and
  // noting one that did.
  [[nodiscard]] bool spent_on(const void* pattern) const noexcept {
    return std::find(spent_on_.begin(), spent_on_.end(), pattern) != spent_on_.end();
  }
  void note_spent_on(const void* pattern) {
    if (!spent_on(pattern)) spent_on_.push_back(pattern);
  }

 protected:
  // The size in bytes of the subject whose searches share the budget.
  [[nodiscard]] virtual std::uint64_t subject_bytes() const { return 0; }

 private:
  void size();

  std::uint64_t units_ = 0;  // sized: the units left; unsized: the units taken so far (<= the base)
  std::uint64_t linear_left_ = kLinearWorkBase;
  bool sized_ = false;
  bool drawn_on_ = false;
  std::vector<const void*> spent_on_;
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
  // `budget`: the shared budget the search draws on beyond its own text's allowance (see above);
  // without one, every search may spend the whole allowance of one search.
  [[nodiscard]] MatchOutcome match(std::string_view text, MatchBudget* budget = nullptr) const;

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
  // The instructions of its compiled program: the most threads a search keeps on one byte.
  [[nodiscard]] std::uint64_t program_size() const noexcept { return program_size_; }
  [[nodiscard]] MatchOutcome match(std::string_view text) const;

 private:
  std::string pattern_;
  std::unique_ptr<re2::RE2> engine_;
  std::uint64_t program_size_ = 0;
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

// Unanchored searches over the whole text, drawing on `budget` where given (the linear-time
// engine never needs it).
[[nodiscard]] inline MatchOutcome backtracking_is_match(const BacktrackingRegex& regex,
                                                        std::string_view text,
                                                        MatchBudget* budget = nullptr) {
  return regex.match(text, budget);
}
[[nodiscard]] inline MatchOutcome automaton_is_match(const AutomatonRegex& regex, std::string_view text) {
  return regex.match(text);
}

// The same two operations under one name, for code written over either engine.
[[nodiscard]] inline MatchOutcome is_match(const BacktrackingRegex& regex, std::string_view text,
                                           MatchBudget* budget = nullptr) {
  return backtracking_is_match(regex, text, budget);
}
[[nodiscard]] inline MatchOutcome is_match(const AutomatonRegex& regex, std::string_view text,
                                           MatchBudget* = nullptr) {
  return automaton_is_match(regex, text);
}

}  // namespace kestrova::validator::regex
