// A hand-written recogniser of ECMA-262 pattern syntax, independent of the engine-syntax parser.
//
// One left-to-right pass with a stack of group frames; nothing is built or compiled. It follows
// the Unicode-mode grammar where the legacy (Annex B) grammar is lenient: a lone "]", "{" or "}",
// octal escapes, a class escape as a range end, a quantified look-around and "\k" without a name
// are refused. It accepts the newer additions: named groups and \k<name>, look-behind, \p{...},
// one group name in different alternatives, and modifier groups "(?ims-ims:...)". Back-reference
// numbers and \k names are checked at the end, since they may come before their groups.
//
// The frame stack lives on the heap, so deep nesting costs memory, not native stack. Names are
// kept in hash sets merged smaller into larger, so many names cost no quadratic time.
#include "validator/regex/syntax_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ascii.h"
#include "core/internal_error.h"
#include "validator/regex/codepoint_set.h"
#include "validator/regex/translate.h"
#include "validator/regex/unicode_tables.h"

namespace kestrova::validator::regex {
namespace {

using Name = std::u32string;

// Capturing and NonCapturing groups close alike; LookAround differs in that no quantifier may
// follow it.
enum class GroupKind : std::uint8_t { Capturing, NonCapturing, LookAround };
// What a quantifier read next would apply to. Only Quantifiable accepts one, so a leading *, ^*,
// (?=a)* and a** are all refused.
enum class LastItem : std::uint8_t { Nothing, Quantifiable, Assertion, Quantified };

struct NameHash {
  std::size_t operator()(const Name& name) const noexcept { return std::hash<Name>{}(name); }
};
using NameSet = std::unordered_set<Name, NameHash>;

// Moves every name of `from` into `into`, walking the smaller of the two.
void merge_names(NameSet& into, NameSet& from) {
  if (from.size() > into.size()) into.swap(from);
  into.insert(std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  // Callers go on using the emptied set: after a "|" it collects the names of the next
  // alternative.
  from.clear();
}

// Names met directly or through closed groups inside one open group: current_names for the
// alternative being read, earlier_names for those a "|" has ended. The duplicate test looks at
// current_names alone, so (?<a>x)|(?<a>y) passes and (?<a>x)(?<a>y) fails.
struct GroupFrame {
  NameSet current_names;
  NameSet earlier_names;
  GroupKind kind = GroupKind::NonCapturing;
};


// A class atom: invalid, a class escape, or one character.
struct ClassAtom {
  enum class Kind : std::uint8_t { Invalid, ClassEscape, Character } kind = Kind::Invalid;
  // Meaningful for Character only. A default-built atom is Invalid, which is what the empty
  // returns of read_class_atom rely on.
  char32_t value = 0;
};

// run() feeds one character at a time to step(), whose handlers read the rest of their construct
// from pos_ and leave pos_ just behind it. last_ carries the only knowledge of the preceding item
// from one step to the next. A false from any handler ends the run, and no state is reset, so an
// object serves a single run.
class Checker {
 public:
  explicit Checker(std::string_view text) : text_(text) {}

  bool run() {
    // This frame stands for the pattern itself and is not popped, so balanced groups leave exactly
    // one frame at the end.
    frames_.push_back({});
    while (true) {
      const std::optional<char32_t> c = next_char();
      if (!c) break;
      if (!step(*c)) return false;
    }
    // next_char also gives nothing on malformed UTF-8, so leaving the loop does not by itself mean
    // that the whole text was read.
    if (invalid_utf8_ || frames_.size() != 1) return false;
    // With the final count known, \1(a) passes although the reference comes first, and (a)\2 fails
    // because 2 is greater than 1.
    if (largest_reference_ > capture_count_) return false;
    return std::all_of(references_.begin(), references_.end(),
                       [&](const Name& name) { return defined_.contains(name); });
  }

 private:
  // Invalid UTF-8 ends the text; a caller that reaches that point fails on what it expected.
  std::optional<char32_t> peek_char() const {
    std::size_t at = pos_;
    char32_t c = 0;
    if (!decode_utf8(text_, at, c)) return std::nullopt;
    return c;
  }
  std::optional<char32_t> next_char() {
    char32_t c = 0;
    if (!decode_utf8(text_, pos_, c)) {
      // At the real end pos_ equals the size, so a failure before that point can only be malformed
      // input.
      if (pos_ < text_.size()) invalid_utf8_ = true;
      return std::nullopt;
    }
    return c;
  }
  bool eat_char(char32_t wanted) {
    std::size_t at = pos_;
    char32_t c = 0;
    if (decode_utf8(text_, at, c) && c == wanted) {
      // The position moves only on a match, so callers can try one character after another at the
      // same place.
      pos_ = at;
      return true;
    }
    return false;
  }

  // The digits stay text, so a repetition bound of any length is kept exactly and cannot overflow;
  // digits_less compares them.
  std::optional<std::string> read_decimal_digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && core::is_ascii_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Only the spelling is checked here; whether a property of that name exists is not looked up.
  bool read_property_name() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (!(core::is_ascii_alpha(static_cast<unsigned char>(c)) ||
            core::is_ascii_digit(static_cast<unsigned char>(c)) || c == '_')) {
        break;
      }
      ++pos_;
    }
    return pos_ > start;
  }

  // After "\p" or "\P": "{" name ("=" name)? "}".
  bool read_property() {
    if (!eat_char('{') || !read_property_name()) return false;
    if (eat_char('=') && !read_property_name()) return false;
    return eat_char('}');
  }

  std::optional<char32_t> read_hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = core::hex_digit_value(static_cast<unsigned char>(text_[pos_ + i]));
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    // Moved only after all four digits proved valid, so a failure consumes nothing.
    pos_ += 4;
    return value;
  }

  // After "\u".
  std::optional<char32_t> read_unicode_escape() {
    if (eat_char('{')) {
      const std::size_t start = pos_;
      std::uint64_t value = 0;
      while (pos_ < text_.size() && core::hex_digit_value(static_cast<unsigned char>(text_[pos_])) >= 0) {
        const int digit = core::hex_digit_value(static_cast<unsigned char>(text_[pos_]));
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Testing after each digit keeps value small before the next multiplication, so a long run
        // of digits, leading zeros included, cannot overflow it.
        if (value > kMaxCodePoint) return std::nullopt;
        ++pos_;
      }
      if (pos_ == start || !eat_char('}')) return std::nullopt;
      return static_cast<char32_t>(value);
    }
    const std::optional<char32_t> lead = read_hex4();
    if (!lead) return std::nullopt;
    if (*lead >= 0xD800 && *lead <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const std::size_t saved = pos_;
      pos_ += 2;
      const std::optional<char32_t> trail = read_hex4();
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      }
      // The second escape was no trail half, so it is left to be read on its own and the lead is
      // returned as a lone surrogate.
      pos_ = saved;
    }
    return lead;
  }

  // The escape whose letter `c` was just read; its value, or none when invalid.
  std::optional<char32_t> read_escape(char32_t c) {
    switch (c) {
      case '0': {
        const std::optional<char32_t> next = peek_char();
        if (next && core::is_ascii_digit(*next)) return std::nullopt;
        return 0;
      }
      case 'c': {
        const std::optional<char32_t> letter = peek_char();
        if (!letter || !core::is_ascii_alpha(*letter)) return std::nullopt;
        next_char();
        // The low five bits of an ASCII letter are its place in the alphabet in either case: J is
        // 74 and j is 106, and both leave 10.
        return *letter % 32;
      }
      case 'f': return 12;
      case 'n': return 10;
      case 'r': return 13;
      case 't': return 9;
      case 'v': return 11;
      case 'u': return read_unicode_escape();
      case 'x': {
        if (pos_ + 2 > text_.size()) return std::nullopt;
        const int high = core::hex_digit_value(static_cast<unsigned char>(text_[pos_]));
        const int low = core::hex_digit_value(static_cast<unsigned char>(text_[pos_ + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        pos_ += 2;
        return static_cast<char32_t>(high * 16 + low);
      }
      default:
        // A letter or digit with no meaning of its own after the backslash is refused, beyond
        // ASCII too. Other characters, as in \. or \/, stand for themselves.
        if (core::is_ascii_alpha(c) || core::is_ascii_digit(c) || is_alphabetic(c) || is_number_category(c)) {
          return std::nullopt;
        }
        return c;
    }
  }

  ClassAtom read_class_atom() {
    const std::optional<char32_t> c = next_char();
    if (!c) return {};
    if (*c != '\\') return {ClassAtom::Kind::Character, *c};
    const std::optional<char32_t> e = next_char();
    if (!e) return {};
    switch (*e) {
      case '-':
        return {ClassAtom::Kind::Character, '-'};
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        return {ClassAtom::Kind::ClassEscape, 0};
      case 'p': case 'P':
        return read_property() ? ClassAtom{ClassAtom::Kind::ClassEscape, 0} : ClassAtom{};
      // Inside a class \b is the backspace character; outside, escape() reads it as a word
      // boundary.
      case 'b':
        return {ClassAtom::Kind::Character, 0x08};
      default: {
        const std::optional<char32_t> value = read_escape(*e);
        return value ? ClassAtom{ClassAtom::Kind::Character, *value} : ClassAtom{};
      }
    }
  }

  // After "<": the name and its ">".
  std::optional<Name> read_group_name() {
    Name name;
    while (true) {
      std::optional<char32_t> c = next_char();
      if (!c) return std::nullopt;
      if (*c == '>') break;
      if (*c == '\\') {
        if (!eat_char('u')) return std::nullopt;
        // The decoded character goes into the name, so an escaped and a plain spelling of one name
        // compare equal. A surrogate pair arrives here already joined, which is why a surrogate
        // still left is refused.
        c = read_unicode_escape();
        if (!c || (*c >= 0xD800 && *c <= 0xDFFF) || *c > kMaxCodePoint) return std::nullopt;
      }
      const bool start = core::is_ascii_alpha(*c) || *c == '$' || *c == '_' || is_alphabetic(*c);
      const bool part = start || core::is_ascii_digit(*c) || *c == 0x200C || *c == 0x200D ||
                        is_number_category(*c);
      // The first character must come from the narrower set, later ones may also be digits, number
      // characters, U+200C or U+200D: a1 passes, 1a does not.
      if (!(name.empty() ? start : part)) return std::nullopt;
      name.push_back(*c);
    }
    if (name.empty()) return std::nullopt;
    return name;
  }

  GroupFrame& top() {
    core::check_invariant(!frames_.empty(), "the outermost frame is never popped");
    return frames_.back();
  }

  bool open_group() {
    if (!eat_char('?')) {
      ++capture_count_;
      frames_.push_back({{}, {}, GroupKind::Capturing});
      return true;
    }
    const std::optional<char32_t> c = next_char();
    if (!c) return false;
    if (*c == '<') {
      // Tried before a name is read, which loses no names since neither "=" nor "!" can start one.
      if (eat_char('=') || eat_char('!')) {
        frames_.push_back({{}, {}, GroupKind::LookAround});
        return true;
      }
      const std::optional<Name> name = read_group_name();
      if (!name) return false;
      // All open groups are searched, because a name in an enclosing group's current alternative
      // takes part in the same match: (?<a>(?<a>x)) fails.
      for (const GroupFrame& frame : frames_) {
        if (frame.current_names.contains(*name)) return false;
      }
      defined_.insert(*name);
      // Recorded before the push, in the enclosing frame: the name belongs to the alternative that
      // holds the group, not to the group's contents.
      top().current_names.insert(*name);
      ++capture_count_;
      frames_.push_back({{}, {}, GroupKind::Capturing});
      return true;
    }
    if (*c == '=' || *c == '!') {
      frames_.push_back({{}, {}, GroupKind::LookAround});
      return true;
    }
    if (*c == ':') {
      frames_.push_back({{}, {}, GroupKind::NonCapturing});
      return true;
    }
    // A modifier list: letters i, m, s, each at most once, at most one "-", ended by ":".
    std::string seen;
    bool dash = false;
    char32_t m = *c;
    while (true) {
      if (m == ':') break;
      if (m == '-') {
        if (dash) return false;
        dash = true;
      } else if (m == 'i' || m == 'm' || m == 's') {
        // One list covers both sides of the dash, so (?i-m:a) passes and (?i-i:a) fails.
        if (seen.find(static_cast<char>(m)) != std::string::npos) return false;
        seen.push_back(static_cast<char>(m));
      } else {
        return false;
      }
      const std::optional<char32_t> next = next_char();
      if (!next) return false;
      m = *next;
    }
    // Refuses a dash without any letter, as in (?-:a).
    if (seen.empty()) return false;
    frames_.push_back({{}, {}, GroupKind::NonCapturing});
    return true;
  }

  bool close_group() {
    // A ")" while only the outermost frame is left closes nothing.
    if (frames_.size() == 1) return false;
    core::check_invariant(frames_.size() > 1, "a nested frame is open");
    GroupFrame closed = std::move(frames_.back());
    frames_.pop_back();
    GroupFrame& parent = top();
    // To the parent the closed group is one item, so names from all its alternatives now count as
    // current: ((?<a>x)|y)(?<a>z) fails.
    merge_names(parent.current_names, closed.current_names);
    merge_names(parent.current_names, closed.earlier_names);
    last_ = closed.kind == GroupKind::LookAround ? LastItem::Assertion : LastItem::Quantifiable;
    return true;
  }

  // Digit strings compared as numbers: without leading zeros, by length, then lexically.
  static bool digits_less(std::string a, std::string b) {
    const auto strip = [](std::string& s) {
      const std::size_t first = s.find_first_not_of('0');
      // Zeros alone become the empty string, so 000 and 0 compare equal.
      s = first == std::string::npos ? std::string() : s.substr(first);
    };
    strip(a);
    strip(b);
    // Once leading zeros are gone the longer number is the larger, so 9 is less than 10; at equal
    // length byte order is numeric order.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }

  bool finish_quantifier() {
    if (last_ != LastItem::Quantifiable) return false;
    // The "?" of a lazy quantifier has to be taken here, or step() would see a second quantifier
    // and refuse a*?.
    eat_char('?');
    last_ = LastItem::Quantified;
    return true;
  }

  bool brace_quantifier() {
    // The minimum is required, so {2}, {2,} and {2,5} are read and {,5} is refused.
    const std::optional<std::string> min = read_decimal_digits();
    if (!min) return false;
    if (!eat_char('}')) {
      if (!eat_char(',')) return false;
      if (!eat_char('}')) {
        const std::optional<std::string> max = read_decimal_digits();
        if (!max || !eat_char('}')) return false;
        // Equal bounds pass; {3,2} fails.
        if (digits_less(*max, *min)) return false;
      }
    }
    return finish_quantifier();
  }

  bool bracket_class() {
    eat_char('^');
    // [] and [^] are complete classes here, so a "]" in first place closes the class and is no
    // member.
    if (eat_char(']')) {
      last_ = LastItem::Quantifiable;
      return true;
    }
    while (true) {
      if (pos_ >= text_.size()) return false;
      const ClassAtom first = read_class_atom();
      if (first.kind == ClassAtom::Kind::Invalid) return false;
      // A "-" just before the closing bracket is no range: in [a-] it is left in place and the
      // next round reads it as a plain character.
      if (text_.substr(pos_, 1) == "-" && pos_ + 1 < text_.size() && text_[pos_ + 1] != ']') {
        ++pos_;
        const ClassAtom second = read_class_atom();
        // Both ends must be single characters in ascending order: [a-a] passes, [z-a] and [\d-z]
        // fail.
        if (first.kind != ClassAtom::Kind::Character ||
            second.kind != ClassAtom::Kind::Character || second.value < first.value) {
          return false;
        }
      }
      if (eat_char(']')) break;
    }
    last_ = LastItem::Quantifiable;
    return true;
  }

  bool escape() {
    const std::optional<char32_t> c = next_char();
    if (!c) return false;
    switch (*c) {
      case 'b': case 'B':
        last_ = LastItem::Assertion;
        return true;
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        last_ = LastItem::Quantifiable;
        return true;
      case 'p': case 'P':
        last_ = LastItem::Quantifiable;
        return read_property();
      case 'k': {
        if (!eat_char('<')) return false;
        const std::optional<Name> name = read_group_name();
        if (!name) return false;
        references_.push_back(*name);
        last_ = LastItem::Quantifiable;
        return true;
      }
      default:
        break;
    }
    // All following digits belong to the number, so \10 refers to group 10 and not to group 1
    // followed by a 0.
    if (*c >= '1' && *c <= '9') {
      std::uint64_t number = *c - '0';
      while (pos_ < text_.size() && core::is_ascii_digit(static_cast<unsigned char>(text_[pos_]))) {
        const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
        // Stops at UINT64_MAX instead of wrapping round, since a wrapped number could fall within
        // the group count and pass the final check.
        number = number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number * 10 + digit;
        ++pos_;
      }
      largest_reference_ = std::max(largest_reference_, number);
      last_ = LastItem::Quantifiable;
      return true;
    }
    // Outside a class only the validity of the escape matters, so its value is dropped.
    if (!read_escape(*c)) return false;
    last_ = LastItem::Quantifiable;
    return true;
  }

  bool step(char32_t c) {
    switch (c) {
      case '^': case '$':
        last_ = LastItem::Assertion;
        return true;
      case '(':
        // Cleared before the group opens, so an item ahead of it cannot lend itself to a
        // quantifier inside: a(*b) fails.
        last_ = LastItem::Nothing;
        return open_group();
      case ')':
        return close_group();
      case '*': case '+': case '?':
        return finish_quantifier();
      case '{':
        return brace_quantifier();
      case '}': case ']':
        return false;
      case '[':
        return bracket_class();
      case '\\':
        return escape();
      case '|': {
        GroupFrame& frame = top();
        // The finished alternative's names are set aside so the next one may use them again, yet
        // close_group can still pass them on to the parent.
        merge_names(frame.earlier_names, frame.current_names);
        last_ = LastItem::Nothing;
        return true;
      }
      default:
        last_ = LastItem::Quantifiable;
        return true;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool invalid_utf8_ = false;
  std::vector<GroupFrame> frames_;
  LastItem last_ = LastItem::Nothing;
  // Named and unnamed groups both count, at their opening bracket.
  std::uint64_t capture_count_ = 0;
  std::uint64_t largest_reference_ = 0;
  std::vector<Name> references_;
  // Every group name of the pattern. Unlike the sets in the frames it is never emptied, since \k
  // may name a group from any place.
  NameSet defined_;
};

}  // namespace

bool check_ecma_grammar(std::string_view text) { return Checker(text).run(); }

bool check_ecma_regex_syntax(std::string_view text) {
  // The answer is whether a translation comes out, which is then discarded; check_ecma_grammar
  // judges the grammar alone.
  return translate_ecma_pattern(text).has_value();
}

}  // namespace kestrova::validator::regex
