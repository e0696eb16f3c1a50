/*
 * Checks the email and idn-email formats, the options that narrow them, the separate check of an
 * internationalised domain, and the address parser. The main table runs both checkers on the same
 * texts, which shows where they part. The later tests change one option at a time and look at the
 * domain check and the parser on their own.
 */
#include "validator/formats/email.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova::validator::formats {
namespace {

struct Case {
  std::string text;
  // The two verdicts differ only in rows with non-ASCII bytes, in the local part or in the domain;
  // the encoded "xn--" domain passes both.
  bool email;
  bool idn_email;
};

// Display text is accepted only with a complete pair of angle brackets. Unquoted local parts may
// not start or end with a dot or hold two in a row, whereas quoted ones may hold "..". A local
// part may have 64 bytes but not 65. In brackets, an IPv6 address needs its tag, in any letter
// case.
TEST(FormatEmail, DefaultOptions) {
  const std::vector<Case> cases = {
      {"a@example.com", true, true},
      {"joe.bloggs@example.com", true, true},
      {"te~st@example.com", true, true},
      {"~test@example.com", true, true},
      {"test~@example.com", true, true},
      {"\"joe bloggs\"@example.com", true, true},
      {"\"joe..bloggs\"@example.com", true, true},
      {"\"\"@example.com", true, true},            // empty quoted local part, judged as "a"
      {"\"\"@ab--cd.com", false, false},
      {"joe.bloggs@[127.0.0.1]", true, true},
      {"joe.bloggs@[IPv6:::1]", true, true},
      {"joe.bloggs@[ipv6:::1]", true, true},
      {"joe.bloggs@[IPV6:2001:db8::1]", true, true},
      {"joe.bloggs@[::1]", false, false},          // no tag: read as IPv4
      {"joe.bloggs@[127.0.0.300]", false, false},
      {"joe.bloggs@[127.0.0.01]", false, false},
      {"joe.bloggs@[1.2.3.4.5]", false, false},
      {"Joe Bloggs <joe@example.com>", true, true},
      {"\"Joe Bloggs\" <joe@example.com>", true, true},
      {"<joe@example.com>", true, true},
      {"Joe <joe@example.com", false, false},
      {"joe.@example.com", false, false},
      {".joe@example.com", false, false},
      {"jo..e@example.com", false, false},
      {"joe@invalid=domain.com", false, false},
      {"joe@ab--cd.com", false, false},            // draft 7 hostname rule, whatever the draft
      {"joe@example.com.", false, false},
      {"joe", false, false},
      {"@example.com", false, false},
      {"joe@", false, false},
      {"joe@@example.com", false, false},
      {"jo e@example.com", false, false},
      {"\xc3\xa9l\xc3\xa8ve@example.com", false, true},
      {"\"\xc3\xa9l\xc3\xa8ve\"@example.com", false, true},
      {"joe@\xc3\xa9xample.com", false, true},
      {"joe@xn--xample-9ua.com", true, true},
      {"joe@[IPv6:::1", false, false},
      {std::string(65, 'a') + "@example.com", false, false},
      {std::string(64, 'a') + "@example.com", true, true},
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') +
           "." + std::string(61, 'e') + ".com",
       false, false},                              // addr-spec over 254 bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_email(c.text), c.email) << "email: " << c.text;
    EXPECT_EQ(is_valid_idn_email(c.text), c.idn_email) << "idn-email: " << c.text;
  }
}

TEST(FormatEmail, OptionsNarrowWhatIsAccepted) {
  // Each options object starts from the defaults and changes a single field, so a refusal can be
  // put down to that field.
  EmailCheckOptions no_display;
  no_display.display_text_allowed = false;
  EXPECT_FALSE(is_valid_email("Joe <joe@example.com>", no_display));
  EXPECT_FALSE(is_valid_idn_email("Joe <joe@example.com>", no_display));
  EXPECT_TRUE(is_valid_email("joe@example.com", no_display));

  EmailCheckOptions no_literal;
  no_literal.domain_literal_allowed = false;
  EXPECT_FALSE(is_valid_email("joe@[127.0.0.1]", no_literal));
  EXPECT_FALSE(is_valid_idn_email("joe@[IPv6:::1]", no_literal));

  EmailCheckOptions two_parts;
  two_parts.min_domain_parts = 2;
  // "localhost" is a single part and passes under the defaults, so the next line shows that the
  // refusal comes from the minimum of 2.
  EXPECT_FALSE(is_valid_email("joe@localhost", two_parts));
  EXPECT_TRUE(is_valid_email("joe@localhost"));
  EXPECT_TRUE(is_valid_email("joe@example.com", two_parts));
  // The empty quoted local part is judged by a substitute, and that route has to respect the
  // options as well.
  EXPECT_TRUE(is_valid_email("\"\"@example.com", two_parts));
  EXPECT_FALSE(is_valid_email("\"\"@localhost", two_parts));
}

TEST(FormatEmail, IdnDomainChecks) {
  // Takes the domain alone, without local part or "@". Square brackets switch from the host name
  // rules to those for address literals.
  EXPECT_TRUE(check_idn_email_domain("\xc3\xa9xample.com"));
  EXPECT_TRUE(check_idn_email_domain("[IPv6:::1]"));
  EXPECT_TRUE(check_idn_email_domain("[1.2.3.4]"));
  EXPECT_FALSE(check_idn_email_domain("[1.2.3.4.5.6.7.8.9]"));
  // An empty literal holds no address and is refused, like the one with too many numbers above.
  EXPECT_FALSE(check_idn_email_domain("[]"));
  EXPECT_FALSE(check_idn_email_domain("a_b.com"));
}

TEST(FormatEmail, ParserGivesThePartsInsideAngleBrackets) {
  // The display text holds an unquoted dot after "Q" and is still accepted; neither it nor the
  // brackets end up in the parts.
  const auto parts = parse_email_address("Joe Q. Public <joe.q@example.com>", EmailCheckOptions{});
  // An ASSERT, because the lines below dereference the optional and must not run when it is empty.
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->local_part, "joe.q");
  EXPECT_EQ(parts->domain, "example.com");
}

}  // namespace
}  // namespace kestrova::validator::formats
