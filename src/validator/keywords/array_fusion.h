// When a schema object reads {"type": "array", "items": ..., "minItems": ..., "maxItems": ...} and
// says nothing else about its items, the four keywords compile into one FusedArrayValidator (the
// "items" entry) and the shared ArrayChecks record, instead of four entries. An "items" subschema
// of exactly {"type": T} for a primitive T is checked by a typed-items validator, not a node.
//
// The fusion never fails: a limit it cannot take turns it off, and the keywords then compile one by
// one, reporting their values as they do on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ref.h"
#include "core/result.h"
#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator::keywords {

// Whether `value` can serve as a fused "minItems"/"maxItems" limit under `draft`: digits (any
// length), "+" and digits within 64 bits, or after draft 4 a finite non-negative integral number.
[[nodiscard]] bool array_limit_is_acceptable(Draft draft, const json::Value& value);

// The ArrayChecks record of "minItems" or "maxItems" of `schema`; none when the member is absent.
[[nodiscard]] std::optional<ArrayChecks::Limit> array_limit_record(const CompileContext& context,
                                                                   const json::Value& schema,
                                                                   std::string_view name);

struct FusedArray {
  BoxedValidator validator;  // the "items" entry
  core::Ref<ArrayChecks> checks;
};

// Whether the array fusion applies to the object: "type": "array" and an "items" object (or false),
// nothing else about the items, and limits the fused validator can take.
[[nodiscard]] bool array_fusion_applies(const CompileContext& context, const json::Value& schema);

// The fused path for the member "items" of `schema`.
[[nodiscard]] core::Result<FusedArray, BoxedCompileError> compile_fused_array(const CompileContext& context,
                                                                       const json::Value& schema,
                                                                       const json::Value& items);

}  // namespace kestrova::validator::keywords
