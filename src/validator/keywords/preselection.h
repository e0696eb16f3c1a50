// The subschema preselection of anyOf and oneOf over three or more subschemas.
//
// Alternatives of an object shape are usually told apart by one property that every alternative
// requires and pins to a string of its own ({"required": ["kind"], "properties": {"kind":
// {"const": "circle"}}}). At compile time the schema documents are searched for such a property:
// the required names and the "properties" objects that apply to a subschema as a whole (its own,
// those of its "allOf" members and of its same-draft "$ref" targets, to depth 16), and for each
// required name the first string that pins it ("const", or an "enum" of one string). The property
// chosen is the first name, in byte order, whose pinned strings are present in every subschema and
// pairwise distinct. At validation time one member lookup and one hash lookup then name the only
// subschema an object instance can match.
//
// Soundness rests on every fact being read as the compile reads the schema: each object is read
// under the draft its own "$schema" names (a draft-4 element ignores "const"; drafts 4 to 7 let
// "$ref" hide its siblings) and references resolve against the identifiers the object declares.
// Anything that cannot be read (a failed lookup, a subresource that does not resolve) only removes
// facts, which can cost the preselection but never make it skip a matching subschema.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/value.h"
#include "validator/compiler/compile_context.h"

namespace kestrova::validator::keywords {

struct StringKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

struct SubschemaPreselection {
  std::string property;
  // Pinned string -> the index of the one subschema that pins the property to it.
  std::unordered_map<std::string, std::size_t, StringKeyHash, std::equal_to<>> by_value;
};

struct Candidate {
  enum class Kind : std::uint8_t { NoPreselection, NoCandidate, Index };
  Kind kind = Kind::NoPreselection;
  std::size_t index = 0;
};

// NoPreselection for an instance that is not an object; NoCandidate when the property is absent,
// not a string, or pinned by no subschema.
[[nodiscard]] Candidate select_candidate(const SubschemaPreselection& preselection,
                                         const json::Value& instance) noexcept;

// What the search reads besides the documents: the draft and vocabularies in force, the registered
// custom keywords and the resolver for "$ref".
struct PreselectionScope {
  Draft draft = Draft::Draft202012;
  const VocabularySet* vocabularies = nullptr;
  const CompileConfig* config = nullptr;
  const Resolver* resolver = nullptr;
};

[[nodiscard]] std::optional<SubschemaPreselection> build_subschema_preselection(
    const PreselectionScope& scope, std::span<const json::Value> elements);
[[nodiscard]] std::optional<SubschemaPreselection> build_subschema_preselection(
    const CompileContext& context, std::span<const json::Value> elements);

}  // namespace kestrova::validator::keywords
