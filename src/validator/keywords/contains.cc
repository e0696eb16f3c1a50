/*
 * Counts the array items that match a subschema and holds the count against an optional minimum
 * and maximum. compile_contains reads the limits, compiles the subschema and picks one of four
 * template instantiations. is_valid and validate share count_matches, which stops early;
 * iter_errors goes through validate, and so does evaluate_at when a bound exists. Without bounds
 * evaluate_at visits each item itself to collect the matching indices, and trace does its own full
 * walk to report on each keyword. An instance that is not an array passes in all of them.
 */
#include "validator/keywords/contains.h"

#include <memory>
#include <optional>
#include <utility>

#include "validator/keywords/size_limits.h"
#include "validator/keywords/typed_items.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::keywords {

namespace {

// The outcome of counting matches: valid, or the site whose bound failed.
enum class CountOutcome : std::uint8_t { Valid, NoneMatched, BelowMinimum, AboveMaximum };

}  // namespace

template <bool HasMin, bool HasMax>
bool ContainsFamilyValidator<HasMin, HasMax>::count_is_valid(std::uint64_t count) const noexcept {
  const std::uint64_t least = HasMin ? minimum_ : 1;
  if (count < least) return false;
  return !HasMax || count <= maximum_;
}

// Counts matches with the early stops of each member.
template <bool HasMin, bool HasMax>
static CountOutcome count_matches(const SchemaNode& node, const json::Array& items,
                                  std::uint64_t minimum, std::uint64_t maximum,
                                  ValidationContext& context) {
  // Without a minimum one match is required; an explicit minimum of 0 lowers that to none.
  const std::uint64_t least = HasMin ? minimum : 1;
  // With no maximum a minimum of 0 cannot fail, so no item is visited. With a maximum the loop
  // must still run, since too many matches can fail the instance.
  if constexpr (!HasMax) {
    if (least == 0) return CountOutcome::Valid;
  }
  std::uint64_t count = 0;
  for (const json::Value& item : items) {
    if (!node_is_valid(node, item, context)) continue;
    ++count;
    // With a maximum, reaching the minimum settles nothing, because later matches may still pass
    // the upper bound. For bounds 1 and 2, an array with four matches stops at the third with
    // AboveMaximum.
    if constexpr (HasMax) {
      if (count > maximum) return CountOutcome::AboveMaximum;
    } else {
      if (count >= least) return CountOutcome::Valid;
    }
  }
  // With a maximum, the count is known to be within it here and only the minimum is left to test.
  // Without one, the loop would have returned on reaching `least`, so this test fails and one of
  // the two returns below answers.
  if (count >= least) return CountOutcome::Valid;
  if constexpr (HasMin) return CountOutcome::BelowMinimum;
  // Reached only without a minimum, where `least` is 1 and the count is 0. With a maximum of 0
  // alone no count passes: no match ends here, and the first match is already above the maximum.
  return CountOutcome::NoneMatched;
}

template <bool HasMin, bool HasMax>
bool ContainsFamilyValidator<HasMin, HasMax>::is_valid(const json::Value& instance,
                                                       ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return true;
  return count_matches<HasMin, HasMax>(node_, *items, minimum_, maximum_, context) ==
         CountOutcome::Valid;
}

template <bool HasMin, bool HasMax>
BoxedError ContainsFamilyValidator<HasMin, HasMax>::validate(const json::Value& instance,
                                                             const LazyLocation& location,
                                                             const EvaluationPathNode* path,
                                                             ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  if (items == nullptr) return nullptr;
  // Runs the same counter as is_valid, so the two agree; the outcome also tells which keyword's
  // location the error must carry.
  switch (count_matches<HasMin, HasMax>(node_, *items, minimum_, maximum_, context)) {
    case CountOutcome::Valid: return nullptr;
    case CountOutcome::BelowMinimum:
      // The validator stands under "contains" but the error names a sibling keyword, so that
      // keyword's own absolute location is passed along with its location.
      return contains_error(min_site_.location, instance, location, path, min_site_.absolute);
    case CountOutcome::AboveMaximum:
      return contains_error(max_site_.location, instance, location, path, max_site_.absolute);
    case CountOutcome::NoneMatched:
      // Only "maxContains" bounds the count of a member without a minimum.
      if constexpr (HasMax) {
        return contains_error(max_site_.location, instance, location, path, max_site_.absolute);
      } else {
        return contains_error(node_.location(), instance, location, path);
      }
  }
  return nullptr;
}

template <bool HasMin, bool HasMax>
void ContainsFamilyValidator<HasMin, HasMax>::iter_errors(const json::Value& instance,
                                                          const LazyLocation& location,
                                                          const EvaluationPathNode* path,
                                                          ValidationContext& context,
                                                          ErrorList& errors) const {
  // Gives at most one error for an instance: what fails is the count, and an item that does not
  // match is no error by itself.
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

template <bool HasMin, bool HasMax>
EvaluationResult ContainsFamilyValidator<HasMin, HasMax>::evaluate_at(
    const json::Value& instance, const LazyLocation& location, const Location&,
    const EvaluationPathNode* path, ValidationContext& context) const {
  // With a bound the output is a plain valid result or the single error from validate. Matching
  // indices and child nodes are collected only in the branch without bounds.
  if constexpr (HasMin || HasMax) {
    const BoxedError error = validate(instance, location, path, context);
    if (!error) return EvaluationResult::valid_result();
    return EvaluationResult::invalid_result({error_to_output_entry(*error)});
  } else {
    const json::Array* items = instance.if_array();
    if (items == nullptr) {
      // A non-array is valid and still carries an annotation, an empty list of indices.
      return EvaluationResult::valid_result(json::make_shared_value(json::Value(json::Array{})));
    }
    ChildLinker children;
    json::Array matched;
    for (std::size_t i = 0; i < items->size(); ++i) {
      const LazyLocation item_location = location.push_index(i);
      EvaluationNode child =
          evaluate_child_node(node_, (*items)[i], item_location,
                              item_instance_location(context, item_location), path, context);
      // A non-matching item leaves nothing in the output.
      if (!child.valid) continue;
      // `children` and `matched` grow together, so the annotation lists exactly the items whose
      // nodes are kept. If items 0 and 2 of three match, the annotation is [0, 2] with two child
      // nodes.
      children.push(context.arena(), std::move(child));
      matched.push_back(json::Value::unsigned_integer(i));
    }
    // Also covers an empty array, whose loop never runs. The error stands at the same location as
    // the one validate gives for NoneMatched without bounds.
    if (matched.empty()) {
      const BoxedError error = contains_error(node_.location(), instance, location, path);
      return EvaluationResult::invalid_result({error_to_output_entry(*error)});
    }
    EvaluationResult result =
        EvaluationResult::valid_result(json::make_shared_value(json::Value(std::move(matched))));
    children.finish(result);
    return result;
  }
}

template <bool HasMin, bool HasMax>
bool ContainsFamilyValidator<HasMin, HasMax>::trace(const json::Value& instance,
                                                    const LazyLocation& location,
                                                    TraceCallback callback,
                                                    ValidationContext& context) const {
  const json::Array* items = instance.if_array();
  // Each keyword this instantiation holds gets its own NotApplicable event, so the modifiers are
  // not left out of the trace when there is nothing to count.
  if (items == nullptr) {
    callback(TraceEvent{location, node_.location(), TraceOutcome::NotApplicable});
    if constexpr (HasMin) {
      callback(TraceEvent{location, min_site_.location, TraceOutcome::NotApplicable});
    }
    if constexpr (HasMax) {
      callback(TraceEvent{location, max_site_.location, TraceOutcome::NotApplicable});
    }
    return true;
  }
  // The count lies between the decided matches and those plus the undecided ones; a bound is
  // decided when the whole range falls on one side of it.
  std::uint64_t count = 0;
  // Items whose answer is undecided. They are kept apart from `count` because each may turn out to
  // be a match or not.
  std::uint64_t open = 0;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const LazyLocation item_location = location.push_index(i);
    const TraceAnswer answer = node_trace_answer(node_, (*items)[i], item_location, callback, context);
    if (answer.undecided) {
      ++open;
    } else if (answer.valid) {
      ++count;
    }
  }
  // With count 1 and open 2 the true count is between 1 and 3: at_least(1) is decided true,
  // at_least(3) stays open and at_least(4) is decided false. Both lambdas capture by reference, so
  // they must be called after the loop has finished counting.
  const auto at_least = [&](std::uint64_t least) {
    if (count >= least) return TraceAnswer::decided(true);
    return count + open >= least ? TraceAnswer::open() : TraceAnswer::decided(false);
  };
  // The mirror image for the same range of 1 to 3: at_most(0) is decided false, at_most(3) is
  // decided true and at_most(2) stays open.
  const auto at_most = [&](std::uint64_t most) {
    if (count > most) return TraceAnswer::decided(false);
    return count + open <= most ? TraceAnswer::decided(true) : TraceAnswer::open();
  };
  AllHold all;
  // "contains" is reported as needing one match even when a minimum is present, but the result is
  // not added to `all` here. With a minimum of 0 and no match, the event shows "contains" as not
  // holding while the combined answer can still be true. Without a minimum the else branch below
  // adds the same test.
  report(callback, location, node_.location(), at_least(1));
  if constexpr (HasMin) {
    all.add(report(callback, location, min_site_.location, at_least(minimum_)));
  } else {
    all.add(at_least(1));
  }
  if constexpr (HasMax) all.add(report(callback, location, max_site_.location, at_most(maximum_)));
  return give_answer(context, all.answer());
}

// The template's members are defined in this source file, so all four combinations are
// instantiated here for code that sees only the header.
template class ContainsFamilyValidator<false, false>;
template class ContainsFamilyValidator<true, false>;
template class ContainsFamilyValidator<false, true>;
template class ContainsFamilyValidator<true, true>;

namespace {

// Absent, a limit, or the compile error of a value that is no limit.
using ContainsLimit = core::Result<std::optional<std::uint64_t>, BoxedCompileError>;

// Keeps three results apart: an absent keyword succeeds with an empty optional, a readable limit
// succeeds with its number, and any other value fails with an error at the keyword's location.
// Callers must test for failure before they look at the optional.
ContainsLimit read_contains_limits(const json::Value& parent, const CompileContext& context,
                                   std::string_view name) {
  const json::Value* value = parent.get(name);
  if (value == nullptr) return std::optional<std::uint64_t>();
  // These drafts always read the float form (2.0, 1e2) of a limit.
  if (const auto limit = read_size_limit(*value, context.draft())) {
    return std::optional<std::uint64_t>(*limit);
  }
  return core::fail(invalid_limit_error(*value, join_location(context.location(), name)));
}

LimitSite limit_site(const CompileContext& context, std::string_view name) {
  Location location = join_location(context.location(), name);
  // Derived while `location` still holds its value; the next line moves it away.
  AbsoluteLocation absolute = context.absolute_keyword_location(location);
  return LimitSite{std::move(location), std::move(absolute)};
}

}  // namespace

CompileResult compile_contains(const CompileContext& context, const json::Value& parent,
                               const json::Value& value) {
  const Draft draft = context.draft();
  // An unknown draft gives a null validator as a success, not a compile error.
  if (draft == Draft::Unknown) return BoxedValidator();
  std::optional<std::uint64_t> minimum;
  std::optional<std::uint64_t> maximum;
  // Under any other draft, or without the validation vocabulary, the modifiers are not read at
  // all, so even a malformed "minContains" goes unreported here.
  const bool bounded = (draft == Draft::Draft201909 || draft == Draft::Draft202012) &&
                       context.has_vocabulary(referencing::Vocabulary::Kind::Validation);
  if (bounded) {
    // The limits are read before the subschema is compiled, minimum first. If several of them are
    // bad, the error returned is the first in that order.
    auto min_read = read_contains_limits(parent, context, "minContains");
    if (!min_read) return core::fail(std::move(min_read.error()));
    auto max_read = read_contains_limits(parent, context, "maxContains");
    if (!max_read) return core::fail(std::move(max_read.error()));
    minimum = *min_read;
    maximum = *max_read;
  }
  // Tests presence, not the number: a "minContains" of 0 still fills the optional, gets a site and
  // selects a validator with a minimum.
  LimitSite min_site = minimum ? limit_site(context, "minContains") : LimitSite{};
  LimitSite max_site = maximum ? limit_site(context, "maxContains") : LimitSite{};

  auto node = compile_child_schema(context.child("contains"), value);
  if (!node) return core::fail(std::move(node.error()));
  // Zero only fills the slot of an absent bound. The template flags keep it from being read, so it
  // does not act as a limit of 0.
  const std::uint64_t least = minimum.value_or(0);
  const std::uint64_t most = maximum.value_or(0);
  // Both bounds must be tested first; otherwise a schema with the two would match a single-bound
  // test below and lose the other limit.
  if (minimum && maximum) {
    return std::make_unique<ContainsBetweenValidator>(std::move(*node), std::move(min_site),
                                                      std::move(max_site), least, most);
  }
  if (minimum) {
    return std::make_unique<ContainsAtLeastValidator>(std::move(*node), std::move(min_site),
                                                      LimitSite{}, least, 0);
  }
  if (maximum) {
    return std::make_unique<ContainsAtMostValidator>(std::move(*node), LimitSite{},
                                                     std::move(max_site), 0, most);
  }
  return std::make_unique<ContainsAnyValidator>(std::move(*node), LimitSite{}, LimitSite{}, 0, 0);
}

}  // namespace kestrova::validator::keywords
