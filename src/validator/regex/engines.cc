// Engine set-up. PCRE2 gets UTF mode, "$" at the very end only, unset back-references matching
// the empty string (as in ECMA-262), the step limit as its match and depth limits (clamped to its
// 32-bit counters) and the match-time memory limit as its heap limit; the compiled program's size
// is checked after compiling. PCRE2 counts steps per start position of a search, so a pattern it
// does not find anchored is compiled anchored behind "(?s:.*?)": the one search then walks the
// start positions itself and the limit counts them all. It runs JIT-compiled when it can, on a
// JIT stack of the calling thread's own (up to kJitStackLimit); a match that needs more is given up,
// like one past the step limit (the interpreter, whose frames live on the heap, would go on, but at
// some twenty times the cost per step the limit is set for). Without the JIT the interpreter runs
// every match, under the same limits and the heap limit.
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

#include <fmt/format.h>

#include "validator/regex/codepoint_set.h"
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

// The search prefix of an unanchored pattern (see above).
constexpr std::string_view kSearchPrefix = "(?s:.*?)(?:";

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

// The JIT stack of the calling thread, made on first use (the JIT falls back to a small block of
// the machine stack when this answers null). Its pages are reserved up front and taken as the
// stack grows: a thread that never backtracks deeply uses little of it.
constexpr std::size_t kJitStackStart = std::size_t{32} << 10;
constexpr std::size_t kJitStackLimit = std::size_t{16} << 20;

struct ThreadJitStack {
  pcre2_jit_stack* stack = nullptr;
  ~ThreadJitStack() { pcre2_jit_stack_free(stack); }
};

pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local ThreadJitStack cached;
  if (cached.stack == nullptr) cached.stack = pcre2_jit_stack_create(kJitStackStart, kJitStackLimit, nullptr);
  return cached.stack;
}

// Whether non-ASCII text is well-formed UTF-8 (the backtracking engine checks this itself).
bool well_formed_utf8(std::string_view text) noexcept {
  char32_t code_point = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!decode_utf8(text, at, code_point)) return false;
  }
  return true;
}

// The errors of a search that stopped undecided: a step, depth or memory limit.
bool gives_up(int rc) noexcept {
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY: return true;
    default: return false;
  }
}

// A class sequence answers ASCII texts as the engine would (class_sequence.h).
MatchOutcome sequence_outcome(bool matched) noexcept {
  return {matched ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch, std::nullopt};
}

}  // namespace

BacktrackingRegex::BacktrackingRegex(std::string pattern, core::Ref<AutomatonRegex> automaton)
    : pattern_(std::move(pattern)), automaton_(std::move(automaton)) {}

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
  if (automaton_) {
    // Ill-formed UTF-8 is an error of the backtracking engine, whichever engine runs the pattern.
    if (!core::all_ascii(text) && !well_formed_utf8(text)) {
      return {MatchOutcome::Kind::EngineError,
              PatternEngineError{PatternEngineError::Kind::Execute, 0, "UTF-8 error: ill-formed text"}};
    }
    return automaton_->match(text);
  }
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
    int rc = 0;
    if (jit_) {
      pcre2_match_data* shared = thread_match_data();
      if (shared == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      rc = ascii ? pcre2_jit_match(code_, subject, text.size(), 0, 0, shared, context_)
                 : pcre2_match(code_, subject, text.size(), 0, 0, shared, context_);
    } else {
      std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
          pcre2_match_data_create(1, nullptr));
      if (!data) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      rc = pcre2_match(code_, subject, text.size(), 0, ascii ? PCRE2_NO_UTF_CHECK : 0, data.get(), context_);
    }
    if (rc >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
    if (rc == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
    return {gives_up(rc) ? MatchOutcome::Kind::GivenUp : MatchOutcome::Kind::EngineError,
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

namespace {

// The linear-time program of a parsed pattern; Compile when the tree needs the backtracking engine
// (look-around, back-references) or RE2 refuses it.
core::Result<core::Ref<AutomatonRegex>, PatternEngineError> automaton_of(
    std::string_view translated, const Node& root, const AutomatonSettings& settings) {
  const std::optional<std::string> native = emit_re2(root);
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
                                        ClassSequence::of(root));
}

std::unique_ptr<pcre2_code, CodeDeleter> compile_pcre2(std::string_view native, std::uint32_t options,
                                                       pcre2_compile_context* context, int& error_code) {
  PCRE2_SIZE error_offset = 0;
  return std::unique_ptr<pcre2_code, CodeDeleter>(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(native.data()), native.size(),
                    PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | options,
                    &error_code, &error_offset, context));
}

}  // namespace

core::Result<core::Ref<BacktrackingRegex>, PatternEngineError> build_backtracking_regex(
    std::string_view translated, const BacktrackingSettings& settings) {
  ParseOptions options;
  options.backtracking = true;
  const auto parsed = parse_pattern(translated, options);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  if (auto linear = automaton_of(translated, parsed->root,
                                 AutomatonSettings{settings.size_limit, settings.dfa_size_limit})) {
    return core::make_ref<BacktrackingRegex>(std::string(translated), std::move(*linear));
  }
  const std::optional<std::string> written = emit_pcre2(parsed->root);
  if (!written) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                         "pattern too large for the engine"});
  }
  const std::string& native = *written;

  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
      pcre2_compile_context_create(nullptr));
  if (!compile_context) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, "out of memory"});
  }
  // The written form adds a group around repeated sequences and alternations, and the search
  // prefix one more; the nesting of the source pattern is already bounded by the parser.
  pcre2_set_parens_nest_limit(compile_context.get(), kWrittenNestLimit + 1);
  int error_code = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> code = compile_pcre2(native, 0, compile_context.get(), error_code);
  if (!code) {
    if (error_code == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH &&
        (PCRE2_MAJOR < 10 || (PCRE2_MAJOR == 10 && PCRE2_MINOR < 43))) {
      return core::fail(PatternEngineError{
          PatternEngineError::Kind::Compile, 0,
          fmt::format("variable-length look-behind needs PCRE2 10.43 or later (this build has {}.{})",
                      PCRE2_MAJOR, PCRE2_MINOR)});
    }
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                         pcre2_message(error_code)});
  }
  std::uint32_t all_options = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_ALLOPTIONS, &all_options);
  if ((all_options & PCRE2_ANCHORED) == 0) {
    std::string searching;
    searching.reserve(kSearchPrefix.size() + native.size() + 1);
    searching.append(kSearchPrefix).append(native).push_back(')');
    code = compile_pcre2(searching, PCRE2_ANCHORED, compile_context.get(), error_code);
    if (!code) {
      return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0,
                                           pcre2_message(error_code)});
    }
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
  pcre2_jit_stack_assign(context.get(), thread_jit_stack, nullptr);
  const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
  return core::make_ref<BacktrackingRegex>(std::string(translated), code.release(),
                                           context.release(), jit, ClassSequence::of(parsed->root));
}

core::Result<core::Ref<AutomatonRegex>, PatternEngineError> build_automaton_regex(
    std::string_view translated, const AutomatonSettings& settings) {
  const auto parsed = parse_pattern(translated);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  return automaton_of(translated, parsed->root, settings);
}

MatchOutcome backtracking_is_match(const BacktrackingRegex& regex, std::string_view text) {
  return regex.match(text);
}

MatchOutcome automaton_is_match(const AutomatonRegex& regex, std::string_view text) {
  return regex.match(text);
}

}  // namespace kestrova::validator::regex
