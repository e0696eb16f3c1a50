// Media types as Content-Type headers and the "content" keys of API descriptions write them:
// type "/" subtype, then parameters ";" name "=" value (RFC 9110 section 8.3.1).
//
// Type, subtype and parameter names are tokens, kept in ASCII lower case (they compare without
// regard to case). Values are tokens or quoted strings; a quoted string is kept unescaped. The
// source text is kept as it was given. Spaces and tabs around the whole text and around ';' are
// allowed; empty parameters (";;", a trailing ';') are passed over, since real headers carry them;
// anything else that is no parameter makes the whole text no media type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kestrova::text {

struct MediaTypeParameter {
  std::string name;   // lower case
  std::string value;  // as written, quoted strings unescaped

  friend bool operator==(const MediaTypeParameter&, const MediaTypeParameter&) = default;
};

struct MediaTypeError {
  enum class Kind : std::uint8_t {
    InvalidType,            // the type is empty or holds a byte that is no token character
    MissingSlash,
    InvalidSubtype,
    InvalidParameter,       // no '=', an empty or invalid name, or an invalid value
    UnterminatedQuotedString,
  };
  Kind kind = Kind::InvalidType;
  std::size_t index = 0;  // the byte offset where the text stopped being a media type

  [[nodiscard]] std::string message() const;
  friend bool operator==(const MediaTypeError&, const MediaTypeError&) = default;
};

class MediaType {
 public:
  // The text it was parsed from, unchanged.
  [[nodiscard]] std::string_view source() const noexcept { return source_; }
  // type "/" subtype in lower case, without parameters.
  [[nodiscard]] std::string_view essence() const noexcept { return essence_; }
  [[nodiscard]] std::string_view type() const noexcept { return std::string_view(essence_).substr(0, slash_); }
  // The whole subtype, suffix included ("vnd.api+json").
  [[nodiscard]] std::string_view subtype() const noexcept {
    return std::string_view(essence_).substr(slash_ + 1);
  }
  // What follows the last '+' of the subtype ("json" for "vnd.api+json"), or std::nullopt.
  [[nodiscard]] std::optional<std::string_view> suffix() const noexcept;

  // In the order written; a name may occur more than once.
  [[nodiscard]] const std::vector<MediaTypeParameter>& parameters() const noexcept { return parameters_; }
  // The value of the first parameter of that name, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string_view> parameter(std::string_view name) const noexcept;

  // The essence and the parameters, values quoted where they are no token:
  // `text/plain; charset=utf-8; title="a b"`. Parsing this text gives an equal media type.
  [[nodiscard]] std::string serialize() const;

  // Equal when essence and parameters are; the source text does not count.
  friend bool operator==(const MediaType& a, const MediaType& b) {
    return a.essence_ == b.essence_ && a.parameters_ == b.parameters_;
  }

 private:
  friend core::Result<MediaType, MediaTypeError> parse_media_type(std::string_view text);

  std::string source_;
  std::string essence_;
  std::size_t slash_ = 0;
  std::vector<MediaTypeParameter> parameters_;
};


[[nodiscard]] core::Result<MediaType, MediaTypeError> parse_media_type(std::string_view text);

// A Content-Type value: trimmed of Unicode white space and parsed; when that fails, parsed once
// more with the white space before each ';' outside quoted strings removed. Nothing when both fail.
[[nodiscard]] std::optional<MediaType> parse_content_type(std::string_view text);

// Whether `range`, read as a media range, covers `type`: each of type and subtype matches when the
// range has "*" there or both are equal. A "*" in `type` is an ordinary character.
[[nodiscard]] bool media_range_matches(const MediaType& range, const MediaType& type) noexcept;

// 0, 1 or 2: one for a type other than "*" and one for a subtype other than "*".
[[nodiscard]] int media_range_specificity(const MediaType& range) noexcept;

// Whether a media type (lower-case type and subtype) carries JSON.
[[nodiscard]] bool is_json_media_type(std::string_view type, std::string_view subtype) noexcept;
// The subtype is "xml" or ends with "+xml".
[[nodiscard]] bool is_xml_subtype(std::string_view subtype) noexcept;
// The same for a media type text; false for a text that is no media type.
[[nodiscard]] bool is_xml_media_type(std::string_view text);
// Plain text: "text/" other than JSON, YAML and XML. A byte-exact test on the text, parameters
// included.
[[nodiscard]] bool is_plain_text_media_type(std::string_view text) noexcept;

}  // namespace kestrova::text
