// Engine set-up. PCRE2 gets UTF mode, "$" at the very end only, unset back-references matching
// the empty string (as in ECMA-262), the step limit as its match and depth limits (clamped to its
// 32-bit counters) and the match-time memory limit as its heap limit; the compiled program's size
// is checked after compiling. PCRE2 counts steps per start position of a search, so a pattern it
// does not find anchored is compiled anchored behind "(?s:.*?)": the one search then walks the
// start positions itself and the limit counts them all. It runs JIT-compiled when it can, on a
// JIT stack of the calling thread's own (up to kJitStackLimit); a match that needs more is given up,
// like one past the step limit. Without the JIT the interpreter runs every match, under the same
// limits and the heap limit.
//
// What a step costs. PCRE2's JIT counts a step where it enters a group or takes back a choice, but
// not the characters a repeat runs over, the text a back-reference compares, or the scan a
// look-around makes: one counted step may cost a pass over the whole text. So the first run of
// every match gets a step budget that shrinks as the text grows (first_run_steps: a run costs at
// most about kFirstRunWork character visits), which decides the ordinary pattern and text at the
// JIT's speed. Where that run gives up:
// - a pattern without look-around and back-references is decided by RE2, in linear time, exactly
//   (never given up); RE2 searches a pattern anchored at neither end from the end of the text
//   (as "P(?s:.*)\z"), because its forward automaton explodes on shapes like "(a|b)*a(a|b){20}c"
//   (its state is the set of the last 21 positions) while the reverse one stays small;
// - any other pattern runs again on a second program, the same pattern with a callout after every
//   repeat and before every back-reference (metered_form), under the step limit again; the
//   callout meters what the steps do not count: the characters the position moved since the last
//   callout (a repeat's run, and giving it back) and the length of the text a back-reference
//   compares, kCalloutWork units more per callout. The run is given up once that work passes
//   kWorkPerByte units per byte of text plus kWorkBase, so every search ends in time linear in
//   the text, whatever the pattern.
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

// The first run's budget: about this many character visits, whatever the text's length (a counted
// step may visit every character), and never fewer than kFirstRunMinSteps steps.
constexpr std::uint64_t kFirstRunWork = std::uint64_t{1} << 16;
constexpr std::uint64_t kFirstRunMinSteps = 16;
// The metered run's units of work: one per character visited or compared (a nanosecond or two); a
// callout costs kCalloutWork. Its allowance: kWorkBase, plus kWorkPerByte per byte of text.
constexpr std::uint64_t kCalloutWork = 24;
constexpr std::uint64_t kWorkBase = std::uint64_t{2} << 20;
constexpr std::uint64_t kWorkPerByte = 20;
// PCRE2's own default heap limit, in kibibytes (used when the settings give none).
constexpr std::uint32_t kDefaultHeapKibibytes = 20'000'000;

std::uint32_t first_run_steps(std::uint32_t limit, std::size_t length) noexcept {
  const std::uint64_t scaled = std::max(kFirstRunMinSteps, kFirstRunWork / (std::uint64_t{length} + 1));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, scaled));
}

struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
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

// The work meter of the calling thread's metered run (see above). A callout never starts another
// match, so one meter per thread serves every run on it.
struct WorkMeter {
  std::uint64_t spent = 0;
  std::uint64_t budget = 0;
  std::size_t position = 0;
  const std::string* pattern = nullptr;  // the metered program's text, to read back-references
};
thread_local WorkMeter meter;

// The callout the metered form puts before a back-reference ("(?C2)"; the one after a repeat is
// "(?C1)").
constexpr std::uint32_t kReferenceCallout = 2;

// The metered form of a written pattern (emit.cc): "(?C1)" after every quantifier and "(?C2)"
// before every back-reference. In the written form every backslash starts an escape ("\x{…}",
// "\g{…}" or one letter), a class holds no raw "]" and no raw brace, so every other brace is a
// quantifier's.
std::string metered_form(std::string_view written) {
  std::string out;
  out.reserve(written.size() + written.size() / 4);
  for (std::size_t i = 0; i < written.size();) {
    const char c = written[i];
    if (c == '\\' && i + 1 < written.size()) {
      const char next = written[i + 1];
      std::size_t end = i + 2;
      if (next == 'x' || next == 'g') {
        end = written.find('}', i);
        end = end == std::string_view::npos ? written.size() : end + 1;
      }
      if (next == 'g') out += "(?C2)";
      out.append(written.substr(i, end - i));
      i = end;
    } else if (c == '[') {
      std::size_t end = i + 1;
      while (end < written.size() && written[end] != ']') end += written[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, written.size());
      out.append(written.substr(i, end - i));
      i = end;
    } else if (c == '{') {
      std::size_t end = written.find('}', i);
      end = end == std::string_view::npos ? written.size() : end + 1;
      if (end < written.size() && written[end] == '?') ++end;
      out.append(written.substr(i, end - i)).append("(?C1)");
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// The text a back-reference at `at` of the metered pattern ("\g{N}") compares: the group's
// capture, or nothing when it is unset.
std::size_t referenced_length(const std::string& pattern, std::size_t at,
                              const pcre2_callout_block& block) noexcept {
  if (pattern.compare(at, 3, "\\g{") != 0) return block.subject_length;
  std::size_t group = 0;
  for (std::size_t i = at + 3; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i) {
    group = group * 10 + static_cast<std::size_t>(pattern[i] - '0');
    if (group > 65535) return block.subject_length;
  }
  if (group == 0 || group >= block.capture_top) return 0;
  const PCRE2_SIZE start = block.offset_vector[2 * group];
  const PCRE2_SIZE end = block.offset_vector[2 * group + 1];
  if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) return 0;
  return end - start;
}

int meter_work(pcre2_callout_block* block, void*) {
  WorkMeter& m = meter;
  const std::size_t at = block->current_position;
  m.spent += kCalloutWork + (at > m.position ? at - m.position : m.position - at);
  m.position = at;
  if (block->callout_number == kReferenceCallout && m.pattern != nullptr) {
    m.spent += referenced_length(*m.pattern, block->pattern_position, *block);
  }
  return m.spent > m.budget ? PCRE2_ERROR_CALLOUT : 0;
}

// The match context of the calling thread: the limits differ per run, so each run sets them on
// the thread's own context (the compiled programs are shared and only read).
struct ThreadMatchContext {
  pcre2_match_context* context = nullptr;
  ~ThreadMatchContext() { pcre2_match_context_free(context); }
};

pcre2_match_context* thread_match_context() noexcept {
  thread_local ThreadMatchContext cached;
  if (cached.context == nullptr) {
    cached.context = pcre2_match_context_create(nullptr);
    if (cached.context != nullptr) {
      pcre2_jit_stack_assign(cached.context, thread_jit_stack, nullptr);
      pcre2_set_callout(cached.context, meter_work, nullptr);
    }
  }
  return cached.context;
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
    case PCRE2_ERROR_CALLOUT:
    case PCRE2_ERROR_NOMEMORY: return true;
    default: return false;
  }
}

// A class sequence answers ASCII texts as the engine would (class_sequence.h).
MatchOutcome sequence_outcome(bool matched) noexcept {
  return {matched ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch, std::nullopt};
}

// One PCRE2 program: the code, and whether the JIT compiled it.
struct Pcre2Program {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  bool jit = false;
};

}  // namespace

struct BacktrackingRegex::Programs {
  Pcre2Program plain;                    // the first run (absent when PCRE2 refused the pattern)
  Pcre2Program metered;                  // the metered run
  std::string metered_text;              // what `metered` was compiled from (metered_form)
  core::Ref<AutomatonRegex> automaton;   // the linear-time engine, where it takes the pattern
  std::uint32_t step_limit = 0;
  std::uint32_t heap_kibibytes = kDefaultHeapKibibytes;
  std::optional<ClassSequence> sequence;  // answers ASCII texts without the engine
};

namespace {

// One run of a PCRE2 program over the whole text; the return code of the engine.
int run_pcre2(const Pcre2Program& program, std::string_view text, bool ascii, pcre2_match_context* context) {
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // Text wholly ASCII is valid UTF-8: it goes straight to the JIT-compiled program, which checks
  // nothing. Any other text goes through the engine's checked entry, which reports ill-formed
  // UTF-8 (strings reach the validator from callers too, not only from the JSON reader, so
  // validity is not assumed).
  if (program.jit) {
    pcre2_match_data* shared = thread_match_data();
    if (shared == nullptr) return PCRE2_ERROR_NOMEMORY;
    return ascii ? pcre2_jit_match(program.code.get(), subject, text.size(), 0, 0, shared, context)
                 : pcre2_match(program.code.get(), subject, text.size(), 0, 0, shared, context);
  }
  // The interpreter keeps its backtracking frames in the match data: a fresh block per match.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
  if (!data) return PCRE2_ERROR_NOMEMORY;
  return pcre2_match(program.code.get(), subject, text.size(), 0, ascii ? PCRE2_NO_UTF_CHECK : 0,
                     data.get(), context);
}

MatchOutcome outcome_of(int rc) {
  if (rc >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
  if (rc == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
  return {gives_up(rc) ? MatchOutcome::Kind::GivenUp : MatchOutcome::Kind::EngineError,
          PatternEngineError{PatternEngineError::Kind::Execute, 0,
                             rc == PCRE2_ERROR_CALLOUT ? std::string("match work limit exceeded")
                                                       : pcre2_message(rc)}};
}

MatchOutcome ill_formed_text() {
  return {MatchOutcome::Kind::EngineError,
          PatternEngineError{PatternEngineError::Kind::Execute, 0, "UTF-8 error: ill-formed text"}};
}

}  // namespace

BacktrackingRegex::BacktrackingRegex(std::string pattern, std::unique_ptr<Programs> programs)
    : pattern_(std::move(pattern)), programs_(std::move(programs)) {}

BacktrackingRegex::~BacktrackingRegex() = default;

bool BacktrackingRegex::backtracks() const noexcept { return !programs_->automaton; }

MatchOutcome BacktrackingRegex::match(std::string_view text) const {
  const Programs& p = *programs_;
  if (p.sequence) {
    if (const std::optional<bool> matched = p.sequence->match(text)) return sequence_outcome(*matched);
  }
  try {
    const bool ascii = core::all_ascii(text);
    if (!p.plain.code || (!p.plain.jit && p.automaton)) {
      // Only the linear-time engine (PCRE2 refused the pattern, or the interpreter would run
      // it at a fraction of the JIT's speed). Ill-formed UTF-8 is an error of the backtracking
      // engine, whichever engine runs the pattern.
      if (!ascii && !well_formed_utf8(text)) return ill_formed_text();
      return p.automaton->match(text);
    }
    pcre2_match_context* context = thread_match_context();
    if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
    pcre2_set_heap_limit(context, p.heap_kibibytes);
    const std::uint32_t first_steps = first_run_steps(p.step_limit, text.size());
    pcre2_set_match_limit(context, first_steps);
    pcre2_set_depth_limit(context, first_steps);
    const int first = run_pcre2(p.plain, text, ascii, context);
    if (!gives_up(first)) return outcome_of(first);
    // The text is well-formed UTF-8 here: the engine checked it before giving up.
    if (p.automaton) return p.automaton->match(text);
    if (!p.metered.code || first_steps >= p.step_limit) return outcome_of(first);
    pcre2_set_match_limit(context, p.step_limit);
    pcre2_set_depth_limit(context, p.step_limit);
    WorkMeter& m = meter;
    m = WorkMeter{0, kWorkBase + kWorkPerByte * std::uint64_t{text.size()}, 0, &p.metered_text};
    const int metered = run_pcre2(p.metered, text, ascii, context);
    m.pattern = nullptr;
    return outcome_of(metered);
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
// `from_end`: the program searches for "P(?s:.*)\z", which RE2 runs backwards from the end of the
// text (see above); only for a pattern anchored at neither end, where it answers the same.
core::Result<core::Ref<AutomatonRegex>, PatternEngineError> automaton_of(
    std::string_view translated, const Node& root, const AutomatonSettings& settings,
    bool from_end = false) {
  std::optional<std::string> native = emit_re2(root);
  if (native && from_end) native = "(?:" + *native + ")(?s:.*)\\z";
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

// Whether every match of the node starts at the start of the text (ends at its end).
bool anchored_at(const Node& node, bool start) {
  switch (node.kind) {
    case NodeKind::Assertion:
      return node.assertion == (start ? AssertionKind::StartText : AssertionKind::EndText);
    case NodeKind::Capture: return anchored_at(node.children.front(), start);
    case NodeKind::Concat:
      return !node.children.empty() &&
             anchored_at(start ? node.children.front() : node.children.back(), start);
    case NodeKind::Alternation:
      return std::all_of(node.children.begin(), node.children.end(),
                         [start](const Node& child) { return anchored_at(child, start); });
    default: return false;
  }
}

}  // namespace

core::Result<core::Ref<BacktrackingRegex>, PatternEngineError> build_backtracking_regex(
    std::string_view translated, const BacktrackingSettings& settings) {
  ParseOptions options;
  options.backtracking = true;
  const auto parsed = parse_pattern(translated, options);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  const Node& root = parsed->root;
  auto programs = std::make_unique<BacktrackingRegex::Programs>();
  programs->step_limit = clamp32(settings.backtrack_limit.value_or(kDefaultBacktrackLimit));
  if (settings.dfa_size_limit) {
    programs->heap_kibibytes = std::max<std::uint32_t>(1, clamp32(*settings.dfa_size_limit / 1024));
  }
  programs->sequence = ClassSequence::of(root);
  if (auto linear = automaton_of(translated, root,
                                 AutomatonSettings{settings.size_limit, settings.dfa_size_limit},
                                 !anchored_at(root, true) && !anchored_at(root, false))) {
    programs->automaton = std::move(*linear);
  }
  const bool linear = static_cast<bool>(programs->automaton);
  // A failure of PCRE2 below is the pattern's failure only where the linear-time engine does not
  // take it.
  auto refused = [&](std::string detail) -> core::Result<core::Ref<BacktrackingRegex>, PatternEngineError> {
    if (linear) {
      programs->plain = {};
      return core::make_ref<BacktrackingRegex>(std::string(translated), std::move(programs));
    }
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, std::move(detail)});
  };
  const std::optional<std::string> written = emit_pcre2(root);
  if (!written) return refused("pattern too large for the engine");
  std::string native = *written;

  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
      pcre2_compile_context_create(nullptr));
  if (!compile_context) return refused("out of memory");
  // The written form adds a group around repeated sequences and alternations, and the search
  // prefix one more; the nesting of the source pattern is already bounded by the parser.
  pcre2_set_parens_nest_limit(compile_context.get(), kWrittenNestLimit + 1);
  int error_code = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> code = compile_pcre2(native, 0, compile_context.get(), error_code);
  if (!code) {
    if (error_code == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH &&
        (PCRE2_MAJOR < 10 || (PCRE2_MAJOR == 10 && PCRE2_MINOR < 43))) {
      return refused(fmt::format("variable-length look-behind needs PCRE2 10.43 or later (this build has {}.{})",
                                 PCRE2_MAJOR, PCRE2_MINOR));
    }
    return refused(pcre2_message(error_code));
  }
  std::uint32_t all_options = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_ALLOPTIONS, &all_options);
  std::uint32_t anchoring = 0;
  if ((all_options & PCRE2_ANCHORED) == 0) {
    std::string searching;
    searching.reserve(kSearchPrefix.size() + native.size() + 1);
    searching.append(kSearchPrefix).append(native).push_back(')');
    native = std::move(searching);
    anchoring = PCRE2_ANCHORED;
    code = compile_pcre2(native, anchoring, compile_context.get(), error_code);
    if (!code) return refused(pcre2_message(error_code));
  }
  if (settings.size_limit) {
    std::size_t size = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_SIZE, &size);
    if (size > *settings.size_limit) return refused("compiled pattern exceeds the size limit");
  }
  programs->plain.jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
  programs->plain.code = std::move(code);
  if (!linear) {
    // The metered program (see above); without it a first run that gives up stays given up.
    std::string metered_text = metered_form(native);
    if (auto metered = compile_pcre2(metered_text, anchoring, compile_context.get(), error_code)) {
      programs->metered.jit = pcre2_jit_compile(metered.get(), PCRE2_JIT_COMPLETE) == 0;
      programs->metered.code = std::move(metered);
      programs->metered_text = std::move(metered_text);
    }
  }
  return core::make_ref<BacktrackingRegex>(std::string(translated), std::move(programs));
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
