/*
 * Turns an "if" schema and its sibling "then" and "else" into one validator, compiling "if" first,
 * then the branches present, and returning the first compile error it meets.
 */
#include "validator/keywords/conditional.h"

#include <memory>

namespace kestrova::validator::keywords {

CompileResult compile_if(const CompileContext& context, const json::Value& parent,
                         const json::Value& value) {
  // The branches sit beside "if", so they are looked up in the parent; a parent that is not an
  // object counts as having neither.
  const json::Value* then_value = parent.is_object() ? parent.as_object().find("then") : nullptr;
  const json::Value* else_value = parent.is_object() ? parent.as_object().find("else") : nullptr;
  // This returns before "if" is compiled, so an error inside a lone "if" is not reported from
  // here.
  if (then_value == nullptr && else_value == nullptr) return BoxedValidator();

  auto if_node = compile_child_schema(context.child("if"), value);
  if (!if_node) return core::fail(std::move(if_node.error()));
  // An absent branch is never read; its slot shares the "if" node rather than hold nothing.
  SchemaNode then_node = *if_node;
  SchemaNode else_node = *if_node;
  if (then_value != nullptr) {
    auto compiled = compile_child_schema(context.child("then"), *then_value);
    if (!compiled) return core::fail(std::move(compiled.error()));
    then_node = std::move(*compiled);
  }
  if (else_value != nullptr) {
    auto compiled = compile_child_schema(context.child("else"), *else_value);
    if (!compiled) return core::fail(std::move(compiled.error()));
    else_node = std::move(*compiled);
  }
  // The variant must match the branches found: with only "else", IfElseValidator receives the "if"
  // copy as then_node, and its then_branch() returns null instead of exposing it.
  if (then_value != nullptr && else_value != nullptr) {
    return BoxedValidator(std::make_unique<IfThenElseValidator>(
        std::move(*if_node), std::move(then_node), std::move(else_node)));
  }
  if (then_value != nullptr) {
    return BoxedValidator(std::make_unique<IfThenValidator>(
        std::move(*if_node), std::move(then_node), std::move(else_node)));
  }
  return BoxedValidator(std::make_unique<IfElseValidator>(
      std::move(*if_node), std::move(then_node), std::move(else_node)));
}

}  // namespace kestrova::validator::keywords
