// The "enum" keyword: the instance must equal one of the options under JSON equality with exact
// numbers (1, 1.0 and 1e0 are one value).
//
// The compile step looks at the options once and picks a form by their shape, so that the common
// lists are decided without comparing JSON values: one option is compared directly; lists of
// strings (and nulls) compare a string's length and its first and last bytes packed into two
// words (up to 10 options) or look it up in a hash set (11 or more); lists of 64-bit integers (and
// nulls) binary-search a sorted array and fall back to deep equality only for numbers spelled
// otherwise (2.0, 2e0); every other list first rejects an instance of a kind no option has. All
// forms answer exactly what deep equality with every option would answer, and report the same
// error carrying the options as written (nulls and duplicates included).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/leaf.h"
#include "validator/numbers/json_type.h"

namespace kestrova::validator::keywords {

enum class EnumForm : std::uint8_t {
  Single,
  IntegerSet,
  IntegerSetOrNull,
  TypeFilter,
  StringList,
  StringListOrNull,
  StringSet,
  StringSetOrNull,
};

// A string with its length and two words taken from its ends: for at most 16 bytes these three
// determine the text, so most comparisons never touch the bytes.
struct StringKey {
  std::string text;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;

  [[nodiscard]] static StringKey of(std::string_view text);
  [[nodiscard]] bool matches(std::string_view other) const noexcept;
};

// The head and tail words of a text: 0 to 3 bytes packed into the head (first byte lowest);
// 4 to 7 bytes the first and last four as little-endian 32-bit values; 8 or more the first and
// last eight as little-endian 64-bit values.
struct StringKeyWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};
[[nodiscard]] StringKeyWords string_key_words(std::string_view text) noexcept;

// What every form shares: the options (a JSON array as written) for the error.
class EnumValidator : public LeafKeywordValidator {
 public:
  EnumValidator(Location location, json::Value options)
      : LeafKeywordValidator(std::move(location)), options_(std::move(options)) {}

  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const final;
  bool applies_to(const json::Value&) const final { return true; }

  [[nodiscard]] const json::Value& options() const noexcept { return options_; }
  [[nodiscard]] virtual EnumForm form() const noexcept = 0;

 protected:
  json::Value options_;
};

class EnumSingleValidator final : public EnumValidator {
 public:
  EnumSingleValidator(Location location, json::Value options);
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  EnumForm form() const noexcept override { return EnumForm::Single; }

 private:
  json::Value option_;
};

template <bool AcceptsNull>
class EnumIntegerSetValidator final : public EnumValidator {
 public:
  EnumIntegerSetValidator(Location location, json::Value options);
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  EnumForm form() const noexcept override {
    return AcceptsNull ? EnumForm::IntegerSetOrNull : EnumForm::IntegerSet;
  }

 private:
  std::vector<json::Value> non_null_options_;
  std::vector<std::int64_t> sorted_;  // ascending, distinct
};

class EnumTypeFilterValidator final : public EnumValidator {
 public:
  EnumTypeFilterValidator(Location location, json::Value options);
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  EnumForm form() const noexcept override { return EnumForm::TypeFilter; }
  [[nodiscard]] numbers::JsonTypeSet kinds() const noexcept { return kinds_; }

 private:
  numbers::JsonTypeSet kinds_;
};

template <bool AcceptsNull>
class EnumStringListValidator final : public EnumValidator {
 public:
  EnumStringListValidator(Location location, json::Value options);
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  EnumForm form() const noexcept override {
    return AcceptsNull ? EnumForm::StringListOrNull : EnumForm::StringList;
  }

 private:
  std::vector<StringKey> entries_;  // the string options in order, duplicates kept
};

template <bool AcceptsNull>
class EnumStringSetValidator final : public EnumValidator {
 public:
  EnumStringSetValidator(Location location, json::Value options);
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  EnumForm form() const noexcept override {
    return AcceptsNull ? EnumForm::StringSetOrNull : EnumForm::StringSet;
  }

 private:
  struct SeededHash {
    using is_transparent = void;
    std::uint64_t seed;
    std::size_t operator()(std::string_view text) const noexcept;
  };
  std::unordered_set<std::string, SeededHash, std::equal_to<>> strings_;
};

// The error of every form, also used by the meta-schema validators: kind `enum` with a copy of
// `options`, the instance borrowed, no absolute location.
[[nodiscard]] BoxedError enum_error(const Location& keyword_location,
                                    const EvaluationPathNode* path, const LazyLocation& location,
                                    const json::Value& instance, const json::Value& options);

// The validator of an "enum" value in the schema object at `context_location`; a Type error
// expecting an array when the value is not one. Never answers "no validator".
[[nodiscard]] CompileResult compile_enum(const Location& context_location,
                                         const json::Value& value);

// The keyword compile function.
[[nodiscard]] CompileResult compile_enum(const CompileContext& context, const json::Value& parent,
                                         const json::Value& value);

}  // namespace kestrova::validator::keywords
