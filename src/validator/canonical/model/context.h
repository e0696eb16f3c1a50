// The canonical context: what every canonicalisation step works in (the interner, budgets, flags,
// the compiled-pattern caches and the memo tables), the options a caller hands to canonicalisation,
// the errors of every canonical operation with their display texts, and the cause map that
// canonicalisation answers.
//
// CanonicalContext fields (the one table; a context is made by new_canonical_context, owned by the
// step that made it and used by one thread at a time):
//
//   field                 at construction   meaning
//   interner              fresh             the node table of this canonicalisation (schema.h)
//   pattern_options       from options      engine and limits for compiling `pattern` and
//                                           `patternProperties`
//   local_patterns        empty             this context's translations and compiled patterns
//                                           (the validator's pattern cache); consulted before
//                                           pattern_cache
//   pattern_cache         set by caller     shared, mutex-guarded cache of the options, shared by
//                                           every context made from them (may be null)
//   regex_checks          empty             verdicts of the "regex" format check by text
//   pair_memo             empty             memo of pairwise intersections, keyed by the two nodes;
//                                           only exact answers are stored
//   pairs_in_progress     empty             the pairs whose intersection is being worked out after a
//                                           reference was followed, each with the node that stands
//                                           for it when the pair is met again (none: answer True)
//   definitions_handle    none              the settled definitions a settling run reads
//   scope_names           empty             definition names held back with definitions_handle
//   intersection_budget   1000000           the step budget: pairwise intersections still allowed,
//                                           one unit per intersection; exact arithmetic on big
//                                           numbers (the divisor fold) takes units by their size
//   case_budget           4096              case objects the parse may still produce (one unit per
//                                           case object of the unevaluated rewrite)
//   unions_in_progress    0                 unions under way inside one another; one inside another
//                                           (the object step's property unions, the unions its
//                                           proofs' intersections make) is a step of the step
//                                           budget, and a spent budget answers it True, inexact
//   byte_limit            no limit          the interner's built bytes beyond which no intersection
//                                           is allowed (Interner::built_bytes): a bound on the
//                                           memory and work of one canonicalisation
//   unparsed_document     none              the first document whose parse gave no node
//   format_asserts        from options      whether `format` asserts
//   nullable_types        from options      whether "nullable" (else "x-nullable") true beside "type"
//                                           adds "null" to it, as the OpenAPI loader's validator
//                                           reads a schema
//   null_text_counts      from options      with nullable_types: a flag that is false refuses the
//                                           string "null" too, as the loader reads a parameter's
//                                           schema
//   draft                 from options      draft under which keywords are read
//   inexact               false             some answer was wider than exact (budget exhausted, or
//                                           a check the algebra cannot make)
//   outgrew_cases         false             case_budget was too small for a parse step
//   outgrew_bytes         false             an intersection was refused at byte_limit
//   past_nesting          0                 values the parse did not read, past its nesting limit
//                                           (each stands for a set the analysis knows nothing of)
//   unread_numbers        0                 keywords whose numbers the parse could not read
//                                           exactly (each read as a set the analysis knows nothing
//                                           of); unread_number_keyword names the first
//   unevaluable_memo      empty             node -> names of the formats, media types and
//                                           encodings under it that cannot be evaluated; at most
//                                           65536 entries, later results are not stored
//   divisor_misses        empty             keyed hashes of the pairs of divisor values (and the
//                                           fold phase) whose test in fold_divisors found nothing;
//                                           at most kDivisorMissLimit entries
//   undefined_memo        empty             node -> whether a walk from it through the definitions
//                                           meets a reference without one; emptied whenever the
//                                           definitions in scope change; at most 65536 entries
//
// Budgets only decrease and the two flags only go from false to true. An exhausted budget is no
// failure: the operation stops early and answers something at least as wide as the exact answer,
// with `inexact` set, never something narrower (never an unsatisfiable answer it did not prove).
//
// The memo tables hold the nodes they are keyed by, so a key cannot be freed and its address
// reused while the entry lives; within one interner node identity is structural equality.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/keyed_hash.h"
#include "core/ref.h"
#include "json/value.h"
#include "validator/canonical/model/schema.h"
#include "validator/formats/regex_format.h"
#include "validator/node/error.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"
#include "validator/regex/engines.h"
#include "validator/regex/pattern_cache.h"

namespace kestrova::validator::referencing {
class Registry;
}

namespace kestrova::validator::canonical {

using referencing::Draft;

// A pattern compiled by the engine of the pattern options.
using CompiledPattern =
    std::variant<core::Ref<regex::BacktrackingRegex>, core::Ref<regex::AutomatonRegex>>;
// A compiled pattern, or none when the pattern does not translate or compile.
using PatternSlot = std::optional<CompiledPattern>;

// The cross-context pattern cache: the validator's pattern cache behind a mutex, shared by every
// context made from one set of options.
using SharedPatternCache = regex::SharedPatternCache;

struct CanonicalOptions {
  regex::PatternOptions pattern_options;
  const referencing::Registry* resources = nullptr;  // absent when the draft is Unknown
  std::string base_uri;
  const json::Value* document = nullptr;
  std::shared_ptr<SharedPatternCache> pattern_cache = std::make_shared<SharedPatternCache>();
  bool format_asserts = false;
  // "nullable" (else "x-nullable") true beside "type" adds "null" to it, as the OpenAPI loader
  // compiles its schemas, and either flag false refuses null; JSON Schema itself knows no such
  // keyword.
  bool nullable_types = false;
  // With nullable_types: a flag that is false refuses the string "null" as well, as the loader's
  // validator reads a parameter's schema (the text "null" of a parameter counts as null there).
  bool null_text_counts = false;
  // "format" read as the OpenAPI loader's validator reads it (openapi_format_reading,
  // parse/schema_object_rules.h): asserted in every draft, its own formats before the draft's.
  bool openapi_formats = false;
  Draft draft = Draft::Draft202012;
  // What one call may spend beyond the budgets of its own steps: pairwise intersections over all
  // its passes, and bytes of the nodes it builds (CanonicalContext::byte_limit).
  std::uint64_t step_budget = UINT64_MAX;
  std::uint64_t byte_budget = UINT64_MAX;
};

// Hashes a node by its stored structural hash; equal nodes of one interner are one object.
struct NodeIdentityHash {
  std::size_t operator()(const SchemaData* node) const noexcept { return node->hash(); }
};

struct PairMemoEntry {
  Schema left;   // keeps the key alive
  Schema right;  // keeps the key alive
  Schema result;
  bool inexact = false;
};

// The pair memo's table: its entries in insertion order, reached through open-addressed slots
// that each hold an entry's index and the high half of its key's hash, so a lookup reads one slot
// line and one entry and an insert allocates nothing but the table's own growth. Keys are the two
// nodes by identity (equal nodes of one interner are one object); entries are never removed.
class PairMemoTable {
 public:
  [[nodiscard]] const PairMemoEntry* find(const SchemaData* left, const SchemaData* right) const noexcept;
  // Replaces the answer of a key already present.
  void insert_or_assign(PairMemoEntry entry);
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Slot {
    std::uint32_t index = 0;  // the entry's index + 1; 0: empty
    std::uint32_t tag = 0;    // the high half of the key's hash
  };
  [[nodiscard]] static std::uint64_t key_hash(const SchemaData* left, const SchemaData* right) noexcept {
    return left->hash() * 0x9e3779b97f4a7c15ULL ^ right->hash();
  }
  void place(std::uint32_t index, std::uint64_t hash) noexcept;
  void grow();

  std::vector<PairMemoEntry> entries_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// A set of 64-bit keys (the divisor pairs a fold found nothing for) in open-addressed slots, at
// most half full; a key of 0 is stored as 1.
class DivisorMissTable {
 public:
  [[nodiscard]] bool contains(std::uint64_t key) const noexcept;
  void insert(std::uint64_t key);
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  std::vector<std::uint64_t> slots_;  // 0: empty
  std::size_t size_ = 0;
};

struct UndefinedReferenceMemoEntry {
  Schema node;  // keeps the key alive
  bool reaches = false;
};

struct UnevaluableMemoEntry {
  Schema node;  // keeps the key alive
  std::shared_ptr<const std::set<std::string, std::less<>>> names;
};

using Definitions = std::map<std::string, Schema, std::less<>>;

class CanonicalContext {
 public:
  static constexpr std::uint64_t kInitialIntersectionBudget = 1'000'000;
  static constexpr std::uint64_t kInitialCaseBudget = 4096;
  static constexpr std::size_t kUnevaluableMemoLimit = 65536;
  static constexpr std::size_t kDivisorMissLimit = std::size_t{1} << 18;

  CanonicalContext(regex::PatternOptions options, bool format_asserts, Draft draft);
  CanonicalContext(CanonicalContext&&) noexcept = default;
  CanonicalContext& operator=(CanonicalContext&&) noexcept = default;
  CanonicalContext(const CanonicalContext&) = delete;
  CanonicalContext& operator=(const CanonicalContext&) = delete;

  // Takes one unit of the step budget. False when none is left, or the interner has built more
  // than byte_limit bytes (outgrew_bytes set): the caller answers a wider node and the context is
  // marked inexact.
  [[nodiscard]] bool spend_intersection();
  // Takes `steps` units of the step budget at once, for one step whose work is not one intersection
  // or grows with the size of its operands (as spend_intersection answers; all that is left is
  // taken when fewer are left, and the context marked inexact).
  [[nodiscard]] bool spend_steps(std::uint64_t steps);
  // Takes `parts` case units. False, with outgrew_cases set and nothing taken, when fewer are left.
  [[nodiscard]] bool spend_cases(std::uint64_t parts);
  void mark_inexact() noexcept { inexact = true; }

  [[nodiscard]] const PairMemoEntry* find_pair(const Schema& left, const Schema& right) const;
  void remember_pair(const Schema& left, const Schema& right, Schema result, bool was_inexact);

  // Pairs in progress (the operands in the memo's order; the caller keeps both alive until it
  // leaves the pair). `tie` is what the pair answers when it is met again inside its own
  // intersection (a null node: nothing exact stands for it).
  [[nodiscard]] const Schema* pair_in_progress(const Schema& left, const Schema& right) const;
  void enter_pair(const Schema& left, const Schema& right, Schema tie);
  void leave_pair(const Schema& left, const Schema& right) noexcept;
  // How many pairs are in progress: how deep intersections that followed references lie inside
  // one another.
  [[nodiscard]] std::size_t pairs_in_progress_count() const noexcept { return pairs_in_progress_.size(); }

  [[nodiscard]] const UnevaluableMemoEntry* find_unevaluable(const Schema& node) const;
  // Stores the entry while the memo holds fewer than kUnevaluableMemoLimit entries.
  void remember_unevaluable(const Schema& node,
                            std::shared_ptr<const std::set<std::string, std::less<>>> names);
  [[nodiscard]] std::size_t unevaluable_memo_size() const noexcept {
    return unevaluable_memo_.size();
  }
  [[nodiscard]] std::optional<bool> find_undefined_reference(const Schema& node) const;
  // Stores the answer while the memo holds fewer than kUnevaluableMemoLimit entries.
  void remember_undefined_reference(const Schema& node, bool reaches);
  // The definitions in scope changed: the answers of the walks that follow references (unevaluable
  // keywords, undefined references) no longer hold.
  void forget_scope_walks() noexcept {
    unevaluable_memo_.clear();
    undefined_memo_.clear();
  }
  [[nodiscard]] std::size_t undefined_memo_size() const noexcept { return undefined_memo_.size(); }
  [[nodiscard]] std::size_t pair_memo_size() const noexcept { return pair_memo_.size(); }
  [[nodiscard]] bool divisor_pair_missed(std::uint64_t key) const noexcept {
    return divisor_misses_.contains(key);
  }
  // Stores the key while fewer than kDivisorMissLimit are stored.
  void remember_divisor_miss(std::uint64_t key) {
    if (divisor_misses_.size() < kDivisorMissLimit) divisor_misses_.insert(key);
  }

  Interner interner;
  regex::PatternOptions pattern_options;
  regex::PatternCache local_patterns;
  std::shared_ptr<SharedPatternCache> pattern_cache;
  formats::RegexCheckCache regex_checks;
  std::shared_ptr<const Definitions> definitions_handle;
  std::set<std::string, std::less<>> scope_names;
  std::uint64_t intersection_budget = kInitialIntersectionBudget;
  std::uint64_t case_budget = kInitialCaseBudget;
  // Unions under way inside one another (unite_all): each one below the outermost pays a step.
  std::uint32_t unions_in_progress = 0;
  std::uint64_t byte_limit = UINT64_MAX;
  const json::Value* unparsed_document = nullptr;
  bool format_asserts = false;
  bool nullable_types = false;
  bool null_text_counts = false;
  bool openapi_formats = false;
  Draft draft = Draft::Draft202012;
  bool inexact = false;
  bool outgrew_cases = false;
  bool outgrew_bytes = false;
  std::uint64_t past_nesting = 0;
  std::uint64_t unread_numbers = 0;
  std::string unread_number_keyword;

 private:
  struct PairKeyHash {
    std::size_t operator()(const std::pair<const SchemaData*, const SchemaData*>& key) const noexcept {
      return key.first->hash() * 0x9e3779b97f4a7c15ULL ^ key.second->hash();
    }
  };

  PairMemoTable pair_memo_;
  std::unordered_map<std::pair<const SchemaData*, const SchemaData*>, Schema, PairKeyHash> pairs_in_progress_;
  DivisorMissTable divisor_misses_;
  std::unordered_map<const SchemaData*, UnevaluableMemoEntry, NodeIdentityHash> unevaluable_memo_;
  std::unordered_map<const SchemaData*, UndefinedReferenceMemoEntry, NodeIdentityHash>
      undefined_memo_;
};

// A fresh context; the caller sets pattern_cache right after (from the options).
[[nodiscard]] CanonicalContext new_canonical_context(regex::PatternOptions options,
                                                     bool format_asserts, Draft draft);
// A fresh context made from the options, sharing their pattern cache, its budgets within theirs.
[[nodiscard]] CanonicalContext context_from_options(const CanonicalOptions& options);

// Why two canonical results cannot be combined.
struct OperandMismatch {
  struct Drafts {
    Draft first;
    Draft second;
  };
  struct FormatAssertion {};
  struct PatternEngines {};
  struct ExternalResource {};
  struct RootDocument {};
  std::variant<Drafts, FormatAssertion, PatternEngines, ExternalResource, RootDocument> reason;
};

class CanonicalError {
 public:
  struct InvalidSchema {
    std::string value_json;  // the offending value as compact JSON
  };
  struct MissingPointer {
    std::string pointer;
  };
  struct ReferenceFailure {
    referencing::ReferenceError error;
  };
  struct SchemaValidation {
    std::shared_ptr<const ValidationError> error;
  };
  struct InvalidPattern {
    std::string message;
  };
  struct Mismatch {
    OperandMismatch mismatch;
  };
  struct UnsupportedOperand {};
  struct UnsupportedResult {};
  using Variant = std::variant<InvalidSchema, MissingPointer, ReferenceFailure, SchemaValidation,
                               InvalidPattern, Mismatch, UnsupportedOperand, UnsupportedResult>;

  CanonicalError(Variant value) : value_(std::move(value)) {}  // NOLINT: every variant is an error
  [[nodiscard]] static CanonicalError invalid_schema(const json::Value& value);

  [[nodiscard]] const Variant& value() const noexcept { return value_; }
  [[nodiscard]] std::string message() const;

 private:
  Variant value_;
};

[[nodiscard]] std::string operand_mismatch_message(const OperandMismatch& mismatch);

// Why results made under `first` and under `second` cannot be combined, or none when they can: the
// drafts, whether `format` asserts, the pattern engine, the external resources (one registry
// object, or none on both sides) and the root document (one object, or equal values), in that order.
[[nodiscard]] std::optional<OperandMismatch> compare_canonical_options(
    const CanonicalOptions& first, const CanonicalOptions& second);

struct CauseLocation {
  std::string pointer;
  std::vector<std::string> keywords;
};
// One cause, several, or none located.
using UnsatisfiableCause = std::variant<CauseLocation, std::vector<CauseLocation>, std::monostate>;
// From the JSON Pointer of each schema object that no value satisfies to its cause; ordered by
// the bytes of the pointer.
using CauseMap = std::map<std::string, UnsatisfiableCause, std::less<>>;

}  // namespace kestrova::validator::canonical
