/*
 * Compiles the value of a schema's "type" keyword into a validator and tests instances against it.
 * compile_type turns a lone name, or an array holding one name, into a SingleTypeValidator whose
 * template argument fixes the test; other arrays become a MultipleTypeValidator that stores a set.
 * When an instance arrives, the first kind asks has_type and the second intersects its set with
 * instance_type_mask. The integer rule is picked once, while the schema is compiled, and is
 * carried in the validator's class, so checking an instance never consults the draft. Schema
 * values of the wrong shape come back as failed CompileResults.
 */
#include "validator/keywords/type.h"

#include "json/writer.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/integral.h"
#include "validator/keywords/value_errors.h"

namespace kestrova::validator::keywords {

namespace {

using numbers::JsonType;
using numbers::JsonTypeSet;

// The one test behind is_valid, validate and the direct branch of evaluate, so their verdicts
// cannot drift apart. Because of if constexpr, each Kind compiles to a single check. The final
// else stands for Object: a Kind added to the enum without its own branch here would silently be
// tested as an object.
template <SingleTypeKind Kind>
bool has_type(const json::Value& instance) noexcept {
  if constexpr (Kind == SingleTypeKind::Null) {
    return instance.is_null();
  } else if constexpr (Kind == SingleTypeKind::Boolean) {
    return instance.is_bool();
  } else if constexpr (Kind == SingleTypeKind::IntegerBySpelling) {
    // The is_number check must come first, since as_number is meant for numbers only. The two
    // integer branches differ on a value such as 1.0, which fails this one and passes the by-value
    // one.
    return instance.is_number() && numbers::number_is_integer_by_spelling(instance.as_number());
  } else if constexpr (Kind == SingleTypeKind::IntegerByValue) {
    return instance.is_number() && numbers::number_is_integral(instance.as_number());
  } else if constexpr (Kind == SingleTypeKind::Number) {
    return applies_to_numbers(instance);
  } else if constexpr (Kind == SingleTypeKind::String) {
    return applies_to_strings(instance);
  } else if constexpr (Kind == SingleTypeKind::Array) {
    return applies_to_arrays(instance);
  } else {
    return applies_to_objects(instance);
  }
}

// For a schema whose "type" value, or an element of it, is itself of the wrong JSON type, such as
// {"type": 5}. `expected` names what the schema should have held there, not what an instance
// should be.
BoxedCompileError type_compile_error(ExpectedTypes expected, const Location& keyword_location,
                                     const json::Value& value) {
  return keyword_compile_error(ValidationErrorKind::type(expected), keyword_location, value);
}

// Returns the base pointer type rather than the concrete one, so that both arms of the conditional
// in compile_single have the same type; two unique_ptrs to different SingleTypeValidator classes
// would have no common type.
template <SingleTypeKind Kind>
BoxedValidator make_single(const Location& keyword_location) {
  return std::make_unique<SingleTypeValidator<Kind>>(keyword_location);
}

// Turns a type name known at run time into a template argument. `rule` matters for "integer" only;
// the other names give the same class in every draft. `name_value` is the JSON form of `name` and
// is used just for the error.
CompileResult compile_single(std::string_view name, const Location& keyword_location,
                             const json::Value& name_value, IntegerRule rule) {
  const auto type = numbers::parse_json_type(name);
  if (!type) return core::fail(unexpected_type_error(keyword_location, name_value));
  switch (*type) {
    case JsonType::Null: return make_single<SingleTypeKind::Null>(keyword_location);
    case JsonType::Boolean: return make_single<SingleTypeKind::Boolean>(keyword_location);
    case JsonType::Integer:
      return rule == IntegerRule::Spelling
                 ? make_single<SingleTypeKind::IntegerBySpelling>(keyword_location)
                 : make_single<SingleTypeKind::IntegerByValue>(keyword_location);
    case JsonType::Number: return make_single<SingleTypeKind::Number>(keyword_location);
    case JsonType::String: return make_single<SingleTypeKind::String>(keyword_location);
    case JsonType::Array: return make_single<SingleTypeKind::Array>(keyword_location);
    case JsonType::Object: return make_single<SingleTypeKind::Object>(keyword_location);
  }
  // Reached only if parse_json_type yields a value outside the enumerators above; it is then
  // treated like an unknown name.
  return core::fail(unexpected_type_error(keyword_location, name_value));
}

}  // namespace

// A number can carry two flags, which is why callers test for an intersection and not for
// equality. 5 gives {Number, Integer} under both rules, 1.5 gives {Number}, and 1.0 gives {Number}
// under Spelling but {Number, Integer} under Value.
JsonTypeSet instance_type_mask(const json::Value& instance, IntegerRule rule) noexcept {
  switch (instance.kind()) {
    case json::Kind::Null: return JsonType::Null;
    case json::Kind::Bool: return JsonType::Boolean;
    case json::Kind::String: return JsonType::String;
    case json::Kind::Array: return JsonType::Array;
    case json::Kind::Object: return JsonType::Object;
    case json::Kind::Number: {
      JsonTypeSet mask(JsonType::Number);
      const bool integral = rule == IntegerRule::Spelling
                                ? numbers::number_is_integer_by_spelling(instance.as_number())
                                : numbers::number_is_integral(instance.as_number());
      if (integral) mask.insert(JsonType::Integer);
      return mask;
    }
  }
  // An empty set intersects nothing, so a kind not handled above would fail every "type" check.
  return {};
}

// ---- SingleTypeValidator ----

template <SingleTypeKind Kind>
JsonType SingleTypeValidator<Kind>::expected_type() noexcept {
  // Both integer kinds report plain Integer, so an error names the same type whichever rule
  // rejected the number.
  switch (Kind) {
    case SingleTypeKind::Null: return JsonType::Null;
    case SingleTypeKind::Boolean: return JsonType::Boolean;
    case SingleTypeKind::IntegerBySpelling:
    case SingleTypeKind::IntegerByValue: return JsonType::Integer;
    case SingleTypeKind::Number: return JsonType::Number;
    case SingleTypeKind::String: return JsonType::String;
    case SingleTypeKind::Array: return JsonType::Array;
    case SingleTypeKind::Object: return JsonType::Object;
  }
  return JsonType::Null;
}

template <SingleTypeKind Kind>
bool SingleTypeValidator<Kind>::is_valid(const json::Value& instance, ValidationContext&) const {
  return has_type<Kind>(instance);
}

template <SingleTypeKind Kind>
BoxedError SingleTypeValidator<Kind>::validate(const json::Value& instance,
                                               const LazyLocation& location,
                                               const EvaluationPathNode* path,
                                               ValidationContext&) const {
  // A null BoxedError means the instance passed. The error is built only after a failure, so a
  // passing instance costs no more than has_type.
  if (has_type<Kind>(instance)) return nullptr;
  return make_error(ValidationErrorKind::type(ExpectedTypes::one(expected_type())), location_,
                    instance, location, path);
}

template <SingleTypeKind Kind>
EvaluationResult SingleTypeValidator<Kind>::evaluate(const json::Value& instance,
                                                     const LazyLocation& location,
                                                     const EvaluationPathNode* path,
                                                     ValidationContext& context) const {
  // Only the integer-by-spelling class takes the base class route. The remaining classes serve
  // draft 4 schemas as well, so a draft 4 "string" is still reported by the direct branch below.
  if constexpr (Kind == SingleTypeKind::IntegerBySpelling) {
    return LeafKeywordValidator::evaluate(instance, location, path, context);
  } else {
    // The output entry is written directly: no error record, no instance location.
    if (has_type<Kind>(instance)) return EvaluationResult::valid_result();
    // The message starts with the instance as compact JSON and ends with the type name in double
    // quotes. The MultipleTypeValidator version uses "types" and no quotes, so a change to one
    // text doesn't carry over to the other.
    std::string message = json::to_compact(instance);
    message.append(" is not of type \"");
    numbers::display_json_type(message, expected_type());
    message.push_back('"');
    return EvaluationResult::invalid_result({OutputEntry{"type", std::move(message)}});
  }
}

template <SingleTypeKind Kind>
bool SingleTypeValidator<Kind>::trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                                     ValidationContext& context) const {
  return trace_leaf(*this, instance, location, callback, context);
}

// The member functions are defined in this source file, not in the header, so other sources that
// create these classes, as the typed items validator does, link against the instantiations below.
// A new SingleTypeKind needs its own line here.
template class SingleTypeValidator<SingleTypeKind::Null>;
template class SingleTypeValidator<SingleTypeKind::Boolean>;
template class SingleTypeValidator<SingleTypeKind::IntegerBySpelling>;
template class SingleTypeValidator<SingleTypeKind::IntegerByValue>;
template class SingleTypeValidator<SingleTypeKind::Number>;
template class SingleTypeValidator<SingleTypeKind::String>;
template class SingleTypeValidator<SingleTypeKind::Array>;
template class SingleTypeValidator<SingleTypeKind::Object>;

// ---- MultipleTypeValidator ----

template <IntegerRule Rule>
bool MultipleTypeValidator<Rule>::is_valid(const json::Value& instance, ValidationContext&) const {
  // One shared flag is enough. With types {Integer, String}, the number 1.0 has the mask {Number}
  // under Spelling and fails, but {Number, Integer} under Value and passes. With "number" in the
  // set, every number passes under either rule.
  return instance_type_mask(instance, Rule).intersects(types_);
}

template <IntegerRule Rule>
BoxedError MultipleTypeValidator<Rule>::validate(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext&) const {
  if (instance_type_mask(instance, Rule).intersects(types_)) return nullptr;
  return make_error(ValidationErrorKind::type(ExpectedTypes::several(types_)), location_, instance,
                    location, path);
}

template <IntegerRule Rule>
EvaluationResult MultipleTypeValidator<Rule>::evaluate(const json::Value& instance,
                                                       const LazyLocation& location,
                                                       const EvaluationPathNode* path,
                                                       ValidationContext& context) const {
  // The whole Spelling class goes through the base class here, even when its set has no "integer"
  // in it. This differs from the single validators, where only the integer one does.
  if constexpr (Rule == IntegerRule::Spelling) {
    return LeafKeywordValidator::evaluate(instance, location, path, context);
  } else {
    if (instance_type_mask(instance, Rule).intersects(types_)) {
      return EvaluationResult::valid_result();
    }
    // This output names the set in its debugging form: "5 is not of types (null, string)".
    std::string message = json::to_compact(instance);
    message.append(" is not of types ");
    numbers::debug_json_type_set(message, types_);
    return EvaluationResult::invalid_result({OutputEntry{"type", std::move(message)}});
  }
}

template <IntegerRule Rule>
bool MultipleTypeValidator<Rule>::trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
                                       ValidationContext& context) const {
  return trace_leaf(*this, instance, location, callback, context);
}

template class MultipleTypeValidator<IntegerRule::Spelling>;
template class MultipleTypeValidator<IntegerRule::Value>;

// ---- compile ----

CompileResult compile_single_type(std::string_view name, const Location& keyword_location,
                                  const json::Value& name_value) {
  // Fixes the by-value rule, so a schema asking for "integer" accepts 1.0. The draft 4 twin below
  // passes Spelling and rejects it.
  return compile_single(name, keyword_location, name_value, IntegerRule::Value);
}

CompileResult compile_single_type_draft4(std::string_view name, const Location& keyword_location,
                                         const json::Value& name_value) {
  return compile_single(name, keyword_location, name_value, IntegerRule::Spelling);
}

// Used for a lone unknown name. Both "foo" and ["foo"] end up here, because compile_type unwraps a
// one-element array; ["foo", "null"] gets unknown_type_name_error instead.
BoxedCompileError unexpected_type_error(const Location& keyword_location, const json::Value& name_value) {
  return keyword_compile_error(ValidationErrorKind::custom("", "Unexpected type"), keyword_location,
                       name_value);
}

BoxedCompileError unknown_type_name_error(const Location& keyword_location, const json::Value& element) {
  json::Array names;
  // This list is kept by hand, apart from the names parse_json_type accepts, so a type added there
  // has to be added here for the error to offer it.
  for (const char* name : {"array", "boolean", "integer", "null", "number", "object", "string"}) {
    names.push_back(json::Value::string(name));
  }
  return keyword_compile_error(ValidationErrorKind::enumeration(json::Value(std::move(names))),
                       keyword_location, element);
}

CompileResult compile_type(const Location& context_location, const json::Value& value,
                           referencing::Draft draft) {
  // Every error below is placed at the keyword itself. A bad array element is identified by the
  // value attached to the error, not by an index in the Location.
  const Location keyword_location = join_location(context_location, "type");
  const bool draft4 = draft == referencing::Draft::Draft4;
  // Calls as_string without checking, so both uses below first make sure that the value is a
  // string.
  const auto single = [&](const json::Value& name) {
    return draft4 ? compile_single_type_draft4(name.as_string(), keyword_location, name)
                  : compile_single_type(name.as_string(), keyword_location, name);
  };

  if (value.is_string()) return single(value);
  const json::Array* names = value.if_array();
  if (names == nullptr) {
    return core::fail(type_compile_error(
        ExpectedTypes::several(JsonTypeSet(JsonType::String).insert(JsonType::Array)),
        keyword_location, value));
  }
  // ["string"] compiles to the same validator as "string", with the same messages and a result
  // from kind_gate_bits, which a MultipleTypeValidator would not give.
  if (names->size() == 1) {
    const json::Value& only = names->front();
    if (!only.is_string()) {
      return core::fail(
          type_compile_error(ExpectedTypes::one(JsonType::String), keyword_location, only));
    }
    return single(only);
  }
  // Elements are checked in array order and the first bad one ends the compile: [5, "foo"] reports
  // 5 and never looks at "foo". Repeated names collapse in the set, but ["null", "null"] still
  // gives a MultipleTypeValidator, since the size was tested before.
  JsonTypeSet types;
  for (const json::Value& element : *names) {
    if (!element.is_string()) {
      return core::fail(
          type_compile_error(ExpectedTypes::one(JsonType::String), keyword_location, element));
    }
    const auto type = numbers::parse_json_type(element.as_string());
    if (!type) return core::fail(unknown_type_name_error(keyword_location, element));
    types.insert(*type);
  }
  if (draft4) {
    return std::make_unique<MultipleTypeValidator<IntegerRule::Spelling>>(keyword_location, types);
  }
  return std::make_unique<MultipleTypeValidator<IntegerRule::Value>>(keyword_location, types);
}

CompileResult compile_type(const CompileContext& context, const json::Value&,
                           const json::Value& value) {
  // This entry point stands for the by-value rule whatever the context says, so Draft4 is replaced
  // by Draft6 before the shared function picks a rule. Passing Draft4 through would make "integer"
  // reject 1.0 here.
  return compile_type(context.location(), value,
                      context.draft() == referencing::Draft::Draft4 ? referencing::Draft::Draft6
                                                                    : context.draft());
}

// The counterpart that forces the spelling rule: the context's own draft is not read.
CompileResult compile_type_draft4(const CompileContext& context, const json::Value&,
                                  const json::Value& value) {
  return compile_type(context.location(), value, referencing::Draft::Draft4);
}

// Finds the concrete class by trying one cast per SingleTypeKind. The classes are final and
// unrelated to each other, so at most one cast succeeds and their order does not affect the
// result. A new kind without a cast here just yields no gate.
std::optional<std::uint8_t> kind_gate_bits(const KeywordValidator& validator) noexcept {
  const auto* leaf = dynamic_cast<const LeafKeywordValidator*>(&validator);
  // A MultipleTypeValidator is a leaf too, so it gets past this check and reaches the nullopt at
  // the end after all the casts have failed.
  if (leaf == nullptr) return std::nullopt;
  // The bit position is the numeric value of the Kind: an enumerator equal to 3 gives 1 << 3,
  // which is 8. Reordering json::Kind therefore changes these masks.
  const auto bit = [](json::Kind kind) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
  };
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::Null>*>(leaf)) return bit(json::Kind::Null);
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::Boolean>*>(leaf)) return bit(json::Kind::Bool);
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::Number>*>(leaf)) return bit(json::Kind::Number);
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::IntegerByValue>*>(leaf)) {
    // The kind alone cannot decide here, since 5 and 1.5 are both Number. The added flag sets this
    // result apart from the plain number one and says which integer rule applies.
    return static_cast<std::uint8_t>(bit(json::Kind::Number) | NodeKindGate::kIntegralByValue);
  }
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::IntegerBySpelling>*>(leaf)) {
    return static_cast<std::uint8_t>(bit(json::Kind::Number) | NodeKindGate::kIntegerBySpelling);
  }
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::String>*>(leaf)) return bit(json::Kind::String);
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::Array>*>(leaf)) return bit(json::Kind::Array);
  if (dynamic_cast<const SingleTypeValidator<SingleTypeKind::Object>*>(leaf)) return bit(json::Kind::Object);
  return std::nullopt;
}

}  // namespace kestrova::validator::keywords
