/*
 * Turns reference and identifier texts into owned, normalised URIs; a failure comes back as a
 * parse or a resolve error that carries the offending text. `resolve_reference` works against the
 * caller's base, while `absolute_uri` takes a text alone and falls back on the default base when
 * it has no scheme.
 */
#include "validator/referencing/reference_uri.h"

#include <string>
#include <utility>

namespace kestrova::validator::referencing {

core::Result<text::OwnedUri, text::UriError> resolve_reference(const SharedUri& base,
                                                               std::string_view reference) {
  // "#foo" met inside a resource whose URI already ends in "#foo": nothing to resolve.
  if (!reference.empty() && reference.front() == '#' && base.text().ends_with(reference)) {
    return base.owned();
  }
  // Resolution starts from the base without its fragment, so "#bar" against "urn:x#foo" gives
  // "urn:x#bar".
  const text::UriReference base_view = base.parsed().without_fragment();
  const auto parsed = text::parse_uri_reference(reference);
  if (!parsed) {
    return core::fail(text::UriError{text::UriError::Parse{std::string(reference), true, parsed.error()}});
  }
  const auto resolved = text::resolve_uri(base_view, *parsed);
  if (!resolved) {
    return core::fail(text::UriError{
        text::UriError::Resolve{std::string(reference), text::OwnedUri(base_view), resolved.error()}});
  }
  return text::normalize_uri(resolved->view()).to_owned();
}

core::Result<text::OwnedUri, text::UriError> absolute_uri(std::string_view text) {
  const auto parsed = text::parse_uri_reference(text);
  if (!parsed) {
    return core::fail(text::UriError{text::UriError::Parse{std::string(text), true, parsed.error()}});
  }
  text::MaybeOwnedUri normalized = text::normalize_uri(*parsed);
  if (parsed->has_scheme()) {
    // Having a scheme is not enough: the normalised text must also parse as a full URI, and the
    // error then quotes that text, not the caller's.
    const auto absolute = text::parse_uri(normalized.text());
    if (!absolute) {
      return core::fail(text::UriError{
          text::UriError::Parse{std::string(normalized.text()), false, absolute.error()}});
    }
    return text::OwnedUri(*absolute);
  }
  const text::UriReference base = default_base_uri()->parsed();
  const auto resolved = text::resolve_uri(base, normalized.view());
  if (!resolved) {
    return core::fail(
        text::UriError{text::UriError::Resolve{std::string(text), text::OwnedUri(base), resolved.error()}});
  }
  return text::normalize_uri(resolved->view()).to_owned();
}

}  // namespace kestrova::validator::referencing
