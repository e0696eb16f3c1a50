// The rules by which the registry turns texts into URIs. Resources are stored under the texts these
// rules produce and every lookup produces its texts by the same rules, so a reference finds what an
// identifier registered whenever both name the same URI.
//
// - `resolve_reference`: a reference text against a base URI (the base's fragment ignored), then
//   RFC 3986 syntax-based normalisation. A bare fragment that the base already ends with gives the
//   base itself, unparsed.
// - `absolute_uri`: a text on its own ("$schema" values, custom vocabulary keys, identifiers while
//   retrying an anchor): normalised, and resolved against "json-schema:///" when it has no scheme.
#pragma once

#include <string_view>

#include "core/result.h"
#include "text/uri.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::referencing {

[[nodiscard]] core::Result<text::OwnedUri, text::UriError> resolve_reference(const SharedUri& base,
                                                                            std::string_view reference);

[[nodiscard]] core::Result<text::OwnedUri, text::UriError> absolute_uri(std::string_view text);

// The text of a URI up to its fragment (after the query, or after the path when there is none).
[[nodiscard]] inline std::string_view text_without_fragment(std::string_view uri) noexcept {
  return uri.substr(0, uri.find('#'));
}

// `text` without any of its trailing "#" characters.
[[nodiscard]] inline std::string_view trim_trailing_hashes(std::string_view text) noexcept {
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  return text;
}

// The 30-character prefix shared by the published 2019-09 and 2020-12 meta-schema URIs, and the
// 29-character one of the draft-04, -06 and -07 URIs.
inline constexpr std::string_view kModernMetaSchemaPrefix = "https://json-schema.org/draft/";
inline constexpr std::string_view kLegacyMetaSchemaPrefix = "http://json-schema.org/draft-";

}  // namespace kestrova::validator::referencing
