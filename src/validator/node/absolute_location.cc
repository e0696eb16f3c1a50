/*
 * Builds a keyword's absolute location by putting a percent-encoded pointer behind a base URI as
 * its fragment, and keeps the result in a cell that is filled on first use. The cell owns one
 * counted reference to its URI through a raw atomic pointer, and get() hands each caller a
 * reference of its own. Moving a cell passes that reference on and leaves the source empty.
 */
#include "validator/node/absolute_location.h"

#include <algorithm>

#include "validator/referencing/reference_uri.h"

namespace kestrova::validator {

namespace {

// Bytes a fragment keeps as they are; everything else is written as %XX.
bool fragment_safe(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@': case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case '-': case '.': case '/': case ':': case ';': case '=': case '_': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

AbsoluteLocation absolute_location_uri(const SharedUri& base, std::string_view location) {
  const std::string_view text = base.text();
  if (text.starts_with("json-schema:")) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri(referencing::text_without_fragment(text));
  uri.reserve(uri.size() + 1 + location.size());
  uri.push_back('#');
  for (const char ch : location) {
    // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15 below instead of negative
    // ones.
    const auto byte = static_cast<unsigned char>(ch);
    if (fragment_safe(byte)) {
      uri.push_back(ch);
    } else {
      // A space (0x20) becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0xF]);
    }
  }
  return make_absolute_location(std::move(uri));
}

LazyAbsoluteLocation::LazyAbsoluteLocation(LazyAbsoluteLocation&& other) noexcept
    : base_(std::move(other.base_)),
      prefix_(other.prefix_),
      value_(other.value_.exchange(nullptr, std::memory_order_relaxed)) {}

LazyAbsoluteLocation& LazyAbsoluteLocation::operator=(LazyAbsoluteLocation&& other) noexcept {
  if (this != &other) {
    // Gives back the reference this cell held, which would otherwise leak when value_ is
    // overwritten.
    if (const SharedUri* old = value_.exchange(nullptr, std::memory_order_relaxed)) old->unref();
    base_ = std::move(other.base_);
    prefix_ = other.prefix_;
    value_.store(other.value_.exchange(nullptr, std::memory_order_relaxed),
                 std::memory_order_relaxed);
  }
  return *this;
}

LazyAbsoluteLocation LazyAbsoluteLocation::ready(AbsoluteLocation absolute) noexcept {
  LazyAbsoluteLocation cell;
  if (absolute) {
    absolute->ref();  // the cell's own reference
    cell.value_.store(absolute.get(), std::memory_order_relaxed);
  }
  return cell;
}

LazyAbsoluteLocation::~LazyAbsoluteLocation() {
  if (const SharedUri* uri = value_.load(std::memory_order_relaxed)) uri->unref();
}

AbsoluteLocation LazyAbsoluteLocation::get(std::string_view location) const {
  if (const SharedUri* uri = value_.load(std::memory_order_acquire)) {
    uri->ref();
    return AbsoluteLocation::adopt(uri);
  }
  if (!base_) return {};
  // A prefix longer than the location is cut to its size, giving an empty fragment; substr would
  // throw past the end.
  AbsoluteLocation made =
      absolute_location_uri(*base_, location.substr(std::min<std::uint64_t>(prefix_, location.size())));
  if (!made) return made;
  made->ref();  // the cell's own reference
  const SharedUri* expected = nullptr;
  // The release half publishes the finished URI to the acquire load above. On failure expected
  // holds the pointer another thread stored.
  if (value_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return made;
  }
  made->unref();  // another thread filled the cell first; its URI wins
  expected->ref();
  return AbsoluteLocation::adopt(expected);
}

}  // namespace kestrova::validator
