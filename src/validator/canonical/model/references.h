// Walks over the references inside a canonical node, and resolving a reference through the
// context. The walks share one order: TypedGroup and Not bodies, array children (prefix, items,
// contains facets), object children (property names, properties, pattern properties, additional,
// then the node of each violation), combinator operands in stored order. A reference reached
// through an array or object child is guarded (it constrains a part of the value); one reached only
// through bodies and operands is not (it constrains the value itself). The walks keep their own
// stack, so the depth of a node never reaches the call stack.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// Names of unknown sets of values: no definition holds them, and all that is known of one is that it
// is the same set wherever it stands. Negating one gives its complement, an opaque Not.
inline constexpr std::string_view kOpenApiInt32Numbers = "?format/int32";
inline constexpr std::string_view kOpenApiInt64Numbers = "?format/int64";
inline constexpr std::string_view kOpenApiDoubleNumbers = "?format/double";
[[nodiscard]] inline bool names_unknown_set(std::string_view name) noexcept { return name.starts_with("?format/"); }

struct ReferenceEdge {
  Text target;
  bool guarded = false;
};

// Appends one edge per Reference met under `node`, duplicates included, in walk order.
void visit_references(const Schema& node, bool guarded, std::vector<ReferenceEdge>& out);
// The names of visit_references from unguarded, in order and with duplicates.
void collect_references(const Schema& node, std::vector<Text>& out);
[[nodiscard]] bool contains_reference(const Schema& node);
// False when a reference to the root ("#") is reachable, or any reference at all under an
// object's property names or violation nodes.
[[nodiscard]] bool free_of_root_reference(const Schema& node);

// The settled node of `name`: none when the name is held back in scope_names, or when the context
// has no definitions or lacks the name.
[[nodiscard]] Schema lookup_definition(const CanonicalContext& context, std::string_view name);
// Replaces the definitions a settling run reads and the names held back with them.
void replace_context_scope(CanonicalContext& context, std::shared_ptr<const Definitions> definitions,
                           std::set<std::string, std::less<>> names);
// True for a Reference that lookup_definition resolves, and for a OneOf one of whose operands is
// (recursively) such a node.
[[nodiscard]] bool references_resolvable(const CanonicalContext& context, const Schema& node);

}  // namespace kestrova::validator::canonical
