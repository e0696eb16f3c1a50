// How it works. Both the comparison and the hash read a name as the sequence of bytes of its
// lower-cased form. For ASCII names that is the name with 'A'..'Z' folded, computed on the fly.
// Otherwise each character is lower-cased by itself with ICU's full mapping (UTF-16, root locale):
// one character at a time, so no context rule applies (a capital sigma is always a small sigma,
// whatever its neighbours), which keeps the mapping a function of single characters, as a hash
// needs. Bytes that are not valid UTF-8 stand for themselves.
#include "http/headers.h"
#include "core/ascii.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kestrova::http {
namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

using core::to_ascii_lower;

// Appends the full lower-case mapping of `text` as UTF-8.
void append_lower(std::string_view text, std::string& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out.append(text.substr(start, i - start));
      continue;
    }
    if (c < 0x80) {
      out += to_ascii_lower(static_cast<char>(c));
      continue;
    }
    UChar source[2];
    std::int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
    if (U_FAILURE(status) || lowered_length > 8) {
      out.append(text.substr(start, i - start));
      continue;
    }
    std::int32_t k = 0;
    while (k < lowered_length) {
      UChar32 mapped;
      U16_NEXT(lowered, k, lowered_length, mapped);
      std::uint8_t encoded[4];
      std::int32_t encoded_length = 0;
      U8_APPEND_UNSAFE(encoded, encoded_length, mapped);
      out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_length));
    }
  }
}

// FNV-1a over the bytes of the lower-cased form.
struct Fnv1a {
  std::uint64_t state = 0xcbf29ce484222325ull;
  void add(char c) {
    state ^= static_cast<unsigned char>(c);
    state *= 0x100000001b3ull;
  }
};

}  // namespace

bool equal_ignore_case(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
    }
    return true;
  }
  std::string lower_a;
  std::string lower_b;
  append_lower(a, lower_a);
  append_lower(b, lower_b);
  return lower_a == lower_b;
}

std::size_t HeaderNameHash::operator()(std::string_view name) const {
  Fnv1a hash;
  if (is_ascii(name)) {
    for (char c : name) hash.add(to_ascii_lower(c));
  } else {
    std::string lower;
    append_lower(name, lower);
    for (char c : lower) hash.add(c);
  }
  return static_cast<std::size_t>(hash.state);
}

namespace {

// Past this many names a map keeps its index by hash.
constexpr std::size_t kLinearSearchLimit = 16;

// Equality of two ASCII names: same length, bytes equal once 'A'..'Z' are folded.
bool ascii_names_equal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t HeaderMap::position(std::string_view name) const {
  if (!index_.empty()) {
    const auto [first, last] = index_.equal_range(HeaderNameHash{}(name));
    for (auto candidate = first; candidate != last; ++candidate) {
      if (equal_ignore_case(entries_[candidate->second].first, name)) return candidate->second;
    }
    return entries_.size();
  }
  // Names of ASCII only, against a map of ASCII names only: equal only at equal lengths.
  if (non_ascii_names_ == 0 && is_ascii(name)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (ascii_names_equal(entries_[i].first, name)) return i;
    }
    return entries_.size();
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (equal_ignore_case(entries_[i].first, name)) return i;
  }
  return entries_.size();
}

bool HeaderMap::insert(std::string name, std::string value) {
  const std::size_t found = position(name);
  if (found != entries_.size()) {
    entries_[found].second = std::move(value);
    return false;
  }
  if (!is_ascii(name)) ++non_ascii_names_;
  if (!index_.empty()) {
    index_.emplace(HeaderNameHash{}(name), entries_.size());
  } else if (entries_.size() == kLinearSearchLimit) {
    index_.reserve(2 * kLinearSearchLimit);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(HeaderNameHash{}(entries_[i].first), i);
    index_.emplace(HeaderNameHash{}(name), entries_.size());
  }
  entries_.emplace_back(std::move(name), std::move(value));
  return true;
}

std::optional<std::string_view> HeaderMap::find(std::string_view name) const {
  const std::size_t found = position(name);
  if (found == entries_.size()) return std::nullopt;
  return std::string_view(entries_[found].second);
}

bool operator==(const HeaderMap& a, const HeaderMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a.entries_) {
    const std::size_t found = b.position(name);
    if (found == b.entries_.size() || b.entries_[found].first != name || b.entries_[found].second != value) {
      return false;
    }
  }
  return true;
}

std::optional<std::string_view> find_header_ignore_case(const HeaderMap& headers, std::string_view name) {
  return headers.find(name);
}

bool is_framing_header(std::string_view name) noexcept {
  return core::ascii_equal_ignore_case(name, "host") || core::ascii_equal_ignore_case(name, "content-length") ||
         core::ascii_equal_ignore_case(name, "transfer-encoding");
}

}  // namespace kestrova::http
