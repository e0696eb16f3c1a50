// The loader consumes libyaml events and keeps an explicit stack of open collections, so nesting in
// the text never becomes recursion here. Anchored values are kept with their node counts; an alias
// copies the anchored value after checking the copy against the alias budget, so an exponential
// alias tree fails on its first oversized copy instead of being built.
#include "json/yaml.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "core/ascii.h"
#include "core/quoted_input.h"
#include "json/number_text.h"

namespace kestrova::json {

namespace {

// libyaml resolves the shorthand before the loader sees it, so a scalar written with !!str arrives
// carrying this full form, and the comparisons in scalar() need the whole text.
constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";

// Non-empty and nothing but ASCII digits.
bool all_digits(std::string_view text) {
  // all_of holds for an empty range, so the emptiness test is what rejects a lone "-" as an
  // integer and "1e" as a float.
  return !text.empty() && std::all_of(text.begin(), text.end(), core::is_ascii_digit<char>);
}

// Empty text counts as null, which is how "key:" with nothing after it gets its value. The match
// is by listed spelling, so "nUll" stays a string.
bool is_null_text(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

// The outer optional says whether the text is a boolean at all, so callers must test presence and
// then read the value. Words such as "yes" and "off" are not matched and stay strings.
std::optional<bool> bool_of(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

// Decimal digits without superfluous leading zeros ("007" → "7", "000" → "0").
std::string_view strip_leading_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// YAML core-schema integer → JSON number text.
std::optional<std::string> integer_text(std::string_view t) {
  // Prefixed forms take no sign and are converted to decimal, since JSON has no octal or hex:
  // "0x1F" gives "31" and "0o17" gives "15". A bare "0x" is too short for this branch and fails
  // the digit test below.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'o' || t[1] == 'x')) {
    const int base = t[1] == 'o' ? 8 : 16;
    std::string_view digits = t.substr(2);
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
    // Both tests are needed: the error code catches values beyond 64 bits, and the end pointer
    // catches trailing characters, as in "0x1G". Decimal integers have no such limit because their
    // digits are kept as text.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return std::to_string(n);
  }
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (!all_digits(body)) return std::nullopt;
  // Text that JSON accepts is kept as written. What remains has a plus sign or leading zeros: "+5"
  // becomes "5" and "-007" becomes "-7".
  if (is_json_number_text(t)) return std::string(t);
  std::string out = negative ? "-" : "";
  out += strip_leading_zeros(body);
  return out;
}

// YAML core-schema float (not .inf/.nan) → JSON number text.
std::optional<std::string> float_text(std::string_view t) {
  // The rest of the function handles spellings that YAML allows and JSON does not, splitting them
  // into sign, whole part, fraction and exponent and filling in what is missing. "+.5e3" has an
  // empty whole part and comes out as "0.5e3"; "1." comes out as "1.0".
  if (is_json_number_text(t)) return stored_number_text(t);
  std::string_view rest = t;
  std::string out;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    if (rest[0] == '-') out.push_back('-');
    rest.remove_prefix(1);
  }
  std::size_t i = 0;
  while (i < rest.size() && core::is_ascii_digit(rest[i])) ++i;
  std::string_view whole = rest.substr(0, i);
  std::string_view fraction;
  bool has_point = false;
  if (i < rest.size() && rest[i] == '.') {
    has_point = true;
    std::size_t j = i + 1;
    while (j < rest.size() && core::is_ascii_digit(rest[j])) ++j;
    fraction = rest.substr(i + 1, j - i - 1);
    i = j;
  }
  // Digits are needed on at least one side of the point; this turns away "." and "-", and also
  // words, whose scan stops at the first letter.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  std::string_view exponent = rest.substr(i);
  if (!exponent.empty()) {
    if (exponent[0] != 'e' && exponent[0] != 'E') return std::nullopt;
    std::string_view digits = exponent.substr(1);
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // Everything after the digits must be a complete exponent, so "1.5abc" and "1.2.3" are
    // rejected instead of being read up to the first odd character.
    if (!all_digits(digits)) return std::nullopt;
  }
  out += whole.empty() ? std::string_view("0") : strip_leading_zeros(whole);
  if (has_point) {
    out.push_back('.');
    out += fraction.empty() ? std::string_view("0") : fraction;
  }
  if (!exponent.empty()) {
    // An upper-case E is written as "e"; the exponent's own sign and digits follow unchanged, so
    // "+1E+2" gives "1e+2".
    out.push_back('e');
    out += exponent.substr(1);
  }
  if (!is_json_number_text(out)) return std::nullopt;
  return out;
}

bool is_special_float(std::string_view t) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  return t == ".inf" || t == ".Inf" || t == ".INF" || t == ".nan" || t == ".NaN" || t == ".NAN";
}

// A decimal number whose digits start with "0" and another digit ("044925", "0755", "-012", "00").
// Read as a number its leading zeros would be dropped, and such text is far more often a code (a
// postal code, an account, a file mode) than a number: the plain scalar stays a string, which
// keeps every digit.
bool has_leading_zero(std::string_view t) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  return t.size() >= 2 && t[0] == '0' && core::is_ascii_digit(t[1]);
}

// Resolves an untagged plain scalar; nullopt means that it stays a string. The leading-zero test
// must precede integer_text, which would otherwise turn "0755" into 755. "0x1F" and "0.5" pass
// that test because their second character is not a digit. Infinities and NaN stay strings, as
// JSON has no number for them.
std::optional<Value> plain_scalar(std::string_view t) {
  if (is_null_text(t)) return Value::null();
  if (auto b = bool_of(t)) return Value::boolean(*b);
  if (has_leading_zero(t)) return std::nullopt;
  if (auto n = integer_text(t)) return Value(Number{std::move(*n)});
  if (!is_special_float(t)) {
    if (auto f = float_text(t)) return Value(Number{std::move(*f)});
  }
  return std::nullopt;
}

struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
};

// libyaml counts lines and columns from 0, while messages count from 1. This also keeps 0 free to
// mean "no position" in YamlError::message().
Mark mark_of(const yaml_mark_t& mark) { return {mark.line + 1, mark.column + 1}; }

// A finished value on its way to its parent, also the form in which anchored values are kept.
// key_text is set for scalars alone, so its absence marks a collection, which cannot be a key.
struct Node {
  Value value;
  std::size_t count = 1;  // values in this node, itself included
  std::optional<std::string> key_text;  // the text of a scalar, for use as a mapping key
};

// A collection whose end event has not come yet. A sequence fills elements; a mapping fills
// members and alternates between key and value, with pending_key set exactly while a key waits for
// its value. count starts at 1 for the collection itself and grows as children finish.
struct Frame {
  bool is_mapping = false;
  std::optional<std::string> anchor;
  Mark start;
  std::size_t count = 1;
  Array elements;
  std::vector<Member> members;
  std::optional<std::string> pending_key;
};

struct EventDeleter {
  void operator()(yaml_event_t* event) const { yaml_event_delete(event); }
};

// Turns one event stream into one value. The parser reads the text in place and options are held
// by reference, so both must outlive the loader. Copying is disabled because the parser owns
// buffers that the destructor frees. load() is meant for a single call, since it uses up the
// parser's input.
class Loader {
 public:
  Loader(std::string_view text, const YamlOptions& options) : text_(text), options_(options) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Loader() { yaml_parser_delete(&parser_); }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  core::Result<Value, YamlError> load() {
    std::optional<Value> document;
    bool seen_document = false;
    for (;;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return parser_error();
      // The event's buffers are freed at the end of each turn of the loop, on the error returns
      // too. Anything kept longer, such as an anchor name or scalar text, has to be copied out
      // first.
      std::unique_ptr<yaml_event_t, EventDeleter> guard(&event);
      const Mark at = mark_of(event.start_mark);
      switch (event.type) {
        case YAML_STREAM_END_EVENT:
          // A stream without a document, such as empty text or comments alone, reads as null.
          return document ? std::move(*document) : Value::null();
        case YAML_DOCUMENT_START_EVENT:
          if (seen_document) return fail(at, "a YAML stream with more than one document");
          seen_document = true;
          break;
        case YAML_SCALAR_EVENT: {
          auto node = scalar(event, at);
          if (!node) return core::fail(std::move(node.error()));
          if (auto error = finish_node(std::move(*node), anchor_of(event.data.scalar.anchor), at, document)) {
            return core::fail(std::move(*error));
          }
          break;
        }
        case YAML_ALIAS_EVENT: {
          auto node = alias(reinterpret_cast<const char*>(event.data.alias.anchor), at);
          if (!node) return core::fail(std::move(node.error()));
          if (auto error = finish_node(std::move(*node), std::nullopt, at, document)) {
            return core::fail(std::move(*error));
          }
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          // The check comes before the push, so the stack never holds more than max_depth frames:
          // with a limit of 2, "[[1]]" is read and the third bracket of "[[[1]]]" fails.
          if (stack_.size() >= options_.max_depth) {
            return fail(at, fmt::format("nesting deeper than {} levels", options_.max_depth));
          }
          Frame frame;
          frame.is_mapping = event.type == YAML_MAPPING_START_EVENT;
          frame.anchor = anchor_of(frame.is_mapping ? event.data.mapping_start.anchor
                                                    : event.data.sequence_start.anchor);
          frame.start = at;
          stack_.push_back(std::move(frame));
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          // The frame leaves the stack before finish_node runs, because finish_node takes the top
          // of the stack as the parent. libyaml pairs start and end events, so a frame is there to
          // pop.
          Frame frame = std::move(stack_.back());
          stack_.pop_back();
          Node node;
          node.count = frame.count;
          if (frame.is_mapping) {
            node.value = Value(Object::from_members(std::move(frame.members)));
          } else {
            node.value = Value(std::move(frame.elements));
          }
          // The start position is passed on, so a collection used as a key is reported where it
          // begins, not where it ends.
          if (auto error = finish_node(std::move(node), std::move(frame.anchor), frame.start, document)) {
            return core::fail(std::move(*error));
          }
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  static std::optional<std::string> anchor_of(const yaml_char_t* anchor) {
    if (anchor == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(anchor));
  }

  core::Result<Node, YamlError> scalar(const yaml_event_t& event, Mark at) {
    const auto& s = event.data.scalar;
    std::string text(reinterpret_cast<const char*>(s.value), s.length);
    std::string_view tag = s.tag ? std::string_view(reinterpret_cast<const char*>(s.tag)) : std::string_view();
    Node node;
    // Keys use the text as written, before any type is resolved: the key in "0x10: a" is "0x10",
    // not "16". The copy is taken here because text may be moved into the value below.
    node.key_text = text;
    // An explicit string tag, or the bare "!", skips type resolution, so "!!str 12" stays text.
    // Tags not tested in this function fall through and are treated as if absent.
    if (tag == kTagStr || tag == "!") {
      node.value = Value::string(std::move(text));
      return node;
    }
    if (tag == kTagNull) {
      if (!is_null_text(text)) return fail(at, fmt::format("\"{}\" is not a null", core::quoted_input(text)));
      return node;
    }
    if (tag == kTagBool) {
      auto b = bool_of(text);
      if (!b) return fail(at, fmt::format("\"{}\" is not a boolean", core::quoted_input(text)));
      node.value = Value::boolean(*b);
      return node;
    }
    if (tag == kTagInt) {
      auto n = integer_text(text);
      if (!n) return fail(at, fmt::format("\"{}\" is not an integer", core::quoted_input(text)));
      node.value = Value(Number{std::move(*n)});
      return node;
    }
    if (tag == kTagFloat) {
      auto f = is_special_float(text) ? std::nullopt : float_text(text);
      // float_text does not know the prefixed integer forms, so "!!float 0x10" is picked up here
      // as 16. Infinities and NaN fail both attempts and end in the error.
      if (!f) f = integer_text(text);
      if (!f) return fail(at, fmt::format("\"{}\" is not a number JSON can hold", core::quoted_input(text)));
      node.value = Value(Number{std::move(*f)});
      return node;
    }
    // Quoted and block scalars are strings; only plain ones resolve to other types.
    const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
    if (!plain) {
      node.value = Value::string(std::move(text));
      return node;
    }
    if (auto resolved = plain_scalar(text)) {
      node.value = std::move(*resolved);
    } else {
      node.value = Value::string(std::move(text));
    }
    return node;
  }

  // An anchor is recorded only when its node is finished, so an alias inside its own collection,
  // as in "&a [*a]", finds no such anchor (or an earlier one of that name) and no cycle can form.
  core::Result<Node, YamlError> alias(const char* name, Mark at) {
    auto found = anchors_.find(name);
    if (found == anchors_.end()) return fail(at, fmt::format("unknown anchor \"{}\"", core::quoted_input(name)));
    const Node& anchored = found->second;
    // alias_nodes_ never exceeds the limit, so the subtraction cannot wrap, whereas adding the
    // counts could overflow. With a limit of 10 and 6 already used, a node of 5 values fails
    // because 5 > 4. Counts include expanded aliases: after "&a [1, 2]" (3 values), "&b [*a, *a]"
    // counts 7.
    if (anchored.count > options_.max_alias_nodes - alias_nodes_) {
      return fail(at, fmt::format("aliases expand to more than {} values", options_.max_alias_nodes));
    }
    alias_nodes_ += anchored.count;
    return anchored;
  }

  // Places a finished value into its parent (or as the document) and records its anchor.
  std::optional<YamlError> finish_node(Node node, std::optional<std::string> anchor, Mark at,
                                       std::optional<Value>& document) {
    // The node is copied here because its value is moved into the parent below. An anchor name
    // used again replaces the earlier node, so later aliases see the newest one.
    if (anchor) anchors_.insert_or_assign(std::move(*anchor), node);
    if (stack_.empty()) {
      document = std::move(node.value);
      return std::nullopt;
    }
    Frame& parent = stack_.back();
    parent.count += node.count;
    if (!parent.is_mapping) {
      parent.elements.push_back(std::move(node.value));
      return std::nullopt;
    }
    if (!parent.pending_key) {
      // An alias to a scalar passes this test, since the copied node brings its key_text along.
      if (!node.key_text) return make_error(at, "a mapping or sequence cannot be a mapping key");
      parent.pending_key = std::move(node.key_text);
      parent.count -= node.count;  // a key is text, not a value of the document
      return std::nullopt;
    }
    parent.members.push_back(Member{std::move(*parent.pending_key), std::move(node.value)});
    // Moving the string out leaves the optional engaged. Without the reset, the next key would be
    // taken for a value.
    parent.pending_key.reset();
    return std::nullopt;
  }

  static YamlError make_error(Mark at, std::string message) {
    return YamlError{std::move(message), at.line, at.column};
  }

  std::unexpected<YamlError> fail(Mark at, std::string message) {
    return core::fail(make_error(at, std::move(message)));
  }

  std::unexpected<YamlError> parser_error() {
    std::string message = parser_.problem ? parser_.problem : "invalid YAML";
    if (parser_.context) message = fmt::format("{}, {}", parser_.context, message);
    return fail(mark_of(parser_.problem_mark), std::move(message));
  }

  std::string_view text_;
  const YamlOptions& options_;
  yaml_parser_t parser_;
  std::vector<Frame> stack_;
  // The transparent comparison lets alias() look up a C string without building a std::string.
  std::map<std::string, Node, std::less<>> anchors_;
  std::size_t alias_nodes_ = 0;
};

}  // namespace

std::string YamlError::message() const {
  if (line == 0) return reason;
  return fmt::format("{} at line {} column {}", reason, line, column);
}

core::Result<Value, YamlError> read_yaml(std::string_view text, const YamlOptions& options) {
  Loader loader(text, options);
  return loader.load();
}

}  // namespace kestrova::json
