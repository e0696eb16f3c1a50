// Reads arbitrary bytes as a schema document and parses it into its canonical node as the
// canonicalisation does: the first byte picks the draft (its value modulo 5) and whether "format"
// asserts (bit 3); the root is parsed in the detection pass and, when a dynamic reference was met,
// again in the resolving pass with fresh records. Nothing may crash, hang or run out of stack,
// whatever the references and nesting; every parse leaves its nesting count and its in-progress
// names empty, and an empty parse always leaves its explanation behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "validator/canonical/parse_records.h"
#include "validator/canonical/schema_object_parser.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"

namespace {

using namespace kestrova;
using namespace kestrova::validator;
using namespace kestrova::validator::canonical;

constexpr std::string_view kRoot = "http://fuzz.test/root.json";

void parse_in(DynamicRefMode mode, const json::Value& root, referencing::Draft draft, bool format_asserts,
              const referencing::Resolver& resolver, DynamicRefMode& left) {
  CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, format_asserts, draft);
  SharedDocumentRecord shared;
  ParseRecords records;
  records.root_id = value_id(root);
  records.root_uri = std::string(kRoot);
  records.shared = &shared;
  records.dynamic_ref_mode = mode;
  const ParseOutcome outcome = parse_schema_object(root, context, true, resolver, records);
  if (records.nesting != 0 || !records.in_progress.empty()) std::abort();
  if (outcome && *outcome && (*outcome)->is<False>() && !records.empty_cause) std::abort();
  left = records.dynamic_ref_mode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const referencing::Draft draft = static_cast<referencing::Draft>(data[0] % 5);
  const bool format_asserts = (data[0] & 8) != 0;
  auto root = json::read_json(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!root) return 0;
  auto uri = referencing::absolute_uri(kRoot);
  if (!uri) std::abort();
  referencing::RegistryOptions options = referencing::new_registry_options();
  referencing::insert_resource(options.resources, *uri, *root, draft);
  auto registry = referencing::build_registry(std::move(options));
  if (!registry) return 0;
  const referencing::Resolver resolver(*registry, referencing::make_shared_uri(std::move(*uri)));

  DynamicRefMode left = DynamicRefMode::Detect;
  parse_in(DynamicRefMode::Detect, *root, draft, format_asserts, resolver, left);
  if (restart_requested(left)) parse_in(DynamicRefMode::Resolve, *root, draft, format_asserts, resolver, left);
  return 0;
}
