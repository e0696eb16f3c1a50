// The reader drives simdjson's on-demand parser over a padded copy of the text and builds our Value
// as it goes. simdjson validates UTF-8, the structure and string escapes; it does not check number
// tokens until a number is converted, and we never convert: each number's raw token is checked
// against the JSON grammar here and kept as text. The builder keeps the open arrays and objects on
// an explicit stack (no recursion, so any thread's stack will do) and refuses to go deeper than
// ReadOptions::max_depth before it descends.
//
// The on-demand parser keeps reusable buffers, so each thread keeps one parser and one padding
// buffer for the texts it reads, up to kKeptBufferBytes of text; larger texts free them after use.
#include "json/reader.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cstring>
#include <iterator>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include "json/number_text.h"

namespace kestrova::json {

namespace ondemand = simdjson::ondemand;

namespace {

constexpr std::size_t kKeptBufferBytes = std::size_t{8} << 20;
// The scratch stack of elements from which an array takes the stack itself: 1 MiB of values.
constexpr std::size_t kTakenScratchElements = (std::size_t{1} << 20) / sizeof(Value);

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
        finished = closed.is_object ? Value(close_object(closed.first)) : Value(close_array(closed.first));
        stack.pop_back();
        if (stack.empty()) {
          done = std::move(finished);
          break;
        }
      }
      Frame& parent = stack.back();
      if (parent.is_object) {
        members_.emplace_back(std::move(parent.key), std::move(*finished));
      } else {
        elements_.push_back(std::move(*finished));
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
        frame.first = elements_.size();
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
        frame.first = members_.size();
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

  // The elements (members) from `first` to the top of the scratch stack, moved into an array
  // (object) of exactly their number, so no value keeps the spare room of a growing vector. An
  // array that fills a large scratch stack alone takes the stack itself instead: a copy would hold
  // its elements twice at the peak, while the spare room of a block that large is address space
  // that no page backs until it is written.
  Array close_array(std::size_t first) {
    if (first == 0 && elements_.capacity() >= kTakenScratchElements) return std::exchange(elements_, {});
    Array array;
    array.reserve(elements_.size() - first);
    std::move(elements_.begin() + static_cast<std::ptrdiff_t>(first), elements_.end(),
              std::back_inserter(array));
    elements_.resize(first);
    return array;
  }

  Object close_object(std::size_t first) {
    Object object =
        Object::from_members(std::span<Member>(members_.data() + first, members_.size() - first));
    members_.resize(first);
    return object;
  }

  std::string_view text_;
  const ReadOptions& options_;
  ondemand::document& doc_;
  // The open arrays' elements and the open objects' members, innermost last.
  std::vector<Value> elements_;
  std::vector<Member> members_;
};

}  // namespace

std::string ReadError::message() const {
  if (line == 0) return reason;
  return fmt::format("{} at line {} column {}", reason, line, column);
}

core::Result<Value, ReadError> read_json(std::string_view text, const ReadOptions& options) {
  thread_local ondemand::parser parser;
  thread_local std::string padded;

  // The reader's positions point into `padded`; Builder maps them back through `text`, so the two
  // must be the same bytes at the same offsets.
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
