// Two readers give one answer. The direct reader takes the text byte by byte and builds our Value
// as it goes: it reads strict JSON within the depth limit and gives up at the first byte it does not
// take, without saying why. Then the validating reader reads the text again and answers, with the
// error and its position. Giving up is never an answer of its own, so the direct reader must take
// nothing the validating reader refuses and give the same value for what it takes (the fuzz target
// holds the two to that).
//
// The validating reader drives simdjson's on-demand parser over a padded copy of the text and
// builds our Value as it goes. simdjson validates UTF-8, the structure and string escapes; it does
// not check number tokens until a number is converted, and we never convert: each number's raw
// token is checked against the JSON grammar here and kept as text. The builder keeps the open
// arrays and objects on an explicit stack (no recursion, so any thread's stack will do) and refuses
// to go deeper than ReadOptions::max_depth before it descends.
//
// The on-demand parser keeps reusable buffers, so each thread keeps one parser and one padding
// buffer for the texts it reads, up to kKeptBufferBytes of text; larger texts free them after use.
#include "json/reader.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include "core/code_points.h"
#include "json/number_text.h"
#include "json/value_builder.h"

namespace kestrova::json {

namespace ondemand = simdjson::ondemand;

namespace {

constexpr std::size_t kKeptBufferBytes = std::size_t{8} << 20;
// The parser's own nesting limit, and the largest text it reads (with its padding): the direct
// reader takes nothing beyond either, so that the parser never refuses what it took.
constexpr std::size_t kParserDepth = simdjson::DEFAULT_MAX_DEPTH;
constexpr std::size_t kDirectTextBytes = simdjson::SIMDJSON_MAXSIZE_BYTES - simdjson::SIMDJSON_PADDING;
// The scratch stack of elements from which an array takes the stack itself: 1 MiB of values.
constexpr std::size_t kTakenScratchElements = (std::size_t{1} << 20) / sizeof(Value);
// The room a thread's direct reads keep in each of their stacks from one read to the next.
constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 10;

// simdjson's messages are sentences; ours are followed by a position, so the full stop goes.
std::string message_of(simdjson::error_code error) {
  std::string message = simdjson::error_message(error);
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message;
}

std::string_view trim_trailing_space(std::string_view token) {
  while (!token.empty()) {
    char c = token.back();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    token.remove_suffix(1);
  }
  return token;
}

// The open arrays' elements and the open objects' members, innermost last, and how a closed one
// becomes its value. Both readers build through it.
struct Scratch {
  std::vector<Value> elements;
  std::vector<Member> members;

  // The elements (members) from `first` to the top of the scratch stack, moved into an array
  // (object) of exactly their number in `place` (null), so no value keeps the spare room of a
  // growing vector. An array that fills a large scratch stack alone takes the stack itself instead:
  // a copy would hold its elements twice at the peak, while the spare room of a block that large is
  // address space that no page backs until it is written.
  void close_array(std::size_t first, Value& place) {
    if (first == 0 && elements.capacity() >= kTakenScratchElements) {
      place = Value(std::exchange(elements, {}));
      return;
    }
    ValueBuilder::set_array(place, std::span<Value>(elements.data() + first, elements.size() - first));
    elements.resize(first);  // nulls
  }

  void close_object(std::size_t first, Value& place) {
    ValueBuilder::set_object(place, std::span<Member>(members.data() + first, members.size() - first));
    members.resize(first);  // empty keys and nulls, but for a key met twice
  }
};

// The direct reader. It keeps the open arrays and objects on an explicit stack, as the validating
// reader does, and gives up before it would go deeper than the limit.
class DirectReader {
 public:
  // What a thread's direct reads keep from one read to the next: the scratch and frame stacks with
  // their room (bodies of one size, read again and again, then allocate only the values they keep)
  // and the remembered keys (the next body most often repeats the keys of the last). Each read
  // starts with the stacks empty; a read that left large ones gives their room back.
  struct Kept {
    struct Frame {
      bool is_object;
      std::size_t first;  // where its elements or members start on the scratch stack
    };
    struct RememberedKey {
      Key key;
      bool set = false;
    };
    Scratch scratch;
    std::vector<Frame> stack;
    std::string unescaped;
    std::array<RememberedKey, 32> remembered_keys;

    void start() noexcept {
      scratch.elements.clear();
      scratch.members.clear();
      stack.clear();
    }
    // Keeps the room of small stacks only, as kKeptBufferBytes bounds the validating reader's.
    void finish() noexcept {
      start();
      if (scratch.elements.capacity() * sizeof(Value) > kKeptScratchBytes) std::vector<Value>().swap(scratch.elements);
      if (scratch.members.capacity() * sizeof(Member) > kKeptScratchBytes) std::vector<Member>().swap(scratch.members);
      if (stack.capacity() * sizeof(Frame) > kKeptScratchBytes) std::vector<Frame>().swap(stack);
      if (unescaped.capacity() > kKeptScratchBytes) std::string().swap(unescaped);
    }
  };

  DirectReader(std::string_view text, std::size_t max_depth, Kept& kept)
      : at_(text.data()),
        end_(text.data() + text.size()),
        max_depth_(max_depth),
        scratch_(kept.scratch),
        stack_(kept.stack),
        unescaped_(kept.unescaped),
        remembered_keys_(kept.remembered_keys) {}

  std::optional<Value> read() {
    using Frame = Kept::Frame;
    std::vector<Frame>& stack = stack_;
    Value root;
    skip_space();
    for (;;) {
      // At the start of a value, which is read straight into its place: the root, the value of the
      // member last put on the scratch stack, or a new element there. An array or object opened
      // here leaves its place empty; its own elements or members go on the scratch stack above it.
      if (at_ == end_) return std::nullopt;
      Value& place = stack.empty()            ? root
                     : stack.back().is_object ? scratch_.members.back().value
                                              : scratch_.elements.emplace_back();
      switch (*at_) {
        case '{':
          if (stack.size() >= max_depth_) return std::nullopt;
          ++at_;
          skip_space();
          if (at_ != end_ && *at_ == '}') {
            ++at_;
            place = Value(Object());
            break;
          }
          stack.push_back(Frame{true, scratch_.members.size()});
          if (!read_key(stack.size(), 0)) return std::nullopt;
          continue;
        case '[':
          if (stack.size() >= max_depth_) return std::nullopt;
          ++at_;
          skip_space();
          if (at_ != end_ && *at_ == ']') {
            ++at_;
            place = Value(Array());
            break;
          }
          stack.push_back(Frame{false, scratch_.elements.size()});
          continue;
        case '"': {
          std::optional<std::string_view> text = read_string();
          if (!text) return std::nullopt;
          ValueBuilder::set_string(place, *text);
          break;
        }
        case 't':
          if (!read_word("true")) return std::nullopt;
          ValueBuilder::set_bool(place, true);
          break;
        case 'f':
          if (!read_word("false")) return std::nullopt;
          ValueBuilder::set_bool(place, false);
          break;
        case 'n':
          if (!read_word("null")) return std::nullopt;
          break;
        default:
          if (!read_number(place)) return std::nullopt;
          break;
      }
      // A value is complete. What follows it either opens the next value of the innermost array or
      // object, or closes that one, whose value then goes into its own place below its elements or
      // members, and so on outwards.
      for (;;) {
        if (stack.empty()) {
          skip_space();
          if (at_ != end_) return std::nullopt;
          return root;
        }
        const Frame top = stack.back();
        skip_space();
        if (at_ == end_) return std::nullopt;
        if (*at_ == ',') {
          ++at_;
          skip_space();
          if (top.is_object && !read_key(stack.size(), scratch_.members.size() - top.first)) return std::nullopt;
          break;
        }
        if (*at_ != (top.is_object ? '}' : ']')) return std::nullopt;
        ++at_;
        Value closed;
        if (top.is_object) {
          scratch_.close_object(top.first, closed);
        } else {
          scratch_.close_array(top.first, closed);
        }
        stack.pop_back();
        ValueBuilder::move_into_null(stack.empty()            ? root
                                     : stack.back().is_object ? scratch_.members.back().value
                                                              : scratch_.elements.back(),
                                     closed);
      }
    }
  }

 private:
  // What a byte means inside a string: 0 for a byte that stands for itself.
  enum : std::uint8_t { kPlain, kQuote, kEscape, kControl, kNonAscii };
  static constexpr std::array<std::uint8_t, 256> kStringBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (int c = 0; c < 0x20; ++c) bytes[c] = kControl;
    for (int c = 0x80; c < 0x100; ++c) bytes[c] = kNonAscii;
    bytes['"'] = kQuote;
    bytes['\\'] = kEscape;
    return bytes;
  }();

  // Every white space byte lies at or below ' ', and every byte that ends white space in JSON above;
  // below it one bit of a word says which are white space.
  static constexpr std::uint64_t kSpaceBits =
      (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r') | (std::uint64_t{1} << '\t');
  void skip_space() noexcept {
    while (at_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*at_);
      if (c > ' ' || ((kSpaceBits >> c) & 1) == 0) return;
      ++at_;
    }
  }

  bool read_word(std::string_view word) noexcept {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A member's key and the colon after it, from the opening quote (after white space); the member
  // waits on the scratch stack for its value. Bodies repeat their keys object after object, so the
  // key last read at the same depth and position is tried first: the same bytes between quotes are
  // the same key (a remembered key never had an escape, so its bytes hold no quote).
  bool read_key(std::size_t depth, std::size_t position) {
    if (at_ == end_ || *at_ != '"') return false;
    Kept::RememberedKey& remembered = remembered_keys_[(depth * 8 + position) % remembered_keys_.size()];
    const std::size_t size = remembered.key.size();
    if (remembered.set && static_cast<std::size_t>(end_ - at_) > size + 1 && at_[size + 1] == '"' &&
        same_bytes(at_ + 1, remembered.key.data(), size)) {
      at_ += size + 2;
      scratch_.members.emplace_back(remembered.key);
    } else {
      const char* const text_start = at_ + 1;
      std::optional<std::string_view> key = read_string();
      if (!key) return false;
      scratch_.members.emplace_back(Key(*key));
      remembered.set = key->data() == text_start;  // no escapes: the bytes are the text's own
      if (remembered.set) remembered.key = scratch_.members.back().key;
    }
    skip_space();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    skip_space();
    return true;
  }

  // Whether the n bytes at a and b are equal; up to 16 bytes by two overlapping word compares each.
  static bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
    const auto word = [](const char* p) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, sizeof w);
      return w;
    };
    const auto half = [](const char* p) {
      std::uint32_t w = 0;
      std::memcpy(&w, p, sizeof w);
      return w;
    };
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return word(a) == word(b) && word(a + n - 8) == word(b + n - 8);
    if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // The string from its opening quote: its bytes in the text when it has no escapes, else its
  // unescaped bytes in `unescaped_`, valid until the next string.
  std::optional<std::string_view> read_string() {
    const char* const start = ++at_;
    bool ascii = true;
    while (at_ != end_) {
      skip_plain_words();
      if (at_ == end_) break;
      switch (kStringBytes[static_cast<unsigned char>(*at_)]) {
        case kPlain:
          ++at_;
          continue;
        case kNonAscii:
          ascii = false;
          ++at_;
          continue;
        case kQuote: {
          const std::string_view text(start, static_cast<std::size_t>(at_ - start));
          ++at_;
          if (!ascii && !simdjson::validate_utf8(text)) return std::nullopt;
          return text;
        }
        case kEscape:
          return read_escaped_string(start, ascii);
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Steps over the bytes that stand for themselves and are ASCII, eight at a time while eight
  // remain: the lowest flagged byte of a word is the first that does not (a flag's borrow only
  // reaches the bytes above it).
  void skip_plain_words() noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    while (end_ - at_ >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at_, sizeof word);
      const std::uint64_t special = has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\')) |
                                    ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs);
      if (special != 0) {
        at_ += __builtin_ctzll(special) / 8;
        return;
      }
      at_ += 8;
    }
  }

  std::optional<std::string_view> read_escaped_string(const char* start, bool ascii) {
    unescaped_.assign(start, at_);
    while (at_ != end_) {
      const char c = *at_;
      switch (kStringBytes[static_cast<unsigned char>(c)]) {
        case kPlain:
          unescaped_.push_back(c);
          ++at_;
          continue;
        case kNonAscii:
          ascii = false;
          unescaped_.push_back(c);
          ++at_;
          continue;
        case kQuote:
          ++at_;
          if (!ascii && !simdjson::validate_utf8(unescaped_)) return std::nullopt;
          return std::string_view(unescaped_);
        case kEscape:
          if (!read_escape()) return std::nullopt;
          continue;
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // One escape from its backslash, appended to `unescaped_`. A \u escape of a high surrogate must
  // be followed by one of a low surrogate; a low surrogate alone is not taken.
  bool read_escape() {
    if (end_ - at_ < 2) return false;
    const char kind = at_[1];
    at_ += 2;
    switch (kind) {
      case '"': unescaped_.push_back('"'); return true;
      case '\\': unescaped_.push_back('\\'); return true;
      case '/': unescaped_.push_back('/'); return true;
      case 'b': unescaped_.push_back('\b'); return true;
      case 'f': unescaped_.push_back('\f'); return true;
      case 'n': unescaped_.push_back('\n'); return true;
      case 'r': unescaped_.push_back('\r'); return true;
      case 't': unescaped_.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t code_point = 0;
    if (!read_hex4(code_point)) return false;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      std::uint32_t low = 0;
      if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    core::append_utf8(unescaped_, code_point);
    return true;
  }

  bool read_hex4(std::uint32_t& value) noexcept {
    if (end_ - at_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = at_[i];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      value = (value << 4) | digit;
    }
    at_ += 4;
    return true;
  }


  static bool is_digit(const char* at, const char* end) noexcept { return at != end && *at >= '0' && *at <= '9'; }

  // A number by the JSON grammar, kept as its text (an exponent marker "E" stored as "e").
  bool read_number(Value& value) {
    const char* const start = at_;
    if (at_ != end_ && *at_ == '-') ++at_;
    if (!is_digit(at_, end_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (is_digit(at_, end_)) ++at_;
    }
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (!is_digit(at_, end_)) return false;
      while (is_digit(at_, end_)) ++at_;
    }
    bool upper_exponent = false;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      upper_exponent = *at_ == 'E';
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!is_digit(at_, end_)) return false;
      while (is_digit(at_, end_)) ++at_;
    }
    const std::string_view text(start, static_cast<std::size_t>(at_ - start));
    if (upper_exponent) {
      ValueBuilder::set_number(value, stored_number_text(text));
    } else {
      ValueBuilder::set_number(value, text);
    }
    return true;
  }

  const char* at_;
  const char* const end_;
  const std::size_t max_depth_;
  Scratch& scratch_;
  std::vector<Kept::Frame>& stack_;
  std::string& unescaped_;
  std::array<Kept::RememberedKey, 32>& remembered_keys_;
};

class Builder {
 public:
  Builder(std::string_view text, const ReadOptions& options, ondemand::document& doc)
      : text_(text), options_(options), doc_(doc) {}

  core::Result<Value, ReadError> read() {
    ondemand::json_type type;
    if (auto error = doc_.type().get(type)) return fail_code(error);
    if (type == ondemand::json_type::number) return read_root_number();
    auto result = build(doc_);
    if (!result) return result;
    // The parser has a position only while tokens remain: past the value there must be none.
    const char* trailing = nullptr;
    if (doc_.current_location().get(trailing) == simdjson::SUCCESS) {
      return fail_at(trailing, "trailing characters after the JSON value");
    }
    return result;
  }

 private:
  // A root number is not consumed by reading its token, so the rest of the text is checked here
  // rather than through the parser's position.
  core::Result<Value, ReadError> read_root_number() {
    std::string_view token;
    if (auto error = doc_.raw_json_token().get(token)) return fail_code(error);
    std::string_view number = trim_trailing_space(token);
    if (!is_json_number_text(number)) return fail_at(number.data(), "invalid number");
    const std::size_t end = static_cast<std::size_t>(number.data() - text_.data()) + number.size();
    for (std::size_t i = end; i < text_.size(); ++i) {
      char c = text_[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        return fail_at(text_.data() + i, "trailing characters after the JSON value");
      }
    }
    return Value(Number(stored_number_text(number)));
  }

  static std::string_view number_token(ondemand::value& value) { return value.raw_json_token(); }
  static std::string_view number_token(ondemand::document&) { return {}; }  // handled by read()

  // One array or object being read: where its iteration stands and what it holds so far.
  struct Frame {
    bool is_object = false;
    bool advance = false;  // an element was taken: step past it before taking the next
    ondemand::array_iterator array_at;
    ondemand::array_iterator array_end;
    ondemand::object_iterator object_at;
    ondemand::object_iterator object_end;
    std::size_t first = 0;  // where its elements or members start on the shared scratch stack
    Key key;                // the key of the member whose value is being read
  };

  // The root value. Arrays and objects are read with an explicit stack of frames rather than by
  // recursion, so the depth limit, not the thread's stack, bounds how deep a text may nest.
  template <class Node>
  core::Result<Value, ReadError> build(Node& root) {
    std::vector<Frame> stack;
    std::optional<Value> done;
    if (auto opened = open_or_scalar(root, stack); !opened) {
      return core::fail(std::move(opened.error()));
    } else if (*opened) {
      done = std::move(**opened);
    }
    while (!done) {
      Frame& top = stack.back();
      std::optional<ondemand::value> next;
      if (top.is_object) {
        if (top.advance) ++top.object_at;
        if (top.object_at != top.object_end) {
          ondemand::field field;
          if (auto error = (*top.object_at).get(field)) return fail_code(error);
          std::string_view key;
          if (auto error = field.unescaped_key().get(key)) return fail_code(error);
          top.key = key;
          next = field.value();
        }
      } else {
        if (top.advance) ++top.array_at;
        if (top.array_at != top.array_end) {
          ondemand::value value;
          if (auto error = (*top.array_at).get(value)) return fail_code(error);
          next = value;
        }
      }
      top.advance = true;
      std::optional<Value> finished;
      if (next) {
        auto opened = open_or_scalar(*next, stack);
        if (!opened) return core::fail(std::move(opened.error()));
        if (!*opened) continue;  // a new frame is on top
        finished = std::move(**opened);
      } else {
        Frame& closed = stack.back();
        finished.emplace();
        if (closed.is_object) {
          scratch_.close_object(closed.first, *finished);
        } else {
          scratch_.close_array(closed.first, *finished);
        }
        stack.pop_back();
        if (stack.empty()) {
          done = std::move(finished);
          break;
        }
      }
      Frame& parent = stack.back();
      if (parent.is_object) {
        scratch_.members.emplace_back(std::move(parent.key), std::move(*finished));
      } else {
        scratch_.elements.push_back(std::move(*finished));
      }
    }
    return std::move(*done);
  }

  // A scalar's value, or nothing after pushing the frame of an array or object that `node` opens.
  template <class Node>
  core::Result<std::optional<Value>, ReadError> open_or_scalar(Node& node, std::vector<Frame>& stack) {
    ondemand::json_type type;
    if (auto error = node.type().get(type)) return fail_code(error);
    switch (type) {
      case ondemand::json_type::array: {
        if (stack.size() + 1 > options_.max_depth) return too_deep();
        ondemand::array array;
        if (auto error = node.get_array().get(array)) return fail_code(error);
        Frame frame;
        frame.first = scratch_.elements.size();
        if (auto error = array.begin().get(frame.array_at)) return fail_code(error);
        if (auto error = array.end().get(frame.array_end)) return fail_code(error);
        stack.push_back(std::move(frame));
        return std::optional<Value>();
      }
      case ondemand::json_type::object: {
        if (stack.size() + 1 > options_.max_depth) return too_deep();
        ondemand::object object;
        if (auto error = node.get_object().get(object)) return fail_code(error);
        Frame frame;
        frame.is_object = true;
        frame.first = scratch_.members.size();
        if (auto error = object.begin().get(frame.object_at)) return fail_code(error);
        if (auto error = object.end().get(frame.object_end)) return fail_code(error);
        stack.push_back(std::move(frame));
        return std::optional<Value>();
      }
      case ondemand::json_type::number: {
        std::string_view number = trim_trailing_space(number_token(node));
        if (!is_json_number_text(number)) return fail_at(number.data(), "invalid number");
        // Only an exponent marker "E" changes in the stored text; without one the token is it.
        if (number.find('E') == std::string_view::npos) return std::optional<Value>(Value(Number(number)));
        return std::optional<Value>(Value(Number(stored_number_text(number))));
      }
      case ondemand::json_type::string: {
        std::string_view s;
        if (auto error = node.get_string().get(s)) return fail_code(error);
        return std::optional<Value>(Value::string(std::string(s)));
      }
      case ondemand::json_type::boolean: {
        bool b = false;
        if (auto error = node.get_bool().get(b)) return fail_code(error);
        return std::optional<Value>(Value::boolean(b));
      }
      case ondemand::json_type::null: {
        bool is_null = false;
        if (auto error = node.is_null().get(is_null)) return fail_code(error);
        if (!is_null) return fail_code(simdjson::N_ATOM_ERROR);
        return std::optional<Value>(Value::null());
      }
    }
    return fail_code("unknown value");
  }

  std::unexpected<ReadError> too_deep() {
    return fail_code(fmt::format("nesting deeper than {} levels", options_.max_depth));
  }

  std::unexpected<ReadError> fail_code(simdjson::error_code error) {
    return fail_code(message_of(error));
  }

  // Errors are placed where the parser stopped.
  std::unexpected<ReadError> fail_code(std::string message) {
    const char* where = nullptr;
    if (doc_.current_location().get(where) != simdjson::SUCCESS) where = nullptr;
    return fail_at(where, std::move(message));
  }

  std::unexpected<ReadError> fail_at(const char* where, std::string message) {
    ReadError error{std::move(message), 0, 0};
    if (where != nullptr && where >= text_.data() && where <= text_.data() + text_.size()) {
      position_of(static_cast<std::size_t>(where - text_.data()), error);
    }
    return core::fail(std::move(error));
  }

  void position_of(std::size_t offset, ReadError& error) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error.line = line;
    error.column = offset - line_start + 1;
  }

  std::string_view text_;
  const ReadOptions& options_;
  ondemand::document& doc_;
  Scratch scratch_;
};

// The calling thread's kept state, out of line: the reader then works through a plain address
// rather than asking again for the thread's storage wherever it touches the state.
[[gnu::noinline]] DirectReader::Kept& kept_direct_state() {
  thread_local DirectReader::Kept kept;
  return kept;
}

}  // namespace

std::string ReadError::message() const {
  if (line == 0) return reason;
  return fmt::format("{} at line {} column {}", reason, line, column);
}

core::Result<Value, ReadError> read_json(std::string_view text, const ReadOptions& options) {
  if (text.size() <= kDirectTextBytes) {
    DirectReader::Kept& kept = kept_direct_state();
    kept.start();
    std::optional<Value> value = DirectReader(text, std::min(options.max_depth, kParserDepth), kept).read();
    kept.finish();
    if (value) return std::move(*value);
  }
  return read_json_validating(text, options);
}

core::Result<Value, ReadError> read_json_validating(std::string_view text, const ReadOptions& options) {
  thread_local ondemand::parser parser;
  thread_local std::string padded;

  // The reader's positions point into `padded`; Builder maps them back through `text`, so the two
  // must be the same bytes at the same offsets.
  // The underlying parser refuses a root true, false or null followed by enough white space
  // ("null\r", "true     "), though the text is JSON: white space after a root word goes before
  // the parse. Nothing is located in it, so no position moves.
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && (text[first] == 't' || text[first] == 'f' || text[first] == 'n')) {
    text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
  }
  padded.assign(text);
  padded.resize(text.size() + simdjson::SIMDJSON_PADDING, '\0');
  std::string_view view(padded.data(), text.size());

  ondemand::document doc;
  if (auto error = parser.iterate(padded.data(), text.size(), padded.size()).get(doc)) {
    return core::fail(ReadError{message_of(error), 0, 0});
  }
  Builder builder(view, options, doc);
  core::Result<Value, ReadError> result = builder.read();
  // The buffers grow to the largest text read; after a large one the thread gives them back
  // rather than keep a copy of the text and the parser's indexes resident.
  if (padded.capacity() > kKeptBufferBytes) {
    doc = ondemand::document();
    std::string().swap(padded);
    parser = ondemand::parser();
  }
  return result;
}

}  // namespace kestrova::json
