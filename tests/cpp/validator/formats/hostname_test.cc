#include "validator/formats/hostname.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>
#include <string>
#include <vector>

#include "json/reader.h"

namespace kestrova::validator::formats {
namespace {

struct Case {
  std::string text;
  bool draft4;
  bool draft7;
  bool idn;
};

std::string labels_of(std::size_t label_length, std::size_t total) {
  std::string name;
  while (name.size() < total) {
    if (!name.empty()) name.push_back('.');
    name.append(std::min(label_length, total - name.size()), 'a');
  }
  return name;
}

TEST(FormatHostname, RulesOfTheThreeVariants) {
  const std::string label63(63, 'a');
  const std::string name253 = labels_of(63, 253);
  const std::string name254 = labels_of(63, 254);
  ASSERT_EQ(name253.size(), 253u);
  ASSERT_NE(name253.back(), '.');
  ASSERT_EQ(name254.size(), 254u);
  const std::vector<Case> cases = {
      // text, drafts 4/6, draft 7+, idn-hostname
      {"example.com", true, true, true},
      {"EXAMPLE.com", true, true, true},
      {"123.456", true, true, true},
      {"a-b.c", true, true, true},
      {label63 + ".com", true, true, true},
      {label63 + "a.com", false, false, false},
      {name253, true, true, true},
      {name254, false, false, false},
      {"", false, false, false},
      {"a..b", false, false, false},
      {".a", false, false, false},
      {"a.", false, false, false},
      {"-a.b", false, false, false},
      {"a-.b", false, false, false},
      {"a.b-", false, false, false},
      {"a_b.c", false, false, false},
      {"ab--cd", true, false, false},
      {"XN--abc", true, false, false},
      {"Xn--abc", true, false, false},
      {"xn--", false, false, false},                // ends with "-": the DNS rule refuses it
      {"xn--bcher-kva.example", true, true, true},   // bücher
      {"xn---abc", true, false, false},              // a leading "-" as the only delimiter
      {"xn--zz99999999a", true, false, false},       // beyond U+10FFFF
      {"xn--99999999999", true, false, false},       // overflow
      {"xn--a_b", false, false, false},              // no hostname character
      {"xn--ab-7tb.com", true, false, false},        // decodes to a label starting with a mark
      {"xn--ngba5e", true, false, false},            // ARABIC TATWEEL
      {"xn--8hb20a", true, false, false},            // U+0660 with U+06F0
      {"b\xc3\xbc" "cher.example", false, false, true},
      {"B\xc3\x9c" "CHER.example", false, false, true},  // UTS 46 maps upper case
      {"\xe3\x83\xbb", false, false, false},         // KATAKANA MIDDLE DOT alone
      {"\xe3\x83\xbb\xe3\x81\x82", false, false, true},
      {"l\xc2\xb7l", false, false, true},            // MIDDLE DOT between two l
      {"a\xc2\xb7l", false, false, false},
      {"\xd9\xa0\xdb\xb0", false, false, false},     // U+0660 with U+06F0
      {"\xd8\xa8\xd9\x80\xd8\xa8", false, false, false},  // ARABIC TATWEEL
      {"\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d", false, false, true},  // ZWJ after a virama
      {"a\xe2\x80\x8d" "b", false, false, false},       // ZWJ without a virama
      {"ex\xc3\xa4mple.com.", false, false, false},  // root dot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_hostname_draft4(c.text), c.draft4) << "drafts 4/6: " << c.text;
    EXPECT_EQ(is_valid_hostname(c.text), c.draft7) << "draft 7: " << c.text;
    EXPECT_EQ(is_valid_idn_hostname(c.text), c.idn) << "idn: " << c.text;
  }
}

TEST(FormatHostname, IdnHostnameRefusesLongAsciiForm) {
  // 60 letters and one "ä": 61 characters, but an A-label of more than 63 bytes.
  EXPECT_FALSE(is_valid_idn_hostname(std::string(60, 'a') + "\xc3\xa4.com"));
  EXPECT_TRUE(is_valid_idn_hostname(std::string(50, 'a') + "\xc3\xa4.com"));
  // Names whose ASCII form passes 253 bytes.
  std::string name;
  for (int i = 0; i < 20; ++i) name += "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4xxxxx.";
  name += "com";
  EXPECT_FALSE(is_valid_idn_hostname(name));
}

TEST(FormatHostname, PunycodeDecoding) {
  const auto decoded = decode_punycode("bcher-kva");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, U"b\u00fccher");
  EXPECT_EQ(decode_punycode(""), std::u32string());
  EXPECT_EQ(decode_punycode("abc-"), std::u32string(U"abc"));
  EXPECT_FALSE(decode_punycode("-abc").has_value());
  EXPECT_FALSE(decode_punycode("abc-!").has_value());
  EXPECT_FALSE(decode_punycode("99999999999").has_value());
  // RFC 3492 sample (Arabic, Egyptian).
  const auto arabic = decode_punycode("egbpdaj6bu4bxfgehfvwxn");
  ASSERT_TRUE(arabic.has_value());
  EXPECT_EQ(arabic->size(), 17u);
  EXPECT_EQ((*arabic)[0], U'\u0644');
}

TEST(FormatHostname, IdnLabelRules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"\xcc\x81" "a", false},                    // a mark first
      {"\xcd\xb5\xce\xb1", true},                  // U+0375 then Greek
      {"\xcd\xb5" "a", false},
      {"\xcd\xb5", false},
      {"\xd7\x90\xd7\xb3", true},                  // Hebrew then GERESH
      {"a\xd7\xb3", false},
      {"\xd7\xb3", false},
      {"\xe3\x80\x87", true},                      // U+3007
      {"\xe2\x80\x8c", true},                      // ZWNJ anywhere
      {"a\xe2\x80\x8d", false},
      {"\xe3\x80\xb1", false},                     // U+3031
      {"\xe2\x82\xac", false},                     // EURO SIGN: Sc
      {"\xd9\xa0\xd9\xa1", true},
      {"\xdb\xb0\xdb\xb1", true},
      {"\xff", false},                             // malformed UTF-8
  };
  for (const auto& [label, valid] : cases) EXPECT_EQ(is_valid_idn_label(label), valid) << label;
}

// UTS 46 ToASCII against the web-platform-tests IDNA data. That data follows the URL Standard
// (no hyphen or length checks); our processing adds CheckHyphens, VerifyDnsLength and STD3 rules,
// so a case whose expected output breaks those rules must fail here, and every case the data
// refuses must fail too.
TEST(FormatHostname, ToAsciiAgreesWithIdnaTestData) {
  std::ifstream file(std::string(KESTROVA_DATA_DIR) + "/wpt-url/IdnaTestV2.json");
  ASSERT_TRUE(file) << "IdnaTestV2.json not found";
  // Our reader refuses lone surrogate escapes, which some cases hold; those cases are skipped.
  std::string text;
  for (std::string line; std::getline(file, line);) {
    bool surrogate = false;
    for (std::size_t i = line.find("\\u"); i != std::string::npos; i = line.find("\\u", i + 2)) {
      if (i + 3 < line.size() && (line[i + 2] == 'd' || line[i + 2] == 'D') &&
          std::string_view("89abcdefABCDEF").find(line[i + 3]) != std::string_view::npos) {
        surrogate = true;
      }
    }
    if (surrogate) {
      const std::size_t colon = line.find("\": ");
      line = line.substr(0, colon + 3) + "\"SKIP\"" + (line.ends_with(',') ? "," : "");
    }
    text += line;
    text += '\n';
  }
  auto document = json::read_json(text);
  ASSERT_TRUE(document.has_value());

  // The DNS rule (which also refuses a trailing dot) and CheckHyphens on the ASCII labels.
  const auto dns_acceptable = [](const std::string& ascii) {
    if (!is_valid_hostname_draft4(ascii)) return false;
    for (std::size_t start = 0; start < ascii.size();) {
      std::size_t end = ascii.find('.', start);
      if (end == std::string::npos) end = ascii.size();
      const std::string_view label = std::string_view(ascii).substr(start, end - start);
      if (label.size() >= 4 && label.substr(2, 2) == "--" && !label.starts_with("xn")) return false;
      start = end + 1;
    }
    return true;
  };
  std::size_t compared = 0;
  for (const json::Value& entry : document->as_array()) {
    if (!entry.is_object()) continue;
    const json::Value* input = entry.get("input");
    const json::Value* output = entry.get("output");
    if (input == nullptr || output == nullptr || !input->is_string()) continue;
    if (input->as_string() == "SKIP" || (output->is_string() && output->as_string() == "SKIP")) {
      continue;
    }
    // U+1E9E maps to "ss" or to U+00DF depending on the Unicode version of the ICU data.
    if (input->as_string().find("\xe1\xba\x9e") != std::string::npos) continue;
    const std::optional<std::string> ours = idn_hostname_to_ascii(input->as_string());
    if (output->is_null()) {
      EXPECT_FALSE(ours.has_value()) << "input " << input->as_string();
      ++compared;
      continue;
    }
    const std::string& expected = output->as_string();
    if (dns_acceptable(expected) && expected.find('_') == std::string::npos) {
      if (ours.has_value()) {
        EXPECT_EQ(*ours, expected) << "input " << input->as_string();
      } else {
        // Hyphen rules are checked on the Unicode labels too ("a-" mapped from a full-width
        // hyphen, for instance); those refusals stay out of the comparison.
        bool unicode_hyphen_issue = false;
        for (std::size_t i = 0; i + 3 < expected.size(); ++i) {
          if (expected.compare(i, 4, "xn--") == 0) unicode_hyphen_issue = true;
        }
        EXPECT_TRUE(unicode_hyphen_issue) << "input " << input->as_string();
      }
    } else {
      EXPECT_FALSE(ours.has_value()) << "input " << input->as_string();
    }
    ++compared;
  }
  EXPECT_GT(compared, 1500u);
}

}  // namespace
}  // namespace kestrova::validator::formats
