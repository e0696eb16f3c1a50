// What the schema-object parse records beside the nodes it answers, for one canonicalisation: why a
// location is empty or a reference (its parse cause), the parts of schema objects, the named
// definitions that references were parsed into, and the mode in which dynamic references are read.
// The canonicalisation owns one ParseRecords and lends it to every parse; the settling step reads and
// replaces the causes afterwards.
//
// Locations are value identities (ValueId): the address of a JSON value of the loaded schema
// document, stable while the document lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/keyed_hash.h"
#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {

using ValueId = std::uint64_t;

[[nodiscard]] inline ValueId value_id(const json::Value& value) noexcept {
  return static_cast<ValueId>(reinterpret_cast<std::uintptr_t>(&value));
}

// Keyed like every table whose keys outside input decides: the identity mixed with the process keys
// by one wide multiplication, inline, since the tables of a large document look identities up (and
// rehash them) once per value they meet.
struct ValueIdHash {
  core::HashKeys keys = core::process_hash_keys();
  std::size_t operator()(ValueId id) const noexcept {
    const unsigned __int128 product = static_cast<unsigned __int128>(id ^ keys.k0) * (keys.k1 | 1U);
    return static_cast<std::size_t>(static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64));
  }
};

// How "$dynamicRef" (and "$recursiveRef" in draft 2019-09) are read. A parse starts in Detect, where
// meeting one gives no node and moves the mode to Met (its bit 0: the document must be parsed again);
// the second parse runs in Resolve, where they are references into the dynamic scope.
enum class DynamicRefMode : std::uint8_t { Detect = 0, Met = 1, Resolve = 2 };

// Whether a parse left the mode asking for a second parse in Resolve.
[[nodiscard]] constexpr bool restart_requested(DynamicRefMode mode) noexcept {
  return (static_cast<std::uint8_t>(mode) & 1) != 0;
}

// The keyword group that produced a part of a schema object; causes name keywords by it.
enum class KeywordGroup : std::uint8_t {
  TypeAndValues = 0,     // "type", "enum", "const"
  String = 1,            // "minLength", "maxLength", "pattern", "format", the content keywords
  Numeric = 2,           // "minimum", "maximum", the exclusive bounds, "multipleOf"
  Array = 3,             // "items", "prefixItems", "additionalItems", "contains", the counts, ...
  Object = 4,            // "properties", "patternProperties", "additionalProperties", "required", ...
  AnyOf = 5,
  OneOf = 6,
  Not = 7,
  Conditional = 8,       // "if", "then", "else"
  Dependencies = 9,
  DependentRequired = 10,
  DependentSchemas = 11,
  Reference = 12,        // "$ref", "$dynamicRef", "$recursiveRef"
  AllOf = 13,
  NumberFormat = 14,     // "format" naming one of OpenAPI's number formats (the OpenAPI reading)
  WholeSchema = 255,     // only in a PartEntry: the whole subschema at its location
};

// One part of a schema object: the node of one keyword group.
struct SchemaPart {
  KeywordGroup group = KeywordGroup::TypeAndValues;
  Schema node;
  // For a negation, the node it negates (null otherwise): a part that this node holds as a whole, or
  // as an "anyOf" branch, leaves the object empty however exactly the negation came out.
  Schema negated_body = {};
};
using SchemaParts = std::vector<SchemaPart>;

// A location named by an explanation, with the entry through which it was reached (the reference
// part or the "allOf" branch of an outer object). Copies copy the chain of vias.
struct PartEntry {
  ValueId location = 0;
  std::unique_ptr<PartEntry> via;
  KeywordGroup group = KeywordGroup::WholeSchema;

  PartEntry() = default;
  PartEntry(ValueId at, std::unique_ptr<PartEntry> through, KeywordGroup of_group)
      : location(at), via(std::move(through)), group(of_group) {}
  PartEntry(const PartEntry& other)
      : location(other.location),
        via(other.via ? std::make_unique<PartEntry>(*other.via) : nullptr),
        group(other.group) {}
  PartEntry(PartEntry&&) noexcept = default;
  PartEntry& operator=(const PartEntry& other) {
    if (this != &other) *this = PartEntry(other);
    return *this;
  }
  PartEntry& operator=(PartEntry&&) noexcept = default;
  ~PartEntry() = default;

  friend bool operator==(const PartEntry& a, const PartEntry& b) {
    if (a.location != b.location || a.group != b.group || !a.via != !b.via) return false;
    return !a.via || *a.via == *b.via;
  }
};

// Why a schema object's node is empty: the literal `false`, one part, or several parts together.
struct FalseSchemaCause {
  friend bool operator==(const FalseSchemaCause&, const FalseSchemaCause&) = default;
};
struct SingleCause {
  PartEntry entry;
  friend bool operator==(const SingleCause&, const SingleCause&) = default;
};
struct EntriesCause {
  std::vector<PartEntry> entries;
  friend bool operator==(const EntriesCause&, const EntriesCause&) = default;
};
using EmptyCause = std::variant<FalseSchemaCause, SingleCause, EntriesCause>;

// Why a parsed location's node is a Reference (the definition it names) or False (its EmptyCause).
struct ReferenceCause {
  Text name;  // the name the Reference node holds
};
struct EmptyParseCause {
  EmptyCause cause;
};
using ParseCause = std::variant<ReferenceCause, EmptyParseCause>;

using NameSet = std::unordered_set<std::string, core::KeyedTextHash, std::equal_to<>>;

// What the whole document parse shares between its parses: definition names known to admit nothing
// and names known to admit everything (filled by settling), and the definitions a later parse reads.
struct SharedDocumentRecord {
  NameSet known_false;
  NameSet known_true;
  Definitions definitions;
};

// The outcome of a parse: a node, no node (a null Schema: the value is not modelled, which is no
// failure), or an error.
using ParseOutcome = core::Result<Schema, CanonicalError>;

struct ParseRecords {
  // How many parses of child schemas and reference targets may be under way inside one another. The
  // parse recurses once per level (a chain of references that are nothing else takes one level in
  // all), so a value that would go deeper is not read: it stands for a set the analysis knows
  // nothing about (past_nesting_limit).
  static constexpr std::uint32_t kMaxNesting = 2048;
  // How deep reference targets are parsed where they are met: one met deeper that lies on a cycle
  // of references (a ring), or heads a chain whose links lead only into children of the instance,
  // is parsed later from the top, so that no such ring or chain, however long, reaches the limit
  // (what lies inside one target keeps the other half) and its answer does not depend on where
  // the parse started; a parse's depth stays bounded all the same. A chain that applies its links
  // in place ("allOf", "anyOf" and the like: each link intersected with all below it, so that its
  // cost grows with the square of its length) is parsed in place up to the limit, as any subschema.
  static constexpr std::uint32_t kDeferredNesting = kMaxNesting / 2;

  // The explanation of the last empty result, waiting for record_parse_cause.
  std::optional<EmptyCause> empty_cause;
  std::unordered_map<ValueId, ParseCause, ValueIdHash> causes;
  std::unordered_map<ValueId, SchemaParts, ValueIdHash> recorded_parts;
  // Objects whose nodes hold references, in the order recorded.
  std::vector<std::pair<ValueId, Schema>> reference_nodes;
  // Branch lists of "oneOf" whose references cannot all be resolved yet.
  std::vector<std::vector<Schema>> deferred_one_of;
  // Definition name -> the target value parsed under it.
  std::unordered_map<std::string, ValueId, core::KeyedTextHash, std::equal_to<>> reference_names;
  Definitions definitions;
  // Definition name -> the name its node refers to (none: the node is False).
  std::map<std::string, std::optional<std::string>, std::less<>> definition_aliases;
  NameSet in_progress;
  bool resolved_reference = false;
  ValueId root_id = 0;
  std::string root_uri;
  const SharedDocumentRecord* shared = nullptr;  // never null during a parse
  bool keep_parts = false;
  // The negated values (a "not" member's value, or an "if" member's for its negation) whose negation
  // met a definition that neither this parse nor the earlier one handed to it had filed (one still
  // being parsed): their nodes, and those of whatever reaches them, hang on where the parse of the
  // document started. When there are any, the next parse is handed this one's definitions.
  std::vector<const json::Value*> negations_missing;
  DynamicRefMode dynamic_ref_mode = DynamicRefMode::Detect;
  std::uint32_t nesting = 0;  // parses of children and targets under way
  // Reference targets met at kDeferredNesting or deeper, with the names they are parsed under: each
  // is under way from then on (a reference to it is the Reference of its name, as on a cycle) and is
  // parsed once the parse is back at its top (parse_deferred_targets, document_resources.h).
  struct DeferredTarget {
    std::string name;
    referencing::Resolved resolved;
  };
  std::vector<DeferredTarget> deferred;
  // The nesting at which a target met at kDeferredNesting or deeper was parsed in place, the head of
  // a chain applied in place (document_resources.cc, parsed_in_place), while its parse is under way;
  // 0 for none. The targets below it are parsed in place without walking the chain again.
  std::uint32_t in_place_from = 0;
};

// The definitions an earlier parse of the document handed to this one, if any.
[[nodiscard]] inline const Definitions* earlier_definitions(const ParseRecords& records) noexcept {
  return records.shared != nullptr && !records.shared->definitions.empty() ? &records.shared->definitions : nullptr;
}

// Counts one nested parse for as long as it lives; `entered()` is false when the nesting limit is
// reached, and then nothing is counted.
class NestedParse {
 public:
  explicit NestedParse(ParseRecords& records) noexcept
      : records_(records), entered_(records.nesting < ParseRecords::kMaxNesting) {
    if (entered_) ++records_.nesting;
  }
  NestedParse(const NestedParse&) = delete;
  NestedParse& operator=(const NestedParse&) = delete;
  ~NestedParse() {
    if (entered_) --records_.nesting;
  }
  [[nodiscard]] bool entered() const noexcept { return entered_; }

 private:
  ParseRecords& records_;
  bool entered_;
};

// The node of a value that is not read because it lies past the nesting limit: a reference to a
// name that no definition ever holds (no reference text or canonical URN starts with "?"), a new
// one for each such value, which the algebra takes for a set it knows nothing about, never empty,
// never everything and related to no other node. Its siblings and the schemas around it are read
// as usual; the context counts such values (CanonicalContext::past_nesting).
[[nodiscard]] Schema past_nesting_limit(CanonicalContext& context);

// The node of a keyword whose number no exact reader of the model takes (a bound past the plain
// digit limit that must become an integer bound, a divisor beyond the double range, a value with
// such a number): an unknown set like past_nesting_limit's, so that the keyword alone goes unread
// and its siblings keep their findings; the context counts such keywords and keeps the first name
// (CanonicalContext::unread_numbers).
[[nodiscard]] Schema unread_number(CanonicalContext& context, std::string_view keyword);

// Files why the node parsed at `key` is what it is: a Reference files the name it refers to, False
// takes the pending EmptyCause (every empty parse leaves one; none pending is a broken invariant).
// Any other node, and no node, files nothing. A later cause under the same key replaces the earlier.
void record_parse_cause(ParseRecords& records, ValueId key, const Schema& node);

}  // namespace kestrova::validator::canonical
