// Sample values of canonical nodes: what each kind yields, in which order and with which number
// texts, and how depth and the shared step budget cut the walk short.
#include <gtest/gtest.h>

#include <string>

#include "core/internal_error.h"
#include "json/writer.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/sample_values.h"
#include "validator/canonical/algebra_fixture.h"

namespace kestrova::validator::canonical {
namespace {

using shapes::Algebra;

// Checks the sampler by building canonical nodes with the algebra fixture and comparing its whole
// output as one line of text, so that order, repeats and number spelling are all tested at once.
// Small builders intern leaf nodes into the fixture's context, and the same context resolves
// references during the walk. The large table covers one node per row with ample limits. The later
// tests choose tight depths and budgets, and call the sampler directly where they must see the
// remaining budget or catch the exception.
std::string texts(const std::vector<json::Value>& samples) {
  std::string out = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Samples are parted by a space, whereas elements inside a sample keep the comma of compact
    // JSON, so "[0 [5,5]]" reads clearly as two samples, the second an array.
    out += (i ? " " : "") + json::to_compact(samples[i]);
  }
  return out + "]";
}

// The budget is taken by value: the sampler spends this copy, so each call starts afresh. A test
// that wants to see what is left must call sample_schema_values with a variable of its own.
std::string sample(Algebra& a, const Schema& node, std::uint32_t depth = 6,
                   std::int32_t budget = 4096) {
  return texts(sample_schema_values(node, context_definition_resolver(a.context), depth, budget,
                                    a.context));
}

// The limit is built from text, so its spelling can reach the sample: 1e20 comes back as "1e20",
// while a computed middle is printed as "2e+20".
BoundNumber limit(std::string_view text, bool inclusive) {
  return BoundNumber{json::Number(text), inclusive};
}

// An empty optional leaves that side of the range open.
Schema number_node(Algebra& a, std::optional<BoundNumber> minimum,
                   std::optional<BoundNumber> maximum) {
  NumberLeaf leaf;
  leaf.minimum = std::move(minimum);
  leaf.maximum = std::move(maximum);
  return intern_schema(a.in(), Number{std::move(leaf)});
}

Schema string_node(Algebra& a, std::optional<std::uint64_t> minimum,
                   std::optional<std::uint64_t> maximum, std::vector<std::string> patterns,
                   std::vector<StringFormat> formats = {}) {
  StringLeaf leaf;
  if (minimum) leaf.lengths.minimum = numbers::BigInteger::from_u64(*minimum);
  if (maximum) leaf.lengths.maximum = numbers::BigInteger::from_u64(*maximum);
  for (const std::string& pattern : patterns) leaf.patterns.push_back(make_text(pattern));
  leaf.formats = std::move(formats);
  return intern_schema(a.in(), String{std::move(leaf)});
}

Schema object_node(Algebra& a, ObjectLeaf leaf) {
  return intern_schema(a.in(), Object{std::move(leaf)});
}

TEST(SampleValues, EveryKind) {
  Algebra a;
  // "Known" has to be defined before its row is sampled; "Missing" is left undefined on purpose
  // for the unknown reference.
  a.define({{"Known", a.values({"7", "\"x\""})}});
  // Ten to the power 400 is beyond the range of a double. It still appears as a sample itself, but
  // no middle is taken with it: the next value is 1 + 1, as for a range without a maximum.
  const std::string huge = "1" + std::string(400, '0');

  ArrayLeaf array;
  // Two prefix items and one contains item make three, so a minimum of 4 calls for exactly one
  // filler, which is null or a sample of items.
  array.lengths.minimum = numbers::BigInteger::from_u64(4);
  array.prefix = {a.value("\"p\""), a.values({"true", "false"})};
  array.contains.push_back(ContainsFacet{a.integer(3, 9), {}, {}});
  ArrayLeaf array_with_items = array;
  array_with_items.items = a.string(2, {});
  ArrayLeaf array_without_item_sample;
  array_without_item_sample.lengths.minimum = numbers::BigInteger::from_u64(1);
  // A negated node yields no sample, so the one item needed here cannot be filled and the whole
  // array is dropped.
  array_without_item_sample.items = a.negate(a.mask(0x10));

  ObjectLeaf sized;
  sized.required = {make_text("R")};
  // "R" counts as one of the three, so two names are made from the stem "P": "P0" and "P1".
  // Neither is the declared "P", so neither gets "v".
  sized.sizes.minimum = numbers::BigInteger::from_u64(3);
  sized.properties = property_map_of_one(make_text("P"), a.value("\"v\""));
  ObjectLeaf sized_additional = sized;
  sized_additional.additional = a.integer(5, {});
  ObjectLeaf declared_required;  // a required, declared name takes its node's first sample
  declared_required.required = {make_text("P")};
  // "P" is present already, so a single made name, "P0", reaches the size of 2.
  declared_required.sizes.minimum = numbers::BigInteger::from_u64(2);
  declared_required.properties = property_map_of_one(make_text("P"), a.values({"\"v\"", "\"w\""}));
  ObjectLeaf keyed;  // only "a3" passes the key constraint among the names tried
  // The expected object has one member although this asks for two: a sample may fall short of its
  // node's constraints and still be returned.
  keyed.sizes.minimum = numbers::BigInteger::from_u64(2);
  keyed.property_names = a.values({"\"a3\"", "\"b\""});
  ObjectLeaf patterned;  // the stem stops at "("; the value comes from the pattern's node
  patterned.sizes.minimum = numbers::BigInteger::from_u64(1);
  // The stem "x_ü1" followed by the counter 0 gives "x_ü10", which the pattern matches, so the
  // value is 5, the first sample of its node.
  patterned.pattern_properties = property_map_of_one(make_text("^x_\u00fc1(0|-)"), a.integer(5, 6));
  ObjectLeaf required_false;
  required_false.required = {make_text("k")};
  // A required name cannot be left out, so a value node without samples leaves no object at all.
  required_false.properties = property_map_of_one(make_text("k"), shared_false(a.in()));

  struct Row {
    std::string name;
    Schema node;
    std::string expected;
  };
  // Numbers list the inclusive limits, then an inner value, then 0, even where 0 lies outside the
  // range. For [1, 3) that is 1, the middle (1 + 3) / 2 = 2.0, and 0; with one open side the inner
  // value is one step from the limit, as 5 + 1 = 6.0 or 0.5 - 1 = -0.5. The mask 0x6c is interned
  // directly with both numeric bits, 0x04 and 0x08, and each gives its own 0.
  const std::vector<Row> rows = {
      {"types lowest flag first", a.mask(0x13), "[null false \"\"]"},
      {"integer and number give 0 twice", intern_schema(a.in(), MultiType{numbers::JsonTypeSet(0x6c)}),
       "[0 0 [] {}]"},
      {"all but string", a.mask(0x6f), "[null false 0 [] {}]"},
      {"True", shared_true(a.in()), "[null]"},
      {"Const", a.value("{\"b\":1,\"a\":[2.50]}"), "[{\"a\":[2.5],\"b\":1}]"},
      {"Enum in stored order", a.values({"\"z\"", "1", "null"}), "[null 1 \"z\"]"},
      {"number [1, 3)", number_node(a, limit("1", true), limit("3", false)), "[1 2.0 0]"},
      {"number (5, _", number_node(a, limit("5", false), {}), "[6.0 0]"},
      {"number _, 0.5]", number_node(a, {}, limit("0.5", true)), "[0.5 -0.5 0]"},
      {"number unbounded", number_node(a, {}, {}), "[0]"},
      {"an infinite limit counts as missing", number_node(a, limit("1", true), limit(huge, true)),
       "[1 " + huge + " 2.0 0]"},
      {"middle in the writer's float form", number_node(a, limit("1e20", true), limit("3e20", true)),
       "[1e20 3e20 2e+20 0]"},
      {"integer [2, 4]", a.integer(2, 4), "[2 4 3.0 0]"},
      {"integer [-3, _", a.integer(-3, {}), "[-3 -2.0 0]"},
      {"date with minimum 3", string_node(a, 3, {}, {}, {BuiltinFormat::Date}),
       "[\"2020-01-01\" \"aaa\"]"},
      {"minimum 100 drops everything", string_node(a, 100, {}, {}, {BuiltinFormat::Date}), "[]"},
      {"maximum drops a long format sample", string_node(a, {}, 4, {}, {BuiltinFormat::Email}),
       "[\"\"]"},
      {"unknown formats give nothing", string_node(a, {}, {}, {}, {make_text("x-custom")}),
       "[\"\"]"},
      {"formats in order", string_node(a, {}, {}, {}, {BuiltinFormat::Email, BuiltinFormat::Hostname,
                                                       BuiltinFormat::Uri, BuiltinFormat::UriTemplate}),
       "[\"a@example.com\" \"example.com\" \"http://example.com\" \"http://example.com/{id}\" \"\"]"},
      {"two patterns: joined first", string_node(a, {}, {}, {"^ab$", "^c"}),
       "[\"abc\" \"ab\" \"c\" \"\"]"},
      {"one pattern gives no joined candidate", string_node(a, {}, {}, {"^ab$"}), "[\"ab\" \"\"]"},
      {"lengths count characters, padding with a",
       string_node(a, 2, 2, {"^\u00e9$"}), "[\"\u00e9a\" \"aa\"]"},
      {"array: prefix, contains, then null", intern_schema(a.in(), Array{array}),
       "[[\"p\",false,3,null]]"},
      {"array: prefix, contains, then items", intern_schema(a.in(), Array{array_with_items}),
       "[[\"p\",false,3,\"aa\"]]"},
      {"array: an item without a sample", intern_schema(a.in(), Array{array_without_item_sample}),
       "[]"},
      {"object: required, then names made from the stems", object_node(a, sized),
       "[{\"P0\":null,\"P1\":null,\"R\":null}]"},
      {"object: made names take additional", object_node(a, sized_additional),
       "[{\"P0\":5,\"P1\":5,\"R\":5}]"},
      {"object: a declared name's value", object_node(a, declared_required),
       "[{\"P\":\"v\",\"P0\":null}]"},
      {"object: the key constraint filters made names", object_node(a, keyed), "[{\"a3\":null}]"},
      {"object: pattern stems", object_node(a, patterned), "[{\"x_\u00fc10\":5}]"},
      {"object: a property without a sample", object_node(a, required_false), "[]"},
      {"branches concatenated", a.any({a.value("1"), a.values({"\"a\"", "\"b\""})}),
       "[1 \"a\" \"b\"]"},
      {"known reference", a.ref("Known"), "[7 \"x\"]"},
      {"unknown reference", a.ref("Missing"), "[]"},
      {"Not", a.negate(a.mask(0x10)), "[]"},
      {"False", shared_false(a.in()), "[]"},
      {"typed group", a.integers({"1", "2"}), "[1 2]"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
  // failed.
  for (const Row& row : rows) EXPECT_EQ(sample(a, row.node), row.expected) << row.name;
}

TEST(SampleValues, DepthAndBudgetCutTheWalk) {
  Algebra a;
  const Schema group = a.integers({"1", "2"});
  EXPECT_EQ(sample(a, a.value("1"), 0), "[]");
  EXPECT_EQ(sample(a, group, 1), "[]");  // its body would need depth 0
  EXPECT_EQ(sample(a, group, 2), "[1 2]");

  // Every node costs one step, the union included; the budget is shared and left spent.
  const Schema union_node = a.any({a.value("1"), a.value("2")});
  std::int32_t budget = 2;
  EXPECT_EQ(texts(sample_schema_values(union_node, context_definition_resolver(a.context), 6,
                                       budget, a.context)),
            "[1]");
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(sample(a, union_node, 6, 0), "[]");

  // A spent budget empties an array whose items come late, while earlier siblings stay.
  ArrayLeaf array;
  array.lengths.minimum = numbers::BigInteger::from_u64(2);
  array.items = a.value("5");
  const Schema late = a.any({a.value("0"), intern_schema(a.in(), Array{array})});
  // The union, the 0 and the array take three steps and each of the two items one more, five in
  // all. With four, the second item finds nothing left and the array is dropped rather than
  // returned short.
  EXPECT_EQ(sample(a, late, 6, 4), "[0]");
  EXPECT_EQ(sample(a, late, 6, 5), "[0 [5,5]]");

  // A reference cycle ends at the depth, whatever depth the caller asks for.
  a.define({{"Loop", a.any({a.value("0"), a.ref("Loop")})}});
  // Each turn of the cycle uses two levels, one for the reference and one for the union. From 5,
  // the zeros are reached at depths 3 and 1, and the next union would stand at 0.
  EXPECT_EQ(sample(a, a.ref("Loop"), 5), "[0 0]");
  // The largest budget leaves depth as the sole limit, and the requested depth is capped at
  // kMaxSampleDepth. The count follows the same rule as above: (5 - 1) / 2 = 2 zeros for depth 5.
  EXPECT_EQ(sample(a, a.ref("Loop"), UINT32_MAX, INT32_MAX), std::string("[") + [] {
    std::string zeros;
    for (std::uint32_t i = 0; i < (kMaxSampleDepth - 1) / 2; ++i) zeros += i ? " 0" : "0";
    return zeros;
  }() + "]");
}

TEST(SampleValues, MaskOutsideTheSevenTypesIsABrokenInvariant) {
  Algebra a;
  // 0x81 is the valid flag 0x01 plus 0x80, the bit just above the seven types. The message must
  // name the stray flag, 128, and not the whole mask, 129.
  const Schema bad = intern_schema(a.in(), MultiType{numbers::JsonTypeSet(0x81)});
  std::int32_t budget = 10;
  try {
    (void)sample_schema_values(bad, context_definition_resolver(a.context), 3, budget, a.context);
    // Reached when nothing was thrown; FAIL records the failure and returns from the test.
    FAIL() << "no internal error";
  } catch (const core::InternalError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Invalid JsonType representation: 128"))
        << error.what();
  }
}

}  // namespace
}  // namespace kestrova::validator::canonical
