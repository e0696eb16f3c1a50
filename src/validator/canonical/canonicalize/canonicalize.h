// canonicalize: the one entry of the canonical form for the rest of the system. For one schema
// document it answers which schema objects no JSON value can satisfy, each with the keywords that
// cause it (the CauseMap, keyed by JSON Pointer), so that a coverage map can report those keywords
// with a cause instead of as gaps. It runs the whole pipeline: definition parsing, the reference
// graph, settling (only for documents whose definitions form no cycle and never refer to the root),
// and refolding. It runs on a deep stack (core/deep_stack.h) as the loaders do: on the caller's
// thread when that is one with most of a deep stack left, else on a thread of its own.
//
// Options: `document` is the schema document and `resources` the registry built for it (absent for
// a document whose draft is Unknown: the empty map, nothing parsed). References are looked up from
// `base_uri`; `document` should be the value the registry holds for it, so that causes found inside
// reference targets of the document are located at their own pointers.
//
// Reuse across the schemas of one description (the interface decision): nothing survives a call,
// and canonicalisation keeps no cache of parsed definitions. A caller with many targets that reach
// the same components makes ONE call per description: the document is the description's schema
// document whose root reaches every target (an object whose "properties" name each target by "$ref"
// to its place in the description, as bench/canonical_description.cc builds it), so each component
// is parsed and settled once and its causes are reported once, at the component's own pointer; the
// caller reads the causes of a target by the pointers under it and under the components it reaches.
// The cause map stays per pointer. The price: one budget serves the whole description, and a root
// left without a node (one target the parse does not model) or inexact (one target beyond exact
// answers) answers the empty map for all of them (measured on the OpenAI description).
// canonicalize_measured tells that case (`analysed` false) from a description without causes; the
// caller then falls back to one call per target.
//
// Failures: an error of the parse (a reference that does not resolve, a pattern that does not
// compile) is answered as the CanonicalError; running out of budget (the context's own, or the
// options' step and byte budgets over the whole call), inexact answers and cyclic definitions never
// fail, they only leave causes unfound, which the stats tell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/parse/document_resources.h"

namespace kestrova::validator::canonical {

using CanonicalResult = core::Result<CauseMap, CanonicalError>;

[[nodiscard]] CanonicalResult canonicalize(const CanonicalOptions& options);

// The same with the schema-object parse given (tests play it with small parses of their own).
[[nodiscard]] CanonicalResult canonicalize(const CanonicalOptions& options, const SchemaObjectParse& parse);

// What one call spent and how far it got, for measurements.
struct CanonicalStats {
  enum class Settling : std::uint8_t { NotRun, Abandoned, Done };
  bool analysed = false;              // the parse gave a document to analyse
  bool parse_inexact = false;         // some intersection of the parse was answered approximately
  bool parse_out_of_budget = false;   // the parse ran out of intersections, combinator parts or bytes
  bool past_nesting = false;          // some value lay past the parse's nesting limit, unread
  std::string unread_number;          // the first keyword whose number the parse could not read, if any
  std::uint64_t parse_intersections = 0;
  bool parse_out_of_bytes = false;    // the parse was stopped at the call's byte budget
  Settling settling = Settling::NotRun;  // NotRun: cycles, references to the root, nothing to settle
  bool settling_spent = false;        // the object pass ran out or went inexact on the way
  std::uint64_t settling_intersections = 0;  // of the second context
  std::uint64_t settling_steps = 0;          // of both settling contexts
  bool settling_out_of_steps = false;        // a settling context spent its intersections before the end
  bool settling_out_of_bytes = false;        // settling was stopped at the call's byte budget
  std::uint64_t built_bytes = 0;             // of the nodes the call built (Interner::built_bytes)
  std::uint64_t object_leaf_covered_calls = 0;  // coverage tests of object leaves in unions
  const json::Value* unparsed = nullptr;  // when the parse gave no node: the first value that gave none
  // When definitions on a cycle kept settling from running, for a document of the description-wide
  // form above: the names of the root's "properties" whose nodes reach no such definition (a call
  // for those alone would be settled, so their causes here may be fewer than such a call finds).
  std::vector<std::string> properties_clear_of_cycles;
  // The values of the document whose negation met a definition on a reference cycle still being
  // parsed (left opaque, or read from an earlier attempt's definitions): what reaches one may be
  // answered less exactly than by a parse that started elsewhere (a call of its own).
  std::vector<const json::Value*> negations_missing;
};

// canonicalize, filling `stats` on the way.
[[nodiscard]] CanonicalResult canonicalize_measured(const CanonicalOptions& options, const SchemaObjectParse& parse,
                                                    CanonicalStats& stats);

}  // namespace kestrova::validator::canonical
