#include "validator/keywords/unique_items.h"

#include <memory>

#include "validator/numbers/equality.h"

namespace kestrova::validator::keywords {

bool UniqueItemsValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Array* items = instance.if_array();
  return items == nullptr || numbers::array_items_all_distinct(*items);
}

BoxedError UniqueItemsValidator::validate(const json::Value& instance, const LazyLocation& location,
                                          const EvaluationPathNode* path,
                                          ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  return make_error(ValidationErrorKind::unique_items(), location_, instance, location, path);
}

BoxedValidator compile_unique_items(const Location& context_location, const json::Value& value) {
  if (!value.is_bool() || !value.as_bool()) return nullptr;
  return std::make_unique<UniqueItemsValidator>(join_location(context_location, "uniqueItems"));
}

CompileResult compile_unique_items(const CompileContext& context, const json::Value&,
                                   const json::Value& value) {
  return compile_unique_items(context.location(), value);
}

bool UniqueItemsValidator::trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                                ValidationContext& context) const {
  return trace_leaf(*this, instance, location, callback, context);
}

}  // namespace kestrova::validator::keywords
