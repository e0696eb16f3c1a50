#include "validator/canonical/canonicalize/definition_parsing.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "validator/canonical/algebra/one_of_reduction.h"
#include "validator/canonical/model/references.h"
#include "validator/canonical/parse/subschema_parse.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {
namespace {

struct Attempt {
  Schema root;  // none: nothing to analyse
  ParseRecords records;
  Definitions unreached;
};

// Keeps only the definitions the root reaches ("#" names the root and is no definition); the others
// move to `unreached`.
void keep_reachable_definitions(const Schema& root, Definitions& definitions, Definitions& unreached) {
  std::vector<Text> pending;
  collect_references(root, pending);
  // The entries reached, by address: a name is compared only in the one search for it.
  std::unordered_set<const Definitions::value_type*> reachable;
  reachable.reserve(definitions.size());
  while (!pending.empty()) {
    const Text name = std::move(pending.back());
    pending.pop_back();
    if (name->view() == "#") continue;
    const auto found = definitions.find(name->view());
    if (found == definitions.end()) continue;
    if (reachable.insert(&*found).second) collect_references(found->second, pending);
  }
  for (auto entry = definitions.begin(); entry != definitions.end();) {
    if (reachable.contains(&*entry)) {
      ++entry;
    } else {
      unreached.insert(definitions.extract(entry++));
    }
  }
}

// Which of `wanted` are values of the document (the root, array elements and member values), by
// identity. The walk stops once every one is found.
std::unordered_set<ValueId, ValueIdHash> values_inside(const json::Value& document,
                                                       std::unordered_set<ValueId, ValueIdHash> wanted) {
  std::unordered_set<ValueId, ValueIdHash> out;
  std::vector<const json::Value*> pending;
  const auto visit = [&](const json::Value& value) {
    if (const auto found = wanted.find(value_id(value)); found != wanted.end()) {
      out.insert(*found);
      wanted.erase(found);
    }
    // Only arrays and objects wait for their members; a scalar is looked up where it is met.
    if (value.is_array() || value.is_object()) pending.push_back(&value);
  };
  visit(document);
  while (!pending.empty() && !wanted.empty()) {
    const json::Value& value = *pending.back();
    pending.pop_back();
    if (value.is_array()) {
      for (const json::Value& element : value.as_array()) visit(element);
    } else {
      for (const json::Member& member : value.as_object()) visit(member.value);
    }
  }
  return out;
}

ParsedDocument assemble(const json::Value& document, Attempt attempt, std::vector<const json::Value*> missing) {
  ParseRecords& records = attempt.records;
  ParsedDocument parsed;
  parsed.root = std::move(attempt.root);
  parsed.branch_lists = std::move(records.deferred_one_of);
  parsed.object_nodes = std::move(records.reference_nodes);
  parsed.parse_causes = std::move(records.causes);
  parsed.cause_by_name = std::move(records.definition_aliases);
  parsed.sides = std::move(records.recorded_parts);
  parsed.definitions = std::move(records.definitions);
  parsed.unreached = std::move(attempt.unreached);
  parsed.has_resources = records.resolved_reference;
  std::unordered_set<ValueId, ValueIdHash> targets;
  for (const auto& [name, id] : records.reference_names) targets.insert(id);
  const auto inside = values_inside(document, std::move(targets));
  for (const auto& [name, id] : records.reference_names) {
    if (inside.contains(id)) parsed.names.insert(name);
  }
  parsed.part_lookup = std::move(records.reference_names);
  std::ranges::sort(missing);
  missing.erase(std::ranges::unique(missing).begin(), missing.end());
  parsed.negations_missing = std::move(missing);
  return parsed;
}

}  // namespace

DocumentParse parse_all_definitions(const json::Value& document, CanonicalContext& context,
                                    const referencing::Registry& resources, const referencing::SharedUriRef& base_uri,
                                    const SharedDocumentRecord& memo, const SchemaObjectParse& parse) {
  SharedDocumentRecord working = memo;
  bool retry_mode = false;
  bool disjointness_tested = false;
  bool negations_handed = false;
  std::vector<const json::Value*> negations_missing;  // of every attempt
  for (;;) {
    context.unparsed_document = nullptr;
    Attempt attempt;
    ParseRecords& records = attempt.records;
    records.root_id = value_id(document);
    records.root_uri = std::string(base_uri->text());
    records.shared = &working;
    records.dynamic_ref_mode = retry_mode ? DynamicRefMode::Resolve : DynamicRefMode::Detect;
    const referencing::Resolver resolver(resources, base_uri);
    ParseOutcome parsed = parse_subschema(document, context, true, resolver, records, parse);
    if (parsed && *parsed) {
      // The targets met too deep to parse where they stood, from the top.
      ParseOutcome deferred = parse_deferred_targets(context, records, parse);
      if (!deferred || !*deferred) parsed = std::move(deferred);
    }
    if (!parsed) return core::fail(std::move(parsed.error()));
    const bool nothing_to_analyse = !*parsed || context.inexact || context.intersection_budget == 0;
    if (!retry_mode && restart_requested(records.dynamic_ref_mode)) {
      retry_mode = true;
      continue;
    }
    if (nothing_to_analyse) return std::optional<ParsedDocument>();
    negations_missing.insert(negations_missing.end(), records.negations_missing.begin(),
                             records.negations_missing.end());
    attempt.root = std::move(*parsed);
    records.shared = nullptr;
    keep_reachable_definitions(attempt.root, records.definitions, attempt.unreached);

    bool learnt = false;
    // Every definition found empty, whether the root reaches it or not: schema objects that name one
    // the root does not reach are answered too, and the next parse knows it as empty from the start.
    for (const Definitions* found : {&records.definitions, &attempt.unreached}) {
      for (const auto& [name, node] : *found) {
        if (node->is<False>()) learnt = working.known_false.insert(name).second || learnt;
      }
    }
    if (learnt) continue;
    if (!records.negations_missing.empty() && !negations_handed) {
      // A negation met a definition still being parsed and was left opaque: the next parse negates
      // it with this parse's definitions, so that what it finds does not depend on the order the
      // document is read in.
      working.definitions = records.definitions;
      for (const auto& [name, node] : attempt.unreached) working.definitions.try_emplace(name, node);
      negations_handed = true;
      continue;
    }
    if (!disjointness_tested) {
      const bool any_disjoint = std::ranges::any_of(records.deferred_one_of, [&](const std::vector<Schema>& list) {
        return branches_pairwise_disjoint(list, records.definitions, context);
      });
      if (any_disjoint) {
        working.definitions = records.definitions;
        disjointness_tested = true;
        continue;
      }
    }
    return std::optional<ParsedDocument>(assemble(document, std::move(attempt), std::move(negations_missing)));
  }
}

}  // namespace kestrova::validator::canonical
