/*
 * Assembles the validator options used to compile OpenAPI schemas, and defines the custom keywords
 * they carry. Options map a keyword name to a factory; the factory's make receives the keyword's
 * value from the schema and returns an object that judges instances against it. In each keyword
 * class is_valid holds the rule, validate turns a failure into an error, and iter_errors wraps
 * that in a list. openapi_validation_options registers the example keywords itself, but not the
 * nullable one: a caller adds that through register_nullable_keyword, choosing its name and
 * whether the text "null" counts.
 */
#include "openapi/load/openapi_options.h"

#include <memory>
#include <string>
#include <vector>

#include "core/internal_error.h"
#include "openapi/load/openapi_formats.h"
#include "validator/numbers/equality.h"

namespace kestrova::openapi {
namespace {

using validator::BoxedCustomKeyword;
using validator::BoxedError;
using validator::ErrorList;
using validator::referencing::Draft;

// A null error means success and gives an empty list, so iter_errors yields at most one error.
ErrorList single_error_list(BoxedError error) {
  ErrorList errors;
  if (error) errors.push_back(std::move(error));
  return errors;
}

// Judges only instances that count as null; anything else passes whatever the flag says. With
// nullable false and null_text_counts true, both null and the string "null" fail, while with
// null_text_counts false that string is ordinary text.
class NullableKeyword final : public validator::CustomKeyword {
 public:
  NullableKeyword(bool nullable, bool null_text_counts) noexcept
      : nullable_(nullable), null_text_counts_(null_text_counts) {}

  [[nodiscard]] bool is_valid(const json::Value& instance) const override {
    return !counts_as_null(instance) || nullable_;
  }
  [[nodiscard]] BoxedError validate(const json::Value& instance) const override {
    if (is_valid(instance)) return nullptr;
    // Reached only when nullable_ is false, because is_valid accepts every instance otherwise, so
    // the fixed message holds.
    return new_custom_error("instance is null but nullable=false");
  }
  [[nodiscard]] ErrorList iter_errors(const json::Value& instance) const override {
    return single_error_list(validate(instance));
  }
  // Unlike the example keywords, a failure here must count against the instance.
  [[nodiscard]] bool annotation_only() const override { return false; }

 private:
  [[nodiscard]] bool counts_as_null(const json::Value& instance) const noexcept {
    if (instance.is_null()) return true;
    const std::string* text = instance.if_string();
    // The match is exact: "NULL" or "null" with a space around it is ordinary text.
    return null_text_counts_ && text != nullptr && *text == "null";
  }

  bool nullable_;
  bool null_text_counts_;
};

// Also serves "default", so a mismatch with a documented default carries the same message about an
// example.
class ExampleKeyword final : public validator::CustomKeyword {
 public:
  explicit ExampleKeyword(json::Value expected) : expected_(std::move(expected)) {}

  [[nodiscard]] bool is_valid(const json::Value& instance) const override {
    return validator::numbers::deep_equal_values(instance, expected_);
  }
  [[nodiscard]] BoxedError validate(const json::Value& instance) const override {
    return is_valid(instance) ? nullptr : new_custom_error("Example does not match");
  }
  [[nodiscard]] ErrorList iter_errors(const json::Value& instance) const override {
    return single_error_list(validate(instance));
  }
  // is_valid may return false for an instance that is still acceptable. This flag marks the result
  // as an annotation; returning false here would turn every undocumented value into a violation.
  [[nodiscard]] bool annotation_only() const override { return true; }

 private:
  json::Value expected_;
};

// Matches when the instance equals at least one candidate, stopping at the first. With no
// candidates nothing matches, so is_valid is false for every instance.
class ExamplesKeyword final : public validator::CustomKeyword {
 public:
  explicit ExamplesKeyword(std::vector<json::Value> candidates) : candidates_(std::move(candidates)) {}

  [[nodiscard]] bool is_valid(const json::Value& instance) const override {
    for (const json::Value& candidate : candidates_) {
      if (validator::numbers::deep_equal_values(instance, candidate)) return true;
    }
    return false;
  }
  [[nodiscard]] BoxedError validate(const json::Value& instance) const override {
    return is_valid(instance) ? nullptr : new_custom_error("No example matches");
  }
  [[nodiscard]] ErrorList iter_errors(const json::Value& instance) const override {
    return single_error_list(validate(instance));
  }
  [[nodiscard]] bool annotation_only() const override { return true; }

 private:
  std::vector<json::Value> candidates_;
};

using MadeKeyword = core::Result<BoxedCustomKeyword, BoxedError>;

class NullableKeywordFactory final : public validator::KeywordFactory {
 public:
  explicit NullableKeywordFactory(bool null_text_counts) noexcept : null_text_counts_(null_text_counts) {}

  [[nodiscard]] MadeKeyword make(const json::Value&, const json::Value& value, const validator::Location&,
                                 std::string_view) const override {
    // The type is checked before as_bool reads the value. A non-boolean such as "true" in quotes
    // makes the factory return an error instead of a keyword. The message says `nullable` under
    // whatever name the factory is registered.
    if (!value.is_bool()) return core::fail(new_custom_error("`nullable` value should be boolean"));
    return BoxedCustomKeyword(std::make_unique<NullableKeyword>(value.as_bool(), null_text_counts_));
  }

 private:
  bool null_text_counts_;
};

class ExampleKeywordFactory final : public validator::KeywordFactory {
 public:
  [[nodiscard]] MadeKeyword make(const json::Value&, const json::Value& value, const validator::Location&,
                                 std::string_view) const override {
    // No check on the value: any JSON value, null included, can be a documented example.
    return BoxedCustomKeyword(std::make_unique<ExampleKeyword>(value));
  }
};

class ExamplesKeywordFactory final : public validator::KeywordFactory {
 public:
  [[nodiscard]] MadeKeyword make(const json::Value&, const json::Value& value, const validator::Location&,
                                 std::string_view) const override {
    std::vector<json::Value> candidates;
    // A value that is not an array leaves the candidates empty, which gives a keyword that never
    // matches rather than a compile error.
    if (const json::Array* items = value.if_array()) candidates.assign(items->begin(), items->end());
    return BoxedCustomKeyword(std::make_unique<ExamplesKeyword>(std::move(candidates)));
  }
};

// The factories hold no per-schema state, so one of each serves every build.
const core::Ref<const validator::KeywordFactory>& example_keyword_factory() {
  static const core::Ref<const validator::KeywordFactory> factory = core::make_ref<ExampleKeywordFactory>();
  return factory;
}

const core::Ref<const validator::KeywordFactory>& examples_keyword_factory() {
  static const core::Ref<const validator::KeywordFactory> factory = core::make_ref<ExamplesKeywordFactory>();
  return factory;
}

// The flag is the factory's only setting, so two shared instances cover all callers. Both live in
// static storage, so the returned reference stays valid.
const core::Ref<const validator::KeywordFactory>& nullable_keyword_factory(bool null_text_counts) {
  static const core::Ref<const validator::KeywordFactory> counting = core::make_ref<NullableKeywordFactory>(true);
  static const core::Ref<const validator::KeywordFactory> strict = core::make_ref<NullableKeywordFactory>(false);
  return null_text_counts ? counting : strict;
}

// 128 MiB, both for a compiled pattern and for the memory one match may use.
constexpr std::uint64_t kPatternMemoryLimit = validator::regex::kDefaultPatternMemory;

}  // namespace

// The message is copied into the error, so the view need not outlive the call.
BoxedError new_custom_error(std::string_view message) {
  return std::make_unique<validator::ValidationError>(
      validator::ValidationErrorKind::custom(std::string(), std::string(message)), json::Value::null(),
      validator::empty_location(), validator::empty_location());
}

// The name is copied into the map's own key and the same options object is returned, so calls can
// be chained.
validator::ValidationOptions& register_format(validator::ValidationOptions& options, std::string_view name,
                                              core::Ref<const validator::FormatChecker> checker) {
  options.formats.insert_or_assign(std::string(name), std::move(checker));
  return options;
}

validator::ValidationOptions& register_keyword(validator::ValidationOptions& options, std::string_view name,
                                               core::Ref<const validator::KeywordFactory> factory) {
  options.keywords.insert_or_assign(std::string(name), std::move(factory));
  return options;
}

// The text flag is fixed at registration, so options for parameters and for other schemas must be
// registered separately when they treat the text "null" differently.
validator::ValidationOptions& register_nullable_keyword(validator::ValidationOptions& options,
                                                        std::string_view name, bool null_text_counts) {
  return register_keyword(options, name, nullable_keyword_factory(null_text_counts));
}

validator::ValidationOptions openapi_validation_options(Draft draft) {
  core::check_invariant(draft != Draft::Unknown,
                        "Draft::Unknown is internal-only and cannot be explicitly set. Custom meta-schemas are "
                        "resolved automatically when registered in the Registry.");
  validator::ValidationOptions options = validator::new_validation_options();
  options.draft = draft;
  // A schema compiled for measuring never fetches a document.
  static const validator::RetrieverRef refusing = core::make_ref<validator::RefusingRetriever>();
  // One retriever instance is shared by all options built here.
  options.retriever = refusing;
  // Set explicitly because JSON Schema 2019-09 and 2020-12 treat "format" as an annotation by
  // default, while the checkers registered below are meant to decide validity.
  options.validate_formats = true;
  for (const NamedFormat& format : openapi_formats()) register_format(options, format.name, format.checker);
  register_keyword(options, "example", example_keyword_factory());
  register_keyword(options, "default", example_keyword_factory());
  // Filled by position: the step limit first, then the same memory limit twice.
  options.pattern_options = validator::regex::BacktrackingSettings{
      validator::regex::kDefaultBacktrackLimit, kPatternMemoryLimit, kPatternMemoryLimit};
  // "examples" entered JSON Schema with draft 6, so under Draft 4 it gets no keyword here.
  if (draft != Draft::Draft4) register_keyword(options, "examples", examples_keyword_factory());
  return options;
}

}  // namespace kestrova::openapi
