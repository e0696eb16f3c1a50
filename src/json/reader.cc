// The reader drives simdjson's on-demand parser over a padded copy of the text and builds our Value
// as it goes. simdjson validates UTF-8, the structure and string escapes; it does not check number
// tokens until a number is converted, and we never convert: each number's raw token is checked
// against the JSON grammar here and kept as text. The builder recurses once per nesting level and
// refuses to go deeper than ReadOptions::max_depth before it descends.
//
// The on-demand parser keeps reusable buffers, so each thread keeps one parser and one padding
// buffer for the texts it reads.
#include "json/reader.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cstring>

#include "json/number_text.h"

namespace kestrova::json {

namespace ondemand = simdjson::ondemand;

namespace {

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
    auto result = build_node(doc_, 0);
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
    return Value(Number{stored_number_text(number)});
  }

  static std::string_view number_token(ondemand::value& value) { return value.raw_json_token(); }
  static std::string_view number_token(ondemand::document&) { return {}; }  // handled by read()

  // One value, the document's root or an element or member value; `depth` counts the arrays and
  // objects around it.
  template <class Node>
  core::Result<Value, ReadError> build_node(Node& node, std::size_t depth) {
    ondemand::json_type type;
    if (auto error = node.type().get(type)) return fail_code(error);
    switch (type) {
      case ondemand::json_type::array: {
        ondemand::array array;
        if (auto error = node.get_array().get(array)) return fail_code(error);
        return build_array(array, depth + 1);
      }
      case ondemand::json_type::object: {
        ondemand::object object;
        if (auto error = node.get_object().get(object)) return fail_code(error);
        return build_object(object, depth + 1);
      }
      case ondemand::json_type::number: {
        std::string_view number = trim_trailing_space(number_token(node));
        if (!is_json_number_text(number)) return fail_at(number.data(), "invalid number");
        return Value(Number{stored_number_text(number)});
      }
      case ondemand::json_type::string: {
        std::string_view s;
        if (auto error = node.get_string().get(s)) return fail_code(error);
        return Value::string(std::string(s));
      }
      case ondemand::json_type::boolean: {
        bool b = false;
        if (auto error = node.get_bool().get(b)) return fail_code(error);
        return Value::boolean(b);
      }
      case ondemand::json_type::null: {
        bool is_null = false;
        if (auto error = node.is_null().get(is_null)) return fail_code(error);
        if (!is_null) return fail_code(simdjson::N_ATOM_ERROR);
        return Value::null();
      }
    }
    return fail_code("unknown value");
  }

  core::Result<Value, ReadError> build_array(ondemand::array& array, std::size_t depth) {
    if (depth > options_.max_depth) return too_deep();
    Array elements;
    for (auto element : array) {
      ondemand::value value;
      if (auto error = element.get(value)) return fail_code(error);
      auto built = build_node(value, depth);
      if (!built) return built;
      elements.push_back(std::move(*built));
    }
    return Value(std::move(elements));
  }

  core::Result<Value, ReadError> build_object(ondemand::object& object, std::size_t depth) {
    if (depth > options_.max_depth) return too_deep();
    std::vector<Member> members;
    for (auto field : object) {
      std::string_view key;
      if (auto error = field.unescaped_key().get(key)) return fail_code(error);
      std::string owned_key(key);
      ondemand::value value;
      if (auto error = field.value().get(value)) return fail_code(error);
      auto built = build_node(value, depth);
      if (!built) return built;
      members.push_back(Member{std::move(owned_key), std::move(*built)});
    }
    return Value(Object::from_members(std::move(members)));
  }

  core::Result<Value, ReadError> too_deep() {
    return fail_code(fmt::format("nesting deeper than {} levels", options_.max_depth));
  }

  core::Result<Value, ReadError> fail_code(simdjson::error_code error) {
    return fail_code(message_of(error));
  }

  // Errors are placed where the parser stopped.
  core::Result<Value, ReadError> fail_code(std::string message) {
    const char* where = nullptr;
    if (doc_.current_location().get(where) != simdjson::SUCCESS) where = nullptr;
    return fail_at(where, std::move(message));
  }

  core::Result<Value, ReadError> fail_at(const char* where, std::string message) {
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
  return builder.read();
}

}  // namespace kestrova::json
