// The writers keep the tree's ECMA-262 meaning where an engine's own construct means otherwise:
//   - (?m:^) and (?m:$) hold at the ECMA-262 line terminators (\n, \r, U+2028, U+2029): on PCRE2 a
//     look-around; on RE2, which has none, only where the anchor comes first (or last) on every
//     path, by matching the terminator itself, which changes no answer of a search;
//   - \b and \B under the i flag count U+017F and U+212A as word characters (they fold onto "s" and
//     "k"): on PCRE2 a look-around; RE2 cannot, and refuses;
//   - RE2's unanchored search may start between the bytes of one character, where \B would hold:
//     a pattern with \B searches from character starts only;
//   - counts past an engine's ceiling (65535 on PCRE2; on RE2 1000, for the product of nested counts
//     too) are split into counts of the same language;
//   - a look-behind's alternation is written as the look-behind's own branches, which PCRE2 before
//     10.43 takes with different fixed lengths, not as a group;
//   - on PCRE2, a class of many ranges is written once, as a subroutine defined after the pattern,
//     and called where it is used, so that a repeated group does not copy it each time;
//   - on PCRE2, inside a repeated group every path sets every group (an alternation or an optional
//     repeat that holds groups is a branch reset that sets the groups it leaves to the empty text):
//     ECMA-262 clears them at each iteration, and a cleared group's back-reference matches the
//     empty text as an empty capture's does; a back-reference that comes before its group closes
//     within an iteration reads a cleared group, and is written as the empty text
//     (ClearedReferences);
//   - a group repeated no times is written as the empty text (its groups as empty ones): PCRE2's
//     search as written skips start positions wrongly for such a group that holds a look-ahead;
//   - on PCRE2, an iteration past a repeat's least count that matches the empty text fails, as in
//     ECMA-262, where a back-reference could tell (IterationCheckRewrite).
#include "validator/regex/emit.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <set>

namespace kestrova::validator::regex {
namespace {

enum class Dialect : std::uint8_t { Pcre2, Re2 };

bool is_plain(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void emit_code_point(std::string& out, char32_t c) {
  if (is_plain(c)) {
    out.push_back(static_cast<char>(c));
  } else {
    fmt::format_to(std::back_inserter(out), "\\x{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

void emit_range(std::string& out, char32_t first, char32_t last) {
  emit_code_point(out, first);
  if (last != first) {
    out.push_back('-');
    emit_code_point(out, last);
  }
}

// Classes are written out range by range, so a short pattern of many Unicode classes could
// otherwise grow into hundreds of megabytes of engine syntax.
constexpr std::size_t kWrittenSizeLimit = 16u << 20;

// A PCRE2 class of more ranges than this is written once and called (see above).
constexpr std::size_t kSharedClassRanges = 32;

constexpr std::uint64_t kPcre2CountCeiling = 65535;
constexpr std::uint64_t kRe2CountCeiling = 1000;
// RE2 refuses a pattern whose counts multiply past this along one path (see Writer::run).
constexpr std::uint64_t kRe2CopiesLimit = 20000;
// Past this many chunks PCRE2 gets a row of optional pieces too (the nesting would grow with it).
constexpr std::uint64_t kNestedChoices = 32;

constexpr std::string_view kLineTerminators = "[\\x{a}\\x{d}\\x{2028}\\x{2029}]";
constexpr std::string_view kNotLineTerminator = "[^\\x{a}\\x{d}\\x{2028}\\x{2029}]";
constexpr std::string_view kFoldedWord = "[0-9A-Z_a-z\\x{17f}\\x{212a}]";

bool has_capture(const Node& node) {
  if (node.kind == NodeKind::Capture) return true;
  return std::any_of(node.children.begin(), node.children.end(), has_capture);
}

bool has_back_reference(const Node& node) {
  if (node.kind == NodeKind::BackReference) return true;
  return std::any_of(node.children.begin(), node.children.end(), has_back_reference);
}

std::uint32_t largest_group(const Node& node) {
  std::uint32_t largest = node.kind == NodeKind::Capture ? node.group : 0;
  for (const Node& child : node.children) largest = std::max(largest, largest_group(child));
  return largest;
}

// The capture groups of a subtree: the lowest and highest index (they are consecutive).
struct GroupRange {
  std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t high = 0;
  [[nodiscard]] bool empty() const { return high == 0; }
};

void collect_groups(const Node& node, GroupRange& range) {
  if (node.kind == NodeKind::Capture) {
    range.low = std::min(range.low, node.group);
    range.high = std::max(range.high, node.group);
  }
  for (const Node& child : node.children) collect_groups(child, range);
}

// RE2 divides 1000 by every count on the way down (the upper count, or the lower when there is
// none) and refuses a pattern where that reaches zero: this is the product a subtree needs.
std::uint64_t re2_count_need(const Node& node) {
  std::uint64_t need = 1;
  for (const Node& child : node.children) need = std::max(need, re2_count_need(child));
  if (node.kind == NodeKind::Repetition) {
    const std::uint64_t count = node.max ? *node.max : node.min;
    if (count > 0) need = std::min<std::uint64_t>(need * count, std::uint64_t{1} << 40);
  }
  return need;
}

// Whether some match of the node is empty (as far as the tree tells: a look-around or an
// assertion may still fail, a back-reference may compare an empty capture).
bool may_match_empty(const Node& node) {
  switch (node.kind) {
    case NodeKind::Literal:
    case NodeKind::Class: return false;
    case NodeKind::Repetition: return node.min == 0 || may_match_empty(node.children.front());
    case NodeKind::Capture: return may_match_empty(node.children.front());
    case NodeKind::Concat:
      return std::all_of(node.children.begin(), node.children.end(), may_match_empty);
    case NodeKind::Alternation:
      return std::any_of(node.children.begin(), node.children.end(), may_match_empty);
    default: return true;
  }
}

void collect_references(const Node& node, std::set<std::uint32_t>& groups) {
  if (node.kind == NodeKind::BackReference) groups.insert(node.group);
  for (const Node& child : node.children) collect_references(child, groups);
}

bool captures_one_of(const Node& node, const std::set<std::uint32_t>& groups) {
  if (node.kind == NodeKind::Capture && groups.contains(node.group)) return true;
  return std::any_of(node.children.begin(), node.children.end(),
                     [&](const Node& child) { return captures_one_of(child, groups); });
}

// The iterations a back-reference can tell apart (PCRE2).
//
// ECMA-262 fails an iteration of a repeat that matches the empty text once the least count is
// met, so the captures of such an iteration never count; PCRE2 takes the iteration (and stops
// repeating). Only a back-reference can tell the two apart, so only a repeat whose body may
// match empty and holds a capture that some back-reference reads is rewritten:
//   - its body becomes a marker group around it, `(body)`, followed by a callout that fails the
//     iteration where the marker's capture is empty (iteration_check, engines.cc);
//   - a repeat of least count 1 gets an empty group in front, `()`, where the repeat starts:
//     an empty iteration that starts there is the first one (every iteration before it, had
//     there been one, would have been empty and failed), so the callout lets it pass;
//   - a repeat of least count m > 1 is written as m - 1 copies of its body, whose groups are
//     new ones (ECMA-262 clears the body's captures at each iteration, so only the last
//     iteration's are ever read from outside), followed by the repeat of least count 1.
// The groups are numbered again in the order the written text opens them, and every
// back-reference follows the group it read. Copies past PCRE2's 65535 groups (or past
// kCopiedNodesLimit nodes) refuse the pattern, with kTooManyCopies.

struct IterationChecks {
  Node root;
  // The marker groups: marker -> the group where its repeat starts (0: none).
  std::map<std::uint32_t, std::uint32_t> markers;
};

// Back-references that can only read a cleared group (PCRE2).
//
// ECMA-262 clears the captures of a repeated atom at the start of each iteration, and a group
// holds its text only from where it closes; so a back-reference that, within the innermost
// repeat holding both, comes before its group closes (`(?:\1b(a))+`, `(\1\w){3}`) always reads
// a cleared group and matches the empty text. PCRE2 would read the group's text from an earlier
// iteration: such a reference is written as the empty text. (Not inside a look-behind, which
// matches from right to left.)
class ClearedReferences {
 public:
  void run(Node& root) {
    walk(root, false);
    rewrite(root);
  }

 private:
  struct Visit {
    std::size_t enter = 0;
    std::size_t exit = 0;
  };
  struct Reference {
    Node* node = nullptr;
    Visit visit;
    std::vector<Visit> repeats;  // the repeats around it, innermost last
    bool behind = false;
  };

  void walk(Node& node, bool behind) {
    const std::size_t enter = counter_++;
    const bool repeats = node.kind == NodeKind::Repetition && (!node.max || *node.max > 1);
    const bool looks_behind = node.kind == NodeKind::LookAround &&
                              (node.look == LookKind::Behind || node.look == LookKind::NegativeBehind);
    if (repeats) open_repeats_.push_back({enter, 0});
    if (node.kind == NodeKind::BackReference) {
      references_.push_back({&node, {enter, enter}, open_repeats_, behind});
    }
    for (Node& child : node.children) walk(child, behind || looks_behind);
    if (repeats) open_repeats_.pop_back();
    const std::size_t exit = counter_++;
    if (node.kind == NodeKind::Capture) groups_[node.group] = {{enter, exit}, behind};
    // The repeats the references above recorded end here: their exits.
    if (repeats) {
      for (Reference& reference : references_) {
        for (Visit& repeat : reference.repeats) {
          if (repeat.enter == enter) repeat.exit = exit;
        }
      }
    }
  }

  void rewrite(Node&) {
    for (Reference& reference : references_) {
      const auto group = groups_.find(reference.node->group);
      if (group == groups_.end() || reference.behind || group->second.second) continue;
      const Visit& closing = group->second.first;
      for (auto repeat = reference.repeats.rbegin(); repeat != reference.repeats.rend(); ++repeat) {
        if (closing.enter < repeat->enter || closing.exit > repeat->exit) continue;
        // The innermost repeat holding both.
        if (reference.visit.enter < closing.exit) {
          const Span span = reference.node->span;
          *reference.node = Node{};
          reference.node->span = span;
        }
        break;
      }
    }
  }

  std::size_t counter_ = 0;
  std::vector<Visit> open_repeats_;
  std::vector<Reference> references_;
  std::map<std::uint32_t, std::pair<Visit, bool>> groups_;  // group -> its visit, inside a look-behind
};

class IterationCheckRewrite {
 public:
  explicit IterationCheckRewrite(const Node& root) : next_group_(largest_group(root)) {
    collect_references(root, referenced_);
  }

  // None when the copies pass the limits above.
  std::optional<IterationChecks> run(const Node& root) {
    IterationChecks out;
    out.root = root;
    rewrite(out.root);
    if (copied_nodes_ > kCopiedNodesLimit || next_group_ > kGroupLimit) return std::nullopt;
    if (markers_.empty()) return out;
    std::map<std::uint32_t, std::uint32_t> numbers;
    std::uint32_t next = 0;
    number_groups(out.root, numbers, next);
    renumber_references(out.root, numbers);
    for (const auto& [marker, start] : markers_) {
      out.markers[numbers.at(marker)] = start == 0 ? 0 : numbers.at(start);
    }
    return out;
  }

 private:
  static constexpr std::size_t kCopiedNodesLimit = std::size_t{1} << 16;
  static constexpr std::uint32_t kGroupLimit = 65535;

  // Rewrites the node in place, its children first.
  void rewrite(Node& node) {
    for (Node& child : node.children) {
      rewrite(child);
      if (copied_nodes_ > kCopiedNodesLimit) return;
    }
    if (node.kind != NodeKind::Repetition || (node.max && *node.max == node.min) ||
        !may_match_empty(node.children.front()) ||
        !captures_one_of(node.children.front(), referenced_)) {
      return;
    }
    Node body = std::move(node.children.front());
    std::vector<Node> parts;
    const std::uint32_t peeled = node.min > 1 ? node.min - 1 : 0;
    for (std::uint32_t i = 0; i < peeled && copied_nodes_ <= kCopiedNodesLimit && next_group_ <= kGroupLimit;
         ++i) {
      parts.push_back(fresh_copy(body));
    }
    std::uint32_t start = 0;
    if (node.min > 0) {
      start = ++next_group_;
      parts.push_back(capture(start, Node{}));
    }
    const std::uint32_t marker = ++next_group_;
    markers_[marker] = start;
    node.min -= peeled;
    if (node.max) *node.max -= peeled;
    node.children.clear();
    node.children.push_back(capture(marker, std::move(body)));
    if (parts.empty()) return;
    Node concat;
    concat.kind = NodeKind::Concat;
    concat.span = node.span;
    parts.push_back(std::move(node));
    concat.children = std::move(parts);
    node = std::move(concat);
  }

  static Node capture(std::uint32_t group, Node child) {
    Node out;
    out.kind = NodeKind::Capture;
    out.span = child.span;
    out.group = group;
    out.children.push_back(std::move(child));
    return out;
  }

  // A copy of a body whose groups are new ones; its references to them (and its markers) follow.
  Node fresh_copy(const Node& body) {
    std::map<std::uint32_t, std::uint32_t> renamed;
    Node copy = body;
    give_new_groups(copy, renamed);
    follow_renamed(copy, renamed);
    for (const auto& [old_group, new_group] : renamed) {
      const auto marker = markers_.find(old_group);
      if (marker == markers_.end()) continue;
      const auto start = renamed.find(marker->second);
      markers_[new_group] = start == renamed.end() ? marker->second : start->second;
    }
    return copy;
  }

  void give_new_groups(Node& node, std::map<std::uint32_t, std::uint32_t>& renamed) {
    ++copied_nodes_;
    if (node.kind == NodeKind::Capture) {
      renamed[node.group] = ++next_group_;
      node.group = next_group_;
    }
    for (Node& child : node.children) give_new_groups(child, renamed);
  }

  static void follow_renamed(Node& node, const std::map<std::uint32_t, std::uint32_t>& renamed) {
    if (node.kind == NodeKind::BackReference) {
      if (const auto found = renamed.find(node.group); found != renamed.end()) node.group = found->second;
    }
    for (Node& child : node.children) follow_renamed(child, renamed);
  }

  static void number_groups(Node& node, std::map<std::uint32_t, std::uint32_t>& numbers,
                            std::uint32_t& next) {
    if (node.kind == NodeKind::Capture) {
      numbers[node.group] = ++next;
      node.group = next;
    }
    for (Node& child : node.children) number_groups(child, numbers, next);
  }

  static void renumber_references(Node& node, const std::map<std::uint32_t, std::uint32_t>& numbers) {
    if (node.kind == NodeKind::BackReference) {
      if (const auto found = numbers.find(node.group); found != numbers.end()) node.group = found->second;
    }
    for (Node& child : node.children) renumber_references(child, numbers);
  }

  std::uint32_t next_group_;
  std::set<std::uint32_t> referenced_;
  std::map<std::uint32_t, std::uint32_t> markers_;
  std::size_t copied_nodes_ = 0;
};

class Writer {
 public:
  Writer(Dialect dialect, const Node& root, std::map<std::uint32_t, std::uint32_t> markers = {})
      : dialect_(dialect),
        reset_groups_(dialect == Dialect::Pcre2 && has_back_reference(root)),
        markers_(std::move(markers)) {
    if (dialect == Dialect::Pcre2) first_shared_group_ = largest_group(root) + 1;
  }

  std::optional<std::string> run(const Node& root) {
    // RE2 writes out every copy of a count: past this many along one path the program would pass
    // its memory budget anyway, and only after a long compile.
    if (dialect_ == Dialect::Re2 && re2_count_need(root) > kRe2CopiesLimit) return std::nullopt;
    std::string body;
    if (!emit(body, root, {true, true, kRe2CountCeiling})) return std::nullopt;
    std::string out;
    if (dialect_ == Dialect::Re2 && not_word_boundary_) {
      // Start only at character boundaries (the search is anchored on this prefix).
      out += "\\A(?s:.)*?(?:";
      out += body;
      out.push_back(')');
    } else {
      out = std::move(body);
    }
    if (!shared_.empty()) {
      out += "(?(DEFINE)";
      for (const std::string& text : shared_) {
        out.push_back('(');
        out += text;
        out.push_back(')');
      }
      out.push_back(')');
    }
    if (out.size() > kWrittenSizeLimit) return std::nullopt;
    return out;
  }

 private:
  // Where a node stands: first (or last) on every path of the whole pattern, and the product of
  // counts RE2 still allows below it.
  struct Place {
    bool first = false;
    bool last = false;
    std::uint64_t budget = kRe2CountCeiling;
    // Inside the body of a repeat that may iterate more than once, in a pattern that reads its
    // groups (PCRE2): every path through the body sets every group of it (see emit_repetition).
    bool in_repeat = false;
  };

  void emit_class(std::string& out, const CodePointSet& set) {
    // Neither engine takes a surrogate in UTF-8 mode, and no UTF-8 text holds one.
    const CodePointSet usable = set.subtract(CodePointSet::range(0xD800, 0xDFFF));
    if (usable.empty()) {
      out += dialect_ == Dialect::Pcre2 ? "(?:(*FAIL))" : "[^\\x{0}-\\x{10ffff}]";
      return;
    }
    std::string written;
    written.push_back('[');
    for (const CodePointRange& r : usable.ranges()) emit_range(written, r.first, r.last);
    written.push_back(']');
    if (dialect_ != Dialect::Pcre2 || usable.ranges().size() <= kSharedClassRanges) {
      out += written;
      return;
    }
    auto [at, added] = shared_index_.try_emplace(std::move(written), shared_.size());
    if (added) shared_.push_back(at->first);
    fmt::format_to(std::back_inserter(out), "(?{})", first_shared_group_ + at->second);
  }

  bool emit_assertion(std::string& out, const Node& node, const Place& place) {
    switch (node.assertion) {
      case AssertionKind::StartText: out += "\\A"; return true;
      case AssertionKind::EndText: out += "\\z"; return true;
      case AssertionKind::StartLine:
      case AssertionKind::EndLine: {
        const bool start = node.assertion == AssertionKind::StartLine;
        if (dialect_ == Dialect::Pcre2) {
          out += start ? "(?<!" : "(?!";
          out += kNotLineTerminator;
          out.push_back(')');
          return true;
        }
        if (start ? !place.first : !place.last) return false;
        out += start ? "(?:\\A|" : "(?:\\z|";
        out += kLineTerminators;
        out.push_back(')');
        return true;
      }
      case AssertionKind::WordBoundary:
      case AssertionKind::NotWordBoundary: {
        const bool boundary = node.assertion == AssertionKind::WordBoundary;
        if (!node.case_insensitive) {
          out += boundary ? "\\b" : "\\B";
          if (!boundary) not_word_boundary_ = true;
          return true;
        }
        if (dialect_ == Dialect::Re2) return false;
        const std::string word(kFoldedWord);
        out += "(?:(?<=" + word + ")(?" + (boundary ? "!" : "=") + word + ")|(?<!" + word + ")(?" +
               (boundary ? "=" : "!") + word + "))";
        return true;
      }
    }
    return false;
  }

  // `count` copies of `atom` with the quantifier {low,high} (`high` none: unbounded).
  static void quantify(std::string& out, std::string_view atom, std::uint64_t low,
                       std::optional<std::uint64_t> high, bool greedy) {
    out += atom;
    if (high) {
      if (low == 1 && *high == 1) return;
      if (low == *high) {
        fmt::format_to(std::back_inserter(out), "{{{}}}", low);
      } else {
        fmt::format_to(std::back_inserter(out), "{{{},{}}}", low, *high);
      }
    } else {
      fmt::format_to(std::back_inserter(out), "{{{},}}", low);
    }
    if (!greedy) out.push_back('?');
  }

  // Up to `count` more copies, each piece within `chunk`: nested choices on PCRE2 (at most one way
  // to split a count, which keeps backtracking linear), a row of optional pieces on RE2.
  void optional_copies(std::string& out, std::string_view atom, std::uint64_t count,
                       std::uint64_t chunk, bool greedy) {
    if (count == 0) return;
    if (count <= chunk) {
      quantify(out, atom, 0, count, greedy);
      return;
    }
    if (dialect_ == Dialect::Re2 || count / chunk > kNestedChoices) {
      for (; count > chunk && out.size() <= kWrittenSizeLimit; count -= chunk) {
        quantify(out, atom, 0, chunk, greedy);
      }
      quantify(out, atom, 0, count, greedy);
      return;
    }
    out += "(?:";
    quantify(out, atom, chunk, chunk, greedy);
    optional_copies(out, atom, count - chunk, chunk, greedy);
    out.push_back('|');
    quantify(out, atom, 0, chunk - 1, greedy);
    out.push_back(')');
  }

  // A group repeated no times matches the empty text, whatever it holds; its groups stay in the
  // written text (as empty ones, which a back-reference reads as it reads an unset one), so that
  // the others keep their numbers.
  void emit_no_repetition(std::string& out, const Node& node) {
    std::size_t groups = 0;
    if (dialect_ == Dialect::Pcre2) {
      GroupRange range;
      collect_groups(node, range);
      if (!range.empty()) groups = range.high - range.low + 1;
    }
    for (std::size_t i = 0; i < groups; ++i) out += "()";
    if (groups == 0) out += "(?:)";
  }

  // ECMA-262 clears the captures of a repeated atom at the start of each iteration; PCRE2 keeps
  // an earlier iteration's text where an iteration leaves a group unset. So inside the body of a
  // repeat (Place::in_repeat) every path sets every group: an alternation holding groups is a
  // branch reset whose branches set the others' groups to the empty text
  // (emit_reset_branches), and an optional repeat holding groups is a branch reset of the repeat
  // taken at least once and of empty groups for all of them (a cleared group's back-reference
  // matches the empty text, as an empty capture's does). What stays: a group inside a negative
  // look-around, which no path sets, and the alternatives of a look-behind.
  bool emit_repetition(std::string& out, const Node& node, const Place& place) {
    if (node.max && *node.max == 0) {
      emit_no_repetition(out, node);
      return true;
    }
    if (place.in_repeat && node.min == 0 && has_capture(node)) {
      GroupRange range;
      collect_groups(node, range);
      std::string empties;
      for (std::uint32_t k = range.low; k <= range.high; ++k) empties += "()";
      Node once = node;
      once.min = 1;
      out += "(?|";
      if (!node.greedy) out += empties + "|";
      if (!emit_repetition(out, once, place)) return false;
      if (node.greedy) out += "|" + empties;
      out.push_back(')');
      return out.size() <= kWrittenSizeLimit;
    }
    const Node* child_node = &node.children.front();
    // A marker group (IterationCheckRewrite): the body inside it, and the check after it.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> marker;
    if (child_node->kind == NodeKind::Capture) {
      if (const auto found = markers_.find(child_node->group); found != markers_.end()) {
        marker = *found;
        child_node = &child_node->children.front();
      }
    }
    const Node& child = *child_node;
    const bool atom_kind = !marker && (child.kind == NodeKind::Literal || child.kind == NodeKind::Class ||
                                       child.kind == NodeKind::Capture || child.kind == NodeKind::Alternation);
    const std::uint64_t count = node.max ? *node.max : node.min;
    std::uint64_t chunk = kPcre2CountCeiling;
    if (dialect_ == Dialect::Re2) {
      const std::uint64_t need = re2_count_need(child);
      chunk = std::max<std::uint64_t>(1, place.budget / need);
    }
    const bool split = node.min > chunk || (node.max && *node.max > chunk);
    // Iterations past the first (the copies of IterationCheckRewrite have groups of their own).
    const bool iterates = !node.max || *node.max > 1;
    Place inner{false, false, place.budget, place.in_repeat || (reset_groups_ && iterates)};
    if (dialect_ == Dialect::Re2) inner.budget = place.budget / std::max<std::uint64_t>(1, split ? chunk : count);
    std::string atom;
    // (An alternation writes its own group.)
    const bool wrap = !atom_kind && child.kind != NodeKind::Alternation;
    if (marker) atom += "(?:(";
    if (wrap) atom += "(?:";
    if (!emit(atom, child, inner)) return false;
    if (wrap) atom.push_back(')');
    if (marker) fmt::format_to(std::back_inserter(atom), ")(?C'{},{}'))", marker->first, marker->second);
    if (!split) {
      quantify(out, atom, node.min, node.max, node.greedy);
      return out.size() <= kWrittenSizeLimit;
    }
    // Copies of a capture would number new groups.
    if (dialect_ == Dialect::Pcre2 && has_capture(child)) return false;
    std::uint64_t fixed = node.min;
    for (; fixed > chunk; fixed -= chunk) {
      quantify(out, atom, chunk, chunk, node.greedy);
      if (out.size() > kWrittenSizeLimit) return false;
    }
    if (fixed > 0) quantify(out, atom, fixed, fixed, node.greedy);
    if (!node.max) {
      quantify(out, atom, 0, std::nullopt, node.greedy);
    } else {
      optional_copies(out, atom, *node.max - node.min, chunk, node.greedy);
    }
    return out.size() <= kWrittenSizeLimit;
  }

  // The branches of an alternation inside a branch reset "(?|...)": each sets every group of the
  // alternation, its own ones and empty ones for the groups of the others, in number order, so
  // that the numbers stay those of the tree.
  bool emit_reset_branches(std::string& out, const Node& alternation, const Place& place) {
    GroupRange all;
    collect_groups(alternation, all);
    for (std::size_t i = 0; i < alternation.children.size(); ++i) {
      const Node& branch = alternation.children[i];
      GroupRange own;
      collect_groups(branch, own);
      const std::uint32_t before = own.empty() ? all.high - all.low + 1 : own.low - all.low;
      const std::uint32_t after = own.empty() ? 0 : all.high - own.high;
      if (i > 0) out.push_back('|');
      for (std::uint32_t k = 0; k < before; ++k) out += "()";
      if (!emit(out, branch, place)) return false;
      for (std::uint32_t k = 0; k < after; ++k) out += "()";
    }
    return true;
  }

  bool emit(std::string& out, const Node& node, const Place& place) {
    if (out.size() > kWrittenSizeLimit) return false;
    switch (node.kind) {
      case NodeKind::Empty:
        out += "(?:)";
        return true;
      case NodeKind::Literal:
        emit_code_point(out, node.code_point);
        return true;
      case NodeKind::Class:
        emit_class(out, node.set);
        return true;
      case NodeKind::Assertion:
        return emit_assertion(out, node, place);
      case NodeKind::Repetition:
        return emit_repetition(out, node, place);
      case NodeKind::Capture:
        // (A capture's own group is set on every path through it.)
        out.push_back('(');
        if (!emit(out, node.children.front(), place)) return false;
        out.push_back(')');
        return true;
      case NodeKind::Concat:
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          const Place child{place.first && i == 0, place.last && i + 1 == node.children.size(),
                            place.budget, place.in_repeat};
          if (!emit(out, node.children[i], child)) return false;
        }
        return true;
      case NodeKind::Alternation: {
        // Alternatives whose groups an iteration may leave unset set them to the empty text.
        const bool reset = place.in_repeat && has_capture(node);
        out += reset ? "(?|" : "(?:";
        if (!(reset ? emit_reset_branches(out, node, place) : emit_branches(out, node, place))) return false;
        out.push_back(')');
        return true;
      }
      case NodeKind::LookAround: {
        if (dialect_ == Dialect::Re2) return false;
        constexpr std::string_view heads[] = {"(?=", "(?!", "(?<=", "(?<!"};
        out += heads[static_cast<std::size_t>(node.look)];
        const Node& child = node.children.front();
        const Place inner{false, false, place.budget, place.in_repeat};
        const bool behind = node.look == LookKind::Behind || node.look == LookKind::NegativeBehind;
        if (child.kind == NodeKind::Alternation && (behind || !(place.in_repeat && has_capture(child)))) {
          // The look-around's own branches (PCRE2 before 10.43 refuses a group of different
          // lengths inside a look-behind, so a look-behind's alternatives are no branch reset).
          if (!emit_branches(out, child, inner)) return false;
        } else if (!emit(out, child, inner)) {
          return false;
        }
        out.push_back(')');
        return true;
      }
      case NodeKind::BackReference:
        if (dialect_ == Dialect::Re2) return false;
        if (node.case_insensitive) {
          fmt::format_to(std::back_inserter(out), "(?i:\\g{{{}}})", node.group);
        } else {
          fmt::format_to(std::back_inserter(out), "\\g{{{}}}", node.group);
        }
        return true;
    }
    return false;
  }

  bool emit_branches(std::string& out, const Node& node, const Place& place) {
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out.push_back('|');
      if (!emit(out, node.children[i], place)) return false;
    }
    return true;
  }

  Dialect dialect_;
  bool reset_groups_ = false;
  std::map<std::uint32_t, std::uint32_t> markers_;  // see IterationCheckRewrite
  bool not_word_boundary_ = false;
  std::uint32_t first_shared_group_ = 0;
  std::vector<std::string> shared_;
  std::map<std::string, std::size_t, std::less<>> shared_index_;
};

}  // namespace

std::optional<std::string> emit_pcre2(const Node& original, std::string* refusal, bool* written_out) {
  if (written_out != nullptr) *written_out = false;
  std::optional<Node> rewritten;
  if (has_back_reference(original)) {
    rewritten = original;
    ClearedReferences().run(*rewritten);
  }
  const Node& root = rewritten ? *rewritten : original;
  if (has_back_reference(root)) {
    std::optional<IterationChecks> checked = IterationCheckRewrite(root).run(root);
    if (!checked) {
      if (refusal != nullptr) *refusal = kTooManyCopies;
      return std::nullopt;
    }
    if (!checked->markers.empty()) {
      if (written_out != nullptr) *written_out = true;
      return Writer(Dialect::Pcre2, checked->root, std::move(checked->markers)).run(checked->root);
    }
  }
  return Writer(Dialect::Pcre2, root).run(root);
}

std::optional<Node> without_empty_references(const Node& root) {
  Node rewritten = root;
  ClearedReferences().run(rewritten);
  if (has_back_reference(rewritten)) return std::nullopt;
  return rewritten;
}

std::optional<std::string> emit_re2(const Node& root) { return Writer(Dialect::Re2, root).run(root); }

}  // namespace kestrova::validator::regex
