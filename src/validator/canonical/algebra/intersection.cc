/*
 * Works out the schema of the values that two canonical schemas both admit. The entry point
 * intersect spends a step of the budget, walks references to their targets, settles constant sides
 * and consults the memo and the pairs in progress; only then does dispatch pick a rule by the two
 * kinds. Unions are split into branches, opaque kinds are gathered side by side, value lists are
 * filtered and typed kinds are merged leaf by leaf, and these rules call intersect again for
 * nested parts. The CanonicalContext carries the interner, budget, memo and inexact flag through
 * the whole recursion, so every step must pass on the same one.
 */
#include "validator/canonical/algebra/intersection.h"

#include <algorithm>

#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "validator/canonical/algebra/builders.h"
#include "validator/canonical/algebra/leaf_intersection.h"
#include "validator/canonical/algebra/object_intersection.h"
#include "validator/canonical/algebra/union.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/debug_text.h"
#include "validator/canonical/model/equality.h"
#include "validator/canonical/model/order.h"
#include "validator/canonical/model/references.h"
#include "validator/numbers/equality.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::JsonType;
using numbers::JsonTypeSet;

// The memo stops growing here.
constexpr std::size_t kPairMemoLimit = 0xFFFFF;

// Below this much stack an intersection that followed a reference answers True, inexact: chains of
// definitions are walked one recursion per reference, and two cycles of different lengths meet
// their first repeated pair only after the product of their lengths.
constexpr std::size_t kStackReserve = std::size_t{256} << 10;

// How many pairs that followed references lie inside one another before a pair of two references
// is no longer followed: as many targets as the parse reads in place. Two rings of different
// lengths meet their first repeated pair only after the product of their lengths; past this depth
// the pair stands for itself, the opaque intersection of the two references (exactly the values
// both admit), as a pair met again does.
constexpr std::size_t kMaxFollowedPairs = 1024;

// Called by dispatch where a True side would otherwise fall through to the pair rules. intersect
// answers such a pair with its other side, so arriving here means that dispatch was entered
// without that step.
[[noreturn]] void raise_true_side() {
  core::raise_internal_error(
      "internal error: entered unreachable code: a `True` side is answered before the pair is "
      "dispatched");
}

// These kinds have no pair rule of their own; intersect_with_opaque keeps them side by side in an
// AllOf. A Reference can still reach this test because follow_references leaves one standing when
// a name has no definition or its chain runs in a circle.
bool is_opaque_kind(const SchemaData& node) {
  return node.is<Not>() || node.is<AllOf>() || node.is<OneOf>() || node.is<Reference>();
}

// A TypedGroup counts as a number whatever its ty. type_clash and dispatch answer False for a
// group against a string, array or object on that basis, so a group of any other type would lose
// its values there.
bool is_typed_number_kind(const SchemaData& node) {
  return node.is<TypedGroup>() || node.is<Integer>() || node.is<Number>();
}

std::uint8_t widened(JsonTypeSet mask) { return widened_mask(mask.bits()); }

bool mask_has(JsonTypeSet mask, std::uint8_t bit) { return (widened(mask) & bit) != 0; }

// A Reference that stood on one side of the call, and the node its chain of definitions reached.
struct ResolvedReference {
  Schema reference;
  Schema resolved;
};

// Puts the reference back where the intersection left its target unchanged, so a reference to a
// string leaf met with True answers the reference and not the leaf. The constants True and False
// are returned as they are, even when a reference leads to one.
Schema restore_reference(const std::optional<ResolvedReference>& left,
                         const std::optional<ResolvedReference>& right, Schema answer) {
  if (answer->is<True>() || answer->is<False>()) return answer;
  const bool left_matches = left && schemas_equal(answer, left->resolved);
  const bool right_matches = right && schemas_equal(answer, right->resolved);
  // Both references lead to the same node. Taking the smaller one by node order makes the answer
  // independent of which side each stood on.
  if (left_matches && right_matches) {
    return compare_schemas(right->reference, left->reference) < 0 ? right->reference
                                                                   : left->reference;
  }
  if (left_matches) return left->reference;
  if (right_matches) return right->reference;
  return answer;
}

// A pair whose intersection followed a reference, marked in progress while it is worked out: met
// again inside, it answers the opaque intersection of two references that reach it (exactly the
// values both admit; the ones met again, else the ones it started from), or True and inexact when
// neither call had a reference on both sides. Pairs that followed no reference are not marked: only
// a reference leads back to a pair in progress.
class PairInProgress {
 public:
  PairInProgress(CanonicalContext& context, const Schema& first, const Schema& second,
                 const std::optional<ResolvedReference>& left, const std::optional<ResolvedReference>& right)
      : context_(left || right ? &context : nullptr), first_(first), second_(second) {
    if (context_ == nullptr) return;
    // Stays null unless both sides came from references. intersect tests for that null and then
    // falls back to True and inexact.
    Schema tie;
    if (left && right) tie = make_opaque_all_of({left->reference, right->reference}, context.interner);
    context.enter_pair(first, second, std::move(tie));
  }
  // A copy would call leave_pair a second time for one enter_pair.
  PairInProgress(const PairInProgress&) = delete;
  PairInProgress& operator=(const PairInProgress&) = delete;
  // Runs on every way out of the scope, so that a later, separate meeting of the same pair is not
  // mistaken for recursion.
  ~PairInProgress() {
    if (context_ != nullptr) context_->leave_pair(first_, second_);
  }

 private:
  // Null when neither side followed a reference; the destructor then has nothing to undo.
  CanonicalContext* context_;
  // The nodes are held by reference, so they must outlive the guard. In intersect they are its
  // locals left and right, declared before it.
  const Schema& first_;
  const Schema& second_;
};

// The values of `group`'s body that the integer or number leaf of `leaf` admits, as a typed group
// of the same type.
Schema filter_group(const TypedGroup& group, const SchemaData& leaf, CanonicalContext& context) {
  std::vector<CanonicalJson> values = value_set_members(group.body->kind());
  if (const auto* integer = leaf.as<Integer>()) {
    values = filter_values_by_integer_leaf(std::move(values), *integer->leaf);
  } else {
    // Whatever is not an Integer is taken to be a Number and dereferenced unchecked. The other
    // typed kinds do not get here: dispatch answers False for a group against a string, array or
    // object, and intersect_typed takes masks and pairs of groups first.
    values = filter_values_by_number_leaf(std::move(values), *leaf.as<Number>()->leaf);
  }
  return make_typed_group(context.interner, group.ty,
                          make_value_set_schema(context.interner, std::move(values)));
}

// The values of `values` that a sorted value list also holds.
std::vector<CanonicalJson> values_in(std::vector<CanonicalJson> values,
                                     const std::vector<CanonicalJson>& sorted) {
  // Erasing keeps the order of the remaining values, so a sorted input stays sorted.
  std::erase_if(values, [&](const CanonicalJson& value) {
    return !sorted_values_contain(sorted, value);
  });
  return values;
}

// Narrows a typed schema to the types of a mask. A leaf either passes whole, rebuilt by its make
// function, or becomes False; only a number leaf can be cut down, to its integers. Masks of string
// and integer against string and array leave string alone.
Schema intersect_with_mask(JsonTypeSet mask, const Schema& other, CanonicalContext& context) {
  Interner& interner = context.interner;
  if (const auto* multi = other->as<MultiType>()) {
    const std::uint8_t both = widened(mask) & widened(multi->mask);
    return both == 0 ? shared_false(interner) : make_multi_type(interner, both);
  }
  if (const auto* group = other->as<TypedGroup>()) {
    return typed_group_within_types(mask, group->ty, other, interner);
  }
  if (const auto* string = other->as<String>()) {
    if (!mask.contains(JsonType::String)) return shared_false(interner);
    return make_string_schema(*string->leaf, context);
  }
  if (const auto* integer = other->as<Integer>()) {
    if (!mask_has(mask, kIntegerBit)) return shared_false(interner);
    return make_integer_schema(*integer->leaf, context);
  }
  if (const auto* number = other->as<Number>()) {
    // The number test has to come first: a mask that lists both number and integer keeps the whole
    // leaf, and only integer without number narrows it.
    if (mask.contains(JsonType::Number)) return make_number_schema(*number->leaf, context);
    if (mask.contains(JsonType::Integer)) {
      return number_leaf_to_integer_schema(*number->leaf, context);
    }
    return shared_false(interner);
  }
  if (const auto* array = other->as<Array>()) {
    if (!mask.contains(JsonType::Array)) return shared_false(interner);
    return make_array_schema(*array->leaf, context);
  }
  if (const auto* object = other->as<Object>()) {
    if (!mask.contains(JsonType::Object)) return shared_false(interner);
    return make_object_schema(*object->leaf, context);
  }
  raise_raw_in_combinator();
}

// The pair table of the typed kinds; `left` and `right` are MultiType, TypedGroup or typed leaves.
Schema intersect_typed(const Schema& left, const Schema& right, CanonicalContext& context) {
  Interner& interner = context.interner;
  // Masks go first because they combine with each of the other typed kinds. Below these two cases
  // both sides are groups or leaves.
  if (const auto* mask = right->as<MultiType>()) {
    return intersect_with_mask(mask->mask, left, context);
  }
  if (const auto* mask = left->as<MultiType>()) {
    return intersect_with_mask(mask->mask, right, context);
  }
  const auto* right_group = right->as<TypedGroup>();
  if (const auto* group = left->as<TypedGroup>(); group && right_group) {
    // Groups of different types are disjoint by type alone, so their bodies are not compared.
    if (group->ty != right_group->ty) return shared_false(interner);
    // The body intersection of two value sets is the value-set step itself, never a recursive
    // intersection: an exhausted budget must not turn a body into True.
    return make_typed_group(
        interner, group->ty,
        make_value_set_schema(interner, values_in(value_set_members(group->body->kind()),
                                                  value_set_members(right_group->body->kind()))));
  }
  if (right_group) return filter_group(*right_group, *left, context);
  if (const auto* group = left->as<TypedGroup>()) return filter_group(*group, *right, context);
  if (const auto* a = left->as<String>(); a && right->is<String>()) {
    return make_string_schema(intersect_string_leaves(*a->leaf, *right->as<String>()->leaf),
                              context);
  }
  if (const auto* a = left->as<Integer>()) {
    if (const auto* b = right->as<Integer>()) {
      return make_integer_schema(intersect_integer_leaves(*a->leaf, *b->leaf, context), context);
    }
    if (const auto* b = right->as<Number>()) {
      // The conversion returns a schema and not a leaf, so the pair goes back through intersect
      // instead of straight to the leaf merge. That spends one more step of the budget.
      return intersect(left, number_leaf_to_integer_schema(*b->leaf, context), context);
    }
  }
  if (const auto* a = left->as<Number>()) {
    if (const auto* b = right->as<Number>()) {
      return make_number_schema(intersect_number_leaves(*a->leaf, *b->leaf, context), context);
    }
    if (right->is<Integer>()) {
      return intersect(right, number_leaf_to_integer_schema(*a->leaf, context), context);
    }
  }
  if (const auto* a = left->as<Array>(); a && right->is<Array>()) {
    std::optional<ArrayLeaf> merged =
        intersect_array_leaves(*a->leaf, *right->as<Array>()->leaf, context);
    // An empty result means that no array meets both leaves.
    if (!merged) return shared_false(interner);
    return make_array_schema(std::move(*merged), context);
  }
  if (const auto* a = left->as<Object>(); a && right->is<Object>()) {
    return make_object_schema(
        intersect_object_leaves(*a->leaf, *right->as<Object>()->leaf, context), context);
  }
  raise_raw_in_combinator();
}

// True for pairs of typed kinds that can share no value. dispatch asks before it reaches
// intersect_typed, which has no rule for such pairs and would raise. A String on the right is not
// covered against an array or object on the left, because dispatch handles every right-hand String
// in a branch of its own.
bool type_clash(const SchemaData& left, const SchemaData& right) {
  if ((left.is<Array>() || left.is<Object>()) && is_typed_number_kind(right)) return true;
  if (left.is<String>() &&
      (is_typed_number_kind(right) || right.is<Array>() || right.is<Object>())) {
    return true;
  }
  if (is_typed_number_kind(left) && (right.is<Array>() || right.is<Object>())) return true;
  return (left.is<Array>() && right.is<Object>()) || (left.is<Object>() && right.is<Array>());
}

// The first matching rule wins, so the order matters. Unions are split before the opaque kinds are
// tested, which lets each branch meet a negation or reference on its own, and value lists come
// after both, so that intersect_value_set sees only value lists and typed kinds. Neither side may
// be True.
Schema dispatch(const Schema& left, const Schema& right, CanonicalContext& context) {
  Interner& interner = context.interner;
  if (left->is<False>()) return shared_false(interner);
  // A left side that falls out of this branch is a mask, a value list or Raw, and the rules below
  // the two branches take it from there.
  if (right->is<String>()) {
    if (left->is<String>()) return intersect_typed(left, right, context);
    if (is_typed_number_kind(*left) || left->is<Array>() || left->is<Object>()) {
      return shared_false(interner);
    }
    if (const auto* any = left->as<AnyOf>()) {
      return intersect_branches(any->branches.elements(), right, context);
    }
    if (is_opaque_kind(*left)) return intersect_with_opaque(left, right, context);
    if (left->is<True>()) raise_true_side();
  } else {
    if (right->is<False>()) return shared_false(interner);
    if (type_clash(*left, *right)) return shared_false(interner);
    if (left->is<True>()) raise_true_side();
    if (const auto* any = right->as<AnyOf>()) {
      // Two unions are multiplied out: 3 branches against 4 give 12 products, and each of them
      // spends from the shared budget.
      if (const auto* left_any = left->as<AnyOf>()) {
        const auto outer = left_any->branches.elements();
        const auto inner = any->branches.elements();
        std::vector<Schema> products;
        products.reserve(outer.size() * inner.size());
        for (const Schema& a : outer) {
          for (const Schema& b : inner) products.push_back(intersect(a, b, context));
        }
        return unite_all(std::move(products), context);
      }
      return intersect_branches(any->branches.elements(), left, context);
    }
    // intersect does not follow references when the two sides are equal, so a pair with the same
    // name arrives here unresolved, and the reference itself is the answer.
    if (const auto* reference = right->as<Reference>()) {
      if (const auto* other = left->as<Reference>();
          other && other->name->view() == reference->name->view()) {
        return left;
      }
    }
    if (right->is<True>()) raise_true_side();
    if (const auto* any = left->as<AnyOf>()) {
      return intersect_branches(any->branches.elements(), right, context);
    }
    if (is_opaque_kind(*left) || is_opaque_kind(*right)) {
      return intersect_with_opaque(left, right, context);
    }
  }
  // From here on unions, opaque kinds and constants are gone from both sides.
  if (left->is<Const>() || left->is<Enum>()) {
    return intersect_value_set(value_set_members(left->kind()), right, context);
  }
  if (right->is<Const>() || right->is<Enum>()) {
    return intersect_value_set(value_set_members(right->kind()), left, context);
  }
  if (left->is<Raw>() || right->is<Raw>()) raise_raw_in_combinator();
  return intersect_typed(left, right, context);
}

}  // namespace

void raise_raw_in_combinator() {
  core::raise_internal_error(
      "internal error: entered unreachable code: `Raw` is whole-document; combinators never "
      "contain it");
}

// Returns the first node on the chain that is not a reference. With n definitions a chain of more
// than n hops must repeat a name, so the walk then gives up and returns the node it was given, not
// the place where it stopped. Two definitions that name each other are hopped at steps 0 and 1,
// and step 2 meets the limit. A name without a definition ends the walk at the last reference
// reached.
Schema follow_references(const Schema& node, const CanonicalContext& context) {
  const std::size_t limit = context.definitions_handle ? context.definitions_handle->size() : 0;
  Schema current = node;
  for (std::size_t steps = 0; const auto* reference = current->as<Reference>(); ++steps) {
    if (steps >= limit) return node;
    Schema next = lookup_definition(context, reference->name->view());
    if (!next) break;
    current = std::move(next);
  }
  return current;
}

// A group has a single type, so it is kept whole or dropped whole without a look at its body.
Schema typed_group_within_types(JsonTypeSet mask, JsonType ty, Schema group,
                                const Interner& interner) {
  return (widened(mask) & static_cast<std::uint8_t>(ty)) != 0 ? std::move(group)
                                                              : shared_false(interner);
}

// Distributes over the union: (A or B) with N becomes (A with N) or (B with N).
Schema intersect_branches(std::span<const Schema> branches, const Schema& node,
                          CanonicalContext& context) {
  std::vector<Schema> parts;
  parts.reserve(branches.size());
  for (const Schema& branch : branches) parts.push_back(intersect(branch, node, context));
  return unite_all(std::move(parts), context);
}

Schema filter_values_by_type_mask(std::vector<CanonicalJson> values, JsonTypeSet mask,
                                  CanonicalContext& context) {
  Interner& interner = context.interner;
  const std::uint8_t flags = widened(mask);
  std::erase_if(values,
                [&](const CanonicalJson& value) { return (value_type_bit(value) & flags) == 0; });
  // The mask's own bits are read here, not the widened ones. A plain value set is enough unless
  // the draft is 4 and the mask lists integer without number. In that case, with a mask of integer
  // and string, the values 3, "a" and true lose true, 3 goes into an Integer group and "a" stays a
  // plain value.
  if ((mask.bits() & kIntegerBit) == 0 || (mask.bits() & kNumberBit) != 0 ||
      context.draft != Draft::Draft4) {
    return make_value_set_schema(interner, std::move(values));
  }
  // Under draft 4 the integer type is not decided by value: the numbers stay typed as integers.
  std::vector<CanonicalJson> numbers;
  std::vector<CanonicalJson> rest;
  for (CanonicalJson& value : values) {
    (value->value().is_number() ? numbers : rest).push_back(std::move(value));
  }
  std::vector<Schema> parts;
  if (Schema set = make_value_set_schema(interner, std::move(numbers)); !set->is<False>()) {
    parts.push_back(make_typed_group(interner, JsonType::Integer, std::move(set)));
  }
  if (Schema set = make_value_set_schema(interner, std::move(rest)); !set->is<False>()) {
    parts.push_back(std::move(set));
  }
  return unite_all(std::move(parts), context);
}

// Tests a finite list of values one by one against the other side. Values that pass stay in a
// plain value set; a number or array that is only partly settled is replaced by a residual schema,
// and the set and the residuals are then united. A kind that dispatch should have handled earlier
// raises at the end.
Schema intersect_value_set(std::vector<CanonicalJson> values, const Schema& other,
                           CanonicalContext& context) {
  Interner& interner = context.interner;
  if (other->is<Const>() || other->is<Enum>()) {
    return make_value_set_schema(interner,
                                 values_in(std::move(values), value_set_members(other->kind())));
  }
  if (const auto* multi = other->as<MultiType>()) {
    return filter_values_by_type_mask(std::move(values), multi->mask, context);
  }
  if (const auto* group = other->as<TypedGroup>()) {
    const auto ty = static_cast<std::uint8_t>(group->ty);
    // The type is compared before the body, so a value of another type cannot get in by being
    // equal to a member of the group.
    std::erase_if(values, [&](const CanonicalJson& value) { return value_type_bit(value) != ty; });
    Schema body = make_value_set_schema(
        interner, values_in(std::move(values), value_set_members(group->body->kind())));
    return make_typed_group(interner, group->ty, std::move(body));
  }
  if (const auto* string = other->as<String>()) {
    // Compiled once for the whole list, since each value is matched against the same leaf.
    const CompiledStringPatterns patterns = compile_string_patterns(*string->leaf, context);
    std::erase_if(values, [&](const CanonicalJson& value) {
      const std::string* text = value->value().if_string();
      return text == nullptr || value_fits_string_leaf(*string->leaf, patterns, *text, false,
                                                       context) != Admission::Admitted;
    });
    return make_value_set_schema(interner, std::move(values));
  }
  if (const auto* integer = other->as<Integer>()) {
    Schema kept = make_value_set_schema(
        interner, filter_values_by_integer_leaf(std::move(values), *integer->leaf));
    // Draft 4 keeps these values typed as integers, for the reason given in
    // filter_values_by_type_mask.
    if (context.draft == Draft::Draft4) {
      return make_typed_group(interner, JsonType::Integer, std::move(kept));
    }
    return kept;
  }
  if (const auto* number = other->as<Number>()) {
    const NumberLeaf& leaf = *number->leaf;
    std::vector<Schema> parts;
    // The predicate also collects: a value it drops may leave a residual in parts. std::erase_if
    // applies it exactly once to each value, so no residual is added twice.
    std::erase_if(values, [&](const CanonicalJson& value) {
      if (value_fits_number_leaf(leaf, value)) return false;
      const json::Number* text = value->value().if_number();
      if (text != nullptr && leaf.excludes_integers &&
          numbers::number_text_is_integral(text->text())) {
        // Under draft 4 an integral value may still be a number that is not an integer: the
        // value's point range against the leaf says what is left of it.
        NumberLeaf point;
        // The value 3 gives the range from 3 to 3, and the intersection adds the leaf's own limits
        // to it. If nothing is left the result is False and the value is simply dropped.
        point.minimum = BoundNumber{*text, true};
        point.maximum = BoundNumber{*text, true};
        Schema residual =
            make_number_schema(intersect_number_leaves(std::move(point), leaf, context), context);
        if (!residual->is<False>()) parts.push_back(std::move(residual));
      }
      return true;
    });
    if (parts.empty()) return make_value_set_schema(interner, std::move(values));
    parts.insert(parts.begin(), make_value_set_schema(interner, std::move(values)));
    return unite_all(std::move(parts), context);
  }
  // An array value stays a literal only if every test is decided and every element comes back
  // unchanged. Otherwise an array leaf of the same length takes its place, with one prefix schema
  // per element. For [1, 2] where the second position stays open, the residual has the prefix 1
  // and the open answer, and lengths 2 to 2.
  if (const auto* array = other->as<Array>()) {
    const ArrayLeaf& leaf = *array->leaf;
    std::vector<Schema> parts;
    std::erase_if(values, [&](const CanonicalJson& value) {
      const json::Array* elements_json = value->value().if_array();
      if (elements_json == nullptr) return true;
      std::vector<CanonicalJson> elements;
      elements.reserve(elements_json->size());
      for (const json::Value& element : *elements_json) {
        elements.push_back(to_canonical_json(element));
      }
      const auto n = numbers::BigInteger::from_u64(elements.size());
      if (!bounds_admit_count(leaf.lengths, n)) return true;
      // Distinctness is settled on the elements themselves, so the residual does not repeat it.
      if (!values_meet_distinctness(leaf.distinctness, elements)) return true;
      bool exact = true;
      ArrayLeaf residual;
      switch (values_meet_contains(leaf.contains, elements, false, context)) {
        case Admission::Rejected:
          return true;
        case Admission::Undecided:
          // The whole contains list is carried over, not just the entry that could not be decided.
          residual.contains = leaf.contains;
          exact = false;
          break;
        case Admission::Admitted:
          break;
      }
      for (std::size_t i = 0; i < elements.size(); ++i) {
        Schema single = intern_schema(interner, Const{elements[i]});
        // Elements past the prefix fall under items. A null schema sets no limit, so the element
        // is taken as it stands.
        const Schema& position = i < leaf.prefix.size() ? leaf.prefix[i] : leaf.items;
        if (!position) {
          residual.prefix.push_back(std::move(single));
          continue;
        }
        Schema answer = intersect(position, single, context);
        if (answer->is<False>()) return true;
        // intersect may hand back the reference that stood at this position, through
        // restore_reference. Without resolving it, a definition that is exactly this constant
        // would count as a change and turn a literal array into a residual.
        const Schema reached = follow_references(answer, context);
        if (reached.get() != single.get() && !schemas_equal(reached, single)) exact = false;
        residual.prefix.push_back(std::move(answer));
      }
      if (exact) return false;
      // A prefix alone demands no particular length; without these bounds shorter arrays and
      // arrays with further items would pass as well.
      residual.lengths = Bounds{n, n};
      parts.push_back(make_array_schema(std::move(residual), context));
      return true;
    });
    parts.insert(parts.begin(), make_value_set_schema(interner, std::move(values)));
    return unite_all(std::move(parts), context);
  }
  if (const auto* object = other->as<Object>()) {
    return intersect_object_values(std::move(values), *object->leaf, context);
  }
  core::raise_internal_error(
      "internal error: entered unreachable code: dispatch handles the remaining kinds: " +
      std::string(kind_name(other->kind())));
}

Schema intersect(Schema a, Schema b, CanonicalContext& context) {
  // Nested calls spend from the same budget. Once it is used up the answer is True, which is too
  // wide but loses no value that both sides admit.
  if (!context.spend_intersection()) return shared_true(context.interner);

  std::optional<ResolvedReference> left_reference;
  std::optional<ResolvedReference> right_reference;
  Schema left = a;
  Schema right = b;
  // Equal sides are not followed, which lets dispatch answer a repeated name with the reference
  // itself. Otherwise each side is resolved on its own, while a and b keep the original nodes for
  // the opaque answers below.
  if (a.get() != b.get() && (a->is<Reference>() || b->is<Reference>()) && !schemas_equal(a, b)) {
    if (a->is<Reference>()) {
      left = follow_references(a, context);
      left_reference = ResolvedReference{a, left};
    }
    if (b->is<Reference>()) {
      right = follow_references(b, context);
      right_reference = ResolvedReference{b, right};
    }
  }

  Schema answer;
  // Settled before the memo and before dispatch, which raises on a True side. False absorbs the
  // other side and True gives way to it.
  if (left->is<False>() || right->is<True>()) {
    answer = left;
  } else if (left->is<True>() || right->is<False>()) {
    answer = right;
  } else {
    // The memo key in normal order: the smaller hash first, ties by the node order.
    const bool swap = left->hash() > right->hash() ||
                      (left->hash() == right->hash() && left.get() != right.get() &&
                       compare_schemas(left, right) > 0);
    // Only the key is put in order; dispatch still gets the sides as they were passed in.
    const Schema& first = swap ? right : left;
    const Schema& second = swap ? left : right;
    if (const PairMemoEntry* hit = context.find_pair(first, second)) {
      if (hit->inexact) context.mark_inexact();
      answer = hit->result;
    } else if (const Schema* tie = context.pair_in_progress(first, second)) {
      // The pair recurs inside its own intersection (both sides recurse through their definitions):
      // the intersection of two references that reach it stands for it, or, without two, True.
      if (left_reference && right_reference) return make_opaque_all_of({a, b}, context.interner);
      // The early returns from this chain skip restore_reference and the memo. They stand in for a
      // pair whose real answer is still being worked out.
      if (*tie) return *tie;
      context.mark_inexact();
      return shared_true(context.interner);
    } else if (left_reference && right_reference && context.pairs_in_progress_count() >= kMaxFollowedPairs) {
      // The inexact flag stays down here, unlike in the stack check below, because nothing is
      // widened. The enclosing pairs can therefore still be remembered.
      return make_opaque_all_of({a, b}, context.interner);
    } else if ((left_reference || right_reference) && core::stack_space_below(kStackReserve)) {
      context.mark_inexact();
      return shared_true(context.interner);
    } else {
      // The mark has to be in place before dispatch, which may come back to this very pair.
      const PairInProgress in_progress(context, first, second, left_reference, right_reference);
      // The flag is cleared so that it shows whether this pair alone was widened, then merged with
      // its earlier state. If a sibling had raised it and this pair is exact, saved is true and
      // inner is false: the answer is remembered and the flag still ends up raised.
      const bool saved = context.inexact;
      context.inexact = false;
      answer = dispatch(left, right, context);
      const bool inner = context.inexact;
      context.inexact = saved || inner;
      // Only exact answers are remembered: an answer narrowed by a budget that a caller later
      // restores must be computed again rather than replayed as inexact.
      if (!inner && context.pair_memo_size() <= kPairMemoLimit) {
        context.remember_pair(first, second, answer, false);
      }
    }
  }
  // The memo holds the answer for the resolved nodes and references are put back per call, so one
  // entry serves every reference that leads to the same pair.
  return restore_reference(left_reference, right_reference, std::move(answer));
}

// Takes both sides apart with a work list: negations, OneOfs and references are set aside, nested
// AllOfs are opened, and everything else is folded into one real intersection. A negation met with
// an AllOf of a reference and a string leaf ends as one flat AllOf of the three.
Schema intersect_with_opaque(Schema a, Schema b, CanonicalContext& context) {
  Interner& interner = context.interner;
  std::vector<Schema> work{std::move(a), std::move(b)};
  std::vector<Schema> opaque;
  // True is the neutral start: the first part folded in comes back unchanged.
  Schema accumulated = shared_true(interner);
  while (!work.empty()) {
    Schema part = std::move(work.back());
    work.pop_back();
    if (part->is<Not>() || part->is<OneOf>() || part->is<Reference>()) {
      opaque.push_back(std::move(part));
    } else if (const auto* all = part->as<AllOf>()) {
      for (const Schema& branch : all->branches.elements()) work.push_back(branch);
    } else if (part->is<True>() || part->is<False>() || part->is<Raw>()) {
      core::raise_internal_error(
          "internal error: entered unreachable code: an opaque `allOf` branch is neither a "
          "constant nor a whole document");
    } else {
      accumulated = intersect(std::move(accumulated), std::move(part), context);
      if (accumulated->is<False>()) return accumulated;
    }
  }
  // Nothing but opaque parts was found, so a True branch is not added to the AllOf.
  if (accumulated->is<True>()) return make_opaque_all_of(std::move(opaque), interner);
  for (const Schema& node : opaque) {
    // A value must match exactly one branch of a OneOf, so if no branch can meet the accumulated
    // part the whole intersection is empty. A OneOf of a string and an array leaf against an
    // integer leaf is answered False here.
    const auto* one = node->as<OneOf>();
    if (one == nullptr) continue;
    const bool saved = context.inexact;
    context.inexact = false;
    bool every_false = true;
    for (const Schema& branch : one->branches) {
      if (!intersect(branch, accumulated, context)->is<False>()) {
        every_false = false;
        break;
      }
    }
    const bool raised = context.inexact;
    // The probe results are thrown away, so whether they were widened does not concern the caller
    // and the earlier state comes back.
    context.inexact = saved;
    // False is answered only if no probe raised the flag and budget is left. Otherwise the OneOf
    // simply stays in the AllOf.
    if (every_false && !raised && context.intersection_budget > 0) return shared_false(interner);
  }
  // The union is kept outermost: a reference with a union of string and array becomes the union of
  // two AllOfs, each with its own copy of the opaque parts.
  if (const auto* any = accumulated->as<AnyOf>()) {
    std::vector<Schema> alternatives;
    alternatives.reserve(any->branches.size());
    for (const Schema& branch : any->branches.elements()) {
      std::vector<Schema> parts = opaque;
      parts.push_back(branch);
      alternatives.push_back(make_opaque_all_of(std::move(parts), interner));
    }
    return unite_all(std::move(alternatives), context);
  }
  opaque.push_back(std::move(accumulated));
  return make_opaque_all_of(std::move(opaque), interner);
}

// Joins the nodes without intersecting them, so callers fold what can be merged beforehand. A node
// next to its own negation makes the result False; the test is structural equality, so a
// contradiction in any other form stays in the AllOf.
Schema make_opaque_all_of(std::vector<Schema> nodes, Interner& interner) {
  for (const Schema& node : nodes) {
    const auto* negated = node->as<Not>();
    if (negated == nullptr) continue;
    for (const Schema& other : nodes) {
      if (schemas_equal(other, negated->body)) return shared_false(interner);
    }
  }
  nodes = branches_from_list(std::move(nodes));
  // An AllOf is built only for two or more branches: no condition at all is True, and a single one
  // stands for itself.
  if (nodes.empty()) return shared_true(interner);
  if (nodes.size() == 1) return std::move(nodes.front());
  return intern_schema(interner, AllOf{Branches<Schema>(std::move(nodes))});
}

}  // namespace kestrova::validator::canonical
