// Feeds arbitrary bytes to every reader of ECMA-262 patterns: the syntax check, the engine-syntax
// parser in each mode, the translation, both engines (compiled from the translation and run on a
// short text), the sample writer and the coverage pattern tests. None may crash or hang; the
// translation and the engines must also agree that what translates parses, a class sequence must
// answer ASCII texts as the automaton engine itself does, the backtracking engine's whole-search
// form (and its search backwards, of a pattern that ends in "$") must answer as PCRE2's own search
// of the written pattern, its iteration checks included, and a search on a spent match budget must
// answer as one without it wherever it does not give up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include "coverage/pattern_tests.h"
#include "validator/regex/class_sequence.h"
#include "validator/regex/emit.h"
#include "validator/regex/engines.h"
#include "validator/regex/parser.h"
#include "validator/regex/pattern_shape.h"
#include "validator/regex/render.h"
#include "validator/regex/syntax_check.h"
#include "validator/regex/translate.h"

namespace regex = kestrova::validator::regex;

namespace {

// The written pattern's iteration checks, "(?C'M,S')" (emit.cc): fail an iteration whose marker
// group M is empty, unless it starts where group S does.
int iteration_check(pcre2_callout_block* block, void*) {
  if (block->callout_string == nullptr) return 0;
  unsigned marker = 0;
  unsigned start = 0;
  unsigned* number = &marker;
  for (PCRE2_SIZE i = 0; i < block->callout_string_length; ++i) {
    const char c = static_cast<char>(block->callout_string[i]);
    if (c == ',') {
      number = &start;
    } else if (*number < 100000) {
      *number = *number * 10 + static_cast<unsigned>(c - '0');
    }
  }
  if (marker == 0 || marker >= block->capture_top) return 0;
  const PCRE2_SIZE from = block->offset_vector[2 * marker];
  if (from != block->offset_vector[2 * marker + 1]) return 0;
  if (start != 0 && start < block->capture_top && block->offset_vector[2 * start] == from) return 0;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  (void)regex::check_ecma_regex_syntax(pattern);
  for (bool backtracking : {false, true}) {
    regex::ParseOptions options;
    options.backtracking = backtracking;
    options.control_escapes = !backtracking;
    (void)regex::parse_pattern(pattern, options);
  }
  if (const auto shape = regex::prepare_pattern_shape(pattern)) {
    (void)regex::shape_matches(*shape, "abc");
  }
  (void)kestrova::coverage::pattern_matches_everything(pattern);
  (void)kestrova::coverage::pattern_matches_nothing(pattern);
  (void)regex::render_pattern_text(pattern);

  const auto translated = regex::translate_ecma_pattern(pattern);
  if (!translated) return 0;
  // A translated pattern is engine syntax by construction (possibly with look-around or
  // back-references, which only the backtracking reading accepts).
  regex::ParseOptions backtracking;
  backtracking.backtracking = true;
  const auto parsed = regex::parse_pattern(translated->text(), backtracking);
  if (!parsed) {
    const auto kind = parsed.error().kind;
    if (kind != regex::ParseErrorKind::UnrecognizedEscape &&
        kind != regex::ParseErrorKind::Other && kind != regex::ParseErrorKind::NestLimitExceeded) {
      std::abort();
    }
  }
  if (parsed) {
    if (const auto sequence = regex::ClassSequence::of(parsed->root)) {
      const auto native = regex::emit_re2(parsed->root);
      re2::RE2::Options options;
      options.set_encoding(re2::RE2::Options::EncodingUTF8);
      options.set_log_errors(false);
      options.set_never_capture(true);
      options.set_max_mem(1 << 22);
      if (native) {
        const re2::RE2 engine(re2::StringPiece(native->data(), native->size()), options);
        std::string_view inner = pattern;
        if (!inner.empty() && inner.front() == '^') inner.remove_prefix(1);
        if (!inner.empty() && inner.back() == '$') inner.remove_suffix(1);
        const std::string_view subjects[] = {"", "a", "abc", "aaaa", "0", "0123456789", "123-456",
                                             "x-ab-c", "ABC-1234", "+1 (555) 123-4567", "a-b_c.d", " ",
                                             "a\n", "\n", "zz9", inner, pattern};
        for (const std::string_view subject : subjects) {
          const std::optional<bool> answer = sequence->match(subject);
          if (!answer || !engine.ok()) continue;
          if (*answer != re2::RE2::PartialMatch(re2::StringPiece(subject.data(), subject.size()), engine)) {
            std::abort();
          }
        }
      }
    }
  }
  constexpr std::string_view kSubject = "aaaaaaaaaaaaaaaaaaaaaaaa0- _\n\xc3\xa9!";
  regex::BacktrackingSettings bt_settings;
  bt_settings.backtrack_limit = 10000;
  if (auto bt = regex::build_backtracking_regex(translated->text(), bt_settings)) {
    (void)regex::backtracking_is_match(**bt, kSubject);
    // The backtracking engine searches an unanchored pattern anchored behind a lazy prefix of any
    // characters (so that its step limit covers every start position), or as written under a step
    // limit per start position, and hands what it cannot decide to the linear-time engine: where
    // it decides, it must answer as PCRE2's own search of the pattern as written does where that
    // decides, on short texts and long ones.
    if (parsed) {
      if (const auto native = regex::emit_pcre2(parsed->root)) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // (Without its start optimisation, which loses matches of a pattern that starts with a
        // look-ahead: "(?=a)b*a" on "a".)
        pcre2_code* plain = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(native->data()), native->size(),
                                          PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF |
                                              PCRE2_NO_START_OPTIMIZE,
                                          &error, &offset, nullptr);
        pcre2_match_context* context = pcre2_match_context_create(nullptr);
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        if (plain != nullptr && context != nullptr && data != nullptr) {
          pcre2_set_match_limit(context, 10000);
          pcre2_set_depth_limit(context, 10000);
          pcre2_set_callout(context, iteration_check, nullptr);
          std::string long_text;
          while (long_text.size() < 200) long_text.append(kSubject).append("ab1-");
          const std::string long_tail = long_text + "xaby";
          // Long enough that a search from every start position gives up at once.
          std::string far_text;
          while (far_text.size() < 4000) far_text.append(long_text);
          far_text.append("\xc3\xa9xaby");
          const std::string_view subjects[] = {kSubject, "", "ab", "ba\n", "xaby", "aXb", "1a2b3c", "abab",
                                               long_text, long_tail, far_text};
          for (const std::string_view subject : subjects) {
            const regex::MatchOutcome ours = regex::backtracking_is_match(**bt, subject);
            // A search on a spent budget may give up where one without it decides, never answer
            // otherwise.
            regex::MatchBudget spent(0);
            const regex::MatchOutcome short_of_work = regex::backtracking_is_match(**bt, subject, &spent);
            if ((short_of_work.kind == regex::MatchOutcome::Kind::Match ||
                 short_of_work.kind == regex::MatchOutcome::Kind::NoMatch) &&
                short_of_work.kind != ours.kind) {
              std::abort();
            }
            if (ours.kind != regex::MatchOutcome::Kind::Match && ours.kind != regex::MatchOutcome::Kind::NoMatch) continue;
            const int rc = pcre2_match(plain, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                       PCRE2_NO_JIT, data, context);
            if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) continue;
            if ((rc >= 0) != ours.matched()) std::abort();
          }
        }
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_code_free(plain);
      }
    }
  }
  regex::AutomatonSettings au_settings;
  au_settings.size_limit = 1 << 20;
  if (auto au = regex::build_automaton_regex(translated->text(), au_settings)) {
    (void)regex::automaton_is_match(**au, kSubject);
  }
  return 0;
}
