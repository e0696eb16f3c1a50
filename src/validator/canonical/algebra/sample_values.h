// Sample values of a canonical node: a short list of JSON values built from the node's own
// constraints (a value of each admitted type, strings shaped by patterns, formats and lengths,
// numbers at and between the bounds, one array and one object assembled from first samples of their
// parts). Samples are candidates, not proofs: only string lengths and the property-name constraint
// of made names are enforced, so a caller tests every sample it uses against the node.
//
// Work is bounded by two counters: the depth (levels still allowed; every step into a child node
// costs one) and a step budget that the caller owns and the whole walk shares (every node visited
// costs one, references and typed-group bodies included). Strings are padded, arrays filled and
// objects given names only up to 64 each. Running short of either counter gives fewer samples,
// never a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

// The node of a definition name, or a null handle when it has none.
using DefinitionResolver = std::function<Schema(std::string_view name)>;

// The resolver over the context's settled definitions (lookup_definition), which the context must
// outlive.
[[nodiscard]] DefinitionResolver context_definition_resolver(const CanonicalContext& context);

// The deepest walk a call makes, whatever depth it is given (the walk recurses once per level).
inline constexpr std::uint32_t kMaxSampleDepth = 256;

// Numbers keep the texts they are built from: limits their own (canonical) text, a middle value the
// JSON writer's float text ("2.0"), zero "0". Object members are in key order.
[[nodiscard]] std::vector<json::Value> sample_schema_values(const Schema& node,
                                                            const DefinitionResolver& resolver,
                                                            std::uint32_t depth,
                                                            std::int32_t& budget,
                                                            CanonicalContext& context);

// The sample text of a builtin format.
[[nodiscard]] std::string_view format_sample_text(BuiltinFormat format) noexcept;

}  // namespace kestrova::validator::canonical
