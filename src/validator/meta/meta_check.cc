#include "validator/meta/meta_check.h"

#include <string>

#include "core/internal_error.h"
#include "validator/compiler/driver.h"
#include "validator/referencing/build_pass.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;

// Stand-in until the generated meta-schema validators exist.
Validator compile_meta_schema_validator(Draft draft) {
  const auto rows = referencing::draft_meta_schema_list(draft);
  core::check_invariant(!rows.empty(), "every draft has an embedded meta-schema");
  ValidationOptions options = new_validation_options();
  options.draft = draft;
  auto compiled = compile_validator(options, rows.front().document->value());
  if (!compiled) {
    core::raise_internal_error("the embedded meta-schema of " +
                               std::string(referencing::draft_name(draft)) + " compiles: " +
                               compiled.error()->message());
  }
  return std::move(*compiled);
}

// One validator per draft, compiled on first use; the statics make the first use thread-safe.
const Validator& meta_schema_validator(Draft draft) {
  switch (draft) {
    case Draft::Draft4: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft4);
      return validator;
    }
    case Draft::Draft6: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft6);
      return validator;
    }
    case Draft::Draft7: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft7);
      return validator;
    }
    case Draft::Draft201909: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft201909);
      return validator;
    }
    case Draft::Draft202012:
    case Draft::Unknown: break;
  }
  static const Validator validator = compile_meta_schema_validator(Draft::Draft202012);
  return validator;
}

}  // namespace

BoxedError validate_against_meta_schema(Draft draft, const json::Value& document) {
  if (document.is_bool()) return nullptr;
  if (const json::Object* object = document.if_object(); object != nullptr && object->empty()) {
    return nullptr;
  }
  return meta_schema_validator(draft).validate(document);
}

}  // namespace kestrova::validator::meta
