// ValidationOptions: the whole configuration of one validator build, the option types it is made of
// (custom formats and keywords, retrievers, content checks, e-mail settings), and the steps that
// turn a root schema into the registry the build resolves references through.
//
// The options are filled by the caller, lent to one build and released; the compiled validator
// keeps nothing of them except the shared handles (format checkers, keyword factories) that its
// keywords hold. The compile reads them through `CompileConfig` (compile_context.h), the narrow
// view of the operations a keyword compile function may ask for. This header includes only the
// libraries below the compiler: it is a leaf of option types.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/ref.h"
#include "core/result.h"
#include "json/value.h"
#include "text/uri.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/formats/email.h"
#include "validator/node/location.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/registry.h"
#include "validator/regex/engines.h"

namespace kestrova::validator {

class CompiledNodeCache;

// A format the caller adds (or overrides) by name.
class FormatChecker : public core::RefCounted<FormatChecker> {
 public:
  virtual ~FormatChecker() = default;
  [[nodiscard]] virtual bool check(const json::Value& instance) const = 0;
  [[nodiscard]] virtual bool applies_to(const json::Value& instance) const = 0;
};

// One compiled custom keyword. Shared by every thread that validates with the compiled validator.
class CustomKeyword {
 public:
  virtual ~CustomKeyword() = default;
  [[nodiscard]] virtual BoxedError validate(const json::Value& instance) const = 0;
  [[nodiscard]] virtual bool is_valid(const json::Value& instance) const = 0;
  [[nodiscard]] virtual ErrorList iter_errors(const json::Value& instance) const = 0;
  // True makes the keyword never fail validation; trace still reports its outcome.
  [[nodiscard]] virtual bool annotation_only() const = 0;
};

using BoxedCustomKeyword = std::unique_ptr<const CustomKeyword>;

// Makes the keyword object of a custom keyword from its schema object and value; an error fails
// the whole build.
class KeywordFactory : public core::RefCounted<KeywordFactory> {
 public:
  virtual ~KeywordFactory() = default;
  [[nodiscard]] virtual core::Result<BoxedCustomKeyword, BoxedError> make(
      const json::Value& parent, const json::Value& value, const Location& location,
      std::string_view name) const = 0;
};

using Retriever = referencing::Retriever;
using RetrieverRef = referencing::RetrieverRef;

// Fetches nothing: every scheme is refused with a text naming what would be needed.
class BuiltinRetriever final : public Retriever {
 public:
  [[nodiscard]] core::Result<json::Value, referencing::SourceError> retrieve(
      const text::UriReference& uri) const override;
};

// Refuses every URI, whatever its scheme.
class RefusingRetriever final : public Retriever {
 public:
  [[nodiscard]] core::Result<json::Value, referencing::SourceError> retrieve(
      const text::UriReference& uri) const override;
};

// What decoding a string under a content encoding gives: the decoded text; nothing (the text does
// not decode); or a ContentNotUtf8 error (it decodes, but not to UTF-8).
struct NotDecodable {};
using ContentConversion = std::variant<std::string, NotDecodable, BoxedError>;

using ContentCheck = bool (*)(std::string_view text);
using ContentConverter = ContentConversion (*)(std::string_view text);

struct ContentEncoding {
  ContentCheck check = nullptr;
  ContentConverter convert = nullptr;
};

// Settings of the e-mail formats.
using EmailOptions = formats::EmailCheckOptions;

struct ValidationOptions {
  regex::PatternOptions pattern_options = regex::BacktrackingSettings{};
  std::optional<std::string> base_uri;
  std::optional<EmailOptions> email_options;
  // A name mapped to no function switches the default check of that name off.
  std::unordered_map<std::string, std::optional<ContentCheck>> content_media_type_checks;
  std::unordered_map<std::string, std::optional<ContentEncoding>> content_encoding_checks;
  RetrieverRef retriever = core::make_ref<BuiltinRetriever>();
  std::unordered_map<std::string, core::Ref<const FormatChecker>> formats;
  std::unordered_map<std::string, core::Ref<const KeywordFactory>> keywords;
  std::unordered_set<std::string> custom_vocabularies;
  const referencing::Registry* registry = nullptr;  // not owned; outlives the build
  bool validate_schema = true;
  bool ignore_unknown_formats = true;
  // For tests: false compiles every keyword on its own, without the fused forms ("type"/"items"/
  // "minItems"/"maxItems" as one array check, "properties" taking a two-name "required"), so that
  // tests can check that both compiles give the same answers and errors.
  bool fuse_keywords = true;
  // For tests: false leaves out the fused array check only. Its evaluation output keeps the keyword
  // priority order, so it must equal the fused compile's; the fused "properties"/"required" pair
  // reports "required" beside the property children instead, by design.
  bool fuse_array_keywords = true;
  std::optional<bool> validate_formats;
  std::optional<referencing::Draft> draft;
  // Compiled reference targets shared with the other builds of the cache's owner (see
  // compiler/node_cache.h); every build that shares one has options equal in all else.
  std::shared_ptr<CompiledNodeCache> node_cache;
  bool fill_node_cache = true;  // false: the build takes from the cache and stores nothing
};

[[nodiscard]] ValidationOptions new_validation_options();

// The root schema put into the registry settings under its URI (trailing "#" removed), replacing
// any resource already there.
[[nodiscard]] core::Result<referencing::RegistryOptions, text::UriError> prepare_registry(
    referencing::RegistryOptions settings, std::string_view root_uri, const json::Value& root_schema,
    referencing::Draft draft);

// The URI under which `registry` holds the root: the URI itself, or without an empty trailing
// fragment. A registry lacking both is a broken invariant.
[[nodiscard]] referencing::SharedUriRef root_uri_lookup(const referencing::Registry& registry,
                                                        const text::OwnedUri& root_uri);

// The base URI of a build: the configured base, else the schema's identifier, else
// "json-schema:///". A relative text is read against "json-schema:///", as the registry reads
// every text that stands on its own.
[[nodiscard]] core::Result<text::OwnedUri, text::UriError> resolve_base_uri(
    const std::optional<std::string>& base, std::optional<std::string_view> identifier);

// A keyword factory's refusal as the build's compile error.
[[nodiscard]] BoxedCompileError custom_keyword_error(BoxedError error, const json::Value& value,
                                                     const Location& location,
                                                     std::string_view name);

}  // namespace kestrova::validator
