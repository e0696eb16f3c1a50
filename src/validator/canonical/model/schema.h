// The canonical schema model: immutable nodes that each say which JSON values they admit.
//
// A node (SchemaData) holds one SchemaKind, a tagged union of seventeen kinds in a fixed order:
// a set of JSON types, one type restricted to a value set, one typed leaf (the constraints on
// strings, integers, numbers, arrays or objects), one value or a set of values, the combinators,
// a reference to a named definition, True, False and a whole document kept as JSON. Leaves are
// conjunctions; alternatives are an AnyOf of typed nodes. Every list that the builders sort uses
// the orders of order.h, so two nodes built from the same constraints in any order are equal.
//
// Memory: nodes are interned and reference counted. An Interner belongs to one canonicalisation
// (the canonical context owns it): intern_schema answers the one live node of a kind within that
// interner, so structurally equal nodes of one canonicalisation are one object, pointer equality
// decides equality there, and memo tables keyed by nodes need no deep comparison. Reference
// counting rather than an arena because the results outlive the canonicalisation (coverage causes
// and settled definitions keep nodes), because take_schema_kind moves a kind out of a node that
// nobody else holds instead of copying it, and because a node shared by many parents is one
// object however often it is referenced, so no canonical form copies a component schema per place
// that uses it. The five typed kinds keep their leaf in a box of its own, so that a node of any
// kind is small (88 bytes on x86-64, of which 64 are the kind). The interner's table holds weak
// entries: a node leaves it in its destructor, or before take_schema_kind moves its kind out; a
// lookup only revives a node whose count it can raise from above zero. The table lives as long as the interner or any of its nodes, and a mutex guards
// it, so finished nodes may be released on any thread.
//
// The shared True and False nodes are per interner (shared_true, shared_false): interned like any
// other node, held by the interner for its whole life, so every True of one canonicalisation is the
// same object. Nodes of different interners are equal by structure, never by identity alone.
//
// Each node carries the structural hash of its kind (schema_hash.cc), computed once from the
// kind's own fields and the stored hashes of its children, keyed with the process's hash keys. The
// hash and equality ignore Divisors::members and a Raw node's reason and pointer.
//
// Depth: nodes are built bottom-up from schema documents whose nesting the readers bound, and
// comparisons and destruction recurse once per node level (equality does not recurse at all).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/internal_error.h"
#include "core/ref.h"
#include "core/shared_text.h"
#include "json/shared_value.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/numeric.h"
#include "validator/numbers/json_type.h"

namespace kestrova::validator::canonical {

class SchemaData;
class InternTable;

// A shared handle to one immutable node; null only where a field is documented as optional.
using Schema = core::Ref<const SchemaData>;
// Names, patterns, media types, encodings, unknown format names and excluded strings.
using Text = core::Ref<core::SharedText>;

[[nodiscard]] inline Text make_text(std::string_view text) { return core::make_shared_text(text); }

// Two or more elements: two held in place, three or more in a list. Readers see one list.
template <class T>
class Branches {
 public:
  // From a list of at least two elements; fewer is a broken invariant.
  explicit Branches(std::vector<T> elements) {
    core::check_invariant(elements.size() >= 2, "at least two elements");
    if (elements.size() == 2) {
      storage_ = std::array<T, 2>{std::move(elements[0]), std::move(elements[1])};
    } else {
      storage_ = std::move(elements);
    }
  }

  // A list of at least two that stays a list even at two (for steps that shrink or grow a list in
  // place); it reads, hashes, compares and interns exactly like the Two form.
  [[nodiscard]] static Branches many(std::vector<T> elements) {
    core::check_invariant(elements.size() >= 2, "at least two elements");
    Branches branches;
    branches.storage_ = std::move(elements);
    return branches;
  }

  [[nodiscard]] bool is_two() const noexcept { return storage_.index() == 0; }
  [[nodiscard]] std::span<const T> elements() const {
    if (const auto* two = std::get_if<0>(&storage_)) return *two;
    const auto& many = std::get<1>(storage_);
    core::check_invariant(many.size() >= 2, "at least two elements");
    return many;
  }
  [[nodiscard]] std::size_t size() const { return elements().size(); }
  [[nodiscard]] std::vector<T> to_vector() const {
    const auto all = elements();
    return std::vector<T>(all.begin(), all.end());
  }

 private:
  Branches() = default;

  std::variant<std::array<T, 2>, std::vector<T>> storage_;
};

// A leaf on the heap, owned by its node and copied deeply with it, so that a node of any kind
// stays small (the leaves are the large payloads). Never null except when moved from; a moved-from
// box is only destroyed or assigned to.
template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: a leaf is boxed
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    value_ = std::make_unique<T>(*other);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  [[nodiscard]] const T& operator*() const noexcept { return *value_; }
  [[nodiscard]] const T* operator->() const noexcept { return value_.get(); }
  [[nodiscard]] T& operator*() noexcept { return *value_; }
  [[nodiscard]] T* operator->() noexcept { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

// The formats the validator checks itself, numbered as its checkers are, then the check of the
// OpenAPI loader's validator that none of them is ("uuid4").
enum class BuiltinFormat : std::uint8_t {
  Date, DateTime, Duration, Email, Hostname, HostnameDraft4, IdnEmail, IdnHostname, Ipv4, Ipv6,
  Iri, IriReference, JsonPointer, Regex, RelativeJsonPointer, Time, Uri, UriReference,
  UriTemplate, Uuid, Uuid4,
};

// The "format" keyword value of a builtin format ("hostname" for both hostname variants).
[[nodiscard]] std::string_view builtin_format_name(BuiltinFormat format) noexcept;

// A builtin format (index 0) or a name the draft does not define (index 1, `Unknown`).
using StringFormat = std::variant<BuiltinFormat, Text>;

struct StringLeaf {
  CardinalityBounds lengths;  // in Unicode scalar values
  std::vector<Text> patterns;
  std::vector<Text> excluded_patterns;
  std::vector<StringFormat> formats;
  std::vector<StringFormat> excluded_formats;
  std::vector<Text> content_media_types;
  std::vector<Text> content_encodings;
  std::vector<Text> excluded;
};

struct NumberLeaf {
  std::optional<BoundNumber> minimum;
  std::optional<BoundNumber> maximum;
  Divisors multiple_of;
  ExcludedDivisors not_multiple_of;
  bool excludes_integers = false;
};

struct IntegerLeaf {
  IntegerBounds bounds;
  Divisors multiple_of;
  ExcludedDivisors not_multiple_of;
};

enum class Distinctness : std::uint8_t { Unconstrained, AllDistinct, SomeRepeated };

struct ContainsFacet {
  Schema schema;
  std::optional<numbers::BigInteger> minimum;  // absent: at least one
  std::optional<numbers::BigInteger> maximum;
};

struct ArrayLeaf {
  CardinalityBounds lengths;
  Distinctness distinctness = Distinctness::Unconstrained;
  std::vector<Schema> prefix;
  Schema items;  // null: no constraint
  std::vector<ContainsFacet> contains;
};

struct PropertyEntry {
  Text key;
  Schema schema;
};

// The sorted name-to-node map of `properties` and `pattern_properties`: keys ascending by bytes, a
// prefix first, unique. Empty, one entry held in place, or a list of two or more (property_map.h
// keeps these forms).
class PropertyMap {
 public:
  PropertyMap() = default;

  [[nodiscard]] bool empty() const noexcept { return storage_.index() == 0; }
  [[nodiscard]] std::size_t size() const noexcept { return entries().size(); }
  [[nodiscard]] std::span<const PropertyEntry> entries() const noexcept {
    if (const auto* one = std::get_if<1>(&storage_)) return {one, 1};
    if (const auto* many = std::get_if<2>(&storage_)) return *many;
    return {};
  }
  // 0 Empty, 1 One, 2 Many.
  [[nodiscard]] std::size_t form() const noexcept { return storage_.index(); }

 private:
  friend struct PropertyMapAccess;
  std::variant<std::monostate, PropertyEntry, std::vector<PropertyEntry>> storage_;
};

struct NameFails {
  Schema schema;
};
struct UndeclaredValueFails {
  std::vector<Text> names;
  std::vector<Text> patterns;
  Schema additional;
};
struct PatternValueFails {
  Text pattern;
  Schema schema;
};
using ObjectViolation = std::variant<NameFails, UndeclaredValueFails, PatternValueFails>;

struct ObjectLeaf {
  CardinalityBounds sizes;
  std::vector<Text> required;
  Schema property_names;  // null: no constraint
  PropertyMap properties;
  PropertyMap pattern_properties;
  Schema additional;  // null: no constraint
  std::vector<ObjectViolation> violations;
};

enum class RawReason : std::uint8_t {
  UnknownDialect, Unmodeled, OutgrewIntersections, OutgrewCases, InexactIntersection,
};

struct RawJson {
  CanonicalJson value;
  RawReason reason = RawReason::Unmodeled;
  std::optional<std::string> pointer;
};

// The kinds, in the order of SchemaKind's index.
struct MultiType {
  numbers::JsonTypeSet mask;
};
// The values of type `ty` that `body` admits; `body` is always a Const or an Enum.
struct TypedGroup {
  numbers::JsonType ty;
  Schema body;
};
struct String {
  Boxed<StringLeaf> leaf;
};
struct Integer {
  Boxed<IntegerLeaf> leaf;
};
struct Number {
  Boxed<NumberLeaf> leaf;
};
struct Array {
  Boxed<ArrayLeaf> leaf;
};
struct Object {
  Boxed<ObjectLeaf> leaf;
};
struct Const {
  CanonicalJson value;
};
struct Enum {
  Branches<CanonicalJson> values;
};
struct Not {
  Schema body;
};
struct AllOf {
  Branches<Schema> branches;
};
struct AnyOf {
  Branches<Schema> branches;
};
struct OneOf {
  std::vector<Schema> branches;
};
struct Reference {
  Text name;
};
struct True {};
struct False {};
struct Raw {
  RawJson json;
};

using SchemaKind = std::variant<MultiType, TypedGroup, String, Integer, Number, Array, Object,
                                Const, Enum, Not, AllOf, AnyOf, OneOf, Reference, True, False, Raw>;

// The name of a kind ("MultiType", ..., "Raw").
[[nodiscard]] std::string_view kind_name(const SchemaKind& kind) noexcept;

// The structural hash of a kind (what intern_schema stores).
[[nodiscard]] std::uint64_t structural_hash(const SchemaKind& kind);

// About the bytes a node of this kind takes: the node, its boxed leaf and the lists it holds (its
// children and texts are counted where they are made).
[[nodiscard]] std::size_t node_bytes(const SchemaKind& kind) noexcept;

class SchemaData {
 public:
  SchemaData(const SchemaData&) = delete;
  SchemaData& operator=(const SchemaData&) = delete;

  [[nodiscard]] const SchemaKind& kind() const noexcept { return kind_; }
  [[nodiscard]] std::uint64_t hash() const noexcept { return hash_; }
  template <class K>
  [[nodiscard]] bool is() const noexcept {
    return std::holds_alternative<K>(kind_);
  }
  template <class K>
  [[nodiscard]] const K* as() const noexcept {
    return std::get_if<K>(&kind_);
  }

  // The table the node was interned in: two live nodes of one table are equal only when they are
  // one node.
  [[nodiscard]] const InternTable* table() const noexcept { return table_.get(); }

  void ref() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void unref() const noexcept;
  [[nodiscard]] std::uint32_t use_count() const noexcept {
    return count_.load(std::memory_order_relaxed);
  }

 private:
  friend class InternTable;
  friend SchemaKind take_schema_kind(Schema node);

  SchemaData(SchemaKind kind, std::uint64_t hash, core::Ref<InternTable> table);
  ~SchemaData();
  // Raises the count unless it already fell to zero (the node is on its way out).
  bool try_ref() const noexcept;

  SchemaKind kind_;
  std::uint64_t hash_;
  mutable std::atomic<std::uint32_t> count_{1};
  core::Ref<InternTable> table_;
};

// The weak table behind an Interner; shared by the interner and its nodes.
class InternTable : public core::RefCounted<InternTable> {
 public:
  [[nodiscard]] Schema intern(SchemaKind kind);
  [[nodiscard]] std::size_t live_nodes() const;
  // The bytes of every node made in this table so far, as node_bytes counts them (only grows).
  [[nodiscard]] std::uint64_t built_bytes() const noexcept { return built_bytes_.load(std::memory_order_relaxed); }

 private:
  friend class SchemaData;
  friend SchemaKind take_schema_kind(Schema node);
  void forget(const SchemaData* node) noexcept;
  void grow();

  // Open addressing with linear probing over (hash, node) slots: no allocation per node. A slot is
  // empty (null node), a tombstone (a node that left) or live; equal kinds may stand in several
  // live slots while one of them is on its way out.
  struct Slot {
    std::uint64_t hash = 0;
    const SchemaData* node = nullptr;
  };
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;  // a power of two; live and tombstone slots at most half of it
  std::size_t live_ = 0;
  std::size_t used_ = 0;  // live and tombstone slots
  std::atomic<std::uint64_t> built_bytes_{0};
};

// The node table of one canonicalisation, with its True and False.
class Interner {
 public:
  Interner();
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  // Movable, so that the context that owns it can be; a moved-from interner is only destroyed or
  // assigned to.
  Interner(Interner&&) noexcept = default;
  Interner& operator=(Interner&&) noexcept = default;

  // Another interner over the same node table, for a context that works on this one's nodes.
  [[nodiscard]] Interner share() const { return Interner(table_, true_, false_); }

  [[nodiscard]] Schema intern(SchemaKind kind) { return table_->intern(std::move(kind)); }
  [[nodiscard]] const Schema& true_node() const noexcept { return true_; }
  [[nodiscard]] const Schema& false_node() const noexcept { return false_; }
  // How many nodes of this interner are alive (for tests and measurements).
  [[nodiscard]] std::size_t live_nodes() const { return table_->live_nodes(); }
  // The bytes of the nodes made so far (InternTable::built_bytes): a measure of a canonicalisation's
  // work and memory that no clock decides.
  [[nodiscard]] std::uint64_t built_bytes() const noexcept { return table_->built_bytes(); }

 private:
  Interner(core::Ref<InternTable> table, Schema true_node, Schema false_node)
      : table_(std::move(table)), true_(std::move(true_node)), false_(std::move(false_node)) {}

  core::Ref<InternTable> table_;
  Schema true_;
  Schema false_;
};

// The interner's one node of this kind (made when no equal node is alive). The kind is consumed.
[[nodiscard]] inline Schema intern_schema(Interner& interner, SchemaKind kind) {
  return interner.intern(std::move(kind));
}
[[nodiscard]] inline Schema shared_true(const Interner& interner) { return interner.true_node(); }
[[nodiscard]] inline Schema shared_false(const Interner& interner) { return interner.false_node(); }

// The node's kind by value: moved out when `node` is the only handle (the node leaves its interner
// first), otherwise copied (leaves deep, child nodes and texts shared) and the handle released.
[[nodiscard]] SchemaKind take_schema_kind(Schema node);

}  // namespace kestrova::validator::canonical
