// Labels and the operation index.
//
// A label is a name a test attaches to the interactions it records. Each label has a compressed
// bitmap of the items its interactions touched; an item is one integer handed out by the operation
// index: operations first (0 to N-1 in table order), then, operation by operation, the entries of
// each target's keyword map, each documented response and its body targets' entries, and the
// default response and its body targets' entries. A bitmap value is 2 × id for an operation hit, a
// response match or a satisfied keyword entry, and 2 × id + 1 for a violated keyword entry.
//
// The index is built once per map, on the first labelled interaction or the first merge of a counts
// block (operation_index.h); the operations of a loaded description never change afterwards.
//
// The bitmap library stays behind labels.cc: a LabelBitmap holds its bitmap by pointer, and only the
// code that reads or writes the bitmap's own serialized form (the counts block, the label summaries)
// includes <roaring/roaring.hh> and reaches it through bits().
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/ordered_map.h>

#include "http/methods.h"
#include "core/keyed_hash.h"

class Roaring;  // <roaring/roaring.hh>

namespace kestrova::openapi {

// The most labels a map keeps; further names are counted in `label_overflow` and dropped.
inline constexpr std::size_t kMaxLabels = 100000;

// A compressed bitmap of 32-bit values. An empty bitmap holds no storage; moves never allocate.
class LabelBitmap {
 public:
  LabelBitmap() noexcept;
  ~LabelBitmap();
  LabelBitmap(const LabelBitmap& other);
  LabelBitmap& operator=(const LabelBitmap& other);
  LabelBitmap(LabelBitmap&& other) noexcept;
  LabelBitmap& operator=(LabelBitmap&& other) noexcept;
  // Takes over a bitmap of the library's own.
  explicit LabelBitmap(Roaring&& bits);

  [[nodiscard]] static LabelBitmap of(std::initializer_list<std::uint32_t> values);

  void add(std::uint32_t value);
  void add_many(std::span<const std::uint32_t> values);
  LabelBitmap& operator|=(const LabelBitmap& other);

  [[nodiscard]] bool contains(std::uint32_t value) const noexcept;
  [[nodiscard]] std::uint64_t cardinality() const noexcept;

  // The library's bitmap, for the code that speaks its serialized form or walks it.
  [[nodiscard]] Roaring& bits();
  [[nodiscard]] const Roaring& bits() const noexcept;

 private:
  std::unique_ptr<Roaring> bits_;  // null while empty
};

struct LabelTable {
  // Label name to its bitmap, in the order the names were first seen; a label's id is its position.
  using Labels = tsl::ordered_map<std::string, LabelBitmap, core::KeyedTextHash,
                                  std::equal_to<>>;
  Labels labels;
  // The ids one interaction touched, collected before they are added to its labels' bitmaps. Empty
  // between interactions; its storage is reused from one interaction to the next.
  std::vector<std::uint32_t> label_hit_buffer;
  // Names refused because the table already held kMaxLabels labels (saturating).
  std::uint64_t label_overflow = 0;
};

// The id of the label called `name`, added with an empty bitmap when it is new; nothing when it is
// new and the table is full (`label_overflow` then grows by one).
[[nodiscard]] std::optional<std::uint32_t> intern_label(LabelTable& table, std::string_view name);

struct IndexedOperation {
  std::uint64_t path_item = 0;  // position in the operation table
  http::Method method = http::Method::None;
};

struct OperationIndex {
  // One per operation: path items in table order, each item's operations in slot order.
  std::vector<IndexedOperation> operations;
  // Twice the number of ids handed out (every bitmap value is below it); the largest 32-bit value
  // when twice that number does not fit.
  std::uint32_t id_bound = 0;
  bool built = false;
};

}  // namespace kestrova::openapi
