// Engine set-up. PCRE2 gets UTF mode, "$" at the very end only, unset back-references matching the
// empty string (as in ECMA-262), groups that capture only where the written pattern refers to them
// by number (refers_to_groups), the step limit as its match and depth limits (clamped to its 32-bit
// counters) and the match-time memory limit as its heap limit; the compiled program's size is
// checked after compiling. PCRE2 counts steps per start position of a search (its JIT-compiled
// search too: the count starts again at every position it tries), so a pattern it does not find
// anchored is compiled anchored behind "(?s:.*?)": the one search then walks the start positions
// itself and the limit counts them all. On a text of up to 63 bytes such a pattern is first tried
// as written, unanchored, under a small limit (native_search_steps), where PCRE2's own search skips
// to the places a match can start; on a longer text, so is a pattern whose matches are of bounded
// length once its last repeat is taken at its least count (cut_last_repeat, bounded_search_steps:
// its work is then linear in the text). Where that try gives up, the runs below follow as for any
// text. It runs JIT-compiled when it can, on a JIT stack of the calling thread's own (up to
// kJitStackLimit); a match that needs more is given up, like one past the step limit. Without the
// JIT the interpreter runs every match, under the same limits and the heap limit.
//
// What a step costs. PCRE2's JIT counts a step where it enters a group or takes back a choice, but
// not the characters a repeat runs over, the text a back-reference compares, or the scan a
// look-around makes: one counted step may cost a pass over the whole text. So the first run of
// every match gets a step budget that shrinks as the text grows (class_steps: a run costs at most
// about twice kFirstRunWork character visits), which decides the ordinary pattern and text at the
// JIT's speed. Where that run gives up:
// - a pattern unanchored at the start whose every match ends at the end of the text, without
//   back-references, is searched backwards (reversed_pattern): its reversal, anchored, on the
//   reversed text, one run under the first run's budget in place of a run from every start
//   position (where a counted repeat of a large count, ".{65535}$", costs a pass of its count at
//   each); where that run gives up too, the runs below follow, the metered one both ways: first
//   forwards where the pattern leads with a look-around (which prunes start positions going
//   forwards, and comes last going backwards: "(?<=a)(?:.|\P{L})+$"), backwards otherwise, with
//   three quarters of the allowance and of the step limit, then the other way with what is left;
// - a pattern without look-around and back-references is decided by RE2, in linear time, exactly
//   (never given up, but where a pattern past kUnmeteredPatternBytes cannot pay for its program:
//   automaton_search); RE2 searches a pattern anchored at neither end from the end of the text
//   (as "P(?s:.*)\z"), because its forward automaton explodes on shapes like "(a|b)*a(a|b){20}c"
//   (its state is the set of the last 21 positions) while the reverse one stays small;
// - a pattern with look-around that the linear-time engine decides in parts (LinearDecision:
//   look-aheads at the start of the text, a guard on the length of the rest, "(?!.*X)" before a
//   rest without look-around, and alternatives of those) is decided so, exactly, where the text
//   fits the shape;
// - any other pattern (or text) runs again on a second program, the same pattern with callouts on
//   both sides of every repeat, before every back-reference and at every start position
//   (metered_form), under the step limit again; the callouts meter what the steps do not count:
//   the characters the position moved since the last callout (a repeat's run, giving it back, and
//   running it again from an earlier position) and the length of the text a back-reference
//   compares, kCalloutWork units more per callout after a repeat or before a reference. The run is
//   given up once that work passes kWorkPerByte units per byte of text plus kWorkBase, so every
//   search ends in time linear in the text, whatever the pattern.
// RE2 gets the two limits together as its memory budget and captures only for the one search that
// asks where a match starts (LinearDecision's "(?!.*X)"). Every run's context carries the one
// callout (meter_work), which also answers the checks that emit.cc puts after the iterations whose
// emptiness a back-reference could tell (iteration_check).
//
// With a MatchBudget (engines.h) a search does for free only work linear in its text (and, for a
// short text, what a search that scans on from every start position costs): the class
// sequence, the linear-time engine, the bounded search as written, the search as written on a
// short text under kFreeNativeWork >> class steps per start position (at most about kFreeNativeWork
// character visits per byte), a first run of kFreeRunSteps steps (at most about that many
// character visits per byte; enough for the look-around patterns common in descriptions, whose
// steps grow with the characters a look-ahead scans) and a metered run of kFreeWorkBase plus
// kFreeWorkPerByte units per byte plus the square of the text's length up to kFreeSquareLength
// (kFreeSquareLength per byte past it). Only where a free run gives up does the search draw on the
// budget, and it pays what it does where a run can tell: the metered run (forwards or backwards)
// may go on to its own allowance as far as the budget lasts and pays what it spent past its free
// part. A run that cannot tell (PCRE2 does not say how many steps a run took) costs the most work
// its limit allows (its steps times the characters one step may visit): the search as written on a
// short text, and the first run where neither the linear-time engine nor a metered run follows,
// run again under limits kGraduatedGrowth times larger, up to their whole ones, each only while the
// budget has that much; the search backwards of a pattern that ends in "$" runs under the first
// run's limit in force. A search whose runs all gave
// up within what it could pay is given up; once a metered run of a pattern gave up with nothing
// left, the later searches of that pattern are given up where their free first run gives up
// (MatchBudget). A search the free runs decide neither reads nor sizes the budget.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/ascii.h"
#include "validator/regex/engines.h"

#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>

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
// step may visit every character), and never fewer than kFirstRunMinSteps steps. The budget halves
// each time the length passes a power of two, so texts of like length share one budget (and one
// match context, see ThreadMatchState); it stays between kFirstRunWork and twice that over the
// length plus one.
constexpr std::uint64_t kFirstRunWork = std::uint64_t{1} << 16;
constexpr std::uint64_t kFirstRunMinSteps = 16;
// The length classes: the bit width of the length (length + 1 <= 2^class). From kMinStepsClass on
// the budget is kFirstRunMinSteps.
constexpr int kMinStepsClass = std::bit_width(2 * kFirstRunWork / kFirstRunMinSteps) - 1;

// The metered run's units of work: one per character visited or compared (a nanosecond or two); a
// callout costs kCalloutWork. Its allowance: kWorkBase, plus kWorkPerByte per byte of text.
constexpr std::uint64_t kCalloutWork = 24;
constexpr std::uint64_t kWorkBase = std::uint64_t{2} << 20;
constexpr std::uint64_t kWorkPerByte = 20;
// A pattern searched backwards that the backward metered run does not decide runs forwards too,
// metered: the first of the two (forwards where the pattern leads with a look-around, which
// prunes start positions going forwards but comes last going backwards) gets this many quarters
// of the allowance and of the step limit, the second what the first left.
constexpr std::uint64_t kFirstWayShare = 3;
// What a metered run may spend without drawing on a MatchBudget: kFreeWorkBase, plus
// kFreeWorkPerByte per byte of text (the metered work of look-around patterns common in
// descriptions stays well within it: a password rule over 57 characters spends about 1,500).
constexpr std::uint64_t kFreeWorkBase = 256;
constexpr std::uint64_t kFreeWorkPerByte = 32;
// A search may try every start position and scan on to the end from each ("(\w+)\.\1$" on a run of
// digits): besides, a text pays the square of its length up to this many bytes, and this many
// units per byte past them.
constexpr std::uint64_t kFreeSquareLength = 64;
// A first run that does not draw on a MatchBudget (see above) has the step budget of this length
// class, kFreeRunSteps (or its own class's, where that is less).
constexpr int kFreeRunClass = 11;
constexpr std::uint32_t kFreeRunSteps = (2 * kFirstRunWork) >> kFreeRunClass;
static_assert(kFreeRunSteps == 64);
// The search as written on a short text without drawing on a MatchBudget: kFreeNativeWork >> class
// steps per start position (each step may visit every character, at every start position).
constexpr std::uint64_t kFreeNativeWork = 64;
// Where a free run gives up, a search that draws on a MatchBudget runs again under limits this many
// times larger each time, up to the whole run's, each paid for (the most its limit allows) as it
// starts: a search that needs a little more than the free run pays a few times what it needs, not
// what the whole run could cost, and the runs together cost at most 4/3 of the last.
constexpr std::uint32_t kGraduatedGrowth = 4;
// PCRE2's own default heap limit, in kibibytes (used when the settings give none).
constexpr std::uint32_t kDefaultHeapKibibytes = 20'000'000;

int length_class(std::size_t length) noexcept {
  return std::min(static_cast<int>(std::bit_width(std::uint64_t{length})), kMinStepsClass);
}

std::uint32_t class_steps(int length_class) noexcept {
  return static_cast<std::uint32_t>((2 * kFirstRunWork) >> length_class);
}

// An unanchored pattern on a short text first runs as written, unanchored, so that PCRE2's own
// search (which skips to where a match can start) does the walking; its step limit then counts per
// start position, and a step or a repeat may cost a pass over the text, so this run's work is
// bounded by the length's square times the limit: it is taken only up to kNativeSearchClass, with
// a limit of twice kFirstRunWork over the square of 2^class, never below kFirstRunMinSteps.
constexpr int kNativeSearchClass = 6;  // texts of up to 63 bytes

// The most character visits of such a run (its steps at every start position, each step a pass
// over the text): what a MatchBudget pays for it.
constexpr std::uint64_t kNativeSearchWork = 2 * kFirstRunWork;

std::uint32_t native_search_steps(int length_class) noexcept {
  return static_cast<std::uint32_t>(
      std::max(kFirstRunMinSteps, (2 * kFirstRunWork) >> (2 * length_class)));
}

// The limits of the free runs (see above).
std::uint32_t free_native_steps(int length_class) noexcept {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(native_search_steps(length_class),
                              std::max<std::uint64_t>(1, kFreeNativeWork >> length_class)));
}

// On a longer text the pattern as written is tried only where the length of its matches is
// bounded (no unbounded repeat, no look-around, no back-reference): PCRE2 counts a step where it
// enters a group or takes back a choice, and between two steps the position moves forward by at
// most that length, so a start position under a limit of L steps costs at most (L + 1) times
// (length + 1) character visits, and the search, whatever it skips, at most that much per byte.
// The limit is the largest that keeps this within kNativeWorkPerByte; a pattern whose matches are
// longer than kNativeWidth characters, or a try that gives up, leaves the text to the runs below.
constexpr std::uint64_t kNativeWorkPerByte = 64;
constexpr std::uint64_t kNativeWidth = kNativeWorkPerByte / 2 - 1;

std::uint32_t bounded_search_steps(std::uint64_t width) noexcept {
  return width > kNativeWidth ? 0
                              : static_cast<std::uint32_t>(kNativeWorkPerByte / (width + 1) - 1);
}

// The most characters a match of the node spans, where that is bounded and at most kNativeWidth
// (larger: kNativeWidth + 1); nothing for a node with an unbounded repeat, a look-around or a
// back-reference.
std::optional<std::uint64_t> bounded_width(const Node& node) {
  constexpr std::uint64_t kOver = kNativeWidth + 1;
  switch (node.kind) {
    case NodeKind::Empty:
    case NodeKind::Assertion: return 0;
    case NodeKind::Literal:
    case NodeKind::Class: return 1;
    case NodeKind::Capture: return bounded_width(node.children.front());
    case NodeKind::Repetition: {
      if (!node.max) return std::nullopt;
      const std::optional<std::uint64_t> each = bounded_width(node.children.front());
      if (!each) return std::nullopt;
      return std::min(kOver, *each * std::min<std::uint64_t>(*node.max, kOver));
    }
    case NodeKind::Concat:
    case NodeKind::Alternation: {
      std::uint64_t width = 0;
      for (const Node& child : node.children) {
        const std::optional<std::uint64_t> w = bounded_width(child);
        if (!w) return std::nullopt;
        width = node.kind == NodeKind::Concat ? std::min(kOver, width + *w) : std::max(width, *w);
      }
      return width;
    }
    case NodeKind::LookAround:
    case NodeKind::BackReference: return std::nullopt;
  }
  return std::nullopt;
}

// Whether an unanchored search finds a match does not depend on how many times the last item of
// the pattern repeats beyond its least count: a match of Q R{m,n} begins with one of Q R{m}, which
// is a match of the whole pattern too. So the search as written may run on the pattern with that
// repeat cut to its least count (where nothing refers to its groups), which bounds the length of
// "\d+" or "x[a-z]*" and spares the search running on to the end of a long run. (The first item
// could be cut likewise, but a leading run taken whole lets the search skip it at once.)
// Whether anything was cut.
bool cut_last_repeat(Node& node) {
  switch (node.kind) {
    case NodeKind::Repetition:
      if (node.max && *node.max == node.min) return false;
      node.max = node.min;
      return true;
    case NodeKind::Capture: return cut_last_repeat(node.children.front());
    case NodeKind::Concat: return !node.children.empty() && cut_last_repeat(node.children.back());
    case NodeKind::Alternation: {
      bool cut = false;
      for (Node& child : node.children) cut = cut_last_repeat(child) || cut;
      return cut;
    }
    default: return false;
  }
}

// A pattern whose every match ends at the end of the text, searched unanchored, may be searched
// backwards instead: it matches the text exactly where its reversal (reversed_pattern) matches
// the reversed text (reversed_text) from its start, so that one anchored run takes the place of a
// run from every start position, each of which may cost a pass over the rest of the text (a
// counted repeat of a large count, ".{65535}$"). Reversing a pattern reverses its sequences and
// turns its look-aheads into look-behinds and back, "^" into "$" and back; none for a pattern with
// back-references (a reference would come before what it refers to).
std::optional<Node> reversed_pattern(const Node& node) {
  Node out = node;
  switch (node.kind) {
    case NodeKind::BackReference: return std::nullopt;
    case NodeKind::Assertion:
      switch (node.assertion) {
        case AssertionKind::StartText: out.assertion = AssertionKind::EndText; break;
        case AssertionKind::EndText: out.assertion = AssertionKind::StartText; break;
        case AssertionKind::StartLine: out.assertion = AssertionKind::EndLine; break;
        case AssertionKind::EndLine: out.assertion = AssertionKind::StartLine; break;
        case AssertionKind::WordBoundary:
        case AssertionKind::NotWordBoundary: break;
      }
      return out;
    case NodeKind::LookAround:
      switch (node.look) {
        case LookKind::Ahead: out.look = LookKind::Behind; break;
        case LookKind::NegativeAhead: out.look = LookKind::NegativeBehind; break;
        case LookKind::Behind: out.look = LookKind::Ahead; break;
        case LookKind::NegativeBehind: out.look = LookKind::NegativeAhead; break;
      }
      break;
    default: break;
  }
  for (Node& child : out.children) {
    std::optional<Node> reversed = reversed_pattern(child);
    if (!reversed) return std::nullopt;
    child = std::move(*reversed);
  }
  if (node.kind == NodeKind::Concat) std::reverse(out.children.begin(), out.children.end());
  return out;
}

// How many characters at the end of the text the search backwards reads, where that is bounded:
// its matches span at most so many characters and it asks about one more (\b, \B); a look-ahead
// of the pattern reads on towards the end, within them. None where the pattern may read further
// back: a repeat without bound, a look-behind, a back-reference, or "^" (which asks where the
// text starts).
std::optional<std::uint64_t> reversed_reach(const Node& node) {
  constexpr std::uint64_t kFar = std::uint64_t{1} << 40;
  switch (node.kind) {
    case NodeKind::Empty: return 0;
    case NodeKind::Literal:
    case NodeKind::Class: return 1;
    case NodeKind::Assertion:
      if (node.assertion == AssertionKind::StartText || node.assertion == AssertionKind::StartLine) {
        return std::nullopt;
      }
      return 0;
    case NodeKind::LookAround:
      if (node.look == LookKind::Behind || node.look == LookKind::NegativeBehind) return std::nullopt;
      return reversed_reach(node.children.front()) ? std::optional<std::uint64_t>(0) : std::nullopt;
    case NodeKind::Capture: return reversed_reach(node.children.front());
    case NodeKind::Repetition: {
      const std::optional<std::uint64_t> each = reversed_reach(node.children.front());
      if (!node.max || !each) return std::nullopt;
      return std::min(kFar, *each * *node.max);
    }
    case NodeKind::Concat:
    case NodeKind::Alternation: {
      std::uint64_t reach = 0;
      for (const Node& child : node.children) {
        const std::optional<std::uint64_t> r = reversed_reach(child);
        if (!r) return std::nullopt;
        reach = node.kind == NodeKind::Concat ? std::min(kFar, reach + *r) : std::max(reach, *r);
      }
      return reach;
    }
    case NodeKind::BackReference: return std::nullopt;
  }
  return std::nullopt;
}

// The text with its characters in reverse order (each character's bytes kept in order), or only
// its last `reach` characters where it has more. The text is well-formed UTF-8: its bytes are
// reversed, then each character of several bytes (its continuation bytes now before its lead
// byte) is turned back.
std::string reversed_text(std::string_view text, bool ascii, std::optional<std::uint64_t> reach) {
  if (reach && *reach < text.size()) {
    // The last `reach` characters (at most `reach` bytes each way: a lead byte starts each).
    std::size_t from = text.size();
    for (std::uint64_t count = 0; count < *reach && from > 0;) {
      --from;
      if ((static_cast<unsigned char>(text[from]) & 0xC0) != 0x80) ++count;
    }
    text = text.substr(from);
  }
  // Eight bytes at a time: a loop over single bytes runs at half its speed or less where the two
  // buffers happen to fall a multiple of 4 KiB apart.
  // (Not resize_and_overwrite: GCC 12's gets a string of 16 to 29 bytes wrong, past the in-place
  // buffer.)
  const std::size_t size = text.size();
  std::string out(size, '\0');
  char* const to = out.data();
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + size - at - 8, 8);
    word = std::byteswap(word);
    std::memcpy(to + at, &word, 8);
  }
  for (; at < size; ++at) to[at] = text[size - 1 - at];
  if (ascii) return out;
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  for (auto at = out.begin(); at != out.end();) {
    if (!continuation(*at)) {
      ++at;
      continue;
    }
    auto lead = at;
    while (lead != out.end() && continuation(*lead)) ++lead;
    if (lead == out.end()) break;
    std::reverse(at, lead + 1);
    at = lead + 1;
  }
  return out;
}

// What a match of the node starts with: the characters of its first, where it cannot match the
// empty text (`nullable` otherwise); `known` is false where that depends on what a back-reference
// reads. A look-around or an assertion takes no character (what it asks is left out, so the set
// may hold more than a match can start with, never less).
struct FirstCharacters {
  CodePointSet set;
  bool nullable = false;
  bool known = true;
};

FirstCharacters first_characters(const Node& node) {
  switch (node.kind) {
    case NodeKind::Literal: return {CodePointSet::single(node.code_point)};
    case NodeKind::Class: return {node.set};
    case NodeKind::Empty:
    case NodeKind::Assertion:
    case NodeKind::LookAround: return {{}, true};
    case NodeKind::BackReference: return {{}, true, false};
    case NodeKind::Capture: return first_characters(node.children.front());
    case NodeKind::Repetition: {
      if (node.max && *node.max == 0) return {{}, true};
      FirstCharacters first = first_characters(node.children.front());
      first.nullable = first.nullable || node.min == 0;
      return first;
    }
    case NodeKind::Concat:
    case NodeKind::Alternation: {
      FirstCharacters all{{}, node.kind == NodeKind::Concat};
      for (const Node& child : node.children) {
        const FirstCharacters first = first_characters(child);
        all.set.add_set(first.set);
        all.known = all.known && first.known;
        if (node.kind == NodeKind::Alternation) {
          all.nullable = all.nullable || first.nullable;
        } else if (!first.nullable) {
          all.nullable = false;
          break;
        }
      }
      return all;
    }
  }
  return {{}, true, false};
}

bool holds_kind(const Node& node, NodeKind kind) {
  return node.kind == kind || std::any_of(node.children.begin(), node.children.end(),
                                          [kind](const Node& child) { return holds_kind(child, kind); });
}

// The node inside any groups around it.
const Node& unwrapped(const Node& node) {
  return node.kind == NodeKind::Capture ? unwrapped(node.children.front()) : node;
}

// The written form of a part of a pattern, where it stands alone: without shared classes (which
// would number groups of their own) and, unless `may_capture`, without groups.
std::optional<std::string> written_part(const Node& node, bool may_capture) {
  if (!may_capture && holds_kind(node, NodeKind::Capture)) return std::nullopt;
  std::optional<std::string> written = emit_pcre2(node);
  if (!written || written->find("(?(DEFINE)") != std::string::npos) return std::nullopt;
  return written;
}

// A look-ahead "(?=C*R)" (or "C+"), C one character or class repeated without bound, fails at a
// position only where R fails at every end of the run of C from there that it tries; from a later
// position in that run it would try again only ends it tried already, and past the run's end C+
// cannot start. So where it fails, it fails at every position up to the end of the run. A negative
// one "(?!C*R)" fails where R matches at an end k of that run, and then at every position from which
// the run reaches k: up to k (up to k - 1 for "C+"). (Where R reads no group set outside it.)
// For a run "C{m,}" at the start of `branch` (m 0 or 1): the written C, m, and the written R.
struct LeadingRun {
  std::string run;
  std::uint32_t min = 0;
  std::string rest;
};

std::optional<LeadingRun> leading_run(const Node& branch, bool may_capture) {
  const Node& body = unwrapped(branch);
  const bool concat = body.kind == NodeKind::Concat && !body.children.empty();
  const Node& repeat = concat ? body.children.front() : body;
  if (repeat.kind != NodeKind::Repetition || repeat.max || repeat.min > 1) return std::nullopt;
  const Node& atom = repeat.children.front();
  if ((atom.kind != NodeKind::Literal && atom.kind != NodeKind::Class) || holds_kind(body, NodeKind::BackReference)) {
    return std::nullopt;
  }
  std::optional<std::string> run = written_part(atom, false);
  if (!run) return std::nullopt;
  std::string rest;
  if (concat && body.children.size() > 1) {
    Node after{.kind = NodeKind::Concat};
    after.children.assign(body.children.begin() + 1, body.children.end());
    std::optional<std::string> written = written_part(after, may_capture);
    if (!written) return std::nullopt;
    rest = std::move(*written);
  }
  return LeadingRun{std::move(*run), repeat.min, std::move(rest)};
}

// A look-ahead "(?=C{m,n}$)" that bounds the length of the rest of the text (a guard in front of a
// pattern): n, where it is one.
std::optional<std::uint32_t> length_guard(const Node& body) {
  if (body.kind != NodeKind::Concat || body.children.size() != 2) return std::nullopt;
  const Node& repeat = body.children.front();
  const Node& end = body.children.back();
  if (repeat.kind != NodeKind::Repetition || !repeat.max || *repeat.max >= 65535 ||
      (repeat.children.front().kind != NodeKind::Class && repeat.children.front().kind != NodeKind::Literal) ||
      end.kind != NodeKind::Assertion || end.assertion != AssertionKind::EndText) {
    return std::nullopt;
  }
  return *repeat.max;
}

// An unanchored search tries each start position in turn, and a look-ahead that scans on from each
// of them ("(?=.*\d)", "(?=[^@]+@)", "(?!.*\s)" on a text without what it looks for) makes that
// quadratic. Where the pattern leads with such look-aheads (see LeadingRun; a negative one may
// hold several such alternatives, each of which rules positions out alike), or with a guard on the
// length of the rest of the text ("(?=.{1,64}$)", which fails wherever more is left), the search
// may step over the positions one of them fails at. Its prefix, in place of "(?s:.*?)", is a lazy loop of
// steps, each taken whole ("(?>…)"): past the run of a leading look-ahead that fails here, past
// what an alternative of a negative one matched, to where a length guard may hold, or one character. Where what follows the leading
// look-arounds cannot match the empty text, the characters it may start with are asked for first
// (a guard before the pattern, and a step past a run of characters none of which can start it),
// so the look-aheads are not evaluated where nothing could follow them. The loop tries the
// positions of "(?s:.*?)" in the same order, less those it proved fail, so the search answers the
// same; and each run of the text is scanned a bounded number of times per look-ahead. The prefix
// ends where the pattern starts (an open group, closed after it); none where the pattern leads with
// no such look-ahead. `may_capture`: groups may be copied (the program captures nothing).
std::optional<std::string> skipping_search_prefix(const Node& root, bool may_capture) {
  std::span<const Node> leading(&root, 1);
  if (root.kind == NodeKind::Concat) {
    std::size_t count = 0;
    while (count < root.children.size() && (root.children[count].kind == NodeKind::LookAround ||
                                            root.children[count].kind == NodeKind::Assertion)) {
      ++count;
    }
    leading = std::span<const Node>(root.children).first(count);
  } else if (root.kind != NodeKind::LookAround) {
    return std::nullopt;
  }
  constexpr std::string_view kOneMore = "(?:(?s:.)|\\z)";
  std::string steps;
  for (const Node& look : leading) {
    if (look.kind != NodeKind::LookAround) continue;
    const Node& body = unwrapped(look.children.front());
    if (look.look == LookKind::Ahead) {
      if (const std::optional<std::uint32_t> most = length_guard(body)) {
        // Fails wherever more than `most` characters are left: step to where that many are.
        steps.append(fmt::format("|(?=(?s:.){{{}}})(?s:.)*(?=(?s:.){{{}}}\\z)", *most + 1, *most));
        continue;
      }
      const std::optional<LeadingRun> run = leading_run(body, may_capture);
      const std::optional<std::string> written = run ? written_part(body, may_capture) : std::nullopt;
      if (!written) continue;
      steps.append("|(?!").append(*written).append(")").append(run->run).append("*+").append(kOneMore);
    } else if (look.look == LookKind::NegativeAhead) {
      const std::span<const Node> branches =
          body.kind == NodeKind::Alternation ? std::span<const Node>(body.children) : std::span<const Node>(&body, 1);
      for (const Node& branch : branches) {
        const std::optional<LeadingRun> run = leading_run(branch, may_capture);
        if (!run) continue;
        steps.append("|(?>").append(run->run).append(run->min == 0 ? "*" : "+");
        steps.append("(?=").append(run->rest).append("))");
        if (run->min == 0) steps.append(kOneMore);
      }
    }
  }
  if (steps.empty()) return std::nullopt;
  // What follows the leading look-arounds.
  std::string guard;
  if (root.kind == NodeKind::Concat && leading.size() < root.children.size()) {
    Node after{.kind = NodeKind::Concat};
    after.children.assign(root.children.begin() + static_cast<std::ptrdiff_t>(leading.size()), root.children.end());
    const FirstCharacters first = first_characters(after);
    if (first.known && !first.nullable) {
      const std::optional<std::string> starts = written_part(Node{.kind = NodeKind::Class, .set = first.set}, false);
      const std::optional<std::string> others =
          written_part(Node{.kind = NodeKind::Class, .set = first.set.complement()}, false);
      if (starts) guard = "(?=" + *starts + ")";
      if (starts && others) steps = "|" + *others + "++" + steps;
    }
  }
  return "(?:(?>" + steps.substr(1) + "|(?s:.)))*?(?:" + guard;
}

struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The JIT stack of a thread (the JIT falls back to a small block of the machine stack without
// one). Its pages are reserved up front and taken as the stack grows: a thread that never
// backtracks deeply uses little of it.
constexpr std::size_t kJitStackStart = std::size_t{32} << 10;
constexpr std::size_t kJitStackLimit = std::size_t{16} << 20;

// The work meter of a metered run (see above). A callout never starts another match, so one meter
// per thread serves every run on it.
struct WorkMeter {
  std::uint64_t spent = 0;
  std::uint64_t budget = 0;
  std::size_t position = 0;
  const std::string* pattern = nullptr;  // the metered program's text, to read back-references
};
// The callout the metered form puts before a back-reference ("(?C2)"; the one after a repeat is
// "(?C1)"), and the one before a repeat and at each start position of a search ("(?C3)"), which
// costs only the distance the position moved.
constexpr std::uint32_t kReferenceCallout = 2;
constexpr std::uint32_t kEntryCallout = 3;

// Whether the atom of the written form from `at` to `end` takes one character: a class, a
// character (plain or "\x{…}"), or a call of a shared class "(?N)".
bool single_character(std::string_view written, std::size_t at, std::size_t end) {
  const std::string_view atom = written.substr(at, end - at);
  if (atom.empty()) return false;
  if (atom.front() == '[') return atom.back() == ']';
  if (atom.starts_with("\\x{")) return atom.back() == '}';
  if (atom.starts_with("(?")) {
    return atom.size() > 3 && atom.back() == ')' &&
           std::all_of(atom.begin() + 2, atom.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
  }
  const char c = atom.front();
  return atom.size() == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}


// The metered form of a written pattern (emit.cc, or a search prefix of `prefix` bytes followed by
// it): "(?C3)" before and "(?C1)" after every quantified atom, "(?C2)" before every
// back-reference, and "(?C3)" after the search prefix, which itself is left as it is (its steps
// only move to the next start position, and whatever a skipping prefix evaluates there the pattern
// evaluated there first, metered). The callouts on both sides of a repeat charge its run wherever
// it starts (a repeat run again from an earlier position, by the next start position of a search
// or by the next iteration of an outer repeat, is charged again: the position moved back to its
// start since the last callout). A repeat of one character gives its run back one character at a
// time, and a callout after it would be called at each (a callout costs as much as a few dozen
// characters): a greedy one, which takes its whole run first anyway, has its "(?C1)" at the end of
// a look-ahead that takes the same run, "X{m,n}" becoming "(?=X{m,n}(?C1))X{m,n}", which charges
// the run once; what it gives back the next callout charges, as the distance the position moved
// back. (A lazy one takes one character at a time, each charged after it.) In the written form
// every backslash starts an escape ("\x{…}", "\g{…}" or one letter), a class holds no raw "]" and
// no raw brace, so every other brace is a quantifier's.
//
// A "(?C3)" is left out where every way to it passes the callout before it with nothing between
// that moves the position (so that the next callout, which charges the distance from the one before,
// charges the same sum): where only the closing parentheses of groups that are neither look-arounds
// nor have alternatives of their own, and the openings of groups other than look-behinds (whose
// entry moves the position back), stand between the two. A repeated group's body starts both after
// its opening and after its last iteration, so its opening counts only for a greedy repeat of a group
// without alternation and without look-around: every choice inside such a body is a repeat's, so the
// position at the start of a further iteration is behind the last callout by at most what a run of
// one character gave back, which its look-ahead charged already (only a lazy repeat of the group, a
// look-around or an alternative could take it back further).
std::string metered_form(std::string_view written, std::size_t prefix = 0) {
  static constexpr std::string_view kEntry = "(?C3)";
  // Where each callout goes: offsets into `written`, and the callout.
  std::vector<std::pair<std::size_t, std::string>> inserts;
  const std::size_t from = prefix;
  if (prefix != 0) inserts.emplace_back(from, kEntry);
  struct Group {
    std::size_t start = 0;      // where its opening starts
    std::size_t opening = 0;    // the length of an opening the position passes unmoved (0: none)
    bool look = false;          // a look-around
    bool holds_look = false;    // a look-around, or holds one
    bool bar = false;           // holds an alternation at any depth
    bool own_bar = false;       // has alternatives of its own
    bool repeated = false;      // quantified
    bool lazy = false;
  };
  std::vector<Group> groups;            // every group, in the order of their openings
  std::vector<std::size_t> open;        // the open ones (indices into `groups`)
  std::vector<std::size_t> plain_closers;  // ")" of groups that are no look-around, without own alternatives
  std::size_t atom = std::string_view::npos;  // where the last atom starts
  std::optional<std::size_t> closed;           // the group the last atom is
  for (std::size_t i = from; i < written.size();) {
    const char c = written[i];
    std::optional<std::size_t> just_closed;
    if (c == '\\' && i + 1 < written.size()) {
      const char next = written[i + 1];
      std::size_t end = i + 2;
      if (next == 'x' || next == 'g') {
        end = written.find('}', i);
        end = end == std::string_view::npos ? written.size() : end + 1;
      }
      if (next == 'g') inserts.emplace_back(i, "(?C2)");
      atom = i;
      i = end;
    } else if (c == '[') {
      std::size_t end = i + 1;
      while (end < written.size() && written[end] != ']') end += written[end] == '\\' ? 2 : 1;
      atom = i;
      i = std::min(end + 1, written.size());
    } else if (c == '{') {
      std::size_t end = written.find('}', i);
      end = end == std::string_view::npos ? written.size() : end + 1;
      const bool lazy = end < written.size() && written[end] == '?';
      if (lazy) ++end;
      if (atom != std::string_view::npos) inserts.emplace_back(atom, kEntry);
      if (closed) {
        groups[*closed].repeated = true;
        groups[*closed].lazy = lazy;
      }
      if (!lazy && atom != std::string_view::npos && single_character(written, atom, i)) {
        // The run measured once by a look-ahead (atomic) that takes it whole.
        inserts.emplace_back(atom, "(?=" + std::string(written.substr(atom, end - atom)) + "(?C1))");
      } else {
        inserts.emplace_back(end, "(?C1)");
      }
      atom = std::string_view::npos;
      i = end;
    } else if (c == '(') {
      const std::string_view head = written.substr(i, 4);
      Group group{.start = i};
      group.look = head.starts_with("(?=") || head.starts_with("(?!") || head == "(?<=" || head == "(?<!";
      group.holds_look = group.look;
      if (head.size() > 1 && head[1] != '?' && head[1] != '*') {
        group.opening = 1;
      } else if (head.starts_with("(?:") || head.starts_with("(?=") || head.starts_with("(?!")) {
        group.opening = 3;
      } else if (head == "(?i:") {
        group.opening = 4;
      }
      open.push_back(groups.size());
      groups.push_back(group);
      atom = std::string_view::npos;
      ++i;
    } else if (c == ')') {
      atom = std::string_view::npos;
      if (!open.empty()) {
        const Group& group = groups[open.back()];
        just_closed = open.back();
        open.pop_back();
        if (!open.empty()) {
          Group& outer = groups[open.back()];
          outer.holds_look = outer.holds_look || group.holds_look;
          outer.bar = outer.bar || group.bar;
        }
        if (!group.own_bar && !group.look) plain_closers.push_back(i);
        atom = group.start;
      }
      ++i;
    } else {
      if (c == '|' && !open.empty()) groups[open.back()].bar = groups[open.back()].own_bar = true;
      atom = i;
      ++i;
    }
    closed = just_closed;
  }
  // A pattern without repeats and back-references gets none: the search prefix's callout would
  // only charge the start positions, which are fewer than the text's bytes.
  if (std::all_of(inserts.begin(), inserts.end(), [](const auto& insert) { return insert.second == kEntry; })) {
    return std::string(written);
  }
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The length of the opening at `k` that the position passes unmoved, after the last callout
  // (0: none).
  const auto passed_opening = [&](std::size_t k) -> std::size_t {
    const auto found = std::lower_bound(groups.begin(), groups.end(), k,
                                        [](const Group& g, std::size_t at) { return g.start < at; });
    if (found == groups.end() || found->start != k) return 0;
    if (found->repeated && (found->lazy || found->bar || found->holds_look)) return 0;
    return found->opening;
  };
  std::string out;
  out.reserve(written.size() + 5 * inserts.size());
  std::size_t at = 0;
  std::optional<std::size_t> passed;  // the position passes unmoved from the last callout to here
  for (const auto& [offset, callout] : inserts) {
    if (callout == kEntry && passed) {
      std::size_t k = *passed;
      while (k < offset) {
        if (written[k] == ')' && std::binary_search(plain_closers.begin(), plain_closers.end(), k)) {
          ++k;
        } else if (const std::size_t opening = passed_opening(k); opening != 0) {
          k += opening;
        } else {
          break;
        }
      }
      if (k == offset) {
        passed = offset;
        continue;
      }
    }
    out.append(written.substr(at, offset - at)).append(callout);
    at = offset;
    passed = offset;
  }
  out.append(written.substr(at));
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

// The check after an iteration of a repeat whose empty iterations ECMA-262 fails (emit.cc,
// IterationCheckRewrite): "(?C'M,S')", M the marker group around the iteration, S the group where
// the repeat starts (0: none). Positive (fail here, go back) where the iteration is empty and
// does not start where the repeat does.
int iteration_check(const pcre2_callout_block& block) noexcept {
  std::uint32_t groups[2] = {0, 0};
  std::size_t which = 0;
  for (PCRE2_SIZE i = 0; i < block.callout_string_length && which < 2; ++i) {
    const auto c = static_cast<char>(block.callout_string[i]);
    if (c == ',') {
      ++which;
    } else if (c >= '0' && c <= '9' && groups[which] < 100'000) {
      groups[which] = groups[which] * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  const auto [marker, start] = groups;
  if (marker == 0 || marker >= block.capture_top) return 0;
  const PCRE2_SIZE from = block.offset_vector[2 * marker];
  if (from != block.offset_vector[2 * marker + 1]) return 0;
  if (start != 0 && start < block.capture_top && block.offset_vector[2 * start] == from) return 0;
  return 1;
}

// An iteration check's callout (see meter_work).
[[gnu::noinline]] int checked_iteration(const pcre2_callout_block& block, WorkMeter& m) noexcept {
  // The metered run counts how far the position moved, as at any callout.
  if (m.pattern != nullptr) {
    const std::size_t at = block.current_position;
    m.spent += at > m.position ? at - m.position : m.position - at;
    m.position = at;
    if (m.spent > m.budget) return PCRE2_ERROR_CALLOUT;
  }
  return iteration_check(block);
}

// A back-reference's callout in the metered run, once the move is counted: the text it compares.
[[gnu::noinline]] int metered_reference(const pcre2_callout_block& block, WorkMeter& m) noexcept {
  m.spent += referenced_length(*m.pattern, block.pattern_position, block);
  return m.spent > m.budget ? PCRE2_ERROR_CALLOUT : 0;
}

// The callout of every run (the metered run's meter and the iteration checks); `data` is the
// meter of the thread's match context. A metered run calls it at every repeat, so the common
// callout is answered without a call and without saving registers.
int meter_work(pcre2_callout_block* block, void* data) {
  WorkMeter& m = *static_cast<WorkMeter*>(data);
  if (block->callout_string != nullptr) [[unlikely]] return checked_iteration(*block, m);
  const std::size_t at = block->current_position;
  m.spent += (block->callout_number == kEntryCallout ? 0 : kCalloutWork) +
             (at > m.position ? at - m.position : m.position - at);
  m.position = at;
  if (block->callout_number == kReferenceCallout && m.pattern != nullptr) [[unlikely]] {
    return metered_reference(*block, m);
  }
  return m.spent > m.budget ? PCRE2_ERROR_CALLOUT : 0;
}

// What a match writes or reads besides the compiled program, made for each thread on its first
// match and freed when it ends (thread_local: free-threaded callers share nothing; the compiled
// programs are shared and only read): the match data, the JIT stack, and match contexts, which
// carry the JIT stack, the meter's callout, and the limits. The first run of a JIT-compiled program
// takes the context of its text's length class, made once with that class's budget, so it sets
// nothing; every other run (the metered one, the interpreter, a step limit below the class's
// budget) sets its limits on one more context, where a limit is written only when it changes. The
// match data serves JIT runs only: the interpreter keeps its backtracking frames in the match data
// and would leave them with the thread, so it gets a fresh block per match.
class ThreadMatchState {
 public:
  ThreadMatchState() noexcept {
    data_ = pcre2_match_data_create(1, nullptr);
    stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackLimit, nullptr);
    limited_ = new_context();
    if (limited_ != nullptr) {
      pcre2_set_match_limit(limited_, steps_);
      pcre2_set_depth_limit(limited_, depth_);
      pcre2_set_heap_limit(limited_, heap_);
    }
  }
  ~ThreadMatchState() {
    for (pcre2_match_context* context : by_class_) pcre2_match_context_free(context);
    for (pcre2_match_context* context : native_by_class_) pcre2_match_context_free(context);
    for (pcre2_match_context* context : free_native_by_class_) pcre2_match_context_free(context);
    pcre2_match_context_free(limited_);
    pcre2_match_context_free(bounded_);
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;

  [[nodiscard]] bool ready() const noexcept { return limited_ != nullptr && data_ != nullptr; }
  [[nodiscard]] pcre2_match_data* data() const noexcept { return data_; }
  [[nodiscard]] WorkMeter& meter() noexcept { return meter_; }

  // The context of a JIT first run over a text of the length class (its step limit is
  // class_steps); null when out of memory.
  [[nodiscard]] pcre2_match_context* first_run(int length_class) noexcept {
    return context_with_limit(by_class_[static_cast<std::size_t>(length_class)], class_steps(length_class));
  }
  // The context of a JIT run of an unanchored pattern as written over a short text of the length
  // class (its step limit is native_search_steps).
  [[nodiscard]] pcre2_match_context* native_search(int length_class) noexcept {
    return context_with_limit(native_by_class_[static_cast<std::size_t>(length_class)],
                              native_search_steps(length_class));
  }
  // The context of the free search as written of a search that draws on a MatchBudget, over a
  // short text of the length class (free_native_steps).
  [[nodiscard]] pcre2_match_context* free_native_search(int length_class) noexcept {
    return context_with_limit(free_native_by_class_[static_cast<std::size_t>(length_class)],
                              free_native_steps(length_class));
  }
  // The context of a JIT run of an unanchored pattern as written over a longer text, under a
  // step limit of its own (bounded_search_steps).
  [[nodiscard]] pcre2_match_context* bounded_search(std::uint32_t steps) noexcept {
    if (bounded_ == nullptr) {
      bounded_ = new_context();
      if (bounded_ == nullptr) return nullptr;
      bounded_steps_ = 0;
    }
    if (steps != bounded_steps_) pcre2_set_match_limit(bounded_, bounded_steps_ = steps);
    return bounded_;
  }
  // The context of any other run, under these limits (the JIT reads only the step limit; the
  // interpreter the depth and heap limits too).
  [[nodiscard]] pcre2_match_context* limited(std::uint32_t steps, std::uint32_t depth,
                                             std::uint32_t heap_kibibytes) noexcept {
    if (steps != steps_) pcre2_set_match_limit(limited_, steps_ = steps);
    if (depth != depth_) pcre2_set_depth_limit(limited_, depth_ = depth);
    if (heap_kibibytes != heap_) pcre2_set_heap_limit(limited_, heap_ = heap_kibibytes);
    return limited_;
  }

 private:
  // `slot`'s context, made on first use with the step limit `steps` that it keeps.
  pcre2_match_context* context_with_limit(pcre2_match_context*& slot, std::uint32_t steps) noexcept {
    if (slot == nullptr) {
      slot = new_context();
      if (slot != nullptr) pcre2_set_match_limit(slot, steps);
    }
    return slot;
  }
  pcre2_match_context* new_context() noexcept {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (context != nullptr) {
      pcre2_jit_stack_assign(context, nullptr, stack_);
      pcre2_set_callout(context, meter_work, &meter_);
    }
    return context;
  }

  pcre2_match_data* data_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  WorkMeter meter_;
  std::array<pcre2_match_context*, kMinStepsClass + 1> by_class_{};
  std::array<pcre2_match_context*, kNativeSearchClass + 1> native_by_class_{};
  std::array<pcre2_match_context*, kNativeSearchClass + 1> free_native_by_class_{};
  pcre2_match_context* limited_ = nullptr;
  pcre2_match_context* bounded_ = nullptr;
  std::uint32_t bounded_steps_ = 0;  // what `bounded_` holds
  // What `limited_` holds.
  std::uint32_t steps_ = 0;
  std::uint32_t depth_ = 0;
  std::uint32_t heap_ = 0;
};

// The calling thread's state (see above), made on its first match; null when out of memory. The
// pointer is read on every search (a plain thread-local word); the slot that frees the state when
// the thread ends is set up only where the state is made.
struct ThreadMatchSlot {
  ThreadMatchState* state = nullptr;
  ~ThreadMatchSlot();
};
constinit thread_local ThreadMatchState* t_match_state = nullptr;

ThreadMatchSlot::~ThreadMatchSlot() {
  t_match_state = nullptr;
  delete std::exchange(state, nullptr);
}

[[gnu::noinline]] ThreadMatchState* make_thread_match_state() noexcept {
  thread_local ThreadMatchSlot slot;
  if (slot.state == nullptr) {
    auto made = std::unique_ptr<ThreadMatchState>(new (std::nothrow) ThreadMatchState);
    if (!made || !made->ready()) return nullptr;
    slot.state = made.release();
  }
  t_match_state = slot.state;
  return slot.state;
}

ThreadMatchState* thread_match_state() noexcept {
  ThreadMatchState* state = t_match_state;
  if (state == nullptr) [[unlikely]] return make_thread_match_state();
  return state;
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

// A pattern with look-around whose yes/no answer linear-time searches of its parts decide, where
// it takes one of these shapes (every part without look-around and back-references, and nothing
// refers to a group):
// - Whole: a part searched as it is;
// - AnyOf, alternatives: the pattern is found where one of them is;
// - AtStart, look-aheads at the start of the text, "^(?=A)(?!B)R": found where "^A" matches, "^B"
//   does not and "^R" does;
// - Guarded, "(?=C{0,n}$)R" (or "C{1,n}" where R takes a character): the guard holds from where at
//   most n characters of C are left on, and nowhere before, so the search is one of R in that tail;
// - PastLast, "(?!C*X)R" on a text of characters of C only: the look-ahead fails up to the last
//   position where X matches, and holds past it, so the search is one of R in what follows that
//   position (the whole text where X is found nowhere).
// In the last two R asks nothing of what stands before its match ("^", "\b", "\B"), so searching
// it in the tail answers as searching from there in the whole text. Each search is linear in the
// text; the search for X's last match keeps its captures (RE2's slower engines), and pays for
// that as a long pattern pays its program (see automaton_search).
struct LinearDecision {
  enum class Kind : std::uint8_t { Whole, AnyOf, AtStart, Guarded, PastLast };
  Kind kind = Kind::Whole;
  core::Ref<AutomatonRegex> rest;  // Whole: the part; AtStart: "^R"; Guarded and PastLast: R
  std::vector<std::pair<core::Ref<AutomatonRegex>, bool>> checks;  // AtStart: "^A", and whether it must match
  std::vector<LinearDecision> branches;                           // AnyOf
  CodePointSet run;                                               // Guarded and PastLast: C
  std::uint32_t most = 0;                                         // Guarded: n
  std::shared_ptr<const re2::RE2> last;                           // PastLast: "\A(?s:.*)(X)"
};

}  // namespace

struct BacktrackingRegex::Programs {
  // What every search reads first.
  std::optional<ClassSequence> sequence;  // answers ASCII texts without the engine
  Pcre2Program plain;                    // the first run (absent when PCRE2 refused the pattern)
  Pcre2Program unanchored;               // an unanchored pattern as written (JIT-compiled only)
  Pcre2Program cut;                      // the same with its last repeat cut (cut_last_repeat)
  std::uint32_t step_limit = 0;
  std::uint32_t bounded_search_steps = 0;  // a longer text's try as written (0: none)
  std::uint32_t heap_kibibytes = kDefaultHeapKibibytes;
  bool forwards_first = false;           // of the two metered runs (leads_with_look_around)
  core::Ref<AutomatonRegex> automaton;   // the linear-time engine, where it takes the pattern
  std::optional<LinearDecision> decision;  // where searches of its parts decide it (LinearDecision)
  // What a search reads only where its first runs give up.
  Pcre2Program metered;                  // the metered run
  Pcre2Program reversed;                 // the reversed pattern, anchored (reversed_pattern)
  Pcre2Program reversed_metered;         // its metered run
  std::optional<std::uint64_t> reversed_reach;  // characters at the end it reads (none: all)
  std::string metered_text;              // what `metered` was compiled from (metered_form)
  std::string reversed_metered_text;     // what `reversed_metered` was compiled from
};

namespace {

// A run of the interpreter: it keeps its backtracking frames in the match data, so a fresh block
// per match.
[[gnu::noinline]] int run_interpreter(const Pcre2Program& program, std::string_view text, bool known_valid,
                                      pcre2_match_context* context) {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
  if (!data) return PCRE2_ERROR_NOMEMORY;
  return pcre2_match(program.code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                     known_valid ? PCRE2_NO_UTF_CHECK : 0, data.get(), context);
}

// One run of a PCRE2 program over the whole text, under the limits of `context` (one of the
// thread's); the return code of the engine.
inline int run_pcre2(const Pcre2Program& program, std::string_view text, bool known_valid,
                     ThreadMatchState& state, pcre2_match_context* context) {
  if (!program.jit) return run_interpreter(program, text, known_valid, context);
  // Text known to be valid UTF-8 (wholly ASCII, or the reversal of a text the engine checked)
  // goes straight to the JIT-compiled program, which checks nothing. Any other text goes through
  // the engine's checked entry, which reports ill-formed UTF-8 (strings reach the validator from
  // callers too, not only from the JSON reader, so validity is not assumed).
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  return known_valid ? pcre2_jit_match(program.code.get(), subject, text.size(), 0, 0, state.data(), context)
               : pcre2_match(program.code.get(), subject, text.size(), 0, 0, state.data(), context);
}

// The text of an error code, looked up once per code that gives up (PCRE2 finds a message by
// walking its whole table, which would cost more than a short search that gave up).
std::string error_text(int rc) {
  if (rc == PCRE2_ERROR_CALLOUT) return "match work limit exceeded";
  if (!gives_up(rc)) return pcre2_message(rc);
  static const std::array<std::pair<int, std::string>, 5> kTexts = [] {
    std::array<std::pair<int, std::string>, 5> texts;
    std::size_t i = 0;
    for (const int code : {PCRE2_ERROR_MATCHLIMIT, PCRE2_ERROR_DEPTHLIMIT, PCRE2_ERROR_HEAPLIMIT,
                           PCRE2_ERROR_JIT_STACKLIMIT, PCRE2_ERROR_NOMEMORY}) {
      texts[i++] = {code, pcre2_message(code)};
    }
    return texts;
  }();
  for (const auto& [code, text] : kTexts) {
    if (code == rc) return text;
  }
  return pcre2_message(rc);
}

MatchOutcome outcome_of(int rc) {
  if (rc >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
  if (rc == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
  return {gives_up(rc) ? MatchOutcome::Kind::GivenUp : MatchOutcome::Kind::EngineError,
          PatternEngineError{PatternEngineError::Kind::Execute, 0, error_text(rc)}};
}

MatchOutcome ill_formed_text() {
  return {MatchOutcome::Kind::EngineError,
          PatternEngineError{PatternEngineError::Kind::Execute, 0, "UTF-8 error: ill-formed text"}};
}

// A pattern only the linear-time engine runs (PCRE2 refused it, or the interpreter would run it at
// a fraction of the JIT's speed). Ill-formed UTF-8 is an error of the backtracking engine,
// whichever engine runs the pattern.
[[gnu::noinline]] MatchOutcome linear_only(const BacktrackingRegex::Programs& p, std::string_view text,
                                           bool ascii, MatchBudget* budget);

// The first run of a search (see above), and what follows it; `first_search`: the search is the
// first to draw on `budget`.
MatchOutcome first_run(const BacktrackingRegex::Programs& p, std::string_view text, bool ascii, int text_class,
                       ThreadMatchState& state, MatchBudget* budget, bool first_search);

// What follows a search as written that neither matched nor failed to match (`native`, its return
// code; `whole`: it ran under its whole step budget, not a free one): the whole search where the
// budget pays for it, then the first run.
[[gnu::noinline]] MatchOutcome after_native_search(const BacktrackingRegex::Programs& p, std::string_view text,
                                                   int native, bool whole, bool first_search,
                                                   MatchBudget* budget);

// The linear-time engine's search of the pattern. A pattern past kUnmeteredPatternBytes is charged
// the text's bytes (at least one) times its program's instructions: what the text's own allowance
// (kLinearWorkPerByte) does not cover is paid from the budget's linear-time work (a whole
// kLinearWorkBase without a budget), and a search neither pays for is given up before it starts.
MatchOutcome automaton_search(const BacktrackingRegex::Programs& p, std::string_view text, MatchBudget* budget);

// What follows a first run that neither matched nor failed to match (`first`, its return code):
// an error, or a give-up that the linear-time engine or the metered run decides.
// `run_steps`: the limit that run had (less than the first run's whole step budget where it was a
// free one, which the budget may then pay to run whole).
[[gnu::noinline]] MatchOutcome after_first_run(const BacktrackingRegex::Programs& p, std::string_view text,
                                               bool ascii, int first, std::uint32_t run_steps,
                                               pcre2_match_context* run_context, ThreadMatchState& state,
                                               MatchBudget* budget);

// The most character visits a run under `steps` steps may make on a text of the length class:
// what a budget pays for it (see above).
std::uint64_t run_work(std::uint32_t steps, int length_class) noexcept {
  return std::uint64_t{steps} << length_class;
}

// The same for the search as written on a short text, whose limit counts per start position.
std::uint64_t native_run_work(std::uint32_t steps, int length_class) noexcept {
  return std::uint64_t{steps} << (2 * length_class);
}

}  // namespace

// The base lets one search run as it runs without a budget (the full first run and the metered
// run's base), with room for a second full first run.
static_assert(kMatchBudgetBase == 2 * (2 * kFirstRunWork) + kWorkBase);

void MatchBudget::size() {
  const std::uint64_t bytes = subject_bytes();
  // (What was taken unsized is at most the base.)
  units_ = kMatchBudgetBase - units_ + kMatchBudgetPerByte * std::min<std::uint64_t>(bytes, std::uint64_t{1} << 48);
  sized_ = true;
}

BacktrackingRegex::BacktrackingRegex(std::string pattern, std::unique_ptr<Programs> programs)
    : pattern_(std::move(pattern)), programs_(std::move(programs)) {}

BacktrackingRegex::~BacktrackingRegex() = default;

bool BacktrackingRegex::backtracks() const noexcept { return !programs_->automaton; }

MatchOutcome BacktrackingRegex::match(std::string_view text, MatchBudget* budget) const {
  const Programs& p = *programs_;
  // A sequence answers every ASCII text, so a text it leaves is not ASCII.
  bool ascii = false;
  if (p.sequence) {
    if (const std::optional<bool> matched = p.sequence->match(text)) return sequence_outcome(*matched);
  } else {
    ascii = core::all_ascii(text);
  }
  if (!p.plain.code || (!p.plain.jit && p.automaton)) return linear_only(p, text, ascii, budget);
  ThreadMatchState* state = thread_match_state();
  if (state == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
  const int text_class = length_class(text.size());
  // The first search that draws on a budget runs its first runs whole, as a search without one
  // does, and pays for them up front (the base pays for one search as without a budget); a later
  // one runs them free first, and pays for a whole run only where the free one gives up.
  const bool first_search = budget != nullptr && !budget->drawn_on();
  if (p.unanchored.code && text_class <= kNativeSearchClass &&
      native_search_steps(text_class) <= p.step_limit) {
    // (Its work is bounded by kNativeSearchWork, see native_search_steps.)
    const bool whole = budget == nullptr || (first_search && budget->take(kNativeSearchWork));
    pcre2_match_context* context =
        whole ? state->native_search(text_class) : state->free_native_search(text_class);
    if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
    const int native = run_pcre2(p.unanchored, text, ascii, *state, context);
    if (native >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
    if (native == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
    return after_native_search(p, text, native, whole, first_search, budget);
  }
  if (p.bounded_search_steps != 0 && p.unanchored.code && p.bounded_search_steps <= p.step_limit) {
    pcre2_match_context* context = state->bounded_search(p.bounded_search_steps);
    if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
    const int native = run_pcre2(p.cut.code ? p.cut : p.unanchored, text, ascii, *state, context);
    if (native >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
    if (native == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
  }
  return first_run(p, text, ascii, text_class, *state, budget, first_search);
}

namespace {

MatchOutcome linear_only(const BacktrackingRegex::Programs& p, std::string_view text, bool ascii,
                         MatchBudget* budget) {
  if (!ascii && !well_formed_utf8(text)) return ill_formed_text();
  return automaton_search(p, text, budget);
}

MatchOutcome first_run(const BacktrackingRegex::Programs& p, std::string_view text, bool ascii, int text_class,
                       ThreadMatchState& state, MatchBudget* budget, bool first_search) {
  // The first run: whole (the budget of the text's length class), or with a budget free (the
  // budget of a longer length class), after_first_run adding the whole one where the budget pays
  // for it.
  int run_class = text_class;
  if (budget != nullptr && text_class < kFreeRunClass &&
      class_steps(kFreeRunClass) < p.step_limit &&
      !(first_search && budget->take(run_work(std::min(p.step_limit, class_steps(text_class)), text_class)))) {
    run_class = kFreeRunClass;
  }
  const std::uint32_t class_budget = class_steps(run_class);
  const std::uint32_t run_steps = std::min(p.step_limit, class_budget);
  pcre2_match_context* context = p.plain.jit && run_steps == class_budget
                                     ? state.first_run(run_class)
                                     : state.limited(run_steps, run_steps, p.heap_kibibytes);
  if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
  const int first = run_pcre2(p.plain, text, ascii, state, context);
  if (first >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
  if (first == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
  return after_first_run(p, text, ascii, first, run_steps, context, state, budget);
}

MatchOutcome after_native_search(const BacktrackingRegex::Programs& p, std::string_view text, int native,
                                 bool whole, bool first_search, MatchBudget* budget) {
  ThreadMatchState* state = thread_match_state();
  if (state == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
  const int text_class = length_class(text.size());
  const bool ascii = core::all_ascii(text);
  // The free search gave up: again under larger limits up to the whole one, each paid for as it
  // starts (see kGraduatedGrowth), while the budget pays; only where neither the linear-time engine
  // nor a metered run follows the first run (see after_first_run).
  const std::uint32_t whole_steps = native_search_steps(text_class);
  const bool charged_as_done = p.automaton || p.metered.code || p.reversed_metered.code;
  for (std::uint32_t steps = free_native_steps(text_class) * kGraduatedGrowth;
       gives_up(native) && !whole && budget != nullptr && !charged_as_done; steps *= kGraduatedGrowth) {
    steps = std::min(steps, whole_steps);
    if (!budget->take(native_run_work(steps, text_class))) break;
    pcre2_match_context* context = steps == whole_steps ? state->native_search(text_class)
                                                        : state->limited(steps, steps, p.heap_kibibytes);
    if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
    native = run_pcre2(p.unanchored, text, ascii, *state, context);
    if (native >= 0) return {MatchOutcome::Kind::Match, std::nullopt};
    if (native == PCRE2_ERROR_NOMATCH) return {MatchOutcome::Kind::NoMatch, std::nullopt};
    if (steps == whole_steps) break;
  }
  // Given up (or an error, which the first run meets again): the first run decides.
  return first_run(p, text, ascii, text_class, *state, budget, first_search);
}

MatchOutcome automaton_search(const BacktrackingRegex::Programs& p, std::string_view text, MatchBudget* budget) {
  if (p.automaton->pattern().size() > kUnmeteredPatternBytes) {
    const std::uint64_t work = std::max<std::uint64_t>(text.size(), 1) * p.automaton->program_size();
    const std::uint64_t own = kLinearWorkPerByte * std::uint64_t{text.size()};
    if (work > own && (budget != nullptr ? !budget->take_linear(work - own) : work - own > kLinearWorkBase)) {
      return outcome_of(PCRE2_ERROR_CALLOUT);
    }
  }
  return p.automaton->match(text);
}

// The answer of a LinearDecision on a well-formed text; none where the text does not fit its
// shape (a character outside C for PastLast), an engine failed, or the budget does not pay for the
// search of X's last match.
std::optional<bool> decide(const LinearDecision& d, std::string_view text, MatchBudget* budget) {
  const auto found = [](const AutomatonRegex& part, std::string_view in) -> std::optional<bool> {
    const MatchOutcome outcome = part.match(in);
    if (outcome.kind == MatchOutcome::Kind::Match) return true;
    if (outcome.kind == MatchOutcome::Kind::NoMatch) return false;
    return std::nullopt;
  };
  switch (d.kind) {
    case LinearDecision::Kind::Whole: return found(*d.rest, text);
    case LinearDecision::Kind::AnyOf: {
      bool undecided = false;
      for (const LinearDecision& branch : d.branches) {
        const std::optional<bool> answer = decide(branch, text, budget);
        if (answer && *answer) return true;
        undecided = undecided || !answer;
      }
      if (undecided) return std::nullopt;
      return false;
    }
    case LinearDecision::Kind::AtStart:
      for (const auto& [check, must] : d.checks) {
        const std::optional<bool> answer = found(*check, text);
        if (!answer) return std::nullopt;
        if (*answer != must) return false;
      }
      return found(*d.rest, text);
    case LinearDecision::Kind::Guarded: {
      // Back from the end over at most `most` characters of C.
      std::size_t from = text.size();
      for (std::uint32_t taken = 0; from > 0 && taken < d.most; ++taken) {
        std::size_t at = from - 1;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        std::size_t pos = at;
        char32_t c = 0;
        if (!decode_utf8(text, pos, c)) return std::nullopt;
        if (!d.run.contains(c)) break;
        from = at;
      }
      return found(*d.rest, text.substr(from));
    }
    case LinearDecision::Kind::PastLast: {
      for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        if (!decode_utf8(text, pos, c) || !d.run.contains(c)) return std::nullopt;
      }
      const std::uint64_t work = std::max<std::uint64_t>(text.size(), 1) *
                                 static_cast<std::uint64_t>(std::max(d.last->ProgramSize(), 1));
      const std::uint64_t own = kLinearWorkPerByte * std::uint64_t{text.size()};
      if (work > own && (budget != nullptr ? !budget->take_linear(work - own) : work - own > kLinearWorkBase)) {
        return std::nullopt;
      }
      std::array<re2::StringPiece, 2> match;
      const re2::StringPiece subject(text.data(), text.size());
      if (!d.last->Match(subject, 0, text.size(), re2::RE2::ANCHOR_START, match.data(), 2)) {
        return found(*d.rest, text);
      }
      std::size_t past = static_cast<std::size_t>(match[1].data() - text.data());
      if (past == text.size()) return false;
      char32_t c = 0;
      if (!decode_utf8(text, past, c)) return std::nullopt;
      return found(*d.rest, text.substr(past));
    }
  }
  return std::nullopt;
}

MatchOutcome after_first_run(const BacktrackingRegex::Programs& p, std::string_view text, bool ascii,
                             int first, std::uint32_t run_steps, pcre2_match_context* run_context,
                             ThreadMatchState& state, MatchBudget* budget) {
  try {
    if (!gives_up(first)) return outcome_of(first);
    const int text_class = length_class(text.size());
    const std::uint32_t first_steps = std::min(p.step_limit, class_steps(text_class));
    // The limit in force and its context: the free run's, or the whole first run's once paid for.
    std::uint32_t steps = run_steps;
    pcre2_match_context* context = run_context;
    // The free run gave up: again under larger limits up to the whole first run's, each paid for
    // as it starts (see kGraduatedGrowth), while the budget pays; only where neither the
    // linear-time engine nor a metered run follows, which are charged what they do where such a
    // run is charged the most its limit allows.
    const bool charged_as_done = p.automaton || p.metered.code || p.reversed_metered.code;
    for (std::uint32_t next = run_steps * kGraduatedGrowth; steps < first_steps && budget != nullptr && !charged_as_done;
         next = steps * kGraduatedGrowth) {
      next = std::min(next, first_steps);
      if (!budget->take(run_work(next, text_class))) break;
      steps = next;
      context = p.plain.jit && steps == class_steps(text_class) ? state.first_run(text_class)
                                                                : state.limited(steps, steps, p.heap_kibibytes);
      if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      first = run_pcre2(p.plain, text, ascii, state, context);
      if (!gives_up(first)) return outcome_of(first);
    }
    // The text is well-formed UTF-8 here: the engine checked it before giving up.
    std::string reversed;
    if (p.reversed.code) {
      // The search backwards, one anchored run under the first run's limit (the whole one only
      // where the budget paid for it).
      reversed = reversed_text(text, ascii, p.reversed_reach);
      pcre2_match_context* backwards_context =
          p.reversed.jit ? context : state.limited(steps, steps, p.heap_kibibytes);
      if (backwards_context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      // (Well-formed UTF-8, as the text is: the run skips the check.)
      const int backwards = run_pcre2(p.reversed, reversed, true, state, backwards_context);
      if (!gives_up(backwards)) return outcome_of(backwards);
    }
    if (p.automaton) return automaton_search(p, text, budget);
    if (p.decision) {
      try {
        if (const std::optional<bool> answer = decide(*p.decision, text, budget)) {
          return {*answer ? MatchOutcome::Kind::Match : MatchOutcome::Kind::NoMatch, std::nullopt};
        }
      } catch (...) {
        // (The runs below decide.)
      }
    }
    const bool backwards = p.reversed_metered.code != nullptr;
    const bool forwards = p.metered.code != nullptr;
    if ((!backwards && !forwards) || first_steps >= p.step_limit) return outcome_of(first);
    // A pattern whose metered run gave up with the budget spent: given up (see MatchBudget).
    if (budget != nullptr && budget->spent_on(&p)) return outcome_of(first);
    const std::uint64_t bytes = text.size();
    std::uint64_t allowance = kWorkBase + kWorkPerByte * bytes;
    const std::uint64_t own =
        kFreeWorkBase + kFreeWorkPerByte * bytes + std::min<std::uint64_t>(bytes, kFreeSquareLength) * bytes;  // what the text pays for
    if (budget != nullptr && allowance > own) allowance = own + std::min(allowance - own, budget->left());
    // Both ways (see above): the way that comes first gets kFirstWayShare of the allowance and of
    // the step limit, the other one what is left of the allowance and the rest of the steps.
    const bool both = backwards && forwards;
    const bool ahead = !backwards || (both && p.forwards_first);
    const std::uint32_t first_way_steps =
        both ? static_cast<std::uint32_t>(std::uint64_t{p.step_limit} * kFirstWayShare / 4) : p.step_limit;
    context = state.limited(first_way_steps, first_way_steps, p.heap_kibibytes);
    if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
    WorkMeter& m = state.meter();
    auto run_way = [&](bool forward) {
      m.position = 0;
      m.pattern = forward ? &p.metered_text : &p.reversed_metered_text;
      const int rc = forward ? run_pcre2(p.metered, text, ascii, state, context)
                             : run_pcre2(p.reversed_metered, reversed, true, state, context);
      m.pattern = nullptr;
      return rc;
    };
    m = WorkMeter{0, both ? allowance * kFirstWayShare / 4 : allowance, 0, nullptr};
    int metered = run_way(ahead);
    if (both && gives_up(metered) && m.spent < allowance) {
      m.budget = allowance;
      const std::uint32_t rest = p.step_limit - first_way_steps;
      context = state.limited(rest, rest, p.heap_kibibytes);
      if (context == nullptr) return {MatchOutcome::Kind::EngineFailure, std::nullopt};
      metered = run_way(!ahead);
    }
    if (budget != nullptr) {
      if (m.spent > own) budget->spend(m.spent - own);
      if (gives_up(metered) && budget->left() == 0) budget->note_spent_on(&p);
    }
    return outcome_of(metered);
  } catch (...) {
    return {MatchOutcome::Kind::EngineFailure, std::nullopt};
  }
}

}  // namespace

AutomatonRegex::AutomatonRegex(std::string pattern, std::unique_ptr<re2::RE2> engine,
                               std::optional<ClassSequence> sequence)
    : pattern_(std::move(pattern)),
      engine_(std::move(engine)),
      program_size_(static_cast<std::uint64_t>(std::max(engine_->ProgramSize(), 1))),
      sequence_(std::move(sequence)) {}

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

// RE2's options: UTF-8, the settings' two limits together as its memory budget (twice
// kDefaultPatternMemory where they give none), and captures only where asked for.
re2::RE2::Options re2_options(const AutomatonSettings& settings, bool capture) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_never_capture(!capture);
  std::uint64_t budget = 2 * kDefaultPatternMemory;
  if (settings.size_limit || settings.dfa_size_limit) {
    budget = settings.size_limit.value_or(0) + settings.dfa_size_limit.value_or(0);
  }
  options.set_max_mem(static_cast<int64_t>(std::min<std::uint64_t>(budget, std::numeric_limits<int64_t>::max())));
  return options;
}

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
  auto engine = std::make_unique<re2::RE2>(re2::StringPiece(native->data(), native->size()),
                                           re2_options(settings, false));
  if (!engine->ok()) {
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, engine->error()});
  }
  return core::make_ref<AutomatonRegex>(std::string(translated), std::move(engine),
                                        ClassSequence::of(root));
}

// PCRE2 (10.42) takes the character a look-ahead at the start of a pattern asks for as the first
// character of the match, and then looks for the character every match requires only after it:
// where the two are the same, a match that holds the required character only at its start is
// lost ("(?=a)b*a" on "a", "(?=/)[^/]*/" on "a/"), searched or anchored. Such a program (a pattern
// with look-around whose first and required characters are one character) is compiled again
// without the start optimisation, which makes PCRE2 look for neither; every other program keeps
// it (a length guard "(?=.{1,64}$)x…" keeps its search for "x").
bool loses_asserted_matches(const pcre2_code* code) {
  std::uint32_t first_type = 0;
  std::uint32_t last_type = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &first_type);
  pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &last_type);
  if (first_type != 1 || last_type != 1) return false;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &first);
  pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &last);
  return first == last;
}

// `look_around`: the pattern holds a look-around (see loses_asserted_matches).
std::unique_ptr<pcre2_code, CodeDeleter> compile_pcre2(std::string_view native, std::uint32_t options,
                                                       pcre2_compile_context* context, int& error_code,
                                                       bool look_around = false) {
  PCRE2_SIZE error_offset = 0;
  auto compile = [&](std::uint32_t more) {
    return std::unique_ptr<pcre2_code, CodeDeleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(native.data()), native.size(),
                      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | options | more,
                      &error_code, &error_offset, context));
  };
  std::unique_ptr<pcre2_code, CodeDeleter> code = compile(0);
  if (code && look_around && loses_asserted_matches(code.get())) code = compile(PCRE2_NO_START_OPTIMIZE);
  return code;
}

// Whether the written form of the tree refers to its groups by number: a back-reference, or a call
// of a shared subpattern (emit.cc writes those in a "(?(DEFINE)…)" at the end, as numbered groups
// after the pattern's own).
bool refers_to_groups(const Node& node) {
  return node.kind == NodeKind::BackReference ||
         std::any_of(node.children.begin(), node.children.end(), refers_to_groups);
}

bool refers_to_groups(const Node& root, std::string_view written) {
  return written.find("(?(DEFINE)") != std::string_view::npos || refers_to_groups(root);
}

// Whether the node holds a look-around.
bool has_look_around(const Node& node) {
  return node.kind == NodeKind::LookAround ||
         std::any_of(node.children.begin(), node.children.end(), has_look_around);
}

// The refusal of a pattern longer than kMaxPatternBytes.
std::optional<PatternEngineError> too_long(std::string_view translated) {
  if (translated.size() <= kMaxPatternBytes) return std::nullopt;
  return PatternEngineError{PatternEngineError::Kind::Compile, 0,
                            fmt::format("pattern too long: {} bytes (at most {})", translated.size(),
                                        kMaxPatternBytes)};
}

// Why PCRE2 refused to compile the written pattern, in the words of the other refusals (its own
// text for the two size bounds names neither the bound nor the engine). `written_out`: whether a
// repeat was written out for its empty iterations (emit_pcre2), which is then what made it large.
std::string compile_refusal(int error_code, bool written_out) {
  switch (error_code) {
    case PCRE2_ERROR_PATTERN_TOO_LARGE:
      if (written_out) return std::string(kTooManyCopies);
      return "pattern too large for the engine: its compiled program passes 64 Ki units (a repeated group, "
             "or a class of many ranges, is compiled once per repeat)";
    case PCRE2_ERROR_LOOKBEHIND_TOO_LONG:
      return "look-behind too long for the engine: it may look back at most 65535 characters";
    default:
      return pcre2_message(error_code);
  }
}

// The refusal of a pattern of more capture groups than ECMA-262 engines take (kMaxCaptures: their
// capture registers are counted in 16 bits, two per group), whichever engine runs it.
std::optional<PatternEngineError> too_many_captures(const ParsedPattern& parsed) {
  if (parsed.capture_count <= kMaxCaptures) return std::nullopt;
  return PatternEngineError{PatternEngineError::Kind::Compile, 0,
                            fmt::format("too many capture groups: {} (at most {})", parsed.capture_count,
                                        kMaxCaptures)};
}

// Whether every path through the node meets a look-around before it reads a character (a
// look-around at the start of every alternative, after assertions and empty groups).
bool leads_with_look_around(const Node& node) {
  switch (node.kind) {
    case NodeKind::LookAround: return true;
    case NodeKind::Capture: return leads_with_look_around(node.children.front());
    case NodeKind::Concat:
      for (const Node& child : node.children) {
        if (leads_with_look_around(child)) return true;
        if (child.kind != NodeKind::Assertion && child.kind != NodeKind::Empty) return false;
      }
      return false;
    case NodeKind::Alternation:
      return std::all_of(node.children.begin(), node.children.end(), leads_with_look_around);
    default: return false;
  }
}

// Whether a search finds the pattern does not depend on a repeat of one character that may take
// none standing first or last in it ("[\s\S]*x", "x\d*"): a match of "C*X" at one position is a
// match of X at the end of the run, and one of X is one of "C*X" that takes no C. So the pattern
// is searched without it: a search would run the repeat again from every start position.
Node searched_core(const Node& root) {
  const auto optional_run = [](const Node& node) {
    return node.kind == NodeKind::Repetition && node.min == 0 &&
           (node.children.front().kind == NodeKind::Class || node.children.front().kind == NodeKind::Literal);
  };
  if (optional_run(root)) return Node{.kind = NodeKind::Empty, .span = root.span};
  if (root.kind != NodeKind::Concat) return root;
  std::size_t from = 0;
  std::size_t to = root.children.size();
  while (from < to && optional_run(root.children[from])) ++from;
  while (to > from && optional_run(root.children[to - 1])) --to;
  if (from == 0 && to == root.children.size()) return root;
  if (to - from == 1) return root.children[from];
  Node core = root;
  core.children.assign(root.children.begin() + static_cast<std::ptrdiff_t>(from),
                       root.children.begin() + static_cast<std::ptrdiff_t>(to));
  if (core.children.empty()) core.kind = NodeKind::Empty;
  return core;
}

// Whether every match of the node starts at the start of the text (ends at its end): a
// sequence whose first (last) item that takes characters or asks for the start (end) does, such
// as "a$\b" (what stands beyond the anchor takes no character).
bool anchored_at(const Node& node, bool start) {
  switch (node.kind) {
    case NodeKind::Assertion:
      return node.assertion == (start ? AssertionKind::StartText : AssertionKind::EndText);
    case NodeKind::Capture: return anchored_at(node.children.front(), start);
    case NodeKind::Concat: {
      const auto anchors = [start](const Node& child) {
        if (anchored_at(child, start)) return 1;
        const bool zero_width = child.kind == NodeKind::Assertion || child.kind == NodeKind::LookAround ||
                                child.kind == NodeKind::Empty;
        return zero_width ? 0 : -1;
      };
      int found = 0;
      if (start) {
        for (auto it = node.children.begin(); it != node.children.end() && found == 0; ++it) found = anchors(*it);
      } else {
        for (auto it = node.children.rbegin(); it != node.children.rend() && found == 0; ++it) found = anchors(*it);
      }
      return found == 1;
    }
    case NodeKind::Alternation:
      return std::all_of(node.children.begin(), node.children.end(),
                         [start](const Node& child) { return anchored_at(child, start); });
    default: return false;
  }
}

// A look-ahead of one character "(?=D)" or "(?!D)" right before an item that takes one character
// of E (a class, or a repeat of one taking at least one) asks only about that character: the two
// are E within D, or E less D ("(?![0-9_])\w+" is "[A-Za-z]\w*"). Written so (everywhere in the
// tree, where the class left is not empty), the pattern may need no look-around at all. So may one
// that asks that no character follows, which is the end of the text.
void fold_class_look_aheads(Node& node) {
  bool looks = false;
  for (Node& child : node.children) {
    if (child.children.empty()) continue;  // a character, a class, an assertion, a back-reference
    fold_class_look_aheads(child);
    // "(?![\s\S])": no character follows, the end of the text.
    if (child.kind == NodeKind::LookAround && child.look == LookKind::NegativeAhead &&
        child.children.front().kind == NodeKind::Class && child.children.front().set.is_everything()) {
      child = Node{.kind = NodeKind::Assertion, .span = child.span, .assertion = AssertionKind::EndText};
    }
    looks = looks || child.kind == NodeKind::LookAround;
  }
  if (node.kind != NodeKind::Concat || (!looks && node.children.size() != 1)) return;
  const auto set_of = [](const Node& item) -> std::optional<CodePointSet> {
    if (item.kind == NodeKind::Literal) return CodePointSet::single(item.code_point);
    if (item.kind == NodeKind::Class) return item.set;
    return std::nullopt;
  };
  std::vector<Node> out;
  out.reserve(node.children.size());
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    Node& look = node.children[i];
    if (look.kind == NodeKind::LookAround && i + 1 < node.children.size() &&
        (look.look == LookKind::Ahead || look.look == LookKind::NegativeAhead)) {
      Node& next = node.children[i + 1];
      const bool repeat = next.kind == NodeKind::Repetition && next.min >= 1;
      const std::optional<CodePointSet> asked = set_of(look.children.front());
      const std::optional<CodePointSet> taken = set_of(repeat ? next.children.front() : next);
      if (asked && taken) {
        CodePointSet left = look.look == LookKind::Ahead ? taken->intersect(*asked) : taken->subtract(*asked);
        if (!left.empty()) {
          Node first{.kind = NodeKind::Class, .span = next.span};
          first.set = std::move(left);
          out.push_back(std::move(first));
          if (repeat) {
            Node more = std::move(next);
            more.min -= 1;
            if (more.max) *more.max -= 1;
            if (!more.max || *more.max > 0) out.push_back(std::move(more));
          }
          ++i;
          continue;
        }
      }
    }
    out.push_back(std::move(look));
  }
  node.children = std::move(out);
  if (node.children.size() == 1) {
    Node only = std::move(node.children.front());
    node = std::move(only);
  }
}

// Whether the node asks about what stands before its match: the start of the text or of a line,
// a word boundary, a look-behind.
bool reads_behind(const Node& node) {
  if (node.kind == NodeKind::Assertion) {
    return node.assertion != AssertionKind::EndText && node.assertion != AssertionKind::EndLine;
  }
  if (node.kind == NodeKind::LookAround &&
      (node.look == LookKind::Behind || node.look == LookKind::NegativeBehind)) {
    return true;
  }
  return std::any_of(node.children.begin(), node.children.end(), reads_behind);
}

// A sequence of the nodes (the node itself for one).
Node sequence_of(std::vector<Node> items, Span span) {
  if (items.size() == 1) return std::move(items.front());
  Node out{.kind = items.empty() ? NodeKind::Empty : NodeKind::Concat, .span = span};
  out.children = std::move(items);
  return out;
}

// The LinearDecision of a pattern (or of one of its alternatives, `branch`), where it takes one
// of its shapes and every part takes the linear-time engine within kUnmeteredPatternBytes.
std::optional<LinearDecision> linear_decision(const Node& node, const AutomatonSettings& settings, bool branch) {
  const auto part = [&](const Node& tree) -> core::Ref<AutomatonRegex> {
    const std::optional<std::string> written = emit_re2(tree);
    if (!written || written->size() > kUnmeteredPatternBytes) return {};
    auto built = automaton_of(*written, tree, settings, !anchored_at(tree, true) && !anchored_at(tree, false));
    return built ? std::move(*built) : core::Ref<AutomatonRegex>{};
  };
  const auto start = [&](Node tree) {
    const Span span = tree.span;
    std::vector<Node> items;
    items.push_back(Node{.kind = NodeKind::Assertion, .span = span, .assertion = AssertionKind::StartText});
    items.push_back(std::move(tree));
    return sequence_of(std::move(items), span);
  };
  if (!has_look_around(node)) {
    if (!branch) return std::nullopt;
    LinearDecision whole;
    whole.rest = part(node);
    if (!whole.rest) return std::nullopt;
    return whole;
  }
  if (node.kind == NodeKind::Capture) return linear_decision(node.children.front(), settings, branch);
  if (node.kind == NodeKind::Alternation) {
    LinearDecision any{.kind = LinearDecision::Kind::AnyOf};
    for (const Node& alternative : node.children) {
      std::optional<LinearDecision> decided = linear_decision(alternative, settings, true);
      if (!decided) return std::nullopt;
      any.branches.push_back(std::move(*decided));
    }
    return any;
  }
  if (node.kind != NodeKind::Concat) return std::nullopt;
  // The zero-width items in front, then the rest.
  std::size_t lead = 0;
  bool at_start = false;
  std::vector<const Node*> looks;
  for (; lead < node.children.size(); ++lead) {
    const Node& item = node.children[lead];
    if (item.kind == NodeKind::Assertion && item.assertion == AssertionKind::StartText) {
      at_start = true;
    } else if (item.kind == NodeKind::LookAround &&
               (item.look == LookKind::Ahead || item.look == LookKind::NegativeAhead)) {
      if (has_look_around(item.children.front())) return std::nullopt;
      looks.push_back(&item);
    } else if (item.kind != NodeKind::Empty) {
      break;
    }
  }
  std::vector<Node> rest_items(node.children.begin() + static_cast<std::ptrdiff_t>(lead), node.children.end());
  Node rest = sequence_of(std::move(rest_items), node.span);
  if (looks.empty() || has_look_around(rest)) return std::nullopt;
  if (at_start) {
    LinearDecision d{.kind = LinearDecision::Kind::AtStart};
    for (const Node* look : looks) {
      core::Ref<AutomatonRegex> check = part(start(look->children.front()));
      if (!check) return std::nullopt;
      d.checks.emplace_back(std::move(check), look->look == LookKind::Ahead);
    }
    d.rest = part(start(std::move(rest)));
    if (!d.rest) return std::nullopt;
    return d;
  }
  if (looks.size() != 1 || reads_behind(rest)) return std::nullopt;
  const Node& look = *looks.front();
  const Node& body = look.children.front();
  const auto run_of = [](const Node& item) -> std::optional<CodePointSet> {
    if (item.kind != NodeKind::Repetition) return std::nullopt;
    const Node& atom = item.children.front();
    if (atom.kind == NodeKind::Literal) return CodePointSet::single(atom.code_point);
    if (atom.kind == NodeKind::Class) return atom.set;
    return std::nullopt;
  };
  if (look.look == LookKind::Ahead) {
    // "(?=C{0,n}$)", or "C{1,n}" before a rest that takes a character.
    if (body.kind != NodeKind::Concat || body.children.size() != 2) return std::nullopt;
    const Node& repeat = body.children.front();
    const Node& end = body.children.back();
    const std::optional<CodePointSet> run = run_of(repeat);
    if (!run || !repeat.max || end.kind != NodeKind::Assertion || end.assertion != AssertionKind::EndText ||
        repeat.min > 1 || (repeat.min == 1 && first_characters(rest).nullable)) {
      return std::nullopt;
    }
    LinearDecision d{.kind = LinearDecision::Kind::Guarded};
    d.run = *run;
    d.most = *repeat.max;
    d.rest = part(rest);
    if (!d.rest) return std::nullopt;
    return d;
  }
  // "(?!C*X)".
  const Node& head = body.kind == NodeKind::Concat ? body.children.front() : body;
  const std::optional<CodePointSet> run = run_of(head);
  if (!run || head.min != 0 || head.max) return std::nullopt;
  std::vector<Node> x_items;
  if (body.kind == NodeKind::Concat) x_items.assign(body.children.begin() + 1, body.children.end());
  const std::optional<std::string> x = emit_re2(sequence_of(std::move(x_items), body.span));
  if (!x || x->size() > kUnmeteredPatternBytes) return std::nullopt;
  const std::string last_text = "\\A(?s:.*)(" + *x + ")";
  auto last = std::make_shared<const re2::RE2>(re2::StringPiece(last_text.data(), last_text.size()),
                                               re2_options(settings, true));
  if (!last->ok()) return std::nullopt;
  LinearDecision d{.kind = LinearDecision::Kind::PastLast};
  d.run = *run;
  d.last = std::move(last);
  d.rest = part(rest);
  if (!d.rest) return std::nullopt;
  return d;
}

}  // namespace

core::Result<core::Ref<BacktrackingRegex>, PatternEngineError> build_backtracking_regex(
    std::string_view translated, const BacktrackingSettings& settings) {
  if (auto refused = too_long(translated)) return core::fail(std::move(*refused));
  ParseOptions options;
  options.backtracking = true;
  auto parsed = parse_pattern(translated, options);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  if (auto refused = too_many_captures(*parsed)) return core::fail(std::move(*refused));
  Node folded = std::move(parsed->root);
  // (Only a pattern with a look-ahead has anything to fold.)
  if (translated.find("(?=") != std::string_view::npos || translated.find("(?!") != std::string_view::npos) {
    fold_class_look_aheads(folded);
  }
  const Node root = searched_core(folded);
  auto programs = std::make_unique<BacktrackingRegex::Programs>();
  programs->step_limit = clamp32(settings.backtrack_limit.value_or(kDefaultBacktrackLimit));
  if (settings.dfa_size_limit) {
    programs->heap_kibibytes = std::max<std::uint32_t>(1, clamp32(*settings.dfa_size_limit / 1024));
  }
  programs->sequence = ClassSequence::of(root);
  programs->forwards_first = leads_with_look_around(root);
  // (A back-reference that can only read the empty text leaves the pattern to the linear-time engine.)
  const std::optional<Node> referenced =
      holds_kind(root, NodeKind::BackReference) ? without_empty_references(root) : std::nullopt;
  const Node& linear_root = referenced ? *referenced : root;
  if (auto linear = automaton_of(translated, linear_root,
                                 AutomatonSettings{settings.size_limit, settings.dfa_size_limit},
                                 !anchored_at(root, true) && !anchored_at(root, false))) {
    programs->automaton = std::move(*linear);
  }
  const bool linear = static_cast<bool>(programs->automaton);
  if (!linear && !holds_kind(root, NodeKind::BackReference)) {
    programs->decision =
        linear_decision(root, AutomatonSettings{settings.size_limit, settings.dfa_size_limit}, false);
  }
  // A failure of PCRE2 below is the pattern's failure only where the linear-time engine does not
  // take it.
  auto refused = [&](std::string detail) -> core::Result<core::Ref<BacktrackingRegex>, PatternEngineError> {
    if (linear) {
      programs->plain = {};
      programs->unanchored = {};
      return core::make_ref<BacktrackingRegex>(std::string(translated), std::move(programs));
    }
    return core::fail(PatternEngineError{PatternEngineError::Kind::Compile, 0, std::move(detail)});
  };
  std::string refusal;
  bool written_out = false;
  const std::optional<std::string> written = emit_pcre2(root, &refusal, &written_out);
  if (!written) return refused(refusal.empty() ? std::string("pattern too large for the engine") : refusal);
  std::string native = *written;

  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
      pcre2_compile_context_create(nullptr));
  if (!compile_context) return refused("out of memory");
  // The written form adds a group around repeated sequences and alternations, and the search
  // prefix one more; the nesting of the source pattern is already bounded by the parser.
  pcre2_set_parens_nest_limit(compile_context.get(), kWrittenNestLimit + 1);
  int error_code = 0;
  // Groups nothing refers to capture nothing: the engine then saves no capture on entering them.
  const std::uint32_t captures = refers_to_groups(root, native) ? 0 : PCRE2_NO_AUTO_CAPTURE;
  const bool look_around = has_look_around(root);
  std::unique_ptr<pcre2_code, CodeDeleter> code =
      compile_pcre2(native, captures, compile_context.get(), error_code, look_around);
  if (!code) {
    if (error_code == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH &&
        (PCRE2_MAJOR < 10 || (PCRE2_MAJOR == 10 && PCRE2_MINOR < 43))) {
      return refused(fmt::format("variable-length look-behind needs PCRE2 10.43 or later (this build has {}.{})",
                                 PCRE2_MAJOR, PCRE2_MINOR));
    }
    return refused(compile_refusal(error_code, written_out));
  }
  std::uint32_t all_options = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_ALLOPTIONS, &all_options);
  std::uint32_t anchoring = 0;
  std::size_t prefix_length = 0;  // of the search prefix
  if ((all_options & PCRE2_ANCHORED) == 0) {
    if (pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0) {
      programs->unanchored.jit = true;
      programs->unanchored.code = std::move(code);
      // Where nothing refers to groups, the try runs with the last repeat cut.
      std::optional<Node> cut_root;
      if (captures != 0) {
        cut_root = root;
        if (!cut_last_repeat(*cut_root)) cut_root.reset();
      }
      if (const std::optional<std::uint64_t> width = bounded_width(cut_root ? *cut_root : root)) {
        programs->bounded_search_steps = bounded_search_steps(*width);
      }
      if (cut_root && programs->bounded_search_steps != 0) {
        const std::optional<std::string> cut_text = emit_pcre2(*cut_root);
        std::unique_ptr<pcre2_code, CodeDeleter> cut_code =
            cut_text ? compile_pcre2(*cut_text, captures, compile_context.get(), error_code, look_around)
                     : nullptr;
        if (cut_code && pcre2_jit_compile(cut_code.get(), PCRE2_JIT_COMPLETE) == 0) {
          programs->cut.jit = true;
          programs->cut.code = std::move(cut_code);
        } else {
          const std::optional<std::uint64_t> width = bounded_width(root);
          programs->bounded_search_steps = width ? bounded_search_steps(*width) : 0;
        }
      }
    }
    // A pattern that leads with look-aheads whose search may skip positions (skipping_search_prefix)
    // is searched so where the search as written gives up (which tries every start position).
    const std::optional<std::string> skipping = skipping_search_prefix(root, captures != 0);
    const std::string_view prefix = skipping ? std::string_view(*skipping) : kSearchPrefix;
    prefix_length = prefix.size();
    std::string searching;
    searching.reserve(prefix.size() + native.size() + 1);
    searching.append(prefix).append(native).push_back(')');
    native = std::move(searching);
    anchoring = PCRE2_ANCHORED;
    code = compile_pcre2(native, anchoring | captures, compile_context.get(), error_code, look_around);
    if (!code) return refused(compile_refusal(error_code, written_out));
  }
  if (settings.size_limit) {
    std::size_t size = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_SIZE, &size);
    if (size > *settings.size_limit) return refused("compiled pattern exceeds the size limit");
  }
  programs->plain.jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
  programs->plain.code = std::move(code);
  if (anchoring != 0 && anchored_at(root, false)) {
    // The search backwards (reversed_pattern), where PCRE2 takes the reversed pattern (a
    // look-ahead turned look-behind may be of a length it does not run).
    std::optional<std::string> reversed_written;
    if (std::optional<Node> reversed_root = reversed_pattern(root)) reversed_written = emit_pcre2(*reversed_root);
    if (const std::optional<std::uint64_t> reach = reversed_reach(root)) programs->reversed_reach = *reach + 1;
    if (reversed_written) {
      const std::uint32_t reversed_captures =
          reversed_written->find("(?(DEFINE)") != std::string::npos ? 0 : PCRE2_NO_AUTO_CAPTURE;
      auto reversed = compile_pcre2(*reversed_written, PCRE2_ANCHORED | reversed_captures,
                                    compile_context.get(), error_code, look_around);
      if (reversed && settings.size_limit) {
        std::size_t size = 0;
        pcre2_pattern_info(reversed.get(), PCRE2_INFO_SIZE, &size);
        if (size > *settings.size_limit) reversed.reset();
      }
      if (reversed) {
        programs->reversed.jit = pcre2_jit_compile(reversed.get(), PCRE2_JIT_COMPLETE) == 0;
        programs->reversed.code = std::move(reversed);
        if (!linear) {
          std::string metered_text = metered_form(*reversed_written);
          if (auto metered = compile_pcre2(metered_text, PCRE2_ANCHORED | reversed_captures,
                                           compile_context.get(), error_code, look_around)) {
            programs->reversed_metered.jit = pcre2_jit_compile(metered.get(), PCRE2_JIT_COMPLETE) == 0;
            programs->reversed_metered.code = std::move(metered);
            programs->reversed_metered_text = std::move(metered_text);
          }
        }
      }
    }
  }
  if (!linear) {
    // The metered program (see above); without it a first run that gives up stays given up.
    std::string metered_text = metered_form(native, prefix_length);
    if (auto metered = compile_pcre2(metered_text, anchoring | captures, compile_context.get(), error_code,
                                     look_around)) {
      programs->metered.jit = pcre2_jit_compile(metered.get(), PCRE2_JIT_COMPLETE) == 0;
      programs->metered.code = std::move(metered);
      programs->metered_text = std::move(metered_text);
    }
  }
  return core::make_ref<BacktrackingRegex>(std::string(translated), std::move(programs));
}

core::Result<core::Ref<AutomatonRegex>, PatternEngineError> build_automaton_regex(
    std::string_view translated, const AutomatonSettings& settings) {
  if (auto refused = too_long(translated)) return core::fail(std::move(*refused));
  const auto parsed = parse_pattern(translated);
  if (!parsed) return core::fail(parse_failure(parsed.error()));
  if (auto refused = too_many_captures(*parsed)) return core::fail(std::move(*refused));
  return automaton_of(translated, parsed->root, settings);
}

}  // namespace kestrova::validator::regex
