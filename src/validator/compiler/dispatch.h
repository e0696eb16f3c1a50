// Keyword dispatch: one schema value (a boolean or an object) compiled into a SchemaNode.
//
// Each member of an object is looked up first among the caller's custom keywords, then in the
// keyword table of the context's draft, subject to the vocabularies in force; an unmatched member
// that is no keyword of the draft is kept as an annotation. In drafts 4 to 7 a "$ref" hides its
// siblings. A location cache (base URI, Location, dynamic scope, schema identity) makes a schema
// object reached twice compile once.
//
// The cache and the target bookkeeping cooperate with the reference compile: a node that depends on
// a reference target whose compile is still under way is marked incomplete (`touched_incomplete`),
// and an incomplete node is reused only within the round (the driver's count of deferred targets
// taken) in which it was stored.
//
// Only the compile context (compile_subschema, compile_reference_target) and the driver include
// this file; keyword files recurse through compile_context.h.
#pragma once

#include <string_view>

#include "core/result.h"
#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/compiler/node_builder.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator {

using NodeCompileResult = core::Result<CompiledNode, BoxedCompileError>;

// `target_uri` is given (non-null) only when the value is compiled as a reference target.
[[nodiscard]] NodeCompileResult compile_schema_node(const CompileContext& context,
                                                    const json::Value& schema,
                                                    const SharedUriRef* target_uri);

// The boolean node at the context's Location: `true` without a validator, `false` with one.
[[nodiscard]] SchemaNode node_from_boolean(const CompileContext& context, bool value);



}  // namespace kestrova::validator
