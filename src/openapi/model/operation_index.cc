/*
 * Numbers the operation table in two passes. The first flattens it into a list of path item
 * positions and methods, and an operation's index in that list becomes its id. The second walks
 * the list and draws ids for request parts, responses and their bodies from one counter that
 * starts where the operation ids end. The `built` flag is set last and turns later calls into
 * no-ops.
 */
#include "openapi/model/operation_index.h"

#include <limits>

#include "core/internal_error.h"
#include "coverage/keyword_map.h"
#include "openapi/model/operation_iteration.h"
#include "openapi/model/state.h"

namespace kestrova::openapi {
namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();

// Hands out ids from one running counter.
class IdCounter {
 public:
  explicit IdCounter(std::uint64_t start) : next_(start) {}

  // One id for an item.
  std::uint32_t take_one() { return take(1); }
  // The base id of a keyword map, advancing past its entries.
  void number_map(coverage::KeywordMapHandle& target) { target.entry_id_base = take(target.map->entry_count()); }
  void number_response(ResponseCoverage& response) {
    response.entry_id = take_one();
    for (ResponseBodyCoverage& body : response.bodies) number_map(body.coverage);
  }

  [[nodiscard]] std::uint64_t next() const noexcept { return next_; }

 private:
  // Takes `count` consecutive ids and returns the first. The first test keeps the subtraction from
  // wrapping. Id 2^32 - 1 can still be taken, which leaves `next_` at 2^32; that is why the
  // counter is 64 bits wide.
  std::uint32_t take(std::uint64_t count) {
    core::check_invariant(next_ <= kMaxId && count <= kMaxId - next_ + 1, "entry count fits in u32");
    const auto id = static_cast<std::uint32_t>(next_);
    next_ += count;
    return id;
  }

  std::uint64_t next_;
};

}  // namespace

void build_operation_index(CoverageState& state) {
  OperationIndex& index = state.operation_index;
  if (index.built) return;

  index.operations.clear();
  std::uint64_t position = 0;
  for (auto entry = state.operations.begin(); entry != state.operations.end(); ++entry, ++position) {
    OperationCursor cursor(entry.value());
    while (auto step = cursor.next_operation()) index.operations.push_back({position, step->method});
  }
  core::check_invariant(index.operations.size() <= kMaxId, "operation count fits in u32");

  // With 3 operations, ids 0 to 2 are theirs; a first keyword map of 4 entries then gets base 3,
  // and the next item gets 7.
  IdCounter counter(index.operations.size());
  for (std::size_t k = 0; k < index.operations.size(); ++k) {
    const IndexedOperation& indexed = index.operations[k];
    core::check_invariant(indexed.path_item < state.operations.size(), "operation came from this map");
    PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(indexed.path_item)).value();
    OperationCoverage* operation = operation_for_method(item, indexed.method);
    core::check_invariant(operation != nullptr, "operation came from this map");
    operation->entry_id = static_cast<std::uint32_t>(k);
    for (RequestPartCoverage& target : operation->targets) counter.number_map(target.coverage);
    for (ResponseCoverage& response : operation->responses) counter.number_response(response);
    if (operation->has_default_response) counter.number_response(operation->default_response);
  }
  // The bound is twice the next free id, capped at 2^32 - 1. Comparing with half the limit before
  // doubling keeps the cast from truncating.
  index.id_bound = counter.next() > kMaxId / 2 ? static_cast<std::uint32_t>(kMaxId)
                                               : static_cast<std::uint32_t>(2 * counter.next());

  state.labels = LabelTable();
  index.built = true;
}

}  // namespace kestrova::openapi
