// Reads arbitrary bytes as a schema document (the first byte picks the draft) and runs the canonical
// parse steps that read JSON and follow references at every object of it: both evaluated-keyword
// scans, the unevaluated rewrite, the gathering of conditionals with their case expansion, and, for a
// "$ref", the named-definition parse of its target with a small parse that follows "$ref" and parses
// "allOf" elements as child schemas. Nothing may crash, hang or run out of stack, whatever the
// references and nesting; a rewritten copy holds neither unevaluated keyword, an expansion stays
// within its case limit, and every scan, gathering and parse leaves its bookkeeping empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json_objects.h"
#include "schema_documents.h"
#include "validator/canonical/parse/case_expansion.h"
#include "validator/canonical/parse/conditionals.h"
#include "validator/canonical/parse/document_resources.h"
#include "validator/canonical/parse/evaluated_scans.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/canonical/parse/subschema_parse.h"
#include "validator/canonical/parse/unevaluated_rewrite.h"

namespace {

using namespace kestrova;
using namespace kestrova::validator;
using namespace kestrova::validator::canonical;

ParseOutcome follow_parse(const json::Value& value, CanonicalContext& context, bool root,
                          const referencing::Resolver& resolver, ParseRecords& records) {
  if (value.is_bool()) {
    if (value.as_bool()) return shared_true(context.interner);
    records.empty_cause = FalseSchemaCause{};
    return shared_false(context.interner);
  }
  const json::Object* object = value.if_object();
  if (object == nullptr) return Schema();
  if (const json::Value* ref = object->find("$ref"); ref && ref->is_string()) {
    return parse_reference_target(ref->as_string(), context, resolver, records, follow_parse);
  }
  if (const json::Value* all_of = object->find("allOf"); all_of && all_of->is_array()) {
    for (const json::Value& element : all_of->as_array()) {
      ParseOutcome child = parse_subschema(element, context, root, resolver, records, follow_parse);
      if (!child || !*child) return child;
    }
  }
  return shared_true(context.interner);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::with_schema_document(data, size, [&](referencing::Draft draft, const json::Value& root,
                                                const referencing::Registry&, const referencing::Resolver& resolver) {
    CanonicalContext context = new_canonical_context(regex::BacktrackingSettings{}, false, draft);
    SharedDocumentRecord shared;
    std::vector<const json::Value*> objects = fuzzing::objects_of(root);
    if (objects.size() > 64) objects.resize(64);
    for (const json::Value* value : objects) {
      const json::Object& object = value->as_object();
      ScanContext scan;
      scan.budget = 200;
      scan.conditionals_collected = true;
      (void)scan_evaluated_properties(object, context, resolver, scan);
      (void)scan_evaluated_items(object, draft, context, resolver, scan);
      if (!scan.active_references.empty()) std::abort();
      ScanContext rewrite_scan;
      rewrite_scan.budget = 200;
      auto rewritten = rewrite_unevaluated_keywords(object, draft, context, resolver, rewrite_scan);
      if (rewritten && *rewritten &&
          ((*rewritten)->get("unevaluatedProperties") || (*rewritten)->get("unevaluatedItems"))) {
        std::abort();
      }
      EvaluatedSet evaluated;
      if (const json::Value* properties = object.find("properties"); properties && properties->is_object()) {
        append_object_keys(properties->as_object(), evaluated.names);
        std::sort(evaluated.names.begin(), evaluated.names.end());
      }
      evaluated.all_items = (data[0] & 16) != 0;
      ScanContext gathering_scan;
      gathering_scan.budget = 200;
      IndependentParts independent;
      std::vector<PendingConditional> pending;
      auto gathered = collect_conditionals(object, context, resolver, gathering_scan, false, evaluated, true,
                                           independent, pending);
      if (!gathering_scan.active_references.empty() || gathering_scan.conditionals_collected) std::abort();
      if (gathered && *gathered && !pending.empty()) {
        GatheringState state{gathering_scan, evaluated, independent};
        std::vector<CaseParts> cases;
        auto expanded = expand_conditionals({}, std::move(pending), context, resolver, state, cases);
        if (cases.size() > kMaxCases || !gathering_scan.active_references.empty()) std::abort();
        if (expanded && *expanded == ExpansionStatus::Expanded) {
          const std::size_t count = cases.size();
          if (build_case_objects(std::move(cases), object, object.find("allOf"), independent.parts).size() != count) {
            std::abort();
          }
        }
      }
      if (const json::Value* ref = object.find("$ref"); ref && ref->is_string()) {
        ParseRecords records;
        records.root_id = value_id(root);
        records.root_uri = std::string(fuzzing::kFuzzRoot);
        records.shared = &shared;
        records.dynamic_ref_mode = (data[0] & 8) != 0 ? DynamicRefMode::Resolve : DynamicRefMode::Detect;
        (void)parse_reference_target(ref->as_string(), context, resolver, records, follow_parse);
        if (records.nesting != 0 || !records.in_progress.empty()) std::abort();
      }
    }
  });
  return 0;
}
