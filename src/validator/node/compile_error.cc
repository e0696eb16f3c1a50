/*
 * Holds the two ways a schema can be turned down and gives both one set of accessors. A compile
 * error owns its kind, value and locations and renders its text through the same code as
 * validation errors. A schema failure owns exactly one boxed error and forwards each question to
 * it, so the box must not be null.
 */
#include "validator/node/compile_error.h"

#include <utility>

namespace kestrova::validator {

CompileError::CompileError(ValidationErrorKind kind, json::Value value, Location keyword_location,
                           Location value_location)
    : kind_(std::move(kind)),
      value_(std::move(value)),
      keyword_location_(std::move(keyword_location)),
      value_location_(std::move(value_location)) {}

void CompileError::display(std::string& out, bool alternate) const {
  display_error_kind(kind_, value_, out, alternate);
}

std::string CompileError::message(bool alternate) const {
  std::string out;
  display(out, alternate);
  return out;
}

BoxedCompileError make_compile_error(ValidationErrorKind kind, json::Value value,
                                     Location keyword_location, Location value_location) {
  return std::make_unique<CompileError>(std::move(kind), std::move(value),
                                        std::move(keyword_location), std::move(value_location));
}

const ValidationErrorKind& SchemaFailure::kind() const noexcept {
  // The return type is spelled out because the lambda would otherwise return the kind by value,
  // leaving a reference to a dead temporary.
  return std::visit([](const auto& error) -> const ValidationErrorKind& { return error->kind(); },
                    error_);
}

const Location& SchemaFailure::keyword_location() const noexcept {
  return std::visit([](const auto& error) -> const Location& { return error->keyword_location(); },
                    error_);
}

const Location& SchemaFailure::schema_location() const noexcept {
  // The alternatives name this differently, so no shared visitor fits: a check error's instance is
  // the schema itself, which makes its instance location a place in the schema.
  if (const auto* check = std::get_if<BoxedError>(&error_)) return (*check)->instance_location();
  return std::get<BoxedCompileError>(error_)->value_location();
}

const json::Value& SchemaFailure::value() const {
  if (const auto* check = std::get_if<BoxedError>(&error_)) return (*check)->instance();
  return std::get<BoxedCompileError>(error_)->value();
}

std::string SchemaFailure::message(bool alternate) const {
  return std::visit([alternate](const auto& error) { return error->message(alternate); }, error_);
}

const ValidationError* SchemaFailure::check_error() const noexcept {
  // get_if gives null for the other alternative; the pointer handed out stays owned by this
  // failure.
  const auto* check = std::get_if<BoxedError>(&error_);
  return check != nullptr ? check->get() : nullptr;
}

const CompileError* SchemaFailure::compile_error() const noexcept {
  const auto* compile = std::get_if<BoxedCompileError>(&error_);
  return compile != nullptr ? compile->get() : nullptr;
}

}  // namespace kestrova::validator
