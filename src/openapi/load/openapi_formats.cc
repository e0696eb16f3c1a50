/*
 * Supplies the table of format checkers that the OpenAPI validation options register. Each entry
 * pairs a name with a checker made of two function pointers, one for validity and one for whether
 * the format applies. The text and number tests are bound at compile time through the
 * string_passes and number_passes templates, which unwrap the JSON value before the test sees its
 * characters. The table is built on first use, and name lookup searches it before asking the
 * validator for its built-in formats.
 */
#include "openapi/load/openapi_formats.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/ascii.h"
#include "validator/formats/address.h"
#include "validator/formats/builtin_format.h"
#include "validator/formats/date_time.h"
#include "validator/formats/hostname.h"
#include "validator/formats/uri_formats.h"
#include "validator/numbers/readings.h"

namespace kestrova::openapi {
namespace {

namespace formats = validator::formats;

using InstanceTest = bool (*)(const json::Value&);

// Both pointers are called without a null check, so each construction must supply two real
// functions. They are set once and never change.
class FunctionFormatChecker final : public validator::FormatChecker {
 public:
  FunctionFormatChecker(InstanceTest check, InstanceTest applies) noexcept
      : check_(check), applies_(applies) {}

  [[nodiscard]] bool check(const json::Value& instance) const override { return check_(instance); }
  [[nodiscard]] bool applies_to(const json::Value& instance) const override {
    return applies_(instance);
  }

 private:
  InstanceTest check_;
  InstanceTest applies_;
};

bool is_string(const json::Value& instance) { return instance.is_string(); }
bool always(const json::Value&) { return true; }

// A text format: non-strings pass.
template <bool (*Test)(std::string_view)>
bool string_passes(const json::Value& instance) {
  const std::string* text = instance.if_string();
  return text == nullptr || Test(*text);
}

// A number format: non-numbers fail.
template <bool (*Test)(std::string_view) noexcept>
bool number_passes(const json::Value& instance) {
  const json::Number* number = instance.if_number();
  return number != nullptr && Test(number->text());
}

// Behind "binary", "byte" and "password": the names become known formats, but the content is not
// examined, so a "byte" text of "***" passes.
bool any_text(std::string_view) { return true; }
// The adapters from here on give each test the one signature that string_passes takes as its
// template argument.
bool uuid_text(std::string_view text) { return formats::is_valid_uuid(text); }
bool uuid4_text(std::string_view text) { return is_uuid4_text(text); }
bool duration_text(std::string_view text) { return formats::is_valid_duration(text); }
bool idn_hostname_text(std::string_view text) { return formats::is_valid_idn_hostname(text); }
bool iri_text(std::string_view text) { return formats::is_valid_iri(text); }
bool iri_reference_text(std::string_view text) { return formats::is_valid_iri_reference(text); }
bool json_pointer_text(std::string_view text) { return formats::is_valid_json_pointer(text); }
bool relative_json_pointer_text(std::string_view text) {
  return formats::is_valid_relative_json_pointer(text);
}
// The one-pass scan decides most texts; those with an IP literal go to the full RFC 3986 parser.
bool uri_reference_text(std::string_view text) { return formats::is_valid_uri_reference(text); }
bool uri_template_text(std::string_view text) { return formats::is_valid_uri_template(text); }

// An optional sign and decimal digits: the texts read as integers without going through a double.
bool is_plain_integer_text(std::string_view text) noexcept {
  // Only one sign is dropped: "+-5" becomes "-5", and the remaining sign then fails the digit
  // loop.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // An empty text or a lone sign is not a plain integer, so integer_text_within sends it to the
  // double reading.
  if (text.empty()) return false;
  for (const char c : text) {
    if (!core::is_ascii_digit(c)) return false;
  }
  return true;
}

// Up to this magnitude every integer has its own double; above it, neighbouring integers can share
// one, so a double no longer tells which integer was written.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

// The integer a number text denotes within [low, high]. A plain integer text beyond 64 bits is
// outside both ranges whether or not it fits 128 bits, so the signed 64-bit reading decides it.
bool integer_text_within(std::string_view text, std::int64_t low, std::int64_t high) noexcept {
  if (is_plain_integer_text(text)) {
    const std::optional<std::int64_t> value = validator::numbers::read_i64(text);
    return value && *value >= low && *value <= high;
  }
  const std::optional<double> value = validator::numbers::read_f64(text);
  // 100.0 equals its truncation and goes on; 1.5 truncates to 1 and is refused.
  if (!value || !std::isfinite(*value) || std::trunc(*value) != *value) return false;
  // The spelling matters here: 1e18 lies inside the int64 range but is refused, while the same
  // number written as 1 and eighteen zeros takes the plain integer branch and passes.
  if (std::fabs(*value) > kLargestExactInteger) return false;
  // Converting the int64 maximum to double rounds it up to 2^63, which does no harm because the
  // value is already held to 2^53. The int32 limits convert exactly.
  return *value >= static_cast<double>(low) && *value <= static_cast<double>(high);
}

// Returns a newly allocated checker that the caller owns; build_formats passes it straight to
// adopt.
FunctionFormatChecker* text_format(InstanceTest check) {
  return new FunctionFormatChecker(check, &is_string);
}
FunctionFormatChecker* number_format(InstanceTest check) {
  return new FunctionFormatChecker(check, &always);
}

std::array<NamedFormat, 17> build_formats() {
  using Checker = core::Ref<const validator::FormatChecker>;
  // Takes ownership under the concrete type first, then converts to the const base reference that
  // the table stores.
  const auto adopt = [](FunctionFormatChecker* checker) {
    return Checker(core::Ref<FunctionFormatChecker>::adopt(checker));
  };
  // One checker object is shared by three names, and any_double likewise by two.
  const Checker any_string = adopt(text_format(&string_passes<any_text>));
  const Checker any_double = adopt(number_format(&number_passes<is_double_number_text>));
  return {{
      {"binary", any_string},
      {"byte", any_string},
      {"password", any_string},
      {"uuid", adopt(text_format(&string_passes<uuid_text>))},
      {"uuid4", adopt(text_format(&string_passes<uuid4_text>))},
      {"int64", adopt(number_format(&number_passes<is_int64_number_text>))},
      {"int32", adopt(number_format(&number_passes<is_int32_number_text>))},
      {"double", any_double},
      {"float", any_double},
      {"duration", adopt(text_format(&string_passes<duration_text>))},
      {"idn-hostname", adopt(text_format(&string_passes<idn_hostname_text>))},
      {"iri", adopt(text_format(&string_passes<iri_text>))},
      {"iri-reference", adopt(text_format(&string_passes<iri_reference_text>))},
      {"json-pointer", adopt(text_format(&string_passes<json_pointer_text>))},
      {"relative-json-pointer", adopt(text_format(&string_passes<relative_json_pointer_text>))},
      {"uri-reference", adopt(text_format(&string_passes<uri_reference_text>))},
      {"uri-template", adopt(text_format(&string_passes<uri_template_text>))},
  }};
}

}  // namespace

std::span<const NamedFormat> openapi_formats() {
  // Initialised on the first call, which C++ makes safe among concurrent callers. Static storage
  // keeps the returned span valid after the call.
  static const std::array<NamedFormat, 17> table = build_formats();
  return table;
}

// The draft matters only for built-in formats: a name in the table is known under each draft.
bool is_known_format(validator::referencing::Draft draft, std::string_view name) noexcept {
  for (const NamedFormat& format : openapi_formats()) {
    if (format.name == name) return true;
  }
  return formats::builtin_format_for_draft(draft, name).has_value();
}

bool is_int32_number_text(std::string_view text) noexcept {
  // For example, 2147483647 passes and 2147483648 fails, although both fit the 64-bit reading.
  return integer_text_within(text, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max());
}

bool is_int64_number_text(std::string_view text) noexcept {
  return integer_text_within(text, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max());
}

bool is_double_number_text(std::string_view text) noexcept {
  // A text such as 1e400 fails, since it lies beyond the largest finite double, about 1.8e308.
  return validator::numbers::read_finite_f64(text).has_value();
}

bool is_uuid4_text(std::string_view text) noexcept { return formats::is_valid_uuid4(text); }

}  // namespace kestrova::openapi
