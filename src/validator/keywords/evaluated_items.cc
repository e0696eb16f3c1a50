/*
 * Builds, for a schema object, a record of which array items its keywords evaluate, then walks
 * that record for one instance and sets a flag per evaluated item. Compiling registers an empty
 * cell in the shared pending_items before reading the keywords, so a reference back to the object
 * borrows the cell instead of recursing; the cell is filled when the build ends. Branch records
 * are moved or copied into their parents, while reference targets stay in shared cells. Marking
 * must come after compiling: it follows those cells and asks compiled nodes which branches hold,
 * using the call's in-progress stack to stop cycles.
 */
#include "validator/keywords/evaluated_items.h"

#include <algorithm>
#include <utility>

#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "validator/keywords/applicator.h"
#include "validator/compiler/reference_locations.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/resolver.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::keywords {

// The constructor, destructor and moves are defined here rather than in the header because the
// members hold BranchItems and ConditionalItems, which are still incomplete types where the struct
// is declared.
ItemsValidators::ItemsValidators() = default;
ItemsValidators::~ItemsValidators() {
  // Records nest as their schemas do and own the records of the references they follow: dropped
  // by recursion, on a deep stack once the thread's runs low.
  if (!core::stack_space_below(kValidationStackReserve)) return;
  // A destructor is noexcept by default, so an exception leaving it would end the process. Members
  // that were not reset by then are still destroyed in the ordinary way after the body, as they
  // are when the early return is taken.
  try {
    core::run_on_deep_stack([this] {
      all_of.reset();
      any_of.reset();
      one_of.reset();
      ref_items.reset();
      dynamic_ref_items.reset();
      recursive_ref_items.reset();
      conditional.reset();
      own_cell.reset();
    });
  } catch (...) {
    // No thread to drop them on: they go here.
  }
}
ItemsValidators::ItemsValidators(ItemsValidators&&) noexcept = default;
ItemsValidators& ItemsValidators::operator=(ItemsValidators&&) noexcept = default;

namespace {

using Cell = std::shared_ptr<PendingItemsValidators>;
using RecordResult = core::Result<ItemsValidators, BoxedCompileError>;
using CellResult = core::Result<Cell, BoxedCompileError>;

core::Result<Cell, BoxedCompileError> compile_unevaluated_items(const CompileContext& context,
                                                         const json::Value& schema);

// The cell of a schema object whose record is being compiled, or null; the build holds a cell it
// answers (see evaluated_items.h).
std::shared_ptr<const PendingItemsValidators> find_pending_items(SharedCompileState& state,
                                                                 const json::Value& schema) {
  // The lookup is by the address of the JSON value, not by its content: two equal schemas at
  // different places have separate cells, and the schema document must stay put while it is
  // compiled.
  const auto found = state.pending_items.find(&schema);
  if (found == state.pending_items.end()) return nullptr;
  // init_unevaluated_items reads this flag once the build ends, to decide between moving the
  // record out of its cell and copying it. It has to be set before the cell is handed out, or the
  // record would be moved away from under the borrower.
  found->second->referenced = true;
  hold_borrowed_record(state, found->second);
  return found->second;
}

core::Result<SchemaNode, BoxedCompileError> compile_owned(const CompileContext& context,
                                                   const json::Value& subschema) {
  auto node = compile_child_schema(context, subschema);
  if (!node) return core::fail(std::move(node.error()));
  return node;
}

// The record of a reference target; none when the target is no schema object.
core::Result<std::optional<ItemsCell>, BoxedCompileError> reference_items(
    const CompileContext& context,
    core::Result<referencing::Resolved, referencing::ReferenceError> resolved) {
  if (!resolved) return core::fail(reference_compile_error(std::move(resolved.error())));
  const json::Value& target = *resolved->contents;
  if (!target.is_object()) return std::optional<ItemsCell>();
  // The target is compiled under the resolver, draft and vocabularies it was found with, not those
  // of the referring schema, because the reference may lead into a resource that follows another
  // draft.
  referencing::VocabularySet vocabularies = referencing::find_vocabularies(
      resolved->resolver.registry(), *resolved->resolver.base_uri(), resolved->draft, target);
  auto target_context = new_target_context(context, resolved->resolver, resolved->draft,
                                           vocabularies, context.location());
  if (!target_context) return core::fail(std::move(target_context.error()));
  SharedCompileState& state = context.shared();
  // This has to come before compiling the target. For {"$ref": "#", "unevaluatedItems": false} the
  // root's cell is registered first, then "$ref" resolves to the root again; finding the pending
  // cell here ends the recursion, and the record is reached through the weak pointer later.
  if (auto pending = find_pending_items(state, target)) {
    ItemsCell cell;
    cell.borrowed = pending;
    return std::optional<ItemsCell>(std::move(cell));
  }
  // A target's record is shared by every reference to it within the keyword's compile (see
  // RecordSharing); the records of branches are moved out of their cells, so only these are.
  const RecordSharingScope sharing(state.shared_item_records);
  // The key is made from the target's context as well as the target, since the same schema object
  // can give a different record when its own references resolve differently.
  RecordKey key = record_key(*target_context, target);
  auto& finished = state.shared_item_records.finished;
  ItemsCell cell;
  if (const auto found = finished.find(key); found != finished.end()) {
    cell.owned = std::static_pointer_cast<const PendingItemsValidators>(found->second);
    return std::optional<ItemsCell>(std::move(cell));
  }
  auto compiled = compile_unevaluated_items(*target_context, target);
  if (!compiled) return core::fail(std::move(compiled.error()));
  // The pointer is copied into the cache before it is moved into the cell, so both own the same
  // record and a later reference with an equal key gets it without compiling. A failed compile has
  // returned above and is not cached.
  finished.emplace(std::move(key), *compiled);
  cell.owned = std::move(*compiled);
  return std::optional<ItemsCell>(std::move(cell));
}

// Moves the context into the subschema, with the draft that subschema_draft settles on, so that
// references and keywords inside it are read by its own rules rather than its parent's.
core::Result<CompileContext, BoxedCompileError> inner_context(const CompileContext& context,
                                                       const json::Value& subschema) {
  auto inner = subresource_context(context, subschema, subschema_draft(context, subschema));
  if (!inner) return core::fail(reference_compile_error(std::move(inner.error())));
  return std::move(*inner);
}

// Serves "then" and "else". An absent or boolean value gives an empty optional, not an error,
// because it has no keywords that could evaluate items; marking skips it.
core::Result<std::optional<ItemsValidators>, BoxedCompileError> compile_branch_items(
    const CompileContext& context, const json::Object& object, std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr || !value->is_object()) return std::optional<ItemsValidators>();
  auto inner = inner_context(context.child(name), *value);
  if (!inner) return core::fail(std::move(inner.error()));
  auto items = init_unevaluated_items(*inner, *value);
  if (!items) return core::fail(std::move(items.error()));
  return std::optional<ItemsValidators>(std::move(*items));
}

// Without a usable "if" the result is a null pointer, and "then" and "else" are not read at all:
// {"then": {"prefixItems": [true]}} on its own evaluates nothing.
core::Result<std::unique_ptr<ConditionalItems>, BoxedCompileError> compile_conditional_items(
    const CompileContext& context, const json::Object& object) {
  const json::Value* condition = object.find("if");
  if (condition == nullptr || !(condition->is_object() || condition->is_bool())) {
    return std::unique_ptr<ConditionalItems>();
  }
  const CompileContext if_context = context.child("if");
  auto if_node = compile_owned(if_context, *condition);
  if (!if_node) return core::fail(std::move(if_node.error()));
  auto conditional = std::unique_ptr<ConditionalItems>(
      new ConditionalItems{std::nullopt, std::nullopt, std::nullopt, std::move(*if_node)});
  // A boolean "if" has no record of its own, but its node is still kept, because marking needs it
  // to choose between "then" and "else".
  if (condition->is_object()) {
    auto inner = inner_context(if_context, *condition);
    if (!inner) return core::fail(std::move(inner.error()));
    auto items = init_unevaluated_items(*inner, *condition);
    if (!items) return core::fail(std::move(items.error()));
    conditional->if_items = std::move(*items);
  }
  auto then_items = compile_branch_items(context, object, "then");
  if (!then_items) return core::fail(std::move(then_items.error()));
  conditional->then_items = std::move(*then_items);
  auto else_items = compile_branch_items(context, object, "else");
  if (!else_items) return core::fail(std::move(else_items.error()));
  conditional->else_items = std::move(*else_items);
  return conditional;
}

core::Result<std::optional<std::vector<BranchItems>>, BoxedCompileError> compile_combinator_items(
    const CompileContext& context, const json::Object& object, std::string_view keyword) {
  const json::Value* value = object.find(keyword);
  if (value == nullptr || !value->is_array()) return std::optional<std::vector<BranchItems>>();
  const CompileContext keyword_context = context.child(keyword);
  std::vector<BranchItems> branches;
  const json::Array& elements = value->as_array();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Boolean branches evaluate no items; the index still counts for the Locations.
    if (!elements[i].is_object()) continue;
    const CompileContext element_context = keyword_context.child(static_cast<std::uint64_t>(i));
    // Each branch is compiled twice for two purposes: the node tells whether an instance satisfies
    // the branch, and the record tells which items the branch evaluates when it does. Marking
    // needs both, so they are stored together.
    auto node = compile_owned(element_context, elements[i]);
    if (!node) return core::fail(std::move(node.error()));
    auto inner = inner_context(element_context, elements[i]);
    if (!inner) return core::fail(std::move(inner.error()));
    auto items = init_unevaluated_items(*inner, elements[i]);
    if (!items) return core::fail(std::move(items.error()));
    branches.push_back(BranchItems{std::move(*node), std::move(*items)});
  }
  return std::optional<std::vector<BranchItems>>(std::move(branches));
}

// Reads the keywords of one schema object into a fresh record, recursing through
// compile_unevaluated_items for branches and references. A schema that is no object gives an empty
// record, which marks nothing. The caller must have registered the schema's cell first, or
// references back to it would not be recognised.
RecordResult build_record(const CompileContext& context, const json::Value& schema) {
  ItemsValidators record;
  const json::Object* object = schema.if_object();
  if (object == nullptr) return record;
  const Draft draft = context.draft();
  const bool later = draft == Draft::Draft201909 || draft == Draft::Draft202012 ||
                     draft == Draft::Unknown;
  // Only 2019-09, 2020-12 and unknown drafts are asked for the applicator vocabulary; for earlier
  // drafts the applicators count unconditionally. When this is false, "contains", "items",
  // "prefixItems", the conditional and the combinators are left out, while references and
  // "unevaluatedItems" are still read.
  const bool applicators =
      !later || context.has_vocabulary(referencing::Vocabulary::Kind::Applicator);

  if (const json::Value* own = object->find("unevaluatedItems")) {
    auto node = compile_owned(context.child("unevaluatedItems"), *own);
    if (!node) return core::fail(std::move(node.error()));
    record.unevaluated_node = std::move(*node);
  }
  if (applicators) {
    if (const json::Value* contains = object->find("contains")) {
      auto node = compile_owned(context.child("contains"), *contains);
      if (!node) return core::fail(std::move(node.error()));
      record.contains_node = std::move(*node);
    }
  }
  if (const json::Value* ref = object->find("$ref"); ref && ref->is_string()) {
    auto cell = reference_items(context, referencing::lookup_reference(context.resolver(),
                                                                       ref->as_string()));
    if (!cell) return core::fail(std::move(cell.error()));
    record.ref_items = std::move(*cell);
  }
  if (const json::Value* ref = object->find("$dynamicRef"); ref && ref->is_string()) {
    auto cell = reference_items(context, referencing::lookup_dynamic_reference(context.resolver(),
                                                                               ref->as_string()));
    if (!cell) return core::fail(std::move(cell.error()));
    record.dynamic_ref_items = std::move(*cell);
  }
  // The keyword's value is not looked at, unlike that of "$ref" and "$dynamicRef": the target
  // follows from the resolver alone.
  if (object->find("$recursiveRef") != nullptr) {
    auto cell = reference_items(context, referencing::resolve_recursive_ref(context.resolver()));
    if (!cell) return core::fail(std::move(cell.error()));
    record.recursive_ref_items = std::move(*cell);
  }
  if (!applicators) return record;

  // How much "items" covers depends on the draft. In 2020-12 and unknown drafts its presence
  // covers the whole array. Earlier, {"items": [a, b]} covers two items, while a single schema, or
  // any "items" beside "additionalItems", covers every item.
  if (const json::Value* items = object->find("items")) {
    if (draft == Draft::Draft202012 || draft == Draft::Unknown) {
      record.items_cover_all = true;
    } else if (object->find("additionalItems") != nullptr || !items->is_array()) {
      record.items_limit = kEveryItem;
    } else {
      record.items_limit = static_cast<std::uint64_t>(items->as_array().size());
    }
  }
  // An unknown draft is looked up as 2020-12, matching its treatment under "items" above, so its
  // "prefixItems" is counted.
  const Draft keyword_draft = draft == Draft::Unknown ? Draft::Draft202012 : draft;
  if (referencing::is_draft_keyword(keyword_draft, "prefixItems")) {
    if (const json::Value* prefix = object->find("prefixItems"); prefix && prefix->is_array()) {
      record.prefix_items_limit = static_cast<std::uint64_t>(prefix->as_array().size());
    }
  }
  auto conditional = compile_conditional_items(context, *object);
  if (!conditional) return core::fail(std::move(conditional.error()));
  record.conditional = std::move(*conditional);
  // The three combinators compile alike, so the loop pairs each keyword with a pointer to the
  // member that receives its branches. How they differ matters only in marking, where "oneOf" has
  // a rule of its own.
  for (const auto& [keyword, field] :
       {std::pair{"allOf", &ItemsValidators::all_of}, std::pair{"anyOf", &ItemsValidators::any_of},
        std::pair{"oneOf", &ItemsValidators::one_of}}) {
    auto branches = compile_combinator_items(context, *object, keyword);
    if (!branches) return core::fail(std::move(branches.error()));
    record.*field = std::move(*branches);
  }
  return record;
}

// Registers an empty cell, builds the record, unregisters the cell and only then fills it. A cell
// borrowed during the build therefore has no record yet and must not be read before compiling is
// over.
CellResult compile_unevaluated_items(const CompileContext& context, const json::Value& schema) {
  // Records nest as their schemas do and follow references: as deep as the compile goes.
  if (compile_stack_is_low()) [[unlikely]] {
    return core::answer_on_deep_stack([&] { return compile_unevaluated_items(context, schema); });
  }
  const RecordSharingScope sharing(context.shared().shared_item_records);
  auto cell = std::make_shared<PendingItemsValidators>();
  auto& pending = context.shared().pending_items;
  // The schema object may already be pending, because branches are compiled without asking
  // pending_items. Starting at "#/allOf/0" with a "$ref" to "#", the root is compiled next and its
  // "allOf" comes back to branch 0. The outer cell is put aside for the inner build and put back
  // afterwards, so later back references in the outer build take the outer cell again.
  Cell previous;
  if (const auto found = pending.find(&schema); found != pending.end()) previous = found->second;
  pending.insert_or_assign(&schema, cell);
  RecordResult built = build_record(context, schema);
  // The map is restored before the error check, so a failed build leaves no entry of its own
  // behind.
  if (previous) {
    pending.insert_or_assign(&schema, std::move(previous));
  } else {
    pending.erase(&schema);
  }
  if (!built) return core::fail(std::move(built.error()));
  core::check_invariant(!cell->record.has_value(), "pending node should not be initialized yet");
  cell->record = std::move(*built);
  return cell;
}

std::optional<ItemsValidators> copy_optional(const std::optional<ItemsValidators>& record) {
  if (!record) return std::nullopt;
  return copy_items_validators(*record);
}

// Pops the in-progress entry however marking leaves.
class InProgress {
 public:
  // Must be constructed straight after the entry is pushed: the destructor pops the last entry,
  // whichever that is.
  explicit InProgress(std::vector<RecursionKey>& stack) noexcept : stack_(stack) {}
  ~InProgress() { stack_.pop_back(); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  std::vector<RecursionKey>& stack_;
};

void mark_in_walk(const ItemsValidators& record, const json::Value& instance, std::vector<char>& flags,
                  ValidationContext& context, bool consult_own);

// Kept out of line so that the lambda and the switch of stacks add nothing to the frame of
// mark_in_walk, which recurses.
[[gnu::noinline]] void mark_on_deep_stack(const ItemsValidators& record, const json::Value& instance,
                                         std::vector<char>& flags, ValidationContext& context, bool consult_own) {
  context.continue_on_deep_stack([&] { mark_in_walk(record, instance, flags, context, consult_own); });
}

// Flags the first `count` items, cut to the array's length. With five flags a count of 2 sets
// indexes 0 and 1; with three flags kEveryItem sets all three. The comparison comes before the
// cast, so a 64-bit count is not narrowed while too large.
void set_leading(std::vector<char>& flags, std::uint64_t count) {
  const std::size_t end = count >= flags.size() ? flags.size() : static_cast<std::size_t>(count);
  std::fill(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(end), char{1});
}

void mark_cell(const std::optional<ItemsCell>& cell, const json::Value& instance,
               std::vector<char>& flags, ValidationContext& context) {
  if (!cell) return;
  // For a back reference this locks the weak pointer, and the local strong pointer then keeps the
  // record alive for the whole walk through it.
  const auto target = cell->get();
  core::check_invariant(target != nullptr && target->record.has_value(),
                        "pending node is initialized before validation");
  mark_in_walk(*target->record, instance, flags, context, true);
}

// A branch contributes its items only when the instance satisfies it, so the node is asked before
// the record is walked. Used for "allOf" and "anyOf", where each satisfied branch counts
// independently of the others.
void mark_branches(const std::optional<std::vector<BranchItems>>& branches,
                   const json::Value& instance, std::vector<char>& flags,
                   ValidationContext& context) {
  if (!branches) return;
  for (const BranchItems& branch : *branches) {
    if (node_is_valid(branch.node, instance, context)) {
      mark_in_walk(branch.items, instance, flags, context, true);
    }
  }
}

}  // namespace

core::Result<ItemsValidators, BoxedCompileError> init_unevaluated_items(const CompileContext& context,
                                                                 const json::Value& schema) {
  auto compiled = compile_unevaluated_items(context, schema);
  if (!compiled) return core::fail(std::move(compiled.error()));
  Cell cell = std::move(*compiled);
  // With no back reference, nothing else points at this cell: its pending entry is gone and it was
  // not put in the cache of finished targets. The record can be moved out without a copy.
  if (!cell->referenced) {
    core::check_invariant(cell->record.has_value(),
                          "pending node is initialized before it is returned");
    return std::move(*cell->record);
  }
  core::check_invariant(cell->record.has_value(), "pending node is initialized before validation");
  // Back references inside hold the cell weakly; the copy handed out keeps it alive.
  ItemsValidators copy = copy_items_validators(*cell->record);
  // Set on the copy, not on the record inside the cell: a cell whose own record held it strongly
  // would never be freed.
  copy.own_cell = std::move(cell);
  return copy;
}

std::vector<BranchItems> copy_branch_items(const std::vector<BranchItems>& branches) {
  std::vector<BranchItems> copied;
  copied.reserve(branches.size());
  for (const BranchItems& branch : branches) {
    copied.push_back(BranchItems{branch.node, copy_items_validators(branch.items)});
  }
  return copied;
}

// The type can only be moved, so copying is spelled out field by field, and a new field must be
// added here or copies lose it. Branch and conditional records are copied deeply, but reference
// cells are shared, so a back reference in the copy still leads to the cell's record and not to
// the copy.
ItemsValidators copy_items_validators(const ItemsValidators& record) {
  ItemsValidators copy;
  copy.items_limit = record.items_limit;
  copy.prefix_items_limit = record.prefix_items_limit;
  if (record.all_of) copy.all_of = copy_branch_items(*record.all_of);
  if (record.any_of) copy.any_of = copy_branch_items(*record.any_of);
  if (record.one_of) copy.one_of = copy_branch_items(*record.one_of);
  copy.unevaluated_node = record.unevaluated_node;
  copy.contains_node = record.contains_node;
  copy.ref_items = record.ref_items;
  copy.dynamic_ref_items = record.dynamic_ref_items;
  copy.recursive_ref_items = record.recursive_ref_items;
  if (record.conditional) {
    const ConditionalItems& conditional = *record.conditional;
    copy.conditional = std::unique_ptr<ConditionalItems>(new ConditionalItems{
        copy_optional(conditional.if_items), copy_optional(conditional.then_items),
        copy_optional(conditional.else_items), conditional.if_node});
  }
  copy.items_cover_all = record.items_cover_all;
  copy.own_cell = record.own_cell;
  return copy;
}

namespace {

void mark_in_walk(const ItemsValidators& record, const json::Value& instance, std::vector<char>& flags,
                  ValidationContext& context, bool consult_own) {
  if (context.stack_is_low()) [[unlikely]] {
    mark_on_deep_stack(record, instance, flags, context, consult_own);
    return;
  }
  std::vector<RecursionKey>& stack = context.unevaluated_stack();
  // The key joins the addresses of record and instance with the number of active recursions, so
  // the same pair met at a different recursion count is a different entry.
  const RecursionKey key{&record, &instance, context.recursions().active_count()};
  const auto walk = stack.begin() + static_cast<std::ptrdiff_t>(context.unevaluated_base());
  // Entries from unevaluated_base onwards belong to this walk, those before it to enclosing walks.
  // A repeat within this walk adds nothing, since the first entry is already marking the same
  // flags. A repeat of an enclosing walk's entry is noted as a cycle, which makes
  // mark_evaluated_items return false.
  if (std::find(walk, stack.end(), key) != stack.end()) return;
  if (const auto outer = std::find(stack.begin(), walk, key); outer != walk) {
    context.note_unevaluated_cycle(*outer);
    return;
  }
  // A record entered is a step of the call's budget, as a reference followed is (reference.cc):
  // walks ask the branches they follow again, which may walk again. Past the budget the walk ends
  // (the call says it gave up).
  if (!context.evaluation_budget().take()) [[unlikely]] return;
  // Pushing may reallocate the vector, so the iterator `walk` must not be used from here on.
  stack.push_back(key);
  const InProgress guard(stack);

  if (record.items_cover_all) {
    std::fill(flags.begin(), flags.end(), char{1});
    return;
  }
  mark_cell(record.ref_items, instance, flags, context);
  mark_cell(record.recursive_ref_items, instance, flags, context);
  mark_cell(record.dynamic_ref_items, instance, flags, context);
  if (record.items_limit && *record.items_limit != 0) set_leading(flags, *record.items_limit);
  if (record.prefix_items_limit && *record.prefix_items_limit != 0) {
    set_leading(flags, *record.prefix_items_limit);
  }
  // Stops before the costly part, which validates items and branches, once nothing is left to
  // flag. An empty array also ends here, as all_of holds for an empty range.
  if (std::all_of(flags.begin(), flags.end(), [](char flag) { return flag != 0; })) return;

  if (const json::Array* items = instance.if_array()) {
    const std::size_t count = std::min(flags.size(), items->size());
    for (std::size_t i = 0; i < count; ++i) {
      // Items already flagged are not validated again. For {"contains": {"type": "string"}} and
      // [1, "a"] only index 1 gets its flag here; index 0 is then tried against the record's own
      // "unevaluatedItems", if `consult_own` allows it.
      if (flags[i] != 0) continue;
      const json::Value& item = (*items)[i];
      if (record.contains_node && node_is_valid(*record.contains_node, item, context)) {
        flags[i] = 1;
      } else if (consult_own && record.unevaluated_node &&
                 node_is_valid(*record.unevaluated_node, item, context)) {
        flags[i] = 1;
      }
    }
  }
  if (record.conditional) {
    const ConditionalItems& conditional = *record.conditional;
    // When "if" holds, its own items count along with those of "then". When it fails, only "else"
    // counts, and whatever "if" would have evaluated is dropped.
    if (node_is_valid(conditional.if_node, instance, context)) {
      if (conditional.if_items) {
        mark_in_walk(*conditional.if_items, instance, flags, context, true);
      }
      if (conditional.then_items) {
        mark_in_walk(*conditional.then_items, instance, flags, context, true);
      }
    } else if (conditional.else_items) {
      mark_in_walk(*conditional.else_items, instance, flags, context, true);
    }
  }
  mark_branches(record.all_of, instance, flags, context);
  mark_branches(record.any_of, instance, flags, context);
  // "oneOf" counts only when exactly one branch holds. Flags are never cleared, so the branches
  // are all decided before any is marked; a second match ends the search and nothing is marked.
  if (record.one_of) {
    const BranchItems* only = nullptr;
    bool several = false;
    for (const BranchItems& branch : *record.one_of) {
      if (!node_is_valid(branch.node, instance, context)) continue;
      if (only != nullptr) {
        several = true;
        break;
      }
      only = &branch;
    }
    if (only != nullptr && !several) {
      mark_in_walk(only->items, instance, flags, context, true);
    }
  }
}

}  // namespace

bool mark_evaluated_items(const ItemsValidators& record, const json::Value& instance,
                          std::vector<char>& flags, ValidationContext& context, bool consult_own) {
  // Opens the walk before anything is marked and has to live until met_cycle is read.
  // `consult_own` applies to this outermost record only; the records reached from it are walked
  // with it set to true.
  const UnevaluatedWalk walk(context);
  mark_in_walk(record, instance, flags, context, consult_own);
  return !walk.met_cycle();
}

}  // namespace kestrova::validator::keywords
