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
// block; the operations of a loaded description never change afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <roaring/roaring.hh>
#include <tsl/ordered_map.h>

#include "http/methods.h"
#include "core/keyed_hash.h"

namespace kestrova::openapi {

struct CoverageState;

// The most labels a map keeps; further names are counted in `label_overflow` and dropped.
inline constexpr std::size_t kMaxLabels = 100000;

// A compressed bitmap of 32-bit values.
using LabelBitmap = ::Roaring;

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

// Numbers the operations, targets, responses and keyword entries of the state's table and starts
// the label table afresh, the first time it is called for a state; later calls do nothing. A table
// with more than 2^32 - 1 operations or ids is a broken invariant.
void build_operation_index(CoverageState& state);

}  // namespace kestrova::openapi
