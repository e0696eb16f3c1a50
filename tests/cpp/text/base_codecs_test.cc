/*
 * Pins down the base64, base64url, base32, base32hex and base16 codecs with fixed vectors in both
 * directions, texts to be refused with their exact message, the unpadded form and round trips.
 * Decoding goes through decoded(), which turns a result or its error into one string, so a table
 * row can state either outcome. The two tables also run is_valid_base on the same texts, so it has
 * to agree with the decoder on them.
 */
#include "text/base_codecs.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::text {
namespace {

// A failed decode yields its message after "error: ", so a test that expected bytes shows the
// reason when it fails. Padding defaults to Required, the form in which both tables are written.
std::string decoded(BaseEncoding encoding, std::string_view text, BasePadding padding = BasePadding::Required) {
  auto result = decode_base(encoding, text, padding);
  if (!result) return "error: " + result.error().message();
  return *result;
}

// RFC 4648 section 10, for every encoding, both ways.
TEST(BaseCodecs, Rfc4648TestVectors) {
  struct Case {
    BaseEncoding encoding;
    // C strings end at their first zero byte, so bytes holding one cannot stand in this table; the
    // round trip test covers them.
    const char* bytes;
    const char* text;
  } cases[] = {
      {BaseEncoding::Base64, "", ""},
      {BaseEncoding::Base64, "f", "Zg=="},
      {BaseEncoding::Base64, "fo", "Zm8="},
      {BaseEncoding::Base64, "foo", "Zm9v"},
      {BaseEncoding::Base64, "foob", "Zm9vYg=="},
      {BaseEncoding::Base64, "fooba", "Zm9vYmE="},
      {BaseEncoding::Base64, "foobar", "Zm9vYmFy"},
      {BaseEncoding::Base32, "", ""},
      {BaseEncoding::Base32, "f", "MY======"},
      {BaseEncoding::Base32, "fo", "MZXQ===="},
      {BaseEncoding::Base32, "foo", "MZXW6==="},
      {BaseEncoding::Base32, "foob", "MZXW6YQ="},
      {BaseEncoding::Base32, "fooba", "MZXW6YTB"},
      {BaseEncoding::Base32, "foobar", "MZXW6YTBOI======"},
      {BaseEncoding::Base32Hex, "", ""},
      {BaseEncoding::Base32Hex, "f", "CO======"},
      {BaseEncoding::Base32Hex, "fo", "CPNG===="},
      {BaseEncoding::Base32Hex, "foo", "CPNMU==="},
      {BaseEncoding::Base32Hex, "foob", "CPNMUOG="},
      {BaseEncoding::Base32Hex, "fooba", "CPNMUOJ1"},
      {BaseEncoding::Base32Hex, "foobar", "CPNMUOJ1E8======"},
      {BaseEncoding::Base16, "", ""},
      {BaseEncoding::Base16, "f", "66"},
      {BaseEncoding::Base16, "fo", "666F"},
      {BaseEncoding::Base16, "foo", "666F6F"},
      {BaseEncoding::Base16, "foob", "666F6F62"},
      {BaseEncoding::Base16, "fooba", "666F6F6261"},
      {BaseEncoding::Base16, "foobar", "666F6F626172"},
      // The two base64 alphabets differ in the characters for 62 and 63.
      {BaseEncoding::Base64, "\xfb\xff\xbf", "+/+/"},
      {BaseEncoding::Base64Url, "\xfb\xff\xbf", "-_-_"},
      {BaseEncoding::Base64Url, "f", "Zg=="},
  };
  for (const Case& c : cases) {
    const std::string_view name = base_encoding_name(c.encoding);
    EXPECT_EQ(encode_base(c.encoding, c.bytes), c.text) << name << " " << c.bytes;
    EXPECT_EQ(decoded(c.encoding, c.text), c.bytes) << name << " " << c.text;
    EXPECT_TRUE(is_valid_base(c.encoding, c.text)) << name << " " << c.text;
  }
}

// The messages fix the order of the checks. Total length comes first: "aGVs bG8=" has 9 characters
// and is refused for that, not for its space. The digits before the padding are counted ahead of
// the alphabet check: "CO1=====" reports its length, as three base32 digits never end a whole
// number of bytes, although 1 is no base32 digit. Leftover low bits must be zero: h in "Zh==" is
// 33, binary 100001, and its last four bits belong to no byte.
TEST(BaseCodecs, RefusesWhatTheEncoderNeverWrites) {
  struct Case {
    BaseEncoding encoding;
    const char* text;
    const char* error;
  } cases[] = {
      {BaseEncoding::Base64, "aGVsbG8", "invalid length 7"},
      {BaseEncoding::Base64, "aGVs bG8=", "invalid length 9"},
      {BaseEncoding::Base64, "aGVsbG8 ", "invalid character at index 7"},
      {BaseEncoding::Base64, "aG=sbG8=", "invalid character at index 2"},
      {BaseEncoding::Base64, "Zg=", "invalid length 3"},
      {BaseEncoding::Base64, "Zm9v====", "invalid padding at index 4"},
      {BaseEncoding::Base64, "Z===", "invalid length 4"},
      {BaseEncoding::Base64, "====", "invalid padding at index 0"},
      {BaseEncoding::Base64, "Zh==", "non-zero trailing bits at index 1"},
      {BaseEncoding::Base64, "Zm9=", "non-zero trailing bits at index 2"},
      {BaseEncoding::Base64, "-_-_", "invalid character at index 0"},
      {BaseEncoding::Base64Url, "+/+/", "invalid character at index 0"},
      {BaseEncoding::Base32, "my======", "invalid character at index 0"},
      {BaseEncoding::Base32, "MZXW6YQ", "invalid length 7"},
      {BaseEncoding::Base32, "MZX=====", "invalid length 8"},
      {BaseEncoding::Base32, "MZ======", "non-zero trailing bits at index 1"},
      {BaseEncoding::Base32, "CO1=====", "invalid length 8"},
      {BaseEncoding::Base32, "01======", "invalid character at index 0"},
      {BaseEncoding::Base32Hex, "WW======", "invalid character at index 0"},
      {BaseEncoding::Base16, "4A6", "invalid length 3"},
      {BaseEncoding::Base16, "4a6b", "invalid character at index 1"},
      {BaseEncoding::Base16, "4G", "invalid character at index 1"},
      {BaseEncoding::Base16, "4A==", "invalid padding at index 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoded(c.encoding, c.text), "error: " + std::string(c.error))
        << base_encoding_name(c.encoding) << " " << c.text;
    EXPECT_FALSE(is_valid_base(c.encoding, c.text)) << base_encoding_name(c.encoding) << " " << c.text;
  }
}

// "Z" carries 6 bits and "MZX" 15; whole bytes never encode to such a digit count, so both are
// length errors. A '=' is refused in this form even where it would complete the block.
TEST(BaseCodecs, UnpaddedForm) {
  EXPECT_EQ(encode_base(BaseEncoding::Base64Url, "fo", BasePadding::Absent), "Zm8");
  EXPECT_EQ(encode_base(BaseEncoding::Base32, "f", BasePadding::Absent), "MY");
  EXPECT_EQ(decoded(BaseEncoding::Base64Url, "Zm8", BasePadding::Absent), "fo");
  EXPECT_EQ(decoded(BaseEncoding::Base32, "MZXW6YQ", BasePadding::Absent), "foob");
  EXPECT_EQ(decoded(BaseEncoding::Base64, "Zm8=", BasePadding::Absent), "error: invalid padding at index 3");
  EXPECT_EQ(decoded(BaseEncoding::Base64, "Z", BasePadding::Absent), "error: invalid length 1");
  EXPECT_EQ(decoded(BaseEncoding::Base32, "MZX", BasePadding::Absent), "error: invalid length 3");
}

// Lengths 250 to 256 leave each possible remainder for blocks of 3 bytes (base64) and 5 bytes
// (base32), and the longest input holds all 256 byte values.
TEST(BaseCodecs, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (BaseEncoding encoding : {BaseEncoding::Base64, BaseEncoding::Base64Url, BaseEncoding::Base32,
                                BaseEncoding::Base32Hex, BaseEncoding::Base16}) {
    for (BasePadding padding : {BasePadding::Required, BasePadding::Absent}) {
      // Every length of a final block, not just whole blocks.
      for (std::size_t length = 250; length <= bytes.size(); ++length) {
        // The view carries its length, which matters because the first byte is zero: as a C string
        // the input would be empty.
        const std::string_view input = std::string_view(bytes).substr(0, length);
        EXPECT_EQ(decoded(encoding, encode_base(encoding, input, padding), padding), input)
            << base_encoding_name(encoding) << " " << length;
      }
    }
  }
}

TEST(BaseCodecs, ContentEncodingNames) {
  for (const char* name : {"base64", "base64url", "base32", "base32hex", "base16"}) {
    auto encoding = base_encoding_from_name(name);
    ASSERT_TRUE(encoding) << name;
    EXPECT_EQ(base_encoding_name(*encoding), name);
  }
  // Names are matched by case, so a capital B makes the name unknown.
  EXPECT_EQ(base_encoding_from_name("Base64"), std::nullopt);
  EXPECT_EQ(base_encoding_from_name("rot13"), std::nullopt);
}

}  // namespace
}  // namespace kestrova::text
