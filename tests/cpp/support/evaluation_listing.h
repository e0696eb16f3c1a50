// Test helper: the structured evaluation of an instance listed node by node, depth first, so that
// two compiles of one schema (fused and keyword by keyword) can be compared output for output.
#pragma once

#include <string>
#include <vector>

#include "json/writer.h"
#include "validator/compiler/driver.h"
#include "validator/node/schema_node.h"

namespace kestrova::test_support {

namespace detail {

inline void list_evaluation_nodes(const validator::EvaluationArena& arena,
                                  validator::NodeIndex first, int depth,
                                  std::vector<std::string>& out) {
  for (validator::NodeIndex at = first; at != validator::kNoNode;
       at = arena.node(at).next_sibling) {
    const validator::EvaluationNode& node = arena.node(at);
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += node.valid ? "ok " : "failed ";
    line += node.evaluation_path.text();
    line += " schema ";
    line += node.schema_location.text();
    line += " at ";
    line += node.instance_location.text();
    for (const validator::OutputEntry& entry : node.errors) {
      line += " [" + entry.keyword + ": " + entry.message + "]";
    }
    if (node.annotations) line += " annotations " + json::to_compact(node.annotations->value());
    if (node.dropped_annotations) {
      line += " dropped " + json::to_compact(node.dropped_annotations->value());
    }
    out.push_back(std::move(line));
    list_evaluation_nodes(arena, node.first_child, depth + 1, out);
  }
}

}  // namespace detail

// Every node of the evaluation of `instance` by the validator's root, with its validity, paths,
// errors and annotations, in output order; the last line is the overall verdict.
inline std::vector<std::string> evaluation_listing(const validator::Validator& validator,
                                                   const json::Value& instance) {
  validator::ValidationContext context;
  const validator::LazyLocation root;
  const validator::EvaluationResult result = validator::evaluate_schema_node(
      validator.root(), instance, root, validator::Location(), nullptr, context);
  std::vector<std::string> out;
  detail::list_evaluation_nodes(context.arena(), result.first_child, 0, out);
  out.push_back(result.valid ? "valid" : "invalid");
  return out;
}

}  // namespace kestrova::test_support
