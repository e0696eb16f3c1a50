// Recursive-descent parser of the engine syntax (see parser.h for the dialect).
//
// Errors are kept in `error_` and every step answers false once one is set, so the first error in
// text order is the one reported. Group and class nesting is counted before descending; once it
// passes the limit the parse stops with NestLimitExceeded, so recursion depth stays proportional
// to the limit, not to the input. Case-insensitive atoms are turned into classes of their simple
// case folding orbits here, so later walks never look at flags.
#include "validator/regex/parser.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/ascii.h"
#include "core/code_points.h"

namespace kestrova::validator::regex {
namespace {

using core::is_ascii_alnum;

// The range takes in both halves of a pair, high D800 to DBFF and low DC00 to DFFF, bounds
// included.
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// What an atom leaves for a following quantifier.
enum class AtomRole : std::uint8_t { Nothing, Quantifiable, Assertion };

// Holds all the state of one parse: the byte position, the nesting depth, the current flags, the
// first error and the result being built. It serves a single call of run(), which moves the result
// out and leaves the members spent.
class Parser {
 public:
  // The text is kept as a view, so its bytes must outlive the parser; the options are copied.
  Parser(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

  // Runs the two passes: the descent over the whole text, then the lookup of named references.
  // Either may set `error_`, so the choice between error and result is made only after both.
  core::Result<ParsedPattern, ParseError> run() {
    Node root;
    if (parse_alternation(root) && pos_ < text_.size()) {
      // Only ")" stops the top-level alternation early.
      fail(ParseErrorKind::Other, {pos_, pos_ + 1}, "unopened group");
    }
    // This waits for a complete parse because `\k<x>` may come before the group x. It is skipped
    // once an error is set, so in `\k<x>(` the unclosed group is reported and not the unknown
    // name.
    if (!error_) resolve_named_references(root);
    if (error_) {
      // On failure `out_` is dropped, so the offsets of the `\c` escapes read up to that point
      // have to travel with the error.
      error_->control_escapes = std::move(out_.control_escapes);
      return core::fail(std::move(*error_));
    }
    // With `tree` off, `root` is only a remnant of the last items read. The capture count, group
    // names and escape sites are gathered in `out_` during the descent either way.
    if (options_.tree) out_.root = std::move(root);
    return std::move(out_);
  }

 private:
  // Copied by value when a group opens, so a group's changes can be undone by assigning the copy
  // back.
  struct Flags {
    bool case_insensitive = false;
    bool multi_line = false;
    bool dot_all = false;
  };

  // Answers false in every case, so a caller can write `return fail(...)`. A later call does not
  // replace the error already held.
  bool fail(ParseErrorKind kind, Span span, std::string message) {
    if (!error_) error_ = ParseError{kind, span, std::move(message), {}};
    return false;
  }

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // Past the end this gives '\0', which a NUL byte in the text gives too. Where the two must be
  // told apart, callers test at_end() or compare `pos_` with the size.
  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  // The bounds test comes first, so even eat('\0') would not match at the end of the text.
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Reads one code point, which may take several bytes. On malformed input the span covers just
  // the byte where decoding started.
  bool read_char(char32_t& c) {
    const std::size_t start = pos_;
    if (!decode_utf8(text_, pos_, c)) {
      return fail(ParseErrorKind::Other, {start, start + 1}, "invalid UTF-8");
    }
    return true;
  }

  // Groups and classes share this counter, so `([` uses two levels. With a limit of 2, `((a))`
  // passes and the third "(" of `(((a)))` fails. Each successful caller must lower `depth_`
  // itself; after a failure nobody does, since the parse is over.
  bool enter(std::size_t start) {
    if (++depth_ > options_.nest_limit) {
      return fail(ParseErrorKind::NestLimitExceeded, {start, start + 1}, "nesting limit exceeded");
    }
    return true;
  }

  // Under the i flag, k becomes a class of k, K and the Kelvin sign U+212A, while a character with
  // no variants, such as 1, stays a plain literal.
  Node make_literal(char32_t c, Span span) {
    Node node;
    node.span = span;
    if (is_surrogate(c)) {
      // A lone surrogate (an escape) matches only itself, which no UTF-8 text holds.
      node.kind = NodeKind::Class;
      return node;
    }
    if (flags_.case_insensitive && has_case_variants(c)) {
      node.kind = NodeKind::Class;
      node.set = case_closure(CodePointSet::single(c));
    } else {
      node.kind = NodeKind::Literal;
      node.code_point = c;
    }
    return node;
  }

  // Takes the set by value so that it can be moved into the node when no case closure is needed.
  Node make_class(CodePointSet set, Span span) {
    Node node;
    node.kind = NodeKind::Class;
    node.span = span;
    node.set = flags_.case_insensitive ? case_closure(set) : std::move(set);
    return node;
  }

  // Leaves `case_insensitive` at its default; parse_escape sets it afterwards for the word
  // boundaries.
  Node make_assertion(AssertionKind kind, Span span) {
    Node node;
    node.kind = NodeKind::Assertion;
    node.assertion = kind;
    node.span = span;
    return node;
  }

  // alternation := concat ("|" concat)*, ending before ")" or at the end.
  bool parse_alternation(Node& out) {
    const std::size_t start = pos_;
    std::vector<Node> branches;
    while (true) {
      Node branch;
      if (!parse_concat(branch)) return false;
      // Without the tree, one entry is kept at a time, so memory does not grow with the number of
      // branches. The size is then 1 at the end, and `out` becomes the last branch.
      if (!options_.tree) {
        branches.clear();  // what the branch read is all its parse answers
        branches.push_back(std::move(branch));
      } else if (branch.kind == NodeKind::Alternation) {
        // A branch that is just a non-capturing group can itself be an alternation. `(?:a|b)|c` is
        // spliced into the three branches a, b, c in their written order, so the preference
        // between them is unchanged.
        for (Node& child : branch.children) branches.push_back(std::move(child));
      } else {
        branches.push_back(std::move(branch));
      }
      if (!eat('|')) break;
    }
    // There is at least one entry here, since the loop adds a branch before it looks for "|". A
    // lone branch passes through unwrapped and keeps its own span.
    if (branches.size() == 1) {
      out = std::move(branches.front());
    } else {
      out.kind = NodeKind::Alternation;
      out.span = {start, pos_};
      out.children = std::move(branches);
    }
    return true;
  }

  // Reads atoms up to "|", ")" or the end and leaves all three for the caller. No atoms at all is
  // valid: the empty pattern, `()` and both sides of `|` give a default node.
  bool parse_concat(Node& out) {
    const std::size_t start = pos_;
    std::vector<Node> items;
    AtomRole last = AtomRole::Nothing;
    while (!at_end() && peek() != '|' && peek() != ')') {
      const char c = peek();
      // "{" is treated as an operator wherever an atom could start, so a literal one needs a
      // backslash. "}" and "]" are not tested here and are read as literals by parse_atom.
      if (c == '*' || c == '+' || c == '?' || c == '{') {
        if (!parse_quantifier(items, last)) return false;
        last = AtomRole::Nothing;
        continue;
      }
      Node atom;
      AtomRole role = AtomRole::Nothing;
      if (!parse_atom(atom, role)) return false;
      // Without the tree only the last item is kept, for a quantifier that follows it.
      if (role != AtomRole::Nothing && !options_.tree) items.clear();
      if (role != AtomRole::Nothing) items.push_back(std::move(atom));
      // The role is kept apart from `items` because the last item is not always what precedes a
      // quantifier. In `a(?i)*` the flag group adds no item, yet it sets Nothing here, so the star
      // is refused instead of being applied to a.
      last = role;
    }
    // Flatten after the quantifiers are applied, so a quantified group stays whole. Items that need
    // no flattening (a run of literals, most often) stay where they are: a pattern of a mebibyte
    // of literals is a million nodes, and moving them all again costs as much as reading them.
    std::vector<Node> flat;
    const bool flat_already = std::none_of(items.begin(), items.end(), [](const Node& item) {
      return item.kind == NodeKind::Concat || item.kind == NodeKind::Empty;
    });
    if (flat_already) {
      flat = std::move(items);
    } else {
      // `(?:ab)c` arrives as a concatenation and a literal and leaves as a, b, c. `(?:ab)*c` is
      // not spliced, because its first item is a repetition by now and the concatenation lies
      // inside it.
      for (Node& item : items) {
        if (item.kind == NodeKind::Concat) {
          for (Node& child : item.children) flat.push_back(std::move(child));
        } else if (item.kind != NodeKind::Empty) {
          flat.push_back(std::move(item));
        }
      }
    }
    if (flat.empty()) {
      out = Node{};
      out.span = {start, pos_};
    } else if (flat.size() == 1) {
      out = std::move(flat.front());
    } else {
      out.kind = NodeKind::Concat;
      out.span = {start, pos_};
      out.children = std::move(flat);
    }
    return true;
  }

  bool read_count(std::uint32_t& value) {
    const std::size_t start = pos_;
    std::uint64_t total = 0;
    // A count past 2^32 - 1 is taken as 2^32 - 1: no text the engines are given is that long, so
    // the answers do not change.
    while (core::is_ascii_digit(peek())) {
      // The clamp runs on every digit, so `total` stays below 2^32 and the next product, under
      // 2^36, cannot overflow 64 bits. 99999999999 ends as 4294967295.
      total = std::min<std::uint64_t>(total * 10 + static_cast<std::uint64_t>(peek() - '0'),
                                      0xFFFFFFFFu);
      ++pos_;
    }
    // At least one digit is required, which rejects `a{}`, `a{,5}` and `a{2,x}`.
    if (pos_ == start) return fail(ParseErrorKind::Other, {start, start}, "invalid repetition");
    value = static_cast<std::uint32_t>(total);
    return true;
  }

  // Reads the operator to its end, checks that there is something to repeat, then replaces the
  // last item with a repetition holding it. A malformed count is therefore reported ahead of a
  // missing operand: `{x` gives "invalid repetition".
  bool parse_quantifier(std::vector<Node>& items, AtomRole last) {
    const std::size_t start = pos_;
    std::uint32_t min = 0;
    // An unset maximum means no upper bound. `*`, `+` and `{2,}` leave it unset, `{2}` sets it to
    // the minimum, and `{2,5}` gives 2 and 5.
    std::optional<std::uint32_t> max;
    const char c = peek();
    ++pos_;
    if (c == '*') {
      min = 0;
    } else if (c == '+') {
      min = 1;
    } else if (c == '?') {
      min = 0, max = 1;
    } else {
      if (!read_count(min)) return false;
      if (eat('}')) {
        max = min;
      } else if (eat(',')) {
        if (!eat('}')) {
          std::uint32_t upper = 0;
          if (!read_count(upper)) return false;
          if (!eat('}')) return fail(ParseErrorKind::Other, {start, pos_}, "unclosed repetition");
          // Equal bounds pass, so `{2,2}` means the same as `{2}`; `{3,2}` is refused.
          if (upper < min) {
            return fail(ParseErrorKind::Other, {start, pos_}, "invalid repetition range");
          }
          max = upper;
        }
      } else {
        return fail(ParseErrorKind::Other, {start, pos_}, "unclosed repetition");
      }
    }
    if (last != AtomRole::Quantifiable || items.empty()) {
      return fail(ParseErrorKind::Other, {start, pos_}, "repetition operator missing expression");
    }
    const bool lazy = eat('?');
    if (!at_end() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{')) {
      return fail(ParseErrorKind::Other, {pos_, pos_ + 1}, "nested repetition operator");
    }
    Node repetition;
    repetition.kind = NodeKind::Repetition;
    // The span runs from the operand's own start to the end of the operator. A non-capturing group
    // hands over its content's span, so for `(?:ab)+` it is 3 to 7.
    repetition.span = {items.back().span.start, pos_};
    repetition.min = min;
    repetition.max = max;
    repetition.greedy = !lazy;
    // The operand is moved out first and its slot then overwritten, so the number of items stays
    // the same.
    repetition.children.push_back(std::move(items.back()));
    items.back() = std::move(repetition);
    return true;
  }

  // Called from parse_concat with a byte in hand that is not "|", ")" or a quantifier. Each
  // successful branch sets `role`, which decides whether a quantifier may follow.
  bool parse_atom(Node& out, AtomRole& role) {
    const std::size_t start = pos_;
    const char c = peek();
    switch (c) {
      case '(':
        return parse_group(out, role);
      case '[':
        role = AtomRole::Quantifiable;
        return parse_class(out);
      case '.': {
        ++pos_;
        role = AtomRole::Quantifiable;
        CodePointSet set = flags_.dot_all ? CodePointSet::everything()
                                          : line_terminator_set().complement();
        out = make_class(std::move(set), {start, pos_});
        return true;
      }
      case '^':
        ++pos_;
        role = AtomRole::Assertion;
        out = make_assertion(
            flags_.multi_line ? AssertionKind::StartLine : AssertionKind::StartText, {start, pos_});
        return true;
      case '$':
        ++pos_;
        role = AtomRole::Assertion;
        out = make_assertion(flags_.multi_line ? AssertionKind::EndLine : AssertionKind::EndText,
                             {start, pos_});
        return true;
      case '\\':
        return parse_escape(out, role);
      default: {
        char32_t value = 0;
        if (!read_char(value)) return false;
        role = AtomRole::Quantifiable;
        out = make_literal(value, {start, pos_});
        return true;
      }
    }
  }

  // A group name up to ">": letters, "_" and "$", then digits, marks and the two joiners as well;
  // "\u" escapes stand for their characters and are decoded into `name`.
  bool read_group_name(std::string& name) {
    // The decoded name is appended to `name`, so the caller passes an empty string. On success
    // `pos_` is just past ">".
    const std::size_t start = pos_;
    bool first = true;
    while (!at_end() && peek() != '>') {
      const std::size_t at = pos_;
      char32_t c = 0;
      if (peek() == '\\' && peek(1) == 'u') {
        pos_ += 2;
        if (!read_hex_escape(at, 4, true, c)) return false;
      } else if (!read_char(c)) {
        return false;
      }
      // The test against 0x80 must come before the cast to char, which would cut U+0141 down to
      // 0x41 and take it for an "A".
      const bool letter = c == '_' || c == '$' ||
                          (c < 0x80 ? core::is_ascii_alpha(static_cast<char>(c)) : is_alphabetic(c));
      const bool digit = c < 0x80 ? core::is_ascii_digit(static_cast<char>(c)) : is_number_category(c);
      const bool joiner = c == 0x200C || c == 0x200D;
      if (!(letter || (!first && (digit || joiner)))) {
        return fail(ParseErrorKind::Other, {at, pos_}, "invalid capture group name");
      }
      core::append_utf8(name, c);
      first = false;
    }
    // The end is tested first so that `(?<` is reported as unclosed and only `(?<>` as empty.
    if (at_end()) return fail(ParseErrorKind::Other, {start, pos_}, "unclosed capture group name");
    if (first) return fail(ParseErrorKind::Other, {start, pos_ + 1}, "empty capture group name");
    ++pos_;  // ">"
    return true;
  }

  // Reads the flags after "(?" up to ":" or ")"; `scoped` tells which ended them.
  bool read_flags(Flags& flags, bool& scoped) {
    const std::size_t start = pos_;
    bool negate = false;
    bool any = false;
    std::string seen;
    while (true) {
      if (at_end()) return fail(ParseErrorKind::Other, {start, pos_}, "unclosed group");
      const char c = peek();
      if (c == ':' || c == ')') {
        // Rejects `(?)`, which names no flag, and a minus with nothing after it, as in `(?-)` or
        // `(?i-)`.
        if (!any || (negate && text_[pos_ - 1] == '-')) {
          return fail(ParseErrorKind::Other, {start, pos_ + 1}, "invalid flag group");
        }
        scoped = c == ':';
        ++pos_;
        return true;
      }
      if (c == '-') {
        if (negate) return fail(ParseErrorKind::Other, {pos_, pos_ + 1}, "repeated negation");
        negate = true;
        ++pos_;
        continue;
      }
      if (c != 'i' && c != 'm' && c != 's') {
        return fail(ParseErrorKind::Other, {pos_, pos_ + 1}, "unrecognized flag");
      }
      // `seen` spans both sides of the minus, so `(?i-i)` counts as a duplicate just as `(?ii)`
      // does.
      if (seen.find(c) != std::string::npos) {
        return fail(ParseErrorKind::Other, {pos_, pos_ + 1}, "duplicate flag");
      }
      seen.push_back(c);
      any = true;
      // `flags` comes in as a copy of the current ones, so a flag that is not named keeps its
      // value: `(?i-s)` turns i on and s off and leaves m as it was.
      bool& target = c == 'i' ? flags.case_insensitive
                              : (c == 'm' ? flags.multi_line : flags.dot_all);
      target = !negate;
      ++pos_;
    }
  }

  // Covers every form that starts with "(". The prefix selects the form and may change the flags,
  // then parse_alternation reads the body up to the matching ")", which is taken here.
  bool parse_group(Node& out, AtomRole& role) {
    const std::size_t start = pos_;
    ++pos_;  // "("
    if (!enter(start)) return false;
    // Taken before the prefix is read, so closing the group undoes both the flags of `(?i:...)`
    // and a bare `(?i)` met inside the body.
    const Flags saved = flags_;
    enum class Form : std::uint8_t { Capture, NonCapturing, Look };
    Form form = Form::Capture;
    LookKind look = LookKind::Ahead;
    std::string name;
    if (eat('?')) {
      const char c = peek();
      // Looks one byte past "<" to tell `(?<=` and `(?<!` from a named group such as `(?<year>`.
      const bool behind = c == '<' && (peek(1) == '=' || peek(1) == '!');
      if (c == '=' || c == '!' || behind) {
        look = behind ? (peek(1) == '=' ? LookKind::Behind : LookKind::NegativeBehind)
                      : (c == '=' ? LookKind::Ahead : LookKind::NegativeAhead);
        // The position moves before the support check so that the error spans the whole opener: 0
        // to 4 for `(?<=` at the start of the text.
        pos_ += behind ? 2 : 1;
        if (!options_.backtracking) {
          return fail(ParseErrorKind::UnsupportedLookAround, {start, pos_},
                      "look-around is not supported");
        }
        form = Form::Look;
      } else if (c == '<' || (c == 'P' && peek(1) == '<')) {
        pos_ += c == '<' ? 1 : 2;
        if (!read_group_name(name)) return false;
        // The group takes its number only further down, so the coming one is worked out here.
        // Nothing in between opens another group. In `(a)(?<x>b)` the count is 1 at this point and
        // x maps to 2.
        if (!names_.emplace(name, out_.capture_count + 1).second) {
          return fail(ParseErrorKind::Other, {start, pos_}, "duplicate capture group name");
        }
        out_.group_names.emplace_back(name, out_.capture_count + 1);
      } else if (eat(':')) {
        form = Form::NonCapturing;
      } else {
        Flags flags = flags_;
        bool scoped = false;
        if (!read_flags(flags, scoped)) return false;
        if (!scoped) {
          // "(?i)" changes the flags for the rest of the enclosing group and adds no node.
          flags_ = flags;
          // This path has no body and no ")" left to read, so it gives back the level taken by
          // enter() itself. The saved flags are deliberately not restored here; the enclosing
          // group restores its own.
          --depth_;
          role = AtomRole::Nothing;
          return true;
        }
        flags_ = flags;
        form = Form::NonCapturing;
      }
    }
    std::uint32_t index = 0;
    // Numbered before the body is read, so captures count by their opening parenthesis: in
    // `((a)b)` the outer group is 1 and the inner one 2.
    if (form == Form::Capture) index = ++out_.capture_count;
    Node child;
    if (!parse_alternation(child)) return false;
    if (!eat(')')) return fail(ParseErrorKind::Other, {start, pos_}, "unclosed group");
    flags_ = saved;
    --depth_;
    switch (form) {
      case Form::NonCapturing:
        // No node marks the group; its content stands in its place. The role is Quantifiable
        // whatever the content, so `(?:^)*` parses although `^*` does not.
        out = std::move(child);
        role = AtomRole::Quantifiable;
        return true;
      case Form::Capture:
        out.kind = NodeKind::Capture;
        out.group = index;
        out.name = std::move(name);
        role = AtomRole::Quantifiable;
        break;
      case Form::Look:
        out.kind = NodeKind::LookAround;
        out.look = look;
        role = AtomRole::Assertion;
        break;
    }
    out.span = {start, pos_};
    out.children.push_back(std::move(child));
    return true;
  }

  // Fails without setting an error and may already have moved `pos_`. The caller either reports
  // the failure or puts the position back.
  bool read_hex_digits(std::size_t count, char32_t& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int digit = core::hex_digit_value(peek());
      if (digit < 0) return false;
      value = value * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return true;
  }

  // After "\x" or "\u" (pos_ just past the letter): a braced code point or `count` digits.
  bool read_hex_escape(std::size_t escape_start, std::size_t count, bool join_surrogates,
                       char32_t& value) {
    // Captures `pos_` by reference, so the span ends where reading stopped at the time of the
    // call.
    auto bad = [&] {
      return fail(ParseErrorKind::Other, {escape_start, pos_}, "invalid hexadecimal escape");
    };
    if (eat('{')) {
      const std::size_t digits_start = pos_;
      std::uint64_t total = 0;
      while (core::hex_digit_value(peek()) >= 0) {
        total = total * 16 + static_cast<std::uint64_t>(core::hex_digit_value(peek()));
        // Checking after each digit keeps `total` far from overflow however long the run is.
        // Leading zeros are harmless: `\x{00000041}` is "A".
        if (total > kMaxCodePoint) return bad();
        ++pos_;
      }
      if (pos_ == digits_start || !eat('}')) return bad();
      value = static_cast<char32_t>(total);
    } else if (!read_hex_digits(count, value)) {
      return bad();
    }
    if (join_surrogates && value >= 0xD800 && value <= 0xDBFF && peek() == '\\' &&
        peek(1) == 'u') {
      const std::size_t saved = pos_;
      pos_ += 2;
      char32_t trail = 0;
      if (read_hex_digits(4, trail) && trail >= 0xDC00 && trail <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (trail - 0xDC00);
        return true;
      }
      // What follows is not a low surrogate, so it is given back to be read as an escape of its
      // own.
      pos_ = saved;
    }
    return true;
  }

  // Accepts `\p{name}`, `\p{name=value}` and the one-letter form, where `\pLu` is the property L
  // followed by a literal u.
  bool read_property(std::size_t escape_start, bool negated, CodePointSet& set) {
    std::string_view name;
    std::string_view value;
    if (eat('{')) {
      const std::size_t close = text_.find('}', pos_);
      if (close == std::string_view::npos) {
        return fail(ParseErrorKind::Other, {escape_start, text_.size()}, "unclosed property");
      }
      std::string_view body = text_.substr(pos_, close - pos_);
      pos_ = close + 1;
      const std::size_t equals = body.find('=');
      name = body.substr(0, equals);
      if (equals != std::string_view::npos) value = body.substr(equals + 1);
      // An empty `value` also stands for "no equals sign". Clearing the name keeps `\p{X=}` from
      // being looked up as if it were `\p{X}`.
      if (equals != std::string_view::npos && value.empty()) name = {};
    } else if (core::is_ascii_alpha(peek())) {
      name = text_.substr(pos_, 1);
      ++pos_;
    }
    std::optional<CodePointSet> found = unicode_property_set(name, value);
    if (!found) {
      return fail(ParseErrorKind::Other, {escape_start, pos_}, "unknown Unicode property");
    }
    set = negated ? found->complement() : std::move(*found);
    return true;
  }

  // Both letter cases give the same class; callers work out the negation from the upper-case
  // letter.
  static std::optional<PerlClass> perl_of(char c) {
    switch (c) {
      case 'd':
      case 'D':
        return PerlClass::Digit;
      case 's':
      case 'S':
        return PerlClass::Space;
      case 'w':
      case 'W':
        return PerlClass::Word;
      default:
        return std::nullopt;
    }
  }

  static CodePointSet perl_set(PerlClass kind, bool negated) {
    const CodePointSet& set = perl_class_set(kind);
    return negated ? set.complement() : set;
  }

  // Escapes that mean one character in and out of classes: false with the error set, or true with
  // `value` set.
  bool read_character_escape(std::size_t start, char c, char32_t& value) {
    switch (c) {
      case 'a': value = 0x07; ++pos_; return true;
      case 'f': value = 0x0C; ++pos_; return true;
      case 'n': value = 0x0A; ++pos_; return true;
      case 'r': value = 0x0D; ++pos_; return true;
      case 't': value = 0x09; ++pos_; return true;
      case 'v': value = 0x0B; ++pos_; return true;
      case 'x': ++pos_; return read_hex_escape(start, 2, false, value);
      case 'u': ++pos_; return read_hex_escape(start, 4, true, value);
      case 'c':
        // Only the low five bits of the letter count, so `\cJ` (74) and `\cj` (106) both give 10.
        // The offset of the backslash is recorded for the caller of the parser.
        if (options_.control_escapes && core::is_ascii_alpha(peek(1))) {
          out_.control_escapes.push_back(start);
          value = static_cast<char32_t>(peek(1)) % 32;
          pos_ += 2;
          return true;
        }
        return fail(ParseErrorKind::UnrecognizedEscape, {start, start + 2},
                    "unrecognized escape sequence");
      default:
        break;
    }
    // Any ASCII character other than a letter or digit may be escaped to mean itself, a space
    // included. Unknown letters fail instead of turning into literals. The cast matters where char
    // is signed, since bytes from 0x80 up would compare as negative.
    if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_alnum(c)) {
      value = static_cast<char32_t>(c);
      ++pos_;
      return true;
    }
    std::size_t end = pos_;
    char32_t ignored = 0;
    // Decodes the offending character so that the span does not end in the middle of it; if it is
    // malformed, the span ends one byte on.
    if (!decode_utf8(text_, end, ignored)) end = pos_ + 1;
    return fail(ParseErrorKind::UnrecognizedEscape, {start, end}, "unrecognized escape sequence");
  }

  // Tries the meanings that exist only outside a class or yield a set first, and leaves the plain
  // character escapes shared with classes for last.
  bool parse_escape(Node& out, AtomRole& role) {
    const std::size_t start = pos_;
    ++pos_;  // "\"
    if (at_end()) return fail(ParseErrorKind::Other, {start, pos_}, "incomplete escape sequence");
    const char c = peek();
    role = AtomRole::Quantifiable;
    if (auto perl = perl_of(c)) {
      ++pos_;
      const bool negated = c >= 'A' && c <= 'Z';
      // Sites are appended as the text is read and so are ordered by start offset. The binary
      // search in resolve_named_references depends on that order.
      out_.escape_sites.push_back(
          {EscapeSite::Kind::StandalonePerl, {start, pos_}, *perl, negated});
      out = make_class(perl_set(*perl, negated), {start, pos_});
      return true;
    }
    switch (c) {
      case 'p':
      case 'P': {
        ++pos_;
        CodePointSet set;
        if (!read_property(start, c == 'P', set)) return false;
        out = make_class(std::move(set), {start, pos_});
        return true;
      }
      case 'b':
      case 'B':
      case 'A':
      case 'z': {
        ++pos_;
        role = AtomRole::Assertion;
        const AssertionKind kind = c == 'b'   ? AssertionKind::WordBoundary
                                   : c == 'B' ? AssertionKind::NotWordBoundary
                                   : c == 'A' ? AssertionKind::StartText
                                              : AssertionKind::EndText;
        out = make_assertion(kind, {start, pos_});
        out.case_insensitive =
            flags_.case_insensitive && (c == 'b' || c == 'B');
        return true;
      }
      case 'k':
        // A `\k` without "<" falls through to read_character_escape, which refuses it as an
        // unknown letter.
        if (peek(1) == '<') return parse_named_reference(start, out);
        break;
      default:
        break;
    }
    if (core::is_ascii_digit(c)) return parse_back_reference(start, out);
    char32_t value = 0;
    if (!read_character_escape(start, c, value)) return false;
    // Recorded for the written form `\a` alone; `\x07` gives the same literal but no site.
    if (c == 'a') {
      out_.escape_sites.push_back({EscapeSite::Kind::StandaloneBell, {start, pos_}, {}, false});
    }
    out = make_literal(value, {start, pos_});
    return true;
  }

  bool parse_back_reference(std::size_t start, Node& out) {
    std::size_t end = pos_;
    while (end < text_.size() && core::is_ascii_digit(text_[end])) ++end;
    // `\0` is the NUL character and needs no backtracking, so it is settled before that option is
    // tested. `\01` is refused as octal.
    if (text_[pos_] == '0') {
      if (end - pos_ > 1) return fail(ParseErrorKind::Other, {start, end}, "octal escape");
      ++pos_;
      out = make_literal(0, {start, pos_});
      return true;
    }
    if (!options_.backtracking) {
      return fail(ParseErrorKind::UnsupportedBackreference, {start, end},
                  "back-references are not supported");
    }
    std::uint64_t number = 0;
    for (std::size_t i = pos_; i < end; ++i) {
      // All the digits belong to the number, so `\12` means group 12, not group 1 followed by a
      // "2". Clamping as in read_count keeps long runs from overflowing.
      number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(text_[i] - '0'),
                                       0xFFFFFFFFu);
    }
    pos_ = end;
    out.kind = NodeKind::BackReference;
    out.span = {start, end};
    out.group = static_cast<std::uint32_t>(number);
    out.case_insensitive = flags_.case_insensitive;
    return true;
  }

  // "\k<name>" with pos_ at "k": a back-reference whose group is looked up once the whole pattern
  // is read (the group may come later).
  bool parse_named_reference(std::size_t start, Node& out) {
    pos_ += 2;  // "k<"
    std::string name;
    if (!read_group_name(name)) return false;
    if (!options_.backtracking) {
      return fail(ParseErrorKind::UnsupportedBackreference, {start, pos_},
                  "back-references are not supported");
    }
    // The name is copied here because the node takes the original below. The list is needed beside
    // the tree, which may not be kept.
    named_references_.push_back({name, {start, pos_}});
    out.kind = NodeKind::BackReference;
    out.span = {start, pos_};
    out.name = std::move(name);
    out.case_insensitive = flags_.case_insensitive;
    return true;
  }

  // 0 can stand for "unknown" because the numbers stored in `names_` start at 1.
  std::uint32_t group_of(const std::string& name) const {
    const auto found = names_.find(name);
    return found == names_.end() ? 0 : found->second;
  }

  // Records the escape sites of every \k<name>, in text order, and gives its node in the tree its
  // group.
  void resolve_named_references(Node& root) {
    if (named_references_.empty()) return;
    for (const auto& [name, span] : named_references_) {
      EscapeSite site;
      site.kind = EscapeSite::Kind::NamedReference;
      site.span = span;
      site.group = group_of(name);
      if (site.group == 0) {
        fail(ParseErrorKind::Other, span, "reference to an unknown group name");
        return;
      }
      // Named references join the list late, so each is inserted after the last site that starts
      // before it. With `\k<x>` at 4 and sites at 0 and 9, it lands between them.
      const auto at = std::upper_bound(
          out_.escape_sites.begin(), out_.escape_sites.end(), site.span.start,
          [](std::size_t offset, const EscapeSite& other) { return offset < other.span.start; });
      out_.escape_sites.insert(at, site);
    }
    if (options_.tree) give_named_groups(root);
  }

  void give_named_groups(Node& node) {
    // Group 0 marks a named reference still to be filled in; a numeric one cannot hold it, because
    // `\0` is read as a literal.
    if (node.kind == NodeKind::BackReference && node.group == 0) node.group = group_of(node.name);
    for (Node& child : node.children) give_named_groups(child);
  }

  // One class member: a single character (`single` true, `value`) or a set.
  bool parse_class_atom(bool& single, char32_t& value, CodePointSet& set) {
    // Shared by single members and both ends of a range. Only one of `value` and `set` is
    // meaningful afterwards, as `single` tells.
    const std::size_t start = pos_;
    if (peek() != '\\') {
      single = true;
      return read_char(value);
    }
    ++pos_;
    if (at_end()) return fail(ParseErrorKind::Other, {start, pos_}, "unclosed class");
    const char c = peek();
    if (auto perl = perl_of(c)) {
      ++pos_;
      const bool negated = c >= 'A' && c <= 'Z';
      out_.escape_sites.push_back(
          {EscapeSite::Kind::ClassItemPerl, {start, pos_}, *perl, negated});
      single = false;
      set = perl_set(*perl, negated);
      return true;
    }
    if (c == 'p' || c == 'P') {
      ++pos_;
      single = false;
      return read_property(start, c == 'P', set);
    }
    single = true;
    // Inside a class `\b` is the backspace character, not a word boundary.
    if (c == 'b') {
      ++pos_;
      value = 0x08;
      return true;
    }
    if (c == '0' && !core::is_ascii_digit(peek(1))) {
      ++pos_;
      value = 0;
      return true;
    }
    if (core::is_ascii_digit(c)) {
      return fail(ParseErrorKind::Other, {start, pos_ + 1}, "invalid escape in class");
    }
    return read_character_escape(start, c, value);
  }

  enum class SetOperator : std::uint8_t { None, Intersection, Difference, Symmetric };

  // None means union. The first operand meets an empty `left` that way, so it passes through
  // unchanged.
  static CodePointSet apply(SetOperator op, CodePointSet left, const CodePointSet& right) {
    switch (op) {
      case SetOperator::None:
        left.add_set(right);
        return left;
      case SetOperator::Intersection:
        return left.intersect(right);
      case SetOperator::Difference:
        return left.subtract(right);
      case SetOperator::Symmetric:
        return left.symmetric_difference(right);
    }
    return left;
  }

  // "[" ... "]" with pos_ at "[": the members, nested classes and set operators (evaluated left to
  // right), then the i flag's case closure, then the negation.
  bool read_class_set(CodePointSet& result) {
    // `current` collects the operand being read, while `left` holds the result of the operators
    // already applied and `pending` the one waiting for its right side. `[a-z&&[aeiou]--e]` goes
    // from a-z to aeiou at "--", then to aiou at "]".
    const std::size_t start = pos_;
    ++pos_;
    if (!enter(start)) return false;
    const bool negated = eat('^');
    CodePointSet left;
    CodePointSet current;
    SetOperator pending = SetOperator::None;
    bool first = true;
    while (true) {
      if (at_end()) return fail(ParseErrorKind::Other, {start, pos_}, "unclosed class");
      const char c = peek();
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      if (c == ']') {
        // A "]" right after "[" or "[^" is a member.
        first = false;
        ++pos_;
        current.add(']');
        continue;
      }
      first = false;
      if (c == '[') {
        CodePointSet nested;
        // The nested class comes back with its own closure and negation applied, so `[a[^b]]`
        // joins a with everything but b.
        if (!read_class_set(nested)) return false;
        current.add_set(nested);
        continue;
      }
      const char d = peek(1);
      if ((c == '&' && d == '&') || (c == '-' && d == '-') || (c == '~' && d == '~')) {
        left = apply(pending, std::move(left), current);
        current = {};
        pending = c == '&' ? SetOperator::Intersection
                           : (c == '-' ? SetOperator::Difference : SetOperator::Symmetric);
        pos_ += 2;
        continue;
      }
      const std::size_t item_start = pos_;
      bool single = false;
      char32_t low = 0;
      CodePointSet item;
      if (!parse_class_atom(single, low, item)) return false;
      // A "-" makes a range only if an end point follows. In `[a-]` it is a member, in `[a--b]` it
      // starts the difference operator, and a text that stops after `[a-` goes on to the unclosed
      // class error.
      if (peek() == '-' && peek(1) != ']' && peek(1) != '-' && pos_ + 1 < text_.size()) {
        ++pos_;
        bool single_high = false;
        char32_t high = 0;
        CodePointSet ignored;
        if (!parse_class_atom(single_high, high, ignored)) return false;
        // Both ends are read before they are judged, so the error spans the whole of `\d-z`. A set
        // cannot bound a range.
        if (!single || !single_high) {
          return fail(ParseErrorKind::Other, {item_start, pos_}, "invalid class range");
        }
        if (high < low) {
          return fail(ParseErrorKind::Other, {item_start, pos_}, "reversed class range");
        }
        current.add_range(low, high);
      } else if (single) {
        current.add(low);
      } else {
        current.add_set(item);
      }
    }
    result = apply(pending, std::move(left), current);
    // The closure must precede the negation. Under i, `[^k]` first grows to k, K and U+212A and
    // then excludes all three; the other way round, K would remain in the set and bring k back.
    if (flags_.case_insensitive) result = case_closure(result);
    if (negated) result = result.complement();
    --depth_;
    return true;
  }

  // Fills the node directly instead of through make_class, because read_class_set has already
  // applied the case closure.
  bool parse_class(Node& out) {
    const std::size_t start = pos_;
    CodePointSet set;
    if (!read_class_set(set)) return false;
    out.kind = NodeKind::Class;
    out.span = {start, pos_};
    out.set = std::move(set);
    return true;
  }

  // The position and all spans are byte offsets into this view, not character counts.
  std::string_view text_;
  ParseOptions options_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  Flags flags_;
  std::optional<ParseError> error_;
  ParsedPattern out_;
  // Maps each group name to its number for lookups and duplicate checks; `out_.group_names` lists
  // the same pairs in the order of the text.
  std::unordered_map<std::string, std::uint32_t> names_;
  // Every \k<name> read, in text order, with its span.
  std::vector<std::pair<std::string, Span>> named_references_;
};

}  // namespace

// Each call builds a parser of its own, so nothing carries over from one pattern to the next.
core::Result<ParsedPattern, ParseError> parse_pattern(std::string_view text,
                                                      const ParseOptions& options) {
  return Parser(text, options).run();
}

}  // namespace kestrova::validator::regex
