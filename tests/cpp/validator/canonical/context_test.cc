// The canonical context: fresh state, budgets, memo limits and error texts.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "json/reader.h"
#include "validator/canonical/model/context.h"

namespace kestrova::validator::canonical {
namespace {

// Exercises the state a canonical computation carries: two step-like budgets, a byte limit tied to
// the node interner, two memo tables and a pattern cache. Contexts come either from
// new_canonical_context, as here, or from CanonicalOptions, which also supply the cache and the
// limits. The tests set budgets directly on a context, call its spend methods and read the flags a
// refusal leaves behind. Nodes go through the context's own interner, so equal values can be
// compared by node identity. The remaining tests compare options and check the text of mismatches
// and errors.
CanonicalContext fresh() {
  return new_canonical_context(regex::BacktrackingSettings{}, false, Draft::Draft202012);
}

TEST(CanonicalContext, FreshContext) {
  const CanonicalContext context = fresh();
  EXPECT_EQ(context.intersection_budget, 1'000'000U);
  EXPECT_EQ(context.case_budget, 4096U);
  EXPECT_FALSE(context.inexact);
  EXPECT_FALSE(context.outgrew_cases);
  EXPECT_EQ(context.local_patterns.size(), 0U);
  EXPECT_EQ(context.pair_memo_size(), 0U);
  EXPECT_EQ(context.unevaluable_memo_size(), 0U);
  // A context built without options has no pattern cache, so code that uses the cache must allow
  // for null.
  EXPECT_EQ(context.pattern_cache, nullptr);
  EXPECT_EQ(context.definitions_handle, nullptr);
  EXPECT_TRUE(context.scope_names.empty());
}

TEST(CanonicalContext, OptionsShareOnePatternCache) {
  CanonicalOptions options;
  // Both settings differ from the defaults, so the checks below fail if the options are not
  // carried into the context.
  options.draft = Draft::Draft6;
  options.format_asserts = true;
  const CanonicalContext first = context_from_options(options);
  const CanonicalContext second = context_from_options(options);
  ASSERT_NE(first.pattern_cache, nullptr);
  EXPECT_EQ(first.pattern_cache, second.pattern_cache);
  EXPECT_EQ(first.draft, Draft::Draft6);
  EXPECT_TRUE(first.format_asserts);
  // The contexts are const, but that does not extend to the cache they point to, so an entry
  // adopted through one is found through the other.
  first.pattern_cache->adopt("a+", {core::make_shared_text("a+"), {}, {}});
  ASSERT_TRUE(second.pattern_cache->find("a+").has_value());
  EXPECT_FALSE(second.pattern_cache->find("b").has_value());
}

// Results made under different options cannot be combined; each option names its own reason.
TEST(CanonicalContext, OperandMismatchComparesEveryOption) {
  const json::Value document = json::Value::boolean(true);
  const json::Value equal_document = json::Value::boolean(true);
  const json::Value other_document = json::Value::boolean(false);
  CanonicalOptions base;
  base.document = &document;
  // Applies one change to a copy of the base options, so a row differs from the base in one option
  // at most. The rows therefore do not settle which reason is reported when several options
  // differ.
  const auto reason = [&](auto change) -> std::string {
    CanonicalOptions other = base;
    change(other);
    const auto mismatch = compare_canonical_options(base, other);
    return mismatch ? operand_mismatch_message(*mismatch) : "none";
  };
  EXPECT_EQ(reason([](CanonicalOptions&) {}), "none");
  // The documents have different addresses but equal contents, so this row requires comparison by
  // value.
  EXPECT_EQ(reason([&](CanonicalOptions& o) { o.document = &equal_document; }), "none");
  EXPECT_EQ(reason([](CanonicalOptions& o) { o.draft = Draft::Draft6; }),
            "operands canonicalized under Draft202012 and Draft6");
  EXPECT_EQ(reason([](CanonicalOptions& o) { o.format_asserts = true; }),
            "operands disagree on whether `format` asserts");
  EXPECT_EQ(reason([](CanonicalOptions& o) { o.pattern_options = regex::AutomatonSettings{}; }),
            "operands canonicalized with different pattern engines");
  // Limits of the same engine do not matter.
  EXPECT_EQ(reason([](CanonicalOptions& o) {
              o.pattern_options = regex::BacktrackingSettings{.backtrack_limit = 5};
            }),
            "none");
  EXPECT_EQ(reason([](CanonicalOptions& o) {
              // The cast yields an address that differs from the base's pointer, but no Registry
              // lives there. The row depends on the comparison looking only at the pointer and
              // never reading through it.
              o.resources = reinterpret_cast<const referencing::Registry*>(&o);
            }),
            "operands resolve one external resource to different schemas");
  EXPECT_EQ(reason([&](CanonicalOptions& o) { o.document = &other_document; }),
            "operands read `#` in different documents");
  // A document on one side and null on the other counts as a mismatch, so the comparison has to
  // handle null before comparing contents.
  EXPECT_EQ(reason([&](CanonicalOptions& o) { o.document = nullptr; }),
            "operands read `#` in different documents");
}

// Running out of budget never fails: it refuses the step and marks the context inexact, and the
// budget stays at zero instead of wrapping round.
TEST(CanonicalContext, BudgetExhaustionMarksInexact) {
  CanonicalContext context = fresh();
  context.intersection_budget = 2;
  EXPECT_TRUE(context.spend_intersection());
  EXPECT_TRUE(context.spend_intersection());
  // Spending the last step leaves the budget at zero but the result still exact; only the refused
  // third request sets the flag.
  EXPECT_FALSE(context.inexact);
  EXPECT_FALSE(context.spend_intersection());
  EXPECT_TRUE(context.inexact);
  EXPECT_EQ(context.intersection_budget, 0U);

  context.case_budget = 5;
  EXPECT_TRUE(context.spend_cases(5));
  EXPECT_FALSE(context.spend_cases(1));
  // The flag inexact is already set from the steps above, so this part shows only that refused
  // cases set their own flag.
  EXPECT_TRUE(context.outgrew_cases);
  EXPECT_EQ(context.case_budget, 0U);
}

// Work that is not one intersection pays several steps at once; the bytes of the nodes built are
// a bound of their own, which the options set beside the steps.
TEST(CanonicalContext, StepsInBulkAndTheByteLimit) {
  CanonicalContext context = fresh();
  context.intersection_budget = 10;
  EXPECT_TRUE(context.spend_steps(0));
  EXPECT_TRUE(context.spend_steps(4));
  EXPECT_EQ(context.intersection_budget, 6U);
  // Six steps remain and seven are asked for. The refusal also drops those six, so a smaller
  // request afterwards finds nothing left.
  EXPECT_FALSE(context.spend_steps(7));
  EXPECT_TRUE(context.inexact);
  EXPECT_EQ(context.intersection_budget, 0U);

  CanonicalOptions options;
  options.step_budget = 50;
  options.byte_budget = 1000;
  CanonicalContext bounded = context_from_options(options);
  EXPECT_EQ(bounded.intersection_budget, 50U);
  // The limit is an absolute mark on the interner's running count, so the starting count is read
  // before the test adds nodes.
  const std::uint64_t start = bounded.interner.built_bytes();
  EXPECT_EQ(bounded.byte_limit, start + options.byte_budget);
  // Nodes made count their bytes once; one met again is no new node.
  const Schema first = intern_schema(bounded.interner, Const{to_canonical_json(json::Value::integer(1))});
  const std::uint64_t one = bounded.interner.built_bytes() - start;
  EXPECT_GT(one, 0U);
  const Schema again = intern_schema(bounded.interner, Const{to_canonical_json(json::Value::integer(1))});
  EXPECT_EQ(bounded.interner.built_bytes() - start, one);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_TRUE(bounded.spend_intersection());
  std::vector<Schema> kept;
  // Counting starts at 2 because 1 is already interned and would add no bytes. The loop must go
  // strictly past the limit, since a count equal to it is still within bounds.
  for (std::int64_t i = 2; bounded.interner.built_bytes() <= bounded.byte_limit; ++i) {
    kept.push_back(intern_schema(bounded.interner, Const{to_canonical_json(json::Value::integer(i))}));
  }
  // Interning went past the limit without failing; the excess is noticed only when the next step
  // is requested.
  EXPECT_FALSE(bounded.spend_intersection());
  EXPECT_TRUE(bounded.outgrew_bytes);
  EXPECT_TRUE(bounded.inexact);
  // Of the 50 steps, one was spent before the loop. Refusal for bytes takes no step and does not
  // clear the budget, unlike running out of steps.
  EXPECT_EQ(bounded.intersection_budget, 49U);  // what stopped it was the bytes
}

TEST(CanonicalContext, MemosKeepTheirKeysAndRespectTheLimit) {
  CanonicalContext context = fresh();
  const Schema a = intern_schema(context.interner, MultiType{numbers::JsonTypeSet(0x10)});
  const Schema b = intern_schema(context.interner, MultiType{numbers::JsonTypeSet(0x20)});
  context.remember_pair(a, b, shared_false(context.interner), true);
  const PairMemoEntry* hit = context.find_pair(a, b);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->inexact);
  EXPECT_EQ(hit->result, shared_false(context.interner));
  // The key is an ordered pair, so a caller cannot expect an answer stored for one order to serve
  // the other.
  EXPECT_EQ(context.find_pair(b, a), nullptr);

  // Many pairs: each is found with its own answer after the table has grown, a key written again
  // takes the new answer, and the reversed key stays unknown.
  std::vector<Schema> nodes;
  for (int i = 0; i < 300; ++i) {
    nodes.push_back(intern_schema(context.interner, Const{to_canonical_json(*json::read_json(std::to_string(i)))}));
  }
  // Each pair stores its own first node, and the flag alternates, so an answer returned for the
  // wrong key shows up.
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) context.remember_pair(nodes[i], nodes[i + 1], nodes[i], i % 2 == 0);
  // Pair 7 already had a false flag because 7 is odd, so only the changed result reveals the
  // overwrite. It replaces an entry and leaves the count at 1 + 299 = 300.
  context.remember_pair(nodes[7], nodes[8], nodes[100], false);
  EXPECT_EQ(context.pair_memo_size(), nodes.size());  // a and b above, and 299 pairs
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    const PairMemoEntry* found = context.find_pair(nodes[i], nodes[i + 1]);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->result, i == 7 ? nodes[100] : nodes[i]) << i;
    EXPECT_EQ(found->inexact, i != 7 && i % 2 == 0) << i;
    EXPECT_EQ(context.find_pair(nodes[i + 1], nodes[i]), nullptr) << i;
  }

  auto names = std::make_shared<const std::set<std::string, std::less<>>>(
      std::set<std::string, std::less<>>{"x-custom"});
  for (std::uint32_t i = 0; i < CanonicalContext::kUnevaluableMemoLimit + 3; ++i) {
    const Schema node = intern_schema(
        context.interner, Const{to_canonical_json(*json::read_json(std::to_string(i)))});
    context.remember_unevaluable(node, names);
  }
  // Three nodes beyond the limit do not raise the count. The check does not settle which nodes
  // remain stored.
  EXPECT_EQ(context.unevaluable_memo_size(), CanonicalContext::kUnevaluableMemoLimit);
}

TEST(CanonicalError, Messages) {
  EXPECT_EQ(CanonicalError::invalid_schema(*json::read_json("5")).message(),
            "schema must be a boolean or object, got: 5");
  EXPECT_EQ(CanonicalError(CanonicalError::Mismatch{
                               OperandMismatch{OperandMismatch::Drafts{Draft::Draft6,
                                                                       Draft::Draft201909}}})
                .message(),
            "operands canonicalized under Draft6 and Draft201909");
  // Errors that carry text append it after a colon, while the others have fixed wording. A
  // mismatch error gives the same text as operand_mismatch_message does for the reason it wraps.
  const std::vector<std::pair<CanonicalError::Variant, std::string>> rows = {
      {CanonicalError::MissingPointer{"/a/b"}, "no value at pointer: /a/b"},
      {CanonicalError::InvalidPattern{"bad"}, "invalid regular expression: bad"},
      {CanonicalError::UnsupportedOperand{}, "operand is not supported in canonical form"},
      {CanonicalError::UnsupportedResult{}, "result is not supported in canonical form"},
      {CanonicalError::Mismatch{OperandMismatch{OperandMismatch::FormatAssertion{}}},
       "operands disagree on whether `format` asserts"},
      {CanonicalError::Mismatch{OperandMismatch{OperandMismatch::PatternEngines{}}},
       "operands canonicalized with different pattern engines"},
      {CanonicalError::Mismatch{OperandMismatch{OperandMismatch::ExternalResource{}}},
       "operands resolve one external resource to different schemas"},
      {CanonicalError::Mismatch{OperandMismatch{OperandMismatch::RootDocument{}}},
       "operands read `#` in different documents"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(CanonicalError(error).message(), text);
}

}  // namespace
}  // namespace kestrova::validator::canonical
