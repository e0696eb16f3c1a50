// The "const" keyword: the instance must equal one value, with numbers compared by value (1, 1.0
// and 1e0 are one value) and strings and keys byte for byte.
//
// The compile step settles the kind of the expected value once, so that the common cases cost one
// test: null is a kind check, a boolean or a string one comparison, and a number is compared on
// its text without building a JSON value or, for two plain integers, any exact form. Arrays and
// objects use deep equality. Every instance is constrained: one of another kind is Violated, never
// NotApplicable. The error carries the expected value, and its message shows that value.
#pragma once

#include <string>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/leaf.h"

namespace kestrova::validator::keywords {

// What every const validator shares: the error built from the expected value.
class ConstValidator : public LeafKeywordValidator {
 public:
  using LeafKeywordValidator::LeafKeywordValidator;

  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const final;
  bool applies_to(const json::Value&) const final { return true; }

  // The expected value as the error's payload shows it.
  [[nodiscard]] virtual json::Value expected_value() const = 0;
};

class ConstNullValidator final : public ConstValidator {
 public:
  using ConstValidator::ConstValidator;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  json::Value expected_value() const override;
};

class ConstBooleanValidator final : public ConstValidator {
 public:
  ConstBooleanValidator(Location location, bool expected) noexcept
      : ConstValidator(std::move(location)), expected_(expected) {}
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  json::Value expected_value() const override;

 private:
  bool expected_;
};

class ConstNumberValidator final : public ConstValidator {
 public:
  ConstNumberValidator(Location location, std::string expected_text)
      : ConstValidator(std::move(location)), expected_text_(std::move(expected_text)) {}
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  json::Value expected_value() const override;

 private:
  std::string expected_text_;  // exactly as the schema wrote it
};

class ConstStringValidator final : public ConstValidator {
 public:
  ConstStringValidator(Location location, std::string expected)
      : ConstValidator(std::move(location)), expected_(std::move(expected)) {}
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  json::Value expected_value() const override;

 private:
  std::string expected_;
};

class ConstArrayValidator final : public ConstValidator {
 public:
  ConstArrayValidator(Location location, json::Array expected)
      : ConstValidator(std::move(location)), expected_(std::move(expected)) {}
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  json::Value expected_value() const override;

 private:
  json::Array expected_;
};

class ConstObjectValidator final : public ConstValidator {
 public:
  ConstObjectValidator(Location location, json::Value expected)
      : ConstValidator(std::move(location)), expected_(std::move(expected)) {}
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  json::Value expected_value() const override;

 private:
  json::Value expected_;
};

// The validator of a "const" value found in the schema object at `context_location`. Any JSON
// value is a valid "const", so this never fails and never answers nothing.
[[nodiscard]] BoxedValidator compile_const(const Location& context_location, const json::Value& value);

// The keyword compile function (drafts 6 and later).
[[nodiscard]] CompileResult compile_const(const CompileContext& context, const json::Value& parent,
                                          const json::Value& value);

}  // namespace kestrova::validator::keywords
