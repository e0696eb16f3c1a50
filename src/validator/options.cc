/*
 * Answers the questions schema compilation asks of the validation options, and prepares the URIs
 * and registry settings a root schema is compiled against. The CompileConfig lookups read one
 * shared options object: media types and encodings try the caller's table first and then the
 * library defaults, while custom keywords and formats have no fallback. On the registry side,
 * prepare_registry files the root schema under its normalized URI, and root_uri_lookup finds the
 * root's URI again in a finished registry. The two retrievers fetch nothing and end every call in
 * an error.
 */
#include "validator/options.h"

#include <array>

#include "core/internal_error.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator {

namespace {

using referencing::SourceError;

// The dialects the OpenAPI 3.1 and 3.2 specifications publish; all of them are 2020-12.
constexpr std::array<std::string_view, 5> kOpenApiDialects = {
    "https://spec.openapis.org/oas/3.1/dialect/base",
    "https://spec.openapis.org/oas/3.1/dialect/2024-10-25",
    "https://spec.openapis.org/oas/3.1/dialect/2024-11-10",
    "https://spec.openapis.org/oas/3.2/dialect/2025-09-17",
    "https://spec.openapis.org/oas/3.2/dialect/2026-02-26",
};

}  // namespace

core::Result<json::Value, SourceError> BuiltinRetriever::retrieve(
    const text::UriReference& uri) const {
  // A relative reference has no scheme; it reads as empty text here and ends in the unknown-scheme
  // error below.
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

bool CompileConfig::supports_vocabulary(std::string_view uri) const {
  const auto& declared = options_->custom_vocabularies;
  return !declared.empty() && declared.contains(std::string(uri));
}

keywords::ContentCheck CompileConfig::media_type_check(std::string_view name) const {
  const std::string key(name);
  if (const auto found = options_->content_media_type_checks.find(key);
      found != options_->content_media_type_checks.end()) {
    // An entry without a value switches the type off: null is returned here, so a default under
    // the same name is not consulted.
    return found->second.value_or(nullptr);
  }
  const auto& defaults = keywords::default_content_media_types();
  if (const auto found = defaults.find(key); found != defaults.end()) return found->second;
  return nullptr;
}

std::optional<keywords::ContentEncoding> CompileConfig::encoding_check(std::string_view name) const {
  const std::string key(name);
  if (const auto found = options_->content_encoding_checks.find(key);
      found != options_->content_encoding_checks.end()) {
    // As with media types, an entry that holds no value ends the search with no encoding instead
    // of falling through to the defaults.
    return found->second;
  }
  const auto& defaults = keywords::default_content_encodings();
  if (const auto found = defaults.find(key); found != defaults.end()) return found->second;
  return std::nullopt;
}

std::optional<keywords::ContentConverter> CompileConfig::encoding_converter(
    std::string_view name) const {
  const auto entry = encoding_check(name);
  // An encoding whose check is null counts as absent, so its converter is withheld too.
  if (!entry || entry->check == nullptr) return std::nullopt;
  return entry->convert;
}

const KeywordFactory* CompileConfig::custom_keyword(std::string_view name) const {
  if (options_->keywords.empty()) return nullptr;
  const auto found = options_->keywords.find(std::string(name));
  // The factory stays owned by the options; the returned pointer is valid only while its map entry
  // exists.
  return found == options_->keywords.end() ? nullptr : found->second.get();
}

const core::Ref<const FormatChecker>* CompileConfig::custom_format(std::string_view name) const {
  if (options_->formats.empty()) return nullptr;
  const auto found = options_->formats.find(std::string(name));
  // This is the address of the stored reference, which shares no ownership: a caller that must
  // outlive the options has to copy the Ref.
  return found == options_->formats.end() ? nullptr : &found->second;
}

core::Result<referencing::RegistryOptions, text::UriError> prepare_registry(
    referencing::RegistryOptions settings, std::string_view root_uri, const json::Value& root_schema,
    referencing::Draft draft) {
  // Trailing hashes go first, so "root.json#" and "root.json" file the schema under the same key.
  // A URI that cannot be made absolute fails before the resources are touched.
  auto parsed = referencing::absolute_uri(referencing::trim_trailing_hashes(root_uri));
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
  // The registry may hold the root without its empty fragment: for "root.json#" the second lookup
  // asks for "root.json". A non-empty fragment gets no second try and ends in the internal error.
  if (view.has_fragment() && view.fragment()->empty()) {
    const text::OwnedUri bare(view.without_fragment());
    if (referencing::find_resource(registry, bare.text())) return referencing::make_shared_uri(bare);
  }
  core::raise_internal_error("generated registry is missing root URI '" + std::string(text) + "'");
}

core::Result<text::OwnedUri, text::UriError> resolve_base_uri(
    const std::optional<std::string>& base, std::optional<std::string_view> identifier) {
  // An explicit base wins over the schema's own identifier, and a bad base is an error rather than
  // a reason to try the identifier.
  if (base) return referencing::absolute_uri(*base);
  if (identifier) return referencing::absolute_uri(*identifier);
  return referencing::default_base_uri()->owned();
}

referencing::Draft draft_for_dialect_uri(std::string_view text) noexcept {
  const std::string_view trimmed = referencing::trim_trailing_hashes(text);
  for (const std::string_view dialect : kOpenApiDialects) {
    if (trimmed.size() == dialect.size() && trimmed == dialect) {
      return referencing::Draft::Draft202012;
    }
  }
  // The trimmed text serves only the dialect comparison; an unlisted URI is passed on as written.
  return referencing::draft_from_url(text);
}

BoxedError custom_keyword_error(BoxedError error, const json::Value& value,
                                const Location& location, std::string_view name) {
  // The kind is moved out, so the incoming error is used up: its own value and locations are
  // dropped and replaced by the arguments.
  ValidationErrorKind kind = std::move(error->kind());
  if (auto* custom = std::get_if<CustomErrorPayload>(&kind.payload())) {
    // Only a custom payload carries a keyword name; other kinds pass through unchanged.
    custom->keyword = std::string(name);
  }
  return std::make_unique<ValidationError>(std::move(kind), json::Value(value), empty_location(),
                                           location, location);
}

}  // namespace kestrova::validator
