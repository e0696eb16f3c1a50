/*
 * Does set algebra on lists of code point ranges, and decodes UTF-8 text one character at a time.
 * Additions sort and merge the list where needed, while complement and intersection walk lists
 * already in order and build ordered results directly. Subtraction and symmetric difference are
 * composed from these, so they depend on the same ordering.
 */
#include "validator/regex/codepoint_set.h"

#include <algorithm>
#include <string_view>

namespace kestrova::validator::regex {

CodePointSet::CodePointSet(std::vector<CodePointRange> ranges) : ranges_(std::move(ranges)) {
  normalize();
}

CodePointSet CodePointSet::single(char32_t code_point) { return range(code_point, code_point); }

// The bounds are stored as given, so first must not exceed last.
CodePointSet CodePointSet::range(char32_t first, char32_t last) {
  CodePointSet set;
  set.ranges_.push_back({first, last});
  return set;
}

CodePointSet CodePointSet::everything() { return range(0, kMaxCodePoint); }

void CodePointSet::normalize() {
  std::sort(ranges_.begin(), ranges_.end(), [](const CodePointRange& a, const CodePointRange& b) {
    return a.first < b.first;
  });
  std::vector<CodePointRange> merged;
  merged.reserve(ranges_.size());
  for (const CodePointRange& r : ranges_) {
    // The + 1 joins ranges that merely touch: a-m and n-z become a-z.
    if (!merged.empty() && r.first <= merged.back().last + 1) {
      // The maximum matters when r lies inside the merged range: 0-9 followed by 2-3 must still
      // end at 9.
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
}

void CodePointSet::add_range(char32_t first, char32_t last) {
  // Appending in order is the common case while a class is read; it needs no sort.
  if (ranges_.empty() || first > ranges_.back().last + 1) {
    ranges_.push_back({first, last});
    return;
  }
  ranges_.push_back({first, last});
  normalize();
}

void CodePointSet::add_set(const CodePointSet& other) {
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
  normalize();
}

CodePointSet CodePointSet::complement() const {
  CodePointSet out;
  char32_t next = 0;
  for (const CodePointRange& r : ranges_) {
    // Here next is the lowest code point not yet covered. A range starting at 0 adds no gap, so
    // r.first - 1 cannot wrap.
    if (r.first > next) out.ranges_.push_back({next, r.first - 1});
    next = r.last + 1;
  }
  // A range ending at kMaxCodePoint leaves next one past it, and no tail is added.
  if (next <= kMaxCodePoint) out.ranges_.push_back({next, kMaxCodePoint});
  return out;
}

CodePointSet CodePointSet::intersect(const CodePointSet& other) const {
  CodePointSet out;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ranges_.size() && j < other.ranges_.size()) {
    const CodePointRange& a = ranges_[i];
    const CodePointRange& b = other.ranges_[j];
    const char32_t first = std::max(a.first, b.first);
    const char32_t last = std::min(a.last, b.last);
    if (first <= last) out.ranges_.push_back({first, last});
    // The range that ends first can meet nothing further in the other list. The pieces need no
    // merging, since a gap in one of the inputs separates them.
    if (a.last < b.last) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

CodePointSet CodePointSet::subtract(const CodePointSet& other) const {
  return intersect(other.complement());
}

CodePointSet CodePointSet::symmetric_difference(const CodePointSet& other) const {
  CodePointSet out = subtract(other);
  // The two differences are disjoint but may touch, as 0-5 and 6-9 do; add_set merges them into
  // 0-9.
  out.add_set(other.subtract(*this));
  return out;
}

bool CodePointSet::contains(char32_t code_point) const noexcept {
  // Finds the first range starting after the code point; only the range before it can hold the
  // value.
  auto it = std::upper_bound(
      ranges_.begin(), ranges_.end(), code_point,
      [](char32_t value, const CodePointRange& r) { return value < r.first; });
  if (it == ranges_.begin()) return false;
  --it;
  return code_point <= it->last;
}

bool CodePointSet::is_everything() const noexcept {
  return ranges_.size() == 1 && ranges_[0].first == 0 && ranges_[0].last == kMaxCodePoint;
}

// On failure pos and code_point stay unchanged. The end of the text also returns false, so a
// caller must compare pos with the size to tell it from malformed input.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& code_point) {
  if (pos >= text.size()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    code_point = lead;
    ++pos;
    return true;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  if (pos + length > text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C1 BF decodes to 0x7F, below the 0x80 that two bytes
  // require.
  if (value < minimum || value > kMaxCodePoint || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  code_point = value;
  pos += length;
  return true;
}

}  // namespace kestrova::validator::regex
