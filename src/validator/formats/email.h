// The "email" and "idn-email" formats and the e-mail address parser behind them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova::validator::formats {

struct EmailCheckOptions {
  // The least number of dot-separated parts the domain must have; 0 demands nothing.
  std::size_t min_domain_parts = 0;
  // Whether a bracketed domain literal is accepted.
  bool domain_literal_allowed = true;
  // Whether display text followed by the address in angle brackets is accepted.
  bool display_text_allowed = true;

  friend bool operator==(const EmailCheckOptions&, const EmailCheckOptions&) = default;
};

// The two parts of a parsed address, borrowed from the parsed text (for the display form, the
// parts inside the angle brackets).
struct EmailAddressParts {
  std::string_view local_part;
  std::string_view domain;
};

// The address grammar of email.cc; none when the text is no address under `options`.
[[nodiscard]] std::optional<EmailAddressParts> parse_email_address(std::string_view text,
                                                                   const EmailCheckOptions& options);

[[nodiscard]] bool is_valid_email(std::string_view text,
                                  const std::optional<EmailCheckOptions>& options = std::nullopt);
[[nodiscard]] bool is_valid_idn_email(std::string_view text,
                                      const std::optional<EmailCheckOptions>& options = std::nullopt);
// The domain of an "idn-email" address: an IDN hostname, or a bracketed IPv4 or "IPv6:" literal.
[[nodiscard]] bool check_idn_email_domain(std::string_view domain);

}  // namespace kestrova::validator::formats
