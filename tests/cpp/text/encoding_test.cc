/*
 * Tests how labels are resolved to encodings and how bytes in those encodings become UTF-8. The
 * label and single-byte tests take their expectations from the WHATWG data files; the others use
 * tables written out here. Decoding runs through decode_or_error, mostly once with default
 * options, where malformed input becomes U+FFFD, and once with kStrict, where it is an error.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/reader.h"
#include "text/encoding_utf8.h"

namespace kestrova::text {
namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up
// only in the checks made on the contents.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string kDataDir = std::string(KESTROVA_DATA_DIR) + "/whatwg-encoding/";

std::string decode_or_error(Encoding encoding, std::string_view bytes, DecodeOptions options = {}) {
  auto text = decode(encoding, bytes, options);
  return text ? *text : "error: " + text.error().message();
}

// Sniffing is off as well, so a byte order mark is decoded like other input instead of choosing
// the encoding.
constexpr DecodeOptions kStrict{.sniff_bom = false, .on_malformed = OnMalformed::Fail};

// Each label is looked up as listed and again in capitals between ASCII whitespace, so "utf-8" is
// also tried as " \tUTF-8\r\n\f". Both forms must lead to the same encoding.
TEST(FindEncoding, EveryLabelOfTheStandard) {
  auto data = json::read_json(read_file(kDataDir + "encodings.json"));
  ASSERT_TRUE(data.has_value());
  int labels = 0;
  for (const json::Value& group : data->as_array()) {
    for (const json::Value& encoding : group.get("encodings")->as_array()) {
      const std::string& name = encoding.get("name")->as_string();
      for (const json::Value& label : encoding.get("labels")->as_array()) {
        std::string shouted = " \t" + label.as_string() + "\r\n\f";
        // The cast to unsigned char is required: toupper is undefined for negative values other
        // than EOF, which a plain char may hold.
        for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& text : {label.as_string(), shouted}) {
          const auto found = find_encoding(text);
          ASSERT_TRUE(found.has_value()) << text;
          EXPECT_EQ(encoding_name(*found), name) << text;
        }
        ++labels;
      }
    }
  }
  // Loops over a shortened or empty list would check little and still pass; the count catches
  // that. Each label counts once, though it is tried in two forms.
  EXPECT_EQ(labels, 228);
}

// The vertical tab and the no-break space (C2 A0) are not among the whitespace trimmed from a
// label, so they spoil the match. A label must also match as a whole: "latin" is refused while
// "latin1" is known.
TEST(FindEncoding, RejectsWhatIsNoLabel) {
  for (std::string_view label : {"", " ", "utf-9", "utf8\v", "\xc2\xa0utf-8", "x-user-defined2",
                                 "latin", "utf-8 utf-8", "thisisaverylonglabelthatnamesnothingatall"}) {
    EXPECT_FALSE(find_encoding(label).has_value()) << label;
  }
  EXPECT_EQ(find_encoding("latin1"), Encoding::Windows1252);
  EXPECT_EQ(find_encoding("ISO-8859-1"), Encoding::Windows1252);
  EXPECT_EQ(find_encoding("utf-16"), Encoding::Utf16Le);
  EXPECT_EQ(find_encoding("iso-2022-kr"), Encoding::Replacement);
}

// Each single-byte index file against the decoder, byte by byte, in both error modes.
TEST(Decode, SingleByteEncodingsFollowTheirIndexes) {
  auto data = json::read_json(read_file(kDataDir + "encodings.json"));
  ASSERT_TRUE(data.has_value());
  int checked = 0;
  for (const json::Value& group : data->as_array()) {
    if (group.get("heading")->as_string() != "Legacy single-byte encodings") continue;
    for (const json::Value& entry : group.get("encodings")->as_array()) {
      std::string name = entry.get("name")->as_string();
      const Encoding encoding = *find_encoding(name);
      // ISO-8859-8-I has the same byte mapping as ISO-8859-8 and shares its index file. Only the
      // file name changes here; the encoding was looked up before and stays the -I one.
      if (name == "ISO-8859-8-I") name = "ISO-8859-8";
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Slot 0 stands for byte 0x80 and slot 127 for 0xFF. A slot still zero after the file is
      // read marks a byte without a mapping.
      char32_t expected[128] = {};
      std::istringstream index(read_file(kDataDir + "index-" + name + ".txt"));
      std::string line;
      while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        unsigned pointer = 0;
        std::string code_point;
        fields >> pointer >> code_point;
        // With base 16, stoul accepts the 0x prefix of the index files. In windows-1252, pointer 0
        // with 0x20AC says that byte 0x80 is the euro sign.
        expected[pointer] = static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
      }
      for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string input(1, static_cast<char>(byte));
        std::string want;
        append_code_point(want, expected[byte - 0x80] ? expected[byte - 0x80] : U'\uFFFD');
        EXPECT_EQ(decode_or_error(encoding, input), want) << name << " byte " << byte;
        if (expected[byte - 0x80] == 0) {
          // The message is built from encoding_name because name has by now been lowered, and for
          // ISO-8859-8-I replaced.
          EXPECT_EQ(decode_or_error(encoding, input, kStrict),
                    "error: malformed input for " + std::string(encoding_name(encoding)));
        }
      }
      EXPECT_EQ(decode_or_error(encoding, "plain ASCII\x7f"), "plain ASCII\x7f");
      ++checked;
    }
  }
  EXPECT_EQ(checked, 28);
}

// A cut-off start of a valid sequence counts as one unit: E2 82 gives a single U+FFFD. ED may be
// followed only by 80 to 9F, so in ED A0 80 no two bytes belong together and three replacements
// come out. The byte that breaks a sequence is read again, which is why "!" and the second E2
// survive.
TEST(Decode, Utf8ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view bytes;
    std::string_view replaced;
  } cases[] = {
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd"},                     // truncated: one replacement
      {"\xf0\x9f\x98!", "\xef\xbf\xbd!"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},         // overlong: each byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: each byte
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xe2\x82\xe2\x82\xac", "\xef\xbf\xbd\xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_or_error(Encoding::Utf8, c.bytes), c.replaced);
    // Replacing leaves a text unchanged exactly when it was well formed, as no row has U+FFFD in
    // its input. The strict expectation follows from that.
    const bool valid = c.bytes == c.replaced;
    EXPECT_EQ(decode_or_error(Encoding::Utf8, c.bytes, kStrict),
              valid ? std::string(c.bytes) : "error: malformed input for UTF-8");
  }
}

TEST(Decode, ByteOrderMarks) {
  using namespace std::string_view_literals;
  // The mark chooses the encoding and is dropped...
  EXPECT_EQ(decode_or_error(Encoding::Utf8, "\xef\xbb\xbf" "a"), "a");
  // The mark overrules the encoding asked for: FF FE makes this UTF-16LE. The literal is split
  // because "\xfe" followed directly by "a" would be read as one longer hex escape.
  EXPECT_EQ(decode_or_error(Encoding::Windows1252, "\xff\xfe" "a\0"sv), "a");
  EXPECT_EQ(decode_or_error(Encoding::Utf16Le, "\xfe\xff\0a"sv), "a");
  EXPECT_EQ(decode_or_error(Encoding::Replacement, "\xef\xbb\xbf" "a"), "a");
  // ...only once...
  EXPECT_EQ(decode_or_error(Encoding::Utf8, "\xef\xbb\xbf\xef\xbb\xbf"), "\xef\xbb\xbf");
  // ...and is kept as U+FEFF when not sniffed.
  EXPECT_EQ(decode_or_error(Encoding::Utf8, "\xef\xbb\xbf" "a", kStrict), "\xef\xbb\xbf" "a");
  // Unsniffed, the three bytes are three windows-1252 characters, U+00EF, U+00BB and U+00BF, each
  // two bytes long in UTF-8.
  EXPECT_EQ(decode_or_error(Encoding::Windows1252, "\xef\xbb\xbf", kStrict), "\xc3\xaf\xc2\xbb\xc2\xbf");
}

TEST(Decode, Utf16) {
  using namespace std::string_view_literals;
  struct Case {
    Encoding encoding;
    // These literals need the sv suffix, since UTF-16 text is full of zero bytes at which a C
    // string would end.
    std::string_view bytes;
    std::string_view text;  // with replacement
    bool malformed;
  } cases[] = {
      {Encoding::Utf16Le, "a\0\xe9\0"sv, "a\xc3\xa9", false},
      {Encoding::Utf16Be, "\0a\0\xe9"sv, "a\xc3\xa9", false},
      {Encoding::Utf16Le, "\x3d\xd8\x00\xde"sv, "\xf0\x9f\x98\x80", false},  // U+1F600
      {Encoding::Utf16Be, "\xd8\x3d\xde\x00"sv, "\xf0\x9f\x98\x80", false},
      {Encoding::Utf16Le, "\x00\xdc" "a\0"sv, "\xef\xbf\xbd" "a", true},      // lone trail
      {Encoding::Utf16Le, "\x3d\xd8" "a\0"sv, "\xef\xbf\xbd" "a", true},      // lead, then no trail
      {Encoding::Utf16Le, "a\0b"sv, "a\xef\xbf\xbd", true},                   // odd byte
      {Encoding::Utf16Le, "\x3d\xd8"sv, "\xef\xbf\xbd", true},                // lead at the end
      {Encoding::Utf16Le, "\x3d\xd8x"sv, "\xef\xbf\xbd", true},               // lead and odd byte
      {Encoding::Utf16Be, ""sv, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_or_error(c.encoding, c.bytes), c.text);
    // Only the start of the message is compared, which lets one check serve both byte orders.
    EXPECT_EQ(decode_or_error(c.encoding, c.bytes, kStrict).starts_with("error: malformed"),
              c.malformed);
  }
}

TEST(Decode, ReplacementAndUserDefined) {
  EXPECT_EQ(decode_or_error(Encoding::Replacement, ""), "");
  // Default options do not help here: non-empty input is an error even where other encodings would
  // replace.
  EXPECT_EQ(decode_or_error(Encoding::Replacement, "abc"),
            "error: the replacement encoding decodes no input");
  EXPECT_EQ(decode(Encoding::Replacement, "x").error().kind, DecodeErrorKind::Replacement);
  // Bytes from 0x80 up are moved into the private use area at U+F780: 0x80 becomes U+F780 and 0xFF
  // becomes U+F7FF.
  EXPECT_EQ(decode_or_error(Encoding::XUserDefined, "a\x80\xff"), "a\xef\x9e\x80\xef\x9f\xbf");
}

TEST(Decode, MultiByteEncodingsThroughIcu) {
  struct Case {
    std::string_view label;
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"shift_jis", "\x82\xa0" "a", "\xe3\x81\x82" "a"},
      {"euc-jp", "\xa4\xa2", "\xe3\x81\x82"},
      {"iso-2022-jp", "\x1b$B$\"\x1b(B", "\xe3\x81\x82"},
      {"euc-kr", "\xb0\xa1", "\xea\xb0\x80"},
      {"gbk", "\xc4\xe3", "\xe4\xbd\xa0"},
      {"gb18030", "\x81\x30\x81\x30", "\xc2\x80"},
      {"big5", "\xa4\x40", "\xe4\xb8\x80"},
  };
  for (const Case& c : cases) {
    const auto encoding = find_encoding(c.label);
    ASSERT_TRUE(encoding.has_value()) << c.label;
    EXPECT_EQ(decode_or_error(*encoding, c.bytes), c.text) << c.label;
    EXPECT_EQ(decode_or_error(*encoding, c.bytes, kStrict), c.text) << c.label;
  }
  // A lead byte without its trail byte.
  EXPECT_EQ(decode_or_error(Encoding::ShiftJis, "a\x82"), "a\xef\xbf\xbd");
  EXPECT_EQ(decode_or_error(Encoding::ShiftJis, "a\x82", kStrict), "error: malformed input for Shift_JIS");
  // The complete pair B0 A1 is kept as U+AC00; only the lone lead byte after it is replaced.
  EXPECT_EQ(decode_or_error(Encoding::EucKr, "\xb0\xa1\xb0"), "\xea\xb0\x80\xef\xbf\xbd");
}

}  // namespace
}  // namespace kestrova::text
