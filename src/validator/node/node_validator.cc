/*
 * Applies a schema node in place of a keyword, either one already at hand or one reached through a
 * cell filled during the compile. The overridden operations of PendingNode read that cell first,
 * so it must be filled before they are used; a strong reference is then applied directly, while a
 * weak one passes through the recursion table held by the context. Traces of pending targets also
 * go through a recorder and a memo in the context, from which they can be replayed. The building
 * functions at the end choose the handle and turn strong references into weak ones.
 */
#include "validator/node/node_validator.h"

#include "core/internal_error.h"

namespace kestrova::validator {

namespace {

EvaluationResult evaluate_node(const SchemaNode& node, const json::Value& instance,
                               const LazyLocation& location, const Location& instance_location,
                               const EvaluationPathNode* path, ValidationContext& context) {
  return evaluate_schema_node(node, instance, location, instance_location, path, context);
}

// Leaves the guard's key however the guarded operation ends; finish() leaves it with a verdict.
class ActiveTarget {
 public:
  // Build this only after enter() has answered Entered for the same ticket; after an Active answer
  // the destructor would leave a key that the outer application still holds.
  ActiveTarget(RecursionTable& table, const NodeBody* target, const json::Value& instance,
               const RecursionTable::Ticket& ticket) noexcept
      : table_(&table), target_(target), instance_(&instance), ticket_(ticket) {}
  ~ActiveTarget() {
    if (table_ != nullptr) table_->leave(target_, instance_, ticket_, std::nullopt);
  }
  // A copy would leave the same key a second time.
  ActiveTarget(const ActiveTarget&) = delete;
  ActiveTarget& operator=(const ActiveTarget&) = delete;

  // Call this at most once: clearing table_ keeps the destructor from leaving again, and a second
  // call would dereference the null pointer.
  void finish(std::optional<bool> verdict) noexcept {
    table_->leave(target_, instance_, ticket_, verdict);
    table_ = nullptr;
  }

 private:
  RecursionTable* table_;
  const NodeBody* target_;
  const json::Value* instance_;
  RecursionTable::Ticket ticket_;
};

// Alignment to 8 makes the three lowest bits of a Value's address zero, which leaves them free for
// flags.
static_assert(alignof(json::Value) >= 8, "the recursion table keeps flags in the low bits");

// The weakly held target, which the compiled validator keeps alive; a dropped one is a broken
// invariant.
const SchemaNode& live_target(const WeakNodeReference& weak) {
  // expired() takes no count on the body, so the body has to stay alive for as long as the
  // returned reference is in use, not just at this check.
  if (weak.body.expired()) core::raise_internal_error("pending schema target dropped");
  return weak.target;
}

const NodeReference& filled_reference(const PendingNodeCell& cell) { return cell.get(); }

// Runs `apply(node)` on the referenced node: directly for a strong reference, under the recursion
// guard for a weak one (answering `short_cut()` when the same target is already being applied to
// the same instance value).
template <class Apply, class ShortCut>
auto with_target(const PendingNodeCell& cell, const json::Value& instance,
                 ValidationContext& context, Apply&& apply, ShortCut&& short_cut) {
  // The return type is deduced, so `apply` and `short_cut` must return exactly the same type.
  const NodeReference& reference = filled_reference(cell);
  if (const auto* strong = std::get_if<SchemaNode>(&reference)) return apply(*strong);
  const auto& weak = std::get<WeakNodeReference>(reference);
  RecursionTable& table = context.recursions();
  RecursionTable::Ticket ticket;
  // The `false` asks for no remembered verdict, so Active is the one answer told apart here, and
  // the guard below leaves with an empty verdict.
  if (table.enter(weak.identity(), &instance, false, ticket) == RecursionTable::Entry::Active) {
    return short_cut();
  }
  // Created after the Active branch, so a short cut leaves nothing, and destroyed after `apply`
  // returns, so the same target met deeper on the same value is found active.
  ActiveTarget entry(table, weak.identity(), instance, ticket);
  return apply(live_target(weak));
}

}  // namespace

// ---- NodeValidator ----

void NodeValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                const EvaluationPathNode* path, ValidationContext& context,
                                ErrorList& errors) const {
  node_iter_errors(node_, instance, location, path, context, errors);
}

bool NodeValidator::is_valid(const json::Value& instance, ValidationContext& context) const {
  return node_is_valid(node_, instance, context);
}

BoxedError NodeValidator::validate(const json::Value& instance, const LazyLocation& location,
                                   const EvaluationPathNode* path,
                                   ValidationContext& context) const {
  return node_validate(node_, instance, location, path, context);
}

EvaluationResult NodeValidator::evaluate_entry(const json::Value& instance,
                                               const LazyLocation& location,
                                               const Location& instance_location,
                                               const EvaluationPathNode* path,
                                               ValidationContext& context) const {
  return evaluate_node(node_, instance, location, instance_location, path, context);
}

EvaluationResult NodeValidator::evaluate(const json::Value& instance, const LazyLocation& location,
                                         const EvaluationPathNode* path,
                                         ValidationContext& context) const {
  // evaluate_entry() is handed a finished Location; here it has to be built from the lazy one
  // first.
  return evaluate_node(node_, instance, location, materialize_location(location), path, context);
}

bool NodeValidator::trace(const json::Value& instance, const LazyLocation& location,
                          TraceCallback callback, ValidationContext& context) const {
  return node_trace(node_, instance, location, callback, context);
}

// ---- PendingNodeCell ----

void PendingNodeCell::fill(NodeReference reference) {
  std::uint8_t expected = kEmpty;
  // The exchange lets exactly one caller move the cell from empty to filling. A second fill,
  // whether later or at the same moment, fails here before it can touch reference_.
  if (!state_.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
    core::raise_internal_error("pending node initialized twice");
  }
  reference_.emplace(std::move(reference));
  // The release store comes after the emplace and pairs with the acquire load in get(), so a
  // thread that sees kFilled also sees the complete reference.
  state_.store(kFilled, std::memory_order_release);
}

const NodeReference& PendingNodeCell::get() const {
  // A cell that is still in kFilling is refused too, because reference_ may be half written then.
  if (state_.load(std::memory_order_acquire) != kFilled) {
    core::raise_internal_error("pending node accessed before initialization");
  }
  return *reference_;
}

// ---- PendingNode ----

void PendingNode::iter_errors(const json::Value& instance, const LazyLocation& location,
                              const EvaluationPathNode* path, ValidationContext& context,
                              ErrorList& errors) const {
  // The short cut adds no errors: the application already running on this value reports what the
  // target finds.
  with_target(
      *cell_, instance, context,
      [&](const SchemaNode& node) {
        node_iter_errors(node, instance, location, path, context, errors);
      },
      [] {});
}

bool PendingNode::is_valid(const json::Value& instance, ValidationContext& context) const {
  // This repeats the steps of with_target() because it also needs remembered verdicts, which that
  // helper does not handle.
  const NodeReference& reference = cell_->get();
  if (const auto* strong = std::get_if<SchemaNode>(&reference)) {
    return node_is_valid(*strong, instance, context);
  }
  const auto& weak = std::get<WeakNodeReference>(reference);
  // Only containers are worth remembering: anything else is cheap to check again.
  const bool remember = instance.is_array() || instance.is_object();
  RecursionTable& table = context.recursions();
  RecursionTable::Ticket ticket;
  switch (table.enter(weak.identity(), &instance, remember, ticket)) {
    case RecursionTable::Entry::Entered: break;
    // Active counts as valid, so the outer application decides. If a node refers to itself on the
    // same value, the inner call answers true and the node's other keywords settle the result.
    case RecursionTable::Entry::Active:
    case RecursionTable::Entry::RememberedValid: return true;
    case RecursionTable::Entry::RememberedInvalid: return false;
  }
  ActiveTarget entry(table, weak.identity(), instance, ticket);
  const bool valid = node_is_valid(live_target(weak), instance, context);
  // Scalars entered with `remember` false, so they leave with no verdict; for arrays and objects
  // the table receives the result for later calls on the same value.
  entry.finish(remember ? std::optional<bool>(valid) : std::nullopt);
  return valid;
}

BoxedError PendingNode::validate(const json::Value& instance, const LazyLocation& location,
                                 const EvaluationPathNode* path,
                                 ValidationContext& context) const {
  // A null BoxedError means no error. The short cut spells out its return type because a bare
  // nullptr would deduce another type than `apply` returns.
  return with_target(
      *cell_, instance, context,
      [&](const SchemaNode& node) { return node_validate(node, instance, location, path, context); },
      []() -> BoxedError { return nullptr; });
}

EvaluationResult PendingNode::evaluate_entry(const json::Value& instance,
                                             const LazyLocation& location,
                                             const Location& instance_location,
                                             const EvaluationPathNode* path,
                                             ValidationContext& context) const {
  return with_target(
      *cell_, instance, context,
      [&](const SchemaNode& node) {
        return evaluate_node(node, instance, location, instance_location, path, context);
      },
      [] { return EvaluationResult::valid_result(); });
}

EvaluationResult PendingNode::evaluate(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path,
                                       ValidationContext& context) const {
  return with_target(
      *cell_, instance, context,
      [&](const SchemaNode& node) {
        // The location is materialized inside the callable, so a short cut does not pay for
        // building it.
        return evaluate_node(node, instance, location, materialize_location(location), path,
                             context);
      },
      [] { return EvaluationResult::valid_result(); });
}

// The cell is read only to raise an error if it is still unfilled; the answer does not depend on
// the target. applies_to() does the same.
std::optional<ReferenceTarget> PendingNode::reference_target() const {
  (void)cell_->get();
  return std::nullopt;
}

const Location& PendingNode::keyword_location() const {
  // No liveness check is needed for the weak case, since the location belongs to the reference and
  // not to the body.
  const NodeReference& reference = cell_->get();
  if (const auto* strong = std::get_if<SchemaNode>(&reference)) return strong->location();
  return std::get<WeakNodeReference>(reference).target.location();
}

bool PendingNode::applies_to(const json::Value&) const {
  (void)cell_->get();
  return true;
}

bool PendingNode::trace(const json::Value& instance, const LazyLocation& location,
                        TraceCallback callback, ValidationContext& context) const {
  // Under the recursion guard first: a target active on the value answers at once, never from a
  // remembered trace.
  return with_target(
      *cell_, instance, context,
      [&](const SchemaNode& node) {
        // The node reports to `each`, the callback handed in by trace_remembered(), and not
        // straight to `callback`. The body's address identifies the target, as it does in the
        // recursion guard.
        return trace_remembered(&node.body(), instance, location, callback, context, [&](TraceCallback each) {
          return node_trace(node, instance, location, each, context);
        });
      },
      [] { return true; });
}

// ---- remembered traces ----

namespace detail {

std::size_t TraceRecorder::GatheredHash::operator()(const Gathered& gathered) const noexcept {
  // Locations are hashed by identity, not by text, and a missing prefix counts as zero.
  const auto word = [](const void* pointer) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)); };
  std::uint64_t h = (word(gathered.keyword) ^ gathered.outcome) * 0x9e3779b97f4a7c15ULL;
  h = (h ^ word(gathered.prefix)) * 0xbf58476d1ce4e5b9ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// complete_ stays false from here on, so remember() stores no events even if more are gathered
// afterwards.
void TraceRecorder::give_up() {
  complete_ = false;
  events_.clear();
  index_.clear();
}

void TraceRecorder::gather(const TraceEvent& event) {
  // Only events at the value itself: the others name places below it that a later trace of the
  // same value would reach through a location of its own. Nor once the trace has asked the guard.
  if (&event.instance_location != location_ || context_->recursions().asked_count() != asked_) {
    give_up();
    return;
  }
  // The prefix is part of the key, so the same keyword reached under two prefixes stays two
  // events.
  const std::optional<Location>& prefix = context_->trace_prefix();
  const Gathered gathered{event.keyword_location.identity(), prefix ? prefix->identity() : nullptr,
                          static_cast<std::uint8_t>(event.outcome)};
  // The index holds the position the push_back below will fill, so the two must stay in step.
  // Events A, B, A with one time each become A with 2 and B with 1, in order of first sight.
  const auto [at, added] = index_.try_emplace(gathered, events_.size());
  if (!added) {
    std::uint64_t& times = events_[at->second].times;
    // ~times is the room left before overflow, so the sum stops at the maximum. With times at the
    // maximum less 2, adding 2 reaches it exactly and adding 3 is clamped to it.
    times = event.times > ~times ? ~std::uint64_t{0} : times + event.times;
    return;
  }
  events_.push_back(TraceMemo::Event{event.keyword_location, prefix, gathered.outcome, event.times});
}

// An entry is stored in either case; when `own` is false or recording was given up, it is marked
// as not kept and carries no answer or events. Otherwise the events are moved out, which ends the
// recorder's use.
void TraceRecorder::remember(const TraceMemo::Key& key, TraceAnswer answer, bool own) {
  TraceMemo::Entry entry;
  entry.kept = own && complete_;
  if (entry.kept) {
    entry.valid = answer.valid;
    entry.undecided = answer.undecided;
    entry.events = std::move(events_);
  }
  context_->trace_memo().remember(key, std::move(entry));
}

// With the budget used up, no event is reported and the answer is open, whatever the entry holds.
bool replay_trace(const TraceMemo::Entry& entry, const LazyLocation& location, TraceCallback callback,
                  ValidationContext& context) {
  // Giving a remembered trace again is one step of the call's budget, as tracing its root was.
  if (!context.evaluation_budget().take()) return give_answer(context, TraceAnswer::open());
  std::optional<Location>& prefix = context.trace_prefix();
  // The second initializer copies the prefix before the loop changes it, and the destructor puts
  // it back even if the callback throws.
  struct Restore {
    std::optional<Location>& prefix;
    std::optional<Location> saved;
    ~Restore() { prefix = std::move(saved); }
  } restore{prefix, prefix};
  for (const TraceMemo::Event& event : entry.events) {
    const void* wanted = event.prefix ? event.prefix->identity() : nullptr;
    // Assigning only on a change of identity spares copies through a run of events with the same
    // prefix.
    if (wanted != (prefix ? prefix->identity() : nullptr)) prefix = event.prefix;
    // The location is the one of this call, so a trace recorded at one place can be given again at
    // another. One callback stands for `times` merged events.
    callback(TraceEvent{location, event.keyword, static_cast<TraceOutcome>(event.outcome), event.times});
  }
  return give_answer(context, TraceAnswer{entry.valid, entry.undecided});
}

}  // namespace detail

// ---- building ----

BoxedValidator box_node_reference(CompiledNodeReference reference) {
  if (reference.complete) return std::make_unique<NodeValidator>(std::move(reference.node));
  auto cell = core::make_ref<PendingNodeCell>();
  // Filled before the handle is made, so no PendingNode from here ever meets an empty cell.
  fill_pending_node(*cell, std::move(reference.node), /*weak=*/true);
  return std::make_unique<PendingNode>(std::move(cell));
}

void fill_pending_node(PendingNodeCell& cell, SchemaNode node, bool weak) {
  if (!weak) {
    cell.fill(std::move(node));
    return;
  }
  // `node` is released when this function returns, so another owner must hold the body by then, or
  // live_target() will raise an error.
  WeakNodeReference downgraded{
      node.shared_body(), SchemaNode::borrowed(node.body(), node.location(), node.absolute())};
  cell.fill(std::move(downgraded));
}

}  // namespace kestrova::validator
