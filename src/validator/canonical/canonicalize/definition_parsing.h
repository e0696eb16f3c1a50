// Definition parsing: the whole schema document handed to canonicalisation becomes a parsed
// document (the node of the root, of every named definition the root reaches and of every schema
// object that holds a reference, with what settling and refolding need). The parse of one schema
// object is the schema-object parse's; this is the loop around it, which parses the document again
// while what it learnt changes:
//   - the parse met a dynamic reference in detection mode: parse again resolving them;
//   - a definition parsed to False for the first time (whether the root reaches it or not): parse
//     again knowing it empty;
//   - once per call, when a negation met a definition still being parsed (and so left it opaque):
//     parse again handing the definitions of this parse to the next one, whose negations read them;
//   - once per call, when a recorded branch list is pairwise disjoint: parse again handing the
//     definitions of this parse to the next one.
// Every attempt shares the context, so budgets spent in one stay spent in the next.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/document_resources.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/canonical/parse/schema_parts.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::canonical {

struct ParsedDocument {
  // Branch lists whose references could not all be resolved while parsing, in recording order.
  std::vector<std::vector<Schema>> branch_lists;
  // Schema objects whose nodes hold references, with their nodes: what settling may change.
  std::vector<std::pair<ValueId, Schema>> object_nodes;
  Schema root;
  // Why a parsed location is a Reference or False.
  std::unordered_map<ValueId, ParseCause, ValueIdHash> parse_causes;
  // Definition name -> the name it stands for, or none when it admits no value.
  std::map<std::string, std::optional<std::string>, std::less<>> cause_by_name;
  // The parts (sides) of schema objects kept for explanations.
  RecordedParts sides;
  // Definition name -> the value parsed under it, for the explanations of settled objects.
  ReferenceNames part_lookup;
  // The definitions the root reaches.
  Definitions definitions;
  // The definitions parsed that the root's node does not reach (behind parts that turned out not to
  // matter, such as the property schemas of a value that cannot be an object): schema objects of
  // the document may still name them.
  Definitions unreached;
  // The names whose value lies inside the document itself, sorted.
  std::set<std::string, std::less<>> names;
  // Whether the parse read a reference target through the registry.
  bool has_resources = false;
  // The negated values whose negation, in this or an earlier attempt, met a definition still being
  // parsed (see ParseRecords::negations_missing), each once.
  std::vector<const json::Value*> negations_missing;
};

// The parse of a document: an error of the schema-object parse, nothing to analyse (no root node,
// or the parse left the context inexact or without intersection budget), or the parsed document.
using DocumentParse = core::Result<std::optional<ParsedDocument>, CanonicalError>;

// `memo` is the template the call starts from (what is known of definition names, and the
// definitions handed to the first attempt); the call works on a copy of it.
[[nodiscard]] DocumentParse parse_all_definitions(const json::Value& document, CanonicalContext& context,
                                                  const referencing::Registry& resources,
                                                  const referencing::SharedUriRef& base_uri,
                                                  const SharedDocumentRecord& memo, const SchemaObjectParse& parse);

}  // namespace kestrova::validator::canonical
