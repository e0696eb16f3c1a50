// Following a pointer walks its text once, token by token, without splitting it into a list first.
// A token is copied only when it holds an escape, and that copy dies before the next token is
// applied. Object members are found by the object's ordered search; array indices must be the
// canonical decimal form RFC 6901 allows, so "01", "+1", "1e0" and "-" all miss.
#include "validator/referencing/pointer.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kestrova::validator::referencing {
namespace {

// A canonical decimal array index that fits 64 bits, or nothing.
std::optional<std::uint64_t> parse_array_index(std::string_view token) noexcept {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::uint64_t index = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (index > (UINT64_MAX - digit) / 10) return std::nullopt;
    index = index * 10 + digit;
  }
  return index;
}

const json::Value* apply_token(const json::Value& current, std::string_view token) {
  if (const json::Object* object = current.if_object()) return object->find(token);
  if (const json::Array* array = current.if_array()) {
    const std::optional<std::uint64_t> index = parse_array_index(token);
    if (!index || *index >= array->size()) return nullptr;
    return &(*array)[static_cast<std::size_t>(*index)];
  }
  return nullptr;
}

}  // namespace

UnescapedToken unescape_pointer_token(std::string_view token) {
  std::size_t tilde = token.find('~');
  if (tilde == std::string_view::npos) return UnescapedToken(token);
  std::string out;
  out.reserve(token.size());
  std::size_t from = 0;
  while (tilde != std::string_view::npos) {
    out.append(token, from, tilde - from);
    if (tilde + 1 == token.size()) {
      out.push_back('~');
      from = token.size();
      break;
    }
    const char next = token[tilde + 1];
    if (next == '0') {
      out.push_back('~');
    } else if (next == '1') {
      out.push_back('/');
    } else {
      out.push_back('~');
      out.push_back(next);
    }
    from = tilde + 2;
    tilde = token.find('~', from);
  }
  if (from < token.size()) out.append(token, from);
  return UnescapedToken(std::move(out));
}

const json::Value* resolve_pointer(const json::Value& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const json::Value* current = &root;
  std::size_t start = 1;
  while (true) {
    const std::size_t end = std::min(pointer.find('/', start), pointer.size());
    const UnescapedToken token = unescape_pointer_token(pointer.substr(start, end - start));
    current = apply_token(*current, token.view());
    if (current == nullptr || end == pointer.size()) return current;
    start = end + 1;
  }
}

json::Value* resolve_pointer_for_edit(json::Value& root, std::string_view pointer) {
  if (resolve_pointer(root, pointer) == nullptr) return nullptr;
  json::Value* current = &root;
  std::size_t start = 1;
  while (start <= pointer.size()) {
    const std::size_t end = std::min(pointer.find('/', start), pointer.size());
    const UnescapedToken token = unescape_pointer_token(pointer.substr(start, end - start));
    if (json::Object* object = current->if_object()) {
      current = object->find(token.view());
    } else {
      // The read above found the way: this is an array and the token one of its indices.
      current = &current->as_array()[static_cast<std::size_t>(*parse_array_index(token.view()))];
    }
    start = end + 1;
  }
  return current;
}

void push_pointer_token(std::string& buffer, std::string_view token) {
  // Runs of ordinary text are copied in one go; most names are one such run.
  std::size_t from = 0;
  while (true) {
    const std::size_t special = token.find_first_of("~/", from);
    if (special == std::string_view::npos) {
      buffer.append(token, from);
      return;
    }
    buffer.append(token, from, special - from);
    buffer.append(token[special] == '~' ? "~0" : "~1");
    from = special + 1;
  }
}

std::size_t escaped_token_size(std::string_view token) noexcept {
  return token.size() + static_cast<std::size_t>(std::count_if(
                            token.begin(), token.end(), [](char c) { return c == '~' || c == '/'; }));
}

}  // namespace kestrova::validator::referencing
