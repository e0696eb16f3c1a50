/*
 * Supplies the default retrievers and the steps that prepare a root schema for a build.
 * resolve_base_uri() picks the base URI, prepare_registry() files the root schema under its URI,
 * and root_uri_lookup() later finds the form of that URI the finished registry knows. Bad URIs
 * come back as error results, while a missing root raises an internal error.
 */
#include "validator/node/options.h"

#include "core/internal_error.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator {

namespace {

using referencing::SourceError;

}  // namespace

core::Result<json::Value, SourceError> BuiltinRetriever::retrieve(
    const text::UriReference& uri) const {
  // A reference without a scheme is treated as an empty one and ends in the unknown scheme error.
  const std::string_view scheme = uri.scheme().value_or("");
  if (scheme == "http" || scheme == "https") {
    return core::fail(SourceError::plain(
        "`resolve-http` feature or a custom resolver is required to resolve external schemas via "
        "HTTP"));
  }
  if (scheme == "file") {
    return core::fail(SourceError::plain(
        "`resolve-file` feature or a custom resolver is required to resolve external schemas via "
        "files"));
  }
  return core::fail(SourceError::plain("Unknown scheme " + std::string(scheme)));
}

core::Result<json::Value, SourceError> RefusingRetriever::retrieve(
    const text::UriReference& uri) const {
  return core::fail(
      SourceError::plain("Retrieval is disabled, cannot fetch " + std::string(uri.text())));
}

ValidationOptions new_validation_options() { return ValidationOptions{}; }

core::Result<referencing::RegistryOptions, text::UriError> prepare_registry(
    referencing::RegistryOptions settings, std::string_view root_uri, const json::Value& root_schema,
    referencing::Draft draft) {
  // Trailing hashes go before parsing, so "urn:a#" is stored as "urn:a"; root_uri_lookup() allows
  // for this.
  auto parsed = referencing::absolute_uri(referencing::trim_trailing_hashes(root_uri));
  // A bad URI returns before the resources are changed.
  if (!parsed) return core::fail(std::move(parsed.error()));
  referencing::insert_resource(settings.resources, std::move(*parsed), root_schema, draft);
  return settings;
}

referencing::SharedUriRef root_uri_lookup(const referencing::Registry& registry,
                                          const text::OwnedUri& root_uri) {
  const std::string_view text = root_uri.text();
  if (referencing::find_resource(registry, text)) {
    return referencing::make_shared_uri(root_uri);
  }
  const text::UriReference view = root_uri.view();
  // For "urn:a#" the exact text is tried first, then "urn:a". A fragment with content, as in
  // "urn:a#x", gets no second try.
  if (view.has_fragment() && view.fragment()->empty()) {
    const text::OwnedUri bare(view.without_fragment());
    if (referencing::find_resource(registry, bare.text())) return referencing::make_shared_uri(bare);
  }
  core::raise_internal_error("generated registry is missing root URI '" + std::string(text) + "'");
}

core::Result<text::OwnedUri, text::UriError> resolve_base_uri(
    const std::optional<std::string>& base, std::optional<std::string_view> identifier) {
  // A configured base that does not parse is an error; the identifier is not tried instead.
  if (base) return referencing::absolute_uri(*base);
  if (identifier) return referencing::absolute_uri(*identifier);
  return referencing::default_base_uri()->owned();
}

BoxedCompileError custom_keyword_error(BoxedError error, const json::Value& value,
                                       const Location& location, std::string_view name) {
  // The kind is moved out, so `error` must not be null and is spent afterwards. Only a custom
  // payload receives the keyword name; other kinds pass unchanged.
  ValidationErrorKind kind = std::move(error->kind());
  if (auto* custom = std::get_if<CustomErrorPayload>(&kind.payload())) {
    custom->keyword = std::string(name);
  }
  return make_compile_error(std::move(kind), value, location);
}

}  // namespace kestrova::validator
