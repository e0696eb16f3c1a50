// Engine set-up. PCRE2 gets UTF mode, "$" at the very end only, unset back-references matching
// the empty string (as in ECMA-262), the step limit as its match and depth limits (clamped to its
// 32-bit counters) and the match-time memory limit as its heap limit; the compiled program's size
// is checked after compiling. It runs JIT-compiled when it can; when the JIT's own stack runs out
// the match is run again by the interpreter, whose frames live on the heap under the heap limit.
// RE2 gets the two limits together as its memory budget and never captures.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/ascii.h"
#include "validator/regex/engines.h"

#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "validator/regex/emit.h"
#include "validator/regex/parser.h"

namespace kestrova::validator::regex {
namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "unknown error";
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::uint32_t clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

PatternEngineError parse_failure(const ParseError& error) {
  return {PatternEngineError::Kind::Parse, error.span.start, error.message};
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
constexpr std::uint32_t kWrittenNestLimit = 1000;

struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct ContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The match data of the calling thread, made on first use and freed when the thread ends. The
// compiled program and its match context are shared and only read; match data is what a match
// writes, so each thread keeps its own (thread_local, so free-threaded callers share nothing).
// Only JIT matches use it: the interpreter keeps its backtracking frames in the match data and
// would leave them with the thread, so it gets a fresh block per match.
struct ThreadMatchData {
  pcre2_match_data* data = nullptr;
  ~ThreadMatchData() { pcre2_match_data_free(data); }
};

pcre2_match_data* thread_match_data() noexcept {
  thread_local ThreadMatchData cached;
  if (cached.data == nullptr) cached.data = pcre2_match_data_create(1, nullptr);
  return cached.data;
}

// A class sequence answers ASCII texts as the engine would (class_sequence.h).
MatchOutcome sequence_outcome(bool matched) noexcept {
  return {matched ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch, std::nullopt};
}

}  // namespace

BacktrackingRegex::BacktrackingRegex(std::string pattern, pcre2_code* code,
                                     pcre2_match_context* context, bool jit,
                                     std::optional<ClassSequence> sequence)
    : pattern_(std::move(pattern)),
      code_(code),
      context_(context),
      jit_(jit),
      sequence_(std::move(sequence)) {}

BacktrackingRegex::~BacktrackingRegex() {
  pcre2_match_context_free(context_);
  pcre2_code_free(code_);
}


MatchOutcome BacktrackingRegex::match(std::string_view text) const {
  if (sequence_) {
    if (const std::optional<bool> matched = sequence_->match(text)) return sequence_outcome(*matched);
  }
  try {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Text wholly ASCII is valid UTF-8: it goes straight to the JIT-compiled program, which checks
    // nothing. Any other text goes through the engine's checked entry, which reports ill-formed
    // UTF-8 as before (strings reach the validator from callers too, not only from the JSON
    // reader, so validity is not assumed).
    const bool ascii = core::all_ascii(text);
    int rc = PCRE2_ERROR_JIT_STACKLIMIT;
    if (jit_) {
      pcre2_match_data* shared = thread_match_data();
      if (shared == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      rc = ascii ? pcre2_jit_match(code_, subject, text.size(), 0, 0, shared, context_)
                 : pcre2_match(code_, subject, text.size(), 0, 0, shared, context_);
    }
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
          pcre2_match_data_create(1, nullptr));
      if (!data) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      const std::uint32_t options = (ascii ? PCRE2_NO_UTF_CHECK : 0) | (jit_ ? PCRE2_NO_JIT : 0);
      rc = pcre2_match(code_, subject, text.size(), 0, options, data.get(), context_);
    }
    if (rc >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
    if (rc == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
    return {MatchOutcome::Kind::EngineError,
            PatternEngineError{PatternEngineError::Kind::Execute, 0, pcre2_message(rc)}};
  } catch (...) {
    return {MatchOutcome::Kind::EngineFailure, std::nullopt};
  }
}

AutomatonRegex::AutomatonRegex(std::string pattern, std::unique_ptr<re2::RE2> engine,
                               std::optional<ClassSequence> sequence)
    : pattern_(std::move(pattern)), engine_(std::move(engine)), sequence_(std::move(sequence)) {}

AutomatonRegex::~AutomatonRegex() = default;

MatchOutcome AutomatonRegex::match(std::string_view text) const {
  if (sequence_) {
    if (const std::optional<bool> matched = sequence_->match(text)) return sequence_outcome(*matched);
  }
  try {
    const bool found =
        engine_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                       re2::RE2::UNANCHORED, nullptr, 0);
    return {found ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch, std::nullopt};
  } catch (...) {
    return {MatchOutcome::Kind::EngineFailure, std::nullopt};
  }
}

core::Result<core::Ref<BacktrackingRegex>, PatternEngineError> build_backtracking_regex(
    std::string_view translated, const BacktrackingSettings& settings) {
  ParseOptions options;
  options.backtracking = true;
  const auto parsed = parse_pattern(translated, options);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  const std::optional<std::string> written = emit_pcre2(parsed->root);
  if (!written) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                         "pattern too large for the engine"});
  }
  const std::string& native = *written;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
      pcre2_compile_context_create(nullptr));
  if (!compile_context) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, "out of memory"});
  }
  // The written form adds a group around repeated sequences and alternations; the nesting of the
  // source pattern is already bounded by the parser.
  pcre2_set_parens_nest_limit(compile_context.get(), kWrittenNestLimit);
  std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(native.data()), native.size(),
      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF, &error_code, &error_offset,
      compile_context.get()));
  if (!code) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                         pcre2_message(error_code)});
  }
  if (settings.size_limit) {
    std::size_t size = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_SIZE, &size);
    if (size > *settings.size_limit) {
      return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                           "compiled pattern exceeds the size limit"});
    }
  }
  std::unique_ptr<pcre2_match_context, ContextDeleter> context(pcre2_match_context_create(nullptr));
  if (!context) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, "out of memory"});
  }
  const std::uint32_t steps = clamp32(settings.backtrack_limit.value_or(kDefaultBacktrackLimit));
  pcre2_set_match_limit(context.get(), steps);
  pcre2_set_depth_limit(context.get(), steps);
  if (settings.dfa_size_limit) {
    const std::uint32_t kibibytes = clamp32(*settings.dfa_size_limit / 1024);
    pcre2_set_heap_limit(context.get(), std::max<std::uint32_t>(1, kibibytes));
  }
  const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
  return core::make_ref<BacktrackingRegex>(std::string(translated), code.release(),
                                           context.release(), jit, ClassSequence::of(parsed->root));
}

core::Result<core::Ref<AutomatonRegex>, PatternEngineError> build_automaton_regex(
    std::string_view translated, const AutomatonSettings& settings) {
  const auto parsed = parse_pattern(translated);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  const std::optional<std::string> native = emit_re2(parsed->root);
  if (!native) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                         "pattern not supported by the automaton engine"});
  }
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_never_capture(true);
  if (settings.size_limit || settings.dfa_size_limit) {
    const std::uint64_t budget =
        settings.size_limit.value_or(0) + settings.dfa_size_limit.value_or(0);
    options.set_max_mem(static_cast<int64_t>(
        std::min<std::uint64_t>(budget, std::numeric_limits<int64_t>::max())));
  }
  auto engine = std::make_unique<re2::RE2>(re2::StringPiece(native->data(), native->size()),
                                           options);
  if (!engine->ok()) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, engine->error()});
  }
  return core::make_ref<AutomatonRegex>(std::string(translated), std::move(engine),
                                        ClassSequence::of(parsed->root));
}

MatchOutcome backtracking_is_match(const BacktrackingRegex& regex, std::string_view text) {
  return regex.match(text);
}

MatchOutcome automaton_is_match(const AutomatonRegex& regex, std::string_view text) {
  return regex.match(text);
}

}  // namespace kestrova::validator::regex
