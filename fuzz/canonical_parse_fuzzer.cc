// Reads arbitrary bytes as a schema document and parses it into its canonical node as the
// canonicalisation does: the first byte picks the draft (its value modulo 5) and whether "format"
// asserts (bit 3); the root is parsed in the detection pass and, when a dynamic reference was met,
// again in the resolving pass with fresh records, each followed by the targets it left for later.
// Nothing may crash, hang or run out of stack, whatever the references and nesting; every parse
// leaves its nesting count empty and no name under way but those still waiting, and an empty parse
// always leaves its explanation behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "schema_documents.h"
#include "validator/canonical/parse/document_resources.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/canonical/parse/schema_object_parser.h"

namespace {

using namespace kestrova;
using namespace kestrova::validator;
using namespace kestrova::validator::canonical;

void parse_in(DynamicRefMode mode, const json::Value& root, referencing::Draft draft, bool format_asserts,
              const referencing::Resolver& resolver, DynamicRefMode& left) {
  CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, format_asserts, draft);
  SharedDocumentRecord shared;
  ParseRecords records;
  records.root_id = value_id(root);
  records.root_uri = std::string(fuzzing::kFuzzRoot);
  records.shared = &shared;
  records.dynamic_ref_mode = mode;
  const ParseOutcome outcome = parse_schema_object(root, context, true, resolver, records);
  if (outcome && *outcome && (*outcome)->is<False>() && !records.empty_cause) std::abort();
  if (outcome && *outcome) {
    // All of them parsed, unless the context ran out on the way.
    const ParseOutcome deferred = parse_deferred_targets(context, records, schema_object_parse());
    const bool spent = context.inexact || context.intersection_budget == 0;
    if (deferred && *deferred && !spent && !records.deferred.empty()) std::abort();
  }
  // Only the targets still waiting are under way.
  if (records.nesting != 0) std::abort();
  for (const std::string& name : records.in_progress) {
    if (std::ranges::none_of(records.deferred, [&](const auto& waiting) { return waiting.name == name; })) std::abort();
  }
  left = records.dynamic_ref_mode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::with_schema_document(data, size, [&](referencing::Draft draft, const json::Value& root,
                                                const referencing::Registry&, const referencing::Resolver& resolver) {
    const bool format_asserts = (data[0] & 8) != 0;
    DynamicRefMode left = DynamicRefMode::Detect;
    parse_in(DynamicRefMode::Detect, root, draft, format_asserts, resolver, left);
    if (restart_requested(left)) parse_in(DynamicRefMode::Resolve, root, draft, format_asserts, resolver, left);
  });
  return 0;
}
