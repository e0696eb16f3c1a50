// CompileError: why a schema could not be compiled. It names the keyword whose value is wrong and
// keeps a copy of that value, so it outlives the schema; there is no instance and no instance path,
// since nothing has been validated yet. Its kinds and messages are those of ValidationError (a type
// error about a keyword value reads like a type error about an instance).
//
// SchemaFailure is what callers that check a schema against its meta-schema before compiling it get
// back: either that check's error (a ValidationError whose instance is the schema, located in it by
// its instance location) or the compile's own error.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "json/value.h"
#include "validator/node/absolute_location.h"
#include "validator/node/error.h"
#include "validator/node/location.h"

namespace kestrova::validator {

class CompileError {
 public:
  // `value_location` is where `value` sits in the schema when the compile knows it, else empty.
  CompileError(ValidationErrorKind kind, json::Value value, Location keyword_location,
               Location value_location = empty_location());
  CompileError(const CompileError&) = delete;
  CompileError& operator=(const CompileError&) = delete;

  [[nodiscard]] const ValidationErrorKind& kind() const noexcept { return kind_; }
  [[nodiscard]] ValidationErrorKind& kind() noexcept { return kind_; }
  // The keyword value the compile refused.
  [[nodiscard]] const json::Value& value() const noexcept { return value_; }
  [[nodiscard]] const Location& keyword_location() const noexcept { return keyword_location_; }
  [[nodiscard]] const Location& value_location() const noexcept { return value_location_; }
  [[nodiscard]] const AbsoluteLocation& absolute_keyword_location() const noexcept {
    return absolute_;
  }

  void display(std::string& out, bool alternate = false) const;
  [[nodiscard]] std::string message(bool alternate = false) const;

 private:
  ValidationErrorKind kind_;
  json::Value value_;
  Location keyword_location_;
  Location value_location_;
  AbsoluteLocation absolute_;
};

using BoxedCompileError = std::unique_ptr<CompileError>;

[[nodiscard]] BoxedCompileError make_compile_error(ValidationErrorKind kind, json::Value value,
                                                   Location keyword_location,
                                                   Location value_location = empty_location());

class SchemaFailure {
 public:
  // NOLINTBEGIN(google-explicit-constructor): either error is a schema failure.
  SchemaFailure(BoxedError check_error) : error_(std::move(check_error)) {}
  SchemaFailure(BoxedCompileError compile_error) : error_(std::move(compile_error)) {}
  // NOLINTEND(google-explicit-constructor)

  [[nodiscard]] const ValidationErrorKind& kind() const noexcept;
  [[nodiscard]] const Location& keyword_location() const noexcept;
  // Where in the schema the failure sits: the check error's instance location, the compile
  // error's value location.
  [[nodiscard]] const Location& schema_location() const noexcept;
  // The schema value at fault: the check error's instance, the compile error's value.
  [[nodiscard]] const json::Value& value() const;
  [[nodiscard]] std::string message(bool alternate = false) const;

  // The meta-schema check's error, or null for a compile error.
  [[nodiscard]] const ValidationError* check_error() const noexcept;
  // The compile's error, or null for a check error.
  [[nodiscard]] const CompileError* compile_error() const noexcept;

 private:
  std::variant<BoxedError, BoxedCompileError> error_;
};

}  // namespace kestrova::validator
