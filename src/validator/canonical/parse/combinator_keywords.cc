// The combinators ("allOf", "anyOf", "oneOf", "not") and the conditional ("if", "then", "else") of
// a schema object, and the part the conditional assembles into.
#include <utility>
#include <vector>

#include "validator/canonical/algebra/intersection.h"
#include "validator/canonical/algebra/negation.h"
#include "validator/canonical/algebra/one_of_reduction.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/parse/object_keywords.h"
#include "validator/canonical/parse/parse_steps.h"
#include "validator/canonical/parse/schema_parts.h"

namespace kestrova::validator::canonical {
namespace {

// Adds one part per element, so an empty array adds none and passes. The first error or false ends
// the loop, with the parts of earlier elements already pushed.
StepOutcome read_all_of(ObjectParse& parse, const json::Value& value) {
  for (const json::Value& element : value.as_array()) {
    // Each branch keeps its parts: explanations name the branch's own keywords.
    parse.records.keep_parts = true;
    Schema node;
    StepOutcome read = read_child(parse, node, element);
    // Cleared before the result is checked, so a failed or declined read does not leave the flag
    // set.
    parse.records.keep_parts = false;
    if (!read || !*read) return read;
    push_part(parse.keywords.parts, KeywordGroup::AllOf, std::move(node));
  }
  return true;
}

// Passes an error on and turns a missing list into false; `nodes` is assigned only when the whole
// list was read.
StepOutcome read_branches(ObjectParse& parse, const json::Value& value, std::vector<Schema>& nodes) {
  SubschemaList list = parse_subschema_list(value.as_array(), parse.context, parse.resolver, parse.records);
  if (!list) return core::fail(std::move(list.error()));
  if (!*list) return false;
  nodes = std::move(**list);
  return true;
}

// The negation of `node`, the node of `value`, with the definitions filed so far (and those an
// earlier parse handed over); a negation that met a definition neither had filed is noted with the
// value it negates.
std::optional<Schema> negate_on_the_way(ObjectParse& parse, const Schema& node, const json::Value& value) {
  bool missed = false;
  std::optional<Schema> negated = negate_with_definitions(node, parse.records.definitions, parse.context,
                                                          earlier_definitions(parse.records), &missed);
  // Noted whether or not a negation came back. The address is stored, not a copy, so the schema
  // text has to outlive the record.
  if (missed) parse.records.negations_missing.push_back(&value);
  return negated;
}

StepOutcome read_not(ObjectParse& parse, const json::Value& value) {
  const json::Object* inner = value.if_object();
  // Only a sole "not" may cancel, because sibling keywords would take part in the outer negation.
  // {"not": {"not": {"type": "string"}}} is read as {"type": "string"}, with no negation that
  // could fail.
  if (inner != nullptr && inner->size() == 1 && inner->contains("not")) {
    // Two negations cancel.
    Schema node;
    StepOutcome read = read_child(parse, node, *inner->find("not"));
    if (!read || !*read) return read;
    push_part(parse.keywords.parts, KeywordGroup::Not, std::move(node));
    return true;
  }
  Schema node;
  StepOutcome read = read_child(parse, node, value);
  if (!read || !*read) return read;
  std::optional<Schema> negated = negate_on_the_way(parse, node, value);
  if (!negated) return false;
  push_part(parse.keywords.parts, KeywordGroup::Not, std::move(*negated));
  // Set on the part just pushed; `node` is moved only now because the negation above still had to
  // read it.
  parse.keywords.parts.back().negated_body = std::move(node);
  return true;
}

}  // namespace

// Called only for members the dispatch rules read in this value kind and draft.
std::optional<StepOutcome> read_combinator_keyword(ObjectParse& parse, std::string_view key,
                                                   const json::Value& value) {
  ObjectKeywords& keywords = parse.keywords;
  if (key == "allOf") return read_all_of(parse, value);
  if (key == "anyOf") {
    std::vector<Schema> nodes;
    StepOutcome read = read_branches(parse, value, nodes);
    if (!read || !*read) return read;
    push_part(keywords.parts, KeywordGroup::AnyOf, unite_all(std::move(nodes), parse.context));
    return StepOutcome(true);
  }
  if (key == "oneOf") {
    std::vector<Schema> nodes;
    StepOutcome read = read_branches(parse, value, nodes);
    if (!read || !*read) return read;
    static const Definitions kNoDefinitions;
    const Definitions& second =
        parse.records.shared != nullptr ? parse.records.shared->definitions : kNoDefinitions;
    Schema node = reduce_one_of_branches(std::move(nodes), parse.records.definitions, second,
                                         parse.records.deferred_one_of, parse.context);
    if (!node) return StepOutcome(false);
    push_part(keywords.parts, KeywordGroup::OneOf, std::move(node));
    return StepOutcome(true);
  }
  if (key == "not") return read_not(parse, value);
  if (key == "if") {
    // The schema text is kept beside the node because assemble_conditional_part needs it to note a
    // negation that met a missing definition.
    keywords.if_value = &value;
    return read_child(parse, keywords.if_node, value);
  }
  if (key == "then") return read_child(parse, keywords.then_node, value);
  if (key == "else") return read_child(parse, keywords.else_node, value);
  return std::nullopt;
}

// Joins the three nodes after the keywords were read, so their order in the object does not
// matter. Without "if", or with "if" alone, there is nothing to constrain and it answers true with
// no part; false means the "if" could not be negated. Nodes are moved out of the keywords, so it
// is to be called once.
bool assemble_conditional_part(ObjectParse& parse) {
  ObjectKeywords& keywords = parse.keywords;
  CanonicalContext& context = parse.context;
  if (!keywords.if_node || (!keywords.then_node && !keywords.else_node)) return true;
  std::vector<Schema> cases;
  if (keywords.then_node && !keywords.else_node) {
    // With no "else", a value is accepted if it fails the "if" or meets "then". For "if" a string
    // and "then" at least 2 characters, 5 passes by the first, "abc" by the second and "a" by
    // neither.
    std::optional<Schema> not_if = negate_on_the_way(parse, keywords.if_node, *keywords.if_value);
    if (!not_if) return false;
    cases.push_back(std::move(*not_if));
    cases.push_back(std::move(keywords.then_node));
  } else if (!keywords.then_node) {
    // A value passing the "if" has nothing more to meet here, so no negation is needed.
    cases.push_back(std::move(keywords.if_node));
    cases.push_back(std::move(keywords.else_node));
  } else {
    std::optional<Schema> not_if = negate_on_the_way(parse, keywords.if_node, *keywords.if_value);
    if (!not_if) return false;
    // Each branch is tied to its side of the "if"; a plain union of "then" and "else" would accept
    // a value that fails the "if" and meets only "then".
    cases.push_back(intersect(keywords.if_node, std::move(keywords.then_node), context));
    cases.push_back(intersect(std::move(*not_if), std::move(keywords.else_node), context));
  }
  push_part(keywords.parts, KeywordGroup::Conditional, unite_all(std::move(cases), context));
  return true;
}

}  // namespace kestrova::validator::canonical
