/*
 * Runs and compiles subschemas on behalf of the applicator validators. At run time, callers either
 * link evaluated children into a result, or, once an instance has failed, rerun the subschemas to
 * collect one error list each and wrap those lists in a single keyword error. At compile time, an
 * array is compiled element by element, each in the child context of its index and under its own
 * draft.
 */
#include "validator/keywords/applicator.h"

#include <memory>

#include "validator/referencing/draft.h"

namespace kestrova::validator::keywords {

void push_child(ChildLinker& children, const SchemaNode& node, const json::Value& instance,
                const LazyLocation& location, const Location& instance_location,
                const EvaluationPathNode* path, ValidationContext& context) {
  EvaluationNode child =
      evaluate_child_node(node, instance, location, instance_location, path, context);
  children.push(context.arena(), std::move(child));
}

// Runs each node to the end and skips none, so entry i of the result belongs to nodes[i], and a
// node that adds no errors still takes up an entry.
SubschemaErrors subschema_errors(std::span<const SchemaNode> nodes, const json::Value& instance,
                                 const LazyLocation& location, const EvaluationPathNode* path,
                                 ValidationContext& context) {
  SubschemaErrors branches;
  branches.reserve(nodes.size());
  for (const SchemaNode& node : nodes) {
    ErrorList errors;
    node_iter_errors(node, instance, location, path, context, errors);
    branches.push_back(std::move(errors));
  }
  return branches;
}

BoxedError any_of_error(const Location& keyword_location, const EvaluationPathNode* path,
                        const json::Value& instance, const LazyLocation& location,
                        SubschemaErrors branches) {
  return make_error(ValidationErrorKind::any_of(std::move(branches)), keyword_location, instance,
                    location, path);
}

BoxedError one_of_none_valid_error(const Location& keyword_location,
                                   const EvaluationPathNode* path, const json::Value& instance,
                                   const LazyLocation& location, SubschemaErrors branches) {
  return make_error(ValidationErrorKind::one_of_not_valid(std::move(branches)), keyword_location,
                    instance, location, path);
}

BoxedError one_of_several_valid_error(const Location& keyword_location,
                                      const EvaluationPathNode* path, const json::Value& instance,
                                      const LazyLocation& location, SubschemaErrors branches) {
  return make_error(ValidationErrorKind::one_of_multiple_valid(std::move(branches)),
                    keyword_location, instance, location, path);
}

// Joins `keyword` to the location itself, so pass the location of the enclosing schema, not that
// of the keyword's child context, or the keyword would appear twice.
BoxedCompileError keyword_value_type_error(const Location& context_location, std::string_view keyword,
                                    const json::Value& value, numbers::JsonType expected) {
  const Location location = join_location(context_location, keyword);
  return make_compile_error(ValidationErrorKind::type(ExpectedTypes::one(expected)), value,
                            location);
}

// Only the draft is worked out here; the location is used as given, so callers must descend with
// child() first.
core::Result<SchemaNode, BoxedCompileError> compile_child_schema(const CompileContext& context,
                                                          const json::Value& subschema) {
  return compile_subschema(context, subschema,
                           referencing::draft_of_schema(context.draft(), subschema));
}

// Keeps element order, so nodes[i] is compiled from elements[i]; the preselected anyOf and oneOf
// validators index their nodes by that position. An empty array succeeds with no nodes.
core::Result<SchemaNodes, BoxedCompileError> compile_subschema_array(const CompileContext& keyword_context,
                                                              const json::Array& elements) {
  SchemaNodes nodes;
  nodes.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto node = compile_child_schema(keyword_context.child(static_cast<std::uint64_t>(i)),
                                     elements[i]);
    // Nodes compiled before the failure are dropped with the vector.
    if (!node) return core::fail(std::move(node.error()));
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

}  // namespace kestrova::validator::keywords
