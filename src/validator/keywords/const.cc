/*
 * Compares an instance with one stored value, through a class picked by that value's kind when the
 * schema is compiled. The first compile_const switches on the kind and hands the new validator its
 * keyword location and the expected value. From then on the shared validate asks the class's
 * is_valid, and turns to expected_value for the error's payload if the comparison fails.
 */
#include "validator/keywords/const.h"

#include <memory>

#include "validator/numbers/equality.h"

namespace kestrova::validator::keywords {

BoxedError ConstValidator::validate(const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path, ValidationContext& context) const {
  // expected_value() returns a JSON value built for the call, so it runs only after the comparison
  // has failed and a passing instance does not pay for it.
  if (is_valid(instance, context)) return nullptr;
  return make_error(ValidationErrorKind::constant(expected_value()), location_, instance, location, path);
}

bool ConstNullValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  return instance.is_null();
}
json::Value ConstNullValidator::expected_value() const { return json::Value::null(); }

bool ConstBooleanValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  return instance.is_bool() && instance.as_bool() == expected_;
}
json::Value ConstBooleanValidator::expected_value() const { return json::Value::boolean(expected_); }

bool ConstNumberValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Number* number = instance.if_number();
  return number != nullptr && numbers::numbers_equal(number->text(), expected_text_);
}
// Rebuilt from the stored text, not from a parsed number, so a schema's 1e2 is not turned into 100
// here.
json::Value ConstNumberValidator::expected_value() const { return json::Value(json::Number{expected_text_}); }

bool ConstStringValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const std::string* text = instance.if_string();
  return text != nullptr && *text == expected_;
}
json::Value ConstStringValidator::expected_value() const { return json::Value::string(expected_); }

bool ConstArrayValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Array* items = instance.if_array();
  // The size test also keeps expected_[i] in range: three items against two expected ones stop
  // here, where the loop would read past the end.
  if (items == nullptr || items->size() != expected_.size()) return false;
  // Position counts, so [1, 2] against [2, 1] fails at index 0. Two empty arrays skip the loop and
  // are equal.
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (!numbers::deep_equal_values((*items)[i], expected_[i])) return false;
  }
  return true;
}
json::Value ConstArrayValidator::expected_value() const { return json::Value(expected_); }

bool ConstObjectValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  return numbers::deep_equal_values(instance, expected_);
}
json::Value ConstObjectValidator::expected_value() const { return expected_; }

BoxedValidator compile_const(const Location& context_location, const json::Value& value) {
  Location location = join_location(context_location, "const");
  switch (value.kind()) {
    case json::Kind::Null:
      return std::make_unique<ConstNullValidator>(std::move(location));
    case json::Kind::Bool:
      return std::make_unique<ConstBooleanValidator>(std::move(location), value.as_bool());
    case json::Kind::Number:
      return std::make_unique<ConstNumberValidator>(std::move(location), std::string(value.number_text()));
    case json::Kind::String:
      return std::make_unique<ConstStringValidator>(std::move(location), value.as_string());
    case json::Kind::Array:
      return std::make_unique<ConstArrayValidator>(std::move(location), value.as_array());
    // Leaves the switch for the return below it, which gives the function a result on every path.
    case json::Kind::Object:
      break;
  }
  return std::make_unique<ConstObjectValidator>(std::move(location), value);
}

// The parent goes unused because the result depends on no sibling keyword.
CompileResult compile_const(const CompileContext& context, const json::Value&,
                            const json::Value& value) {
  return compile_const(context.location(), value);
}

}  // namespace kestrova::validator::keywords
