/*
 * Finds or builds the one live node for a kind, and takes nodes back when their last handle goes.
 * Interning hashes the kind, probes the table under its mutex and either revives an equal node or
 * stores a new one. Releasing runs the other way: a count that reaches zero unlists the node from
 * its table, and only then is its memory freed. Because unlisting needs the same mutex, a pointer
 * read from a slot under the lock still points to allocated memory.
 */
#include "validator/canonical/model/schema.h"

#include <utility>

#include "validator/canonical/model/equality.h"

namespace kestrova::validator::canonical {

SchemaData::SchemaData(SchemaKind kind, std::uint64_t hash, core::Ref<InternTable> table)
    : kind_(std::move(kind)), hash_(hash), table_(std::move(table)) {}

SchemaData::~SchemaData() = default;

// The table's mutex is free again before the delete, which matters because destroying the kind can
// release children that lock the same non-recursive mutex.
void SchemaData::unref() const noexcept {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    table_->forget(this);
    delete this;  // releases the children, each of which leaves the table the same way
  }
}

// A failed exchange reloads the count, so the loop either raises a nonzero count or sees zero and
// gives up; zero is never raised here.
bool SchemaData::try_ref() const noexcept {
  std::uint32_t count = count_.load(std::memory_order_relaxed);
  while (count != 0) {
    if (count_.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

namespace {

// The mark of a slot whose node left the table.
const SchemaData* const kTombstone = reinterpret_cast<const SchemaData*>(alignof(SchemaData));

}  // namespace

Schema InternTable::intern(SchemaKind kind) {
  const std::uint64_t hash = structural_hash(kind);
  const std::lock_guard lock(mutex_);
  // Keeping at least half the slots null guarantees that every probe ends. With 64 slots, 32 used
  // pass once more through here as 66 > 64 and force a rebuild.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t free = slots_.size();
  std::size_t at = hash & mask;
  for (;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.node == nullptr) break;
    if (slot.node == kTombstone) {
      // The first tombstone is kept for reuse, but the probe goes on, since an equal live node may
      // lie further along.
      if (free == slots_.size()) free = at;
      continue;
    }
    // An equal node whose count is already zero fails try_ref and is passed by, so a second equal
    // node may be stored beside it until it leaves.
    if (slot.hash == hash && kinds_equal(slot.node->kind(), kind) && slot.node->try_ref()) {
      return Schema::adopt(slot.node);
    }
  }
  ref();  // the node's handle on its table
  built_bytes_.fetch_add(node_bytes(kind), std::memory_order_relaxed);
  const auto* node = new SchemaData(std::move(kind), hash, core::Ref<InternTable>::adopt(this));
  // A reused tombstone is already counted in used_; only taking a null slot raises it.
  if (free == slots_.size()) {
    free = at;
    ++used_;
  }
  slots_[free] = Slot{hash, node};
  ++live_;
  return Schema::adopt(node);
}

// Sizes by live nodes alone, so a table full of tombstones may keep its capacity: 10 live of 64
// stays at 64, while 32 live goes to 256.
void InternTable::grow() {
  std::size_t capacity = slots_.empty() ? 64 : slots_.size();
  while ((live_ + 1) * 4 > capacity) capacity *= 2;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.node == nullptr || slot.node == kTombstone) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].node != nullptr) at = (at + 1) & mask;
    slots_[at] = slot;
  }
  used_ = live_;
}

// Matches by address, not by equality, because equal nodes can stand in several slots. Finding
// nothing is harmless.
void InternTable::forget(const SchemaData* node) noexcept {
  const std::lock_guard lock(mutex_);
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = node->hash() & mask; slots_[at].node != nullptr; at = (at + 1) & mask) {
    if (slots_[at].node == node) {
      // Nulling the slot would cut the probe chain and hide nodes placed after it; used_ therefore
      // stays as it is.
      slots_[at].node = kTombstone;
      --live_;
      return;
    }
  }
}

std::size_t InternTable::live_nodes() const {
  const std::lock_guard lock(mutex_);
  return live_;
}

Interner::Interner() : table_(core::make_ref<InternTable>()) {
  true_ = table_->intern(True{});
  false_ = table_->intern(False{});
}

SchemaKind take_schema_kind(Schema node) {
  const SchemaData* data = node.get();
  std::uint32_t only = 1;
  if (data->count_.compare_exchange_strong(only, 0, std::memory_order_acq_rel)) {
    // The node is ours alone: out of the table first (a lookup meanwhile sees a count of zero and
    // passes it by), then its kind moves out. Nobody else can reach it now, so the count goes back
    // to one and `node` frees the emptied node when it goes out of scope.
    data->table_->forget(data);
    // The release of `node` then calls forget a second time, which finds no slot and changes
    // nothing.
    data->count_.store(1, std::memory_order_relaxed);
    return std::move(const_cast<SchemaData*>(data)->kind_);
  }
  return data->kind();
}

// Counts list elements by size, not capacity, and two-element Branches like any list, so equal
// kinds give equal figures. Kinds without a case below count as the bare node.
std::size_t node_bytes(const SchemaKind& kind) noexcept {
  const auto lists = [](const auto&... list) { return (std::size_t{0} + ... + (list.size() * sizeof(list[0]))); };
  std::size_t bytes = sizeof(SchemaData);
  if (const auto* string = std::get_if<String>(&kind)) {
    const StringLeaf& leaf = *string->leaf;
    bytes += sizeof(StringLeaf) + lists(leaf.patterns, leaf.excluded_patterns, leaf.formats, leaf.excluded_formats,
                                        leaf.content_media_types, leaf.content_encodings, leaf.excluded);
  } else if (std::holds_alternative<Integer>(kind)) {
    bytes += sizeof(IntegerLeaf);
  } else if (std::holds_alternative<Number>(kind)) {
    bytes += sizeof(NumberLeaf);
  } else if (const auto* array = std::get_if<Array>(&kind)) {
    bytes += sizeof(ArrayLeaf) + lists(array->leaf->prefix, array->leaf->contains);
  } else if (const auto* object = std::get_if<Object>(&kind)) {
    const ObjectLeaf& leaf = *object->leaf;
    bytes += sizeof(ObjectLeaf) + (leaf.properties.size() + leaf.pattern_properties.size()) * sizeof(PropertyEntry) +
             lists(leaf.required, leaf.violations);
  } else if (const auto* values = std::get_if<Enum>(&kind)) {
    bytes += values->values.size() * sizeof(CanonicalJson);
  } else if (const auto* all = std::get_if<AllOf>(&kind)) {
    bytes += all->branches.size() * sizeof(Schema);
  } else if (const auto* any = std::get_if<AnyOf>(&kind)) {
    bytes += any->branches.size() * sizeof(Schema);
  } else if (const auto* one = std::get_if<OneOf>(&kind)) {
    bytes += one->branches.size() * sizeof(Schema);
  }
  return bytes;
}

std::string_view kind_name(const SchemaKind& kind) noexcept {
  // Indexed by the variant index, so the order must match SchemaKind's alternatives.
  static constexpr std::string_view kNames[] = {
      "MultiType", "TypedGroup", "String", "Integer", "Number", "Array", "Object", "Const", "Enum",
      "Not",       "AllOf",      "AnyOf",  "OneOf",   "Reference", "True", "False", "Raw"};
  return kNames[kind.index()];
}

std::string_view builtin_format_name(BuiltinFormat format) noexcept {
  // Indexed by enum value, so "hostname" stands twice: at 4 for Hostname and at 5 for
  // HostnameDraft4.
  static constexpr std::string_view kNames[] = {
      "date",         "date-time",   "duration", "email",        "hostname",
      "hostname",     "idn-email",   "idn-hostname", "ipv4",     "ipv6",
      "iri",          "iri-reference", "json-pointer", "regex",  "relative-json-pointer",
      "time",         "uri",         "uri-reference", "uri-template", "uuid",
      "uuid4"};
  return kNames[static_cast<std::size_t>(format)];
}

}  // namespace kestrova::validator::canonical
