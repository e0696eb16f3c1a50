// Refolding: the last step of canonicalisation. Parsing and settling leave their findings keyed by
// the identity of schema objects inside the document (which objects admit no value, and which of
// their parts are to blame); refolding walks the document once to give every such object its JSON
// Pointer, follows reference chains to tell whether an object is empty only through a reference,
// names the keywords to blame by keyword group, and builds the cause map, ordered by pointer.
//
// The walk keeps its own stack, so a document nested to any depth never reaches the call stack.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "validator/canonical/canonicalize/definition_parsing.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/parse_records.h"

namespace kestrova::validator::canonical {

// Why each schema object that settling found empty is empty, by object identity.
using SettleCauses = std::unordered_map<ValueId, EmptyCause, ValueIdHash>;

// Where a located schema object stands: its pointer and the object itself.
struct LocatedObject {
  std::string pointer;
  const json::Value* value = nullptr;
};
using LocationMap = std::unordered_map<ValueId, LocatedObject, ValueIdHash>;

// The keywords of `group` that `object` holds as members, in the group's order (none for
// WholeSchema). `object` must be an object ("a cause names a schema object"). With
// `null_text_counts` (a parameter's schema, CanonicalContext::null_text_counts), a false null flag
// that takes the string "null" away is named too.
[[nodiscard]] std::vector<std::string> keywords_of_group(KeywordGroup group, const json::Value& object,
                                                         bool null_text_counts = false);

// The place of one part item: the first item of its chain of enclosing items that was located,
// else the unsatisfiable object itself (`pointer`, `object`) with the outermost item's group (the
// "allOf" group when that is WholeSchema).
[[nodiscard]] CauseLocation locate_cause(const PartEntry& item, std::string_view pointer,
                                         const json::Value& object, const LocationMap& locations,
                                         bool null_text_counts = false);

// The cause map of a document from the causes of its parse and of its settling.
[[nodiscard]] CauseMap refold_causes(const json::Value& document, const ParsedDocument& parsed,
                                     const SettleCauses& settle_causes, bool null_text_counts = false);

}  // namespace kestrova::validator::canonical
