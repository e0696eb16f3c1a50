// Percent-coding. Each encode set is a 128-bit table of the ASCII bytes it holds, built at compile
// time from the chain of sets in the URL Standard; bytes 0x80 and above are in every set. Encoding
// copies runs of bytes that need no escape in one append, so text without escapes costs one scan and
// one copy.
#include "text/percent.h"

#include <array>

#include "core/ascii.h"
#include "text/encoding_utf8.h"

namespace kestrova::text {
namespace {

// Turns bytes into "%XY" escapes and back, and builds the form reader and writer on top of both.
// Encoding picks a set, an AsciiSet or a caller's ByteSet, and hands its membership test to one
// shared loop; decoding needs no set, as it reacts to '%' alone. The append functions do the work
// and keep what `out` already holds, while the variants returning a string reserve space and call
// them.
struct AsciiSet {
  std::array<std::uint64_t, 2> bits{};

  constexpr AsciiSet with(std::string_view chars) const {
    AsciiSet copy = *this;
    // Only ASCII may be passed, since a byte from 0x80 up would index past the two words. '`' is
    // 0x60, so it sets bit 32 of the second word.
    for (char c : chars) copy.bits[static_cast<unsigned char>(c) >> 6] |= 1ull << (c & 63);
    return copy;
  }
  constexpr bool contains(unsigned char byte) const {
    return byte >= 0x80 || ((bits[byte >> 6] >> (byte & 63)) & 1) != 0;
  }
};

constexpr AsciiSet make_c0_control() {
  AsciiSet set;
  for (unsigned c = 0; c < 0x20; ++c) set.bits[0] |= 1ull << c;
  set.bits[1] |= 1ull << (0x7F - 64);
  return set;
}

constexpr AsciiSet kC0Control = make_c0_control();
constexpr AsciiSet kFragment = kC0Control.with(" \"<>`");
constexpr AsciiSet kQuery = kC0Control.with(" \"#<>");
constexpr AsciiSet kSpecialQuery = kQuery.with("'");
// Built on kQuery rather than kSpecialQuery, so an apostrophe stays unescaped here and in the sets
// derived from it until kFormUrlencoded adds it.
constexpr AsciiSet kPath = kQuery.with("?^`{}");
constexpr AsciiSet kUserinfo = kPath.with("/:;=@[\\]|");
// The first set to hold '%': under it "%20" becomes "%2520", whereas the sets before it leave
// existing escapes alone.
constexpr AsciiSet kComponent = kUserinfo.with("$%&+,");
constexpr AsciiSet kFormUrlencoded = kComponent.with("!'()~");

constexpr const AsciiSet& table(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control: return kC0Control;
    case EncodeSet::Fragment: return kFragment;
    case EncodeSet::Query: return kQuery;
    case EncodeSet::SpecialQuery: return kSpecialQuery;
    case EncodeSet::Path: return kPath;
    case EncodeSet::Userinfo: return kUserinfo;
    case EncodeSet::Component: return kComponent;
    case EncodeSet::FormUrlencoded: return kFormUrlencoded;
  }
  return kFormUrlencoded;
}

}  // namespace

bool in_encode_set(EncodeSet set, unsigned char byte) noexcept { return table(set).contains(byte); }

std::size_t unescaped_prefix(std::string_view text, EncodeSet set) noexcept {
  const AsciiSet& encode = table(set);
  std::size_t i = 0;
  while (i < text.size() && !encode.contains(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

namespace {

// The one encoder: `escaped(byte)` says which bytes become "%XY".
template <class Escaped>
void encode_bytes(std::string& out, std::string_view text, Escaped&& escaped, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // `run` is where the bytes not yet copied begin. For "a b" with the space escaped, the loop
  // appends "a" and "%20" and sets `run` to 2, and the final append adds "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!escaped(byte) && !(space_as_plus && byte == ' ')) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else {
      const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
      out.append(escape, 3);
    }
  }
  out.append(text.substr(run));
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set,
                            bool space_as_plus) {
  const AsciiSet& encode = table(set);
  encode_bytes(out, text, [&](unsigned char byte) { return encode.contains(byte); }, space_as_plus);
}

void append_percent_encoded(std::string& out, std::string_view text, const ByteSet& set) {
  encode_bytes(out, text, [&](unsigned char byte) { return set.contains(byte); }, false);
}

std::string percent_encode(std::string_view text, const ByteSet& set) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set);
  return out;
}

std::string percent_encode(std::string_view text, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set, space_as_plus);
  return out;
}

void append_percent_decoded(std::string& out, std::string_view text) {
  std::size_t run = 0;
  std::size_t i = 0;
  // An escape needs two bytes after the '%', so a cut one such as "%4" at the end is copied as it
  // is.
  while (i + 2 < text.size()) {
    if (text[i] == '%') {
      const int high = core::hex_digit_value(text[i + 1]);
      const int low = core::hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.append(text.substr(run, i - run));
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        // Scanning resumes behind the escape, so decoded bytes are not decoded again: "%2541"
        // gives "%41".
        run = i;
        continue;
      }
    }
    // Moves one byte even after a failed escape, since the next byte may start a real one: "%%41"
    // gives "%A".
    ++i;
  }
  out.append(text.substr(run));
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_percent_decoded(out, text);
  return out;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string decoded = percent_decode(text);
  if (!is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

void decode_form_component(std::string_view raw, std::string& out, std::string& scratch) {
  // ASCII without '+' or '%' (nearly every name and value) reads as itself.
  std::size_t plain = 0;
  // Non-ASCII bytes leave the fast path too, as they may be invalid UTF-8 that has to be replaced.
  while (plain < raw.size() && raw[plain] != '+' && raw[plain] != '%' &&
         static_cast<unsigned char>(raw[plain]) < 0x80) {
    ++plain;
  }
  if (plain == raw.size()) {
    out.assign(raw);
    return;
  }
  out.assign(raw);
  // Must happen before the escapes are decoded, or a '+' written as "%2B" would turn into a space:
  // "a+b%2Bc" gives "a b+c".
  for (char& c : out) {
    if (c == '+') c = ' ';
  }
  scratch.clear();
  append_percent_decoded(scratch, out);
  out.clear();
  append_utf8_with_replacement(out, scratch);
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string scratch;
  for_each_form_field(text, [&](std::string_view name, std::string_view value) {
    auto& pair = pairs.emplace_back();
    decode_form_component(name, pair.first, scratch);
    decode_form_component(value, pair.second, scratch);
  });
  return pairs;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least its '=', so a non-empty `out` means a pair precedes, even one whose
    // name and value are empty.
    if (!out.empty()) out.push_back('&');
    append_percent_encoded(out, name, EncodeSet::FormUrlencoded, true);
    out.push_back('=');
    append_percent_encoded(out, value, EncodeSet::FormUrlencoded, true);
  }
  return out;
}

}  // namespace kestrova::text
