// The size keywords: "minLength"/"maxLength" (code points of a string), "minItems"/"maxItems"
// (items of an array) and "minProperties"/"maxProperties" (members of an object), each against an
// unsigned 64-bit limit.
//
// "minLength" and "maxLength" side by side are fused into one LengthRangeValidator, so a string's
// code points are counted once; it still reports each keyword by itself: two trace events (the
// minimum first), two errors when both fail, and the "maxLength" failure as an output node of its
// own at the "maxLength" Location. It sits in the node under "minLength"; the "maxLength" compile
// then gives no validator. A custom keyword registered under either name keeps them apart.
//
// A limit is a JSON number written as digits (one leading "+" allowed; too many digits saturate at
// 2^64 - 1) or, from draft 6 on, any integral non-negative number (2.0, 1e2, -0).
#pragma once

#include <cstdint>
#include <optional>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/leaf.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::keywords {

enum class SizeKeyword : std::uint8_t {
  MinLength,
  MaxLength,
  MinItems,
  MaxItems,
  MinProperties,
  MaxProperties,
};

[[nodiscard]] std::string_view size_keyword_name(SizeKeyword keyword) noexcept;

// The number of Unicode scalar values of UTF-8 text (its bytes that are no continuation bytes).
[[nodiscard]] std::uint64_t code_point_count(std::string_view text) noexcept;
// Whether the text holds at least `minimum` / at most `maximum` code points. The byte length
// bounds the count from above and decides when it can; otherwise the count runs only until it
// settles the answer. Exact for any bytes, not only valid UTF-8.
[[nodiscard]] bool code_points_at_least(std::string_view text, std::uint64_t minimum) noexcept;
[[nodiscard]] bool code_points_at_most(std::string_view text, std::uint64_t maximum) noexcept;

template <SizeKeyword Keyword>
class SizeLimitValidator final : public LeafKeywordValidator {
 public:
  SizeLimitValidator(Location location, std::uint64_t limit) noexcept
      : LeafKeywordValidator(std::move(location)), limit_(limit) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool applies_to(const json::Value& instance) const override;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 private:
  std::uint64_t limit_;
};

class LengthRangeValidator final : public KeywordValidator {
 public:
  LengthRangeValidator(Location min_location, Location max_location, std::uint64_t minimum,
                       std::uint64_t maximum, AbsoluteLocation max_absolute) noexcept;

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate_entry(const json::Value& instance, const LazyLocation& location,
                                  const Location& instance_location,
                                  const EvaluationPathNode* path,
                                  ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  std::optional<ReferenceTarget> reference_target() const override { return std::nullopt; }
  const Location& keyword_location() const override { return min_location_; }
  bool applies_to(const json::Value& instance) const override {
    return applies_to_strings(instance);
  }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const Location& min_location() const noexcept { return min_location_; }
  [[nodiscard]] const Location& max_location() const noexcept { return max_record_.location; }
  [[nodiscard]] std::uint64_t minimum() const noexcept { return minimum_; }
  [[nodiscard]] std::uint64_t maximum() const noexcept { return maximum_; }

 private:
  BoxedError min_error(const json::Value& instance, const LazyLocation& location,
                       const EvaluationPathNode* path) const;
  BoxedError max_error(const json::Value& instance, const LazyLocation& location,
                       const EvaluationPathNode* path) const;

  Location min_location_;
  KeywordRecord max_record_;  // Location, absolute location and display cell of "maxLength"
  std::uint64_t minimum_;
  std::uint64_t maximum_;
};

// The limit a size keyword's value gives under `draft`, or nothing when it is not a limit.
[[nodiscard]] std::optional<std::uint64_t> read_size_limit(const json::Value& value,
                                                           referencing::Draft draft);

// The compile error of a value that is no limit: a Minimum error against 0 for a negative integer,
// else a Type error expecting an integer.
[[nodiscard]] BoxedCompileError invalid_limit_error(const json::Value& value, const Location& location);

// The validator of `keyword` in the schema object at `context_location`, without the fusion of
// "minLength" and "maxLength".
[[nodiscard]] CompileResult compile_size_limit(SizeKeyword keyword,
                                               const Location& context_location,
                                               const json::Value& value, referencing::Draft draft);

// The keyword compile functions.
[[nodiscard]] CompileResult compile_min_items(const CompileContext& context,
                                              const json::Value& parent, const json::Value& value);
[[nodiscard]] CompileResult compile_max_items(const CompileContext& context,
                                              const json::Value& parent, const json::Value& value);
[[nodiscard]] CompileResult compile_min_properties(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);
[[nodiscard]] CompileResult compile_max_properties(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);
[[nodiscard]] CompileResult compile_min_length(const CompileContext& context,
                                               const json::Value& parent, const json::Value& value);
[[nodiscard]] CompileResult compile_max_length(const CompileContext& context,
                                               const json::Value& parent, const json::Value& value);

}  // namespace kestrova::validator::keywords
