// Value sets, their order, property maps and node lists.
#include <gtest/gtest.h>

#include "core/internal_error.h"
#include "json/reader.h"
#include "json/writer.h"
#include "validator/canonical/algebra_fixture.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/value_sets.h"
#include "validator/canonical/model/order.h"

namespace kestrova::validator::canonical {
namespace {

// The text must be valid JSON, since the read result is dereferenced unchecked.
CanonicalJson value(std::string_view text) { return to_canonical_json(*json::read_json(text)); }

std::vector<CanonicalJson> values(std::initializer_list<std::string_view> texts) {
  std::vector<CanonicalJson> list;
  for (const std::string_view text : texts) list.push_back(value(text));
  return list;
}

// The node as text: its kind and, for value sets, the values in stored order.
std::string shape(const Schema& node) {
  std::string out(kind_name(node->kind()));
  if (const auto* multi = node->as<MultiType>()) out += " " + std::to_string(multi->mask.bits());
  if (node->is<Const>() || node->is<Enum>()) {
    // The storage form is printed too, so the expectations also pin when a set is held as Two and
    // when as Many.
    if (const auto* set = node->as<Enum>()) out += set->values.is_two() ? " Two" : " Many";
    // value_set_members throws for a kind that holds no value set, which is why the Const or Enum
    // test comes first.
    for (const CanonicalJson& member : value_set_members(node->kind())) {
      out += " " + json::to_compact(member->value());
    }
  }
  return out;
}

TEST(ValueSets, MakeValueSetSchema) {
  struct Row {
    std::vector<std::string_view> input;
    std::string expected;
  };
  // Duplicates are dropped after conversion, so 1 and 1.0 leave a single value, a Const. Null with
  // both booleans becomes type mask 1 + 2 = 3, but the two booleans alone stay an Enum. The longer
  // rows show the order across types: null, booleans, numbers, strings, arrays, objects. Objects
  // compare entry by entry, so {"a":1} comes before {"a":1,"b":1}, and both before {"b":1}.
  const std::vector<Row> rows = {
      {{}, "False"},
      {{"1"}, "Const 1"},
      {{"1", "1.0"}, "Const 1"},
      {{"null"}, "Const null"},
      {{"true", "null", "false"}, "MultiType 3"},
      {{"true", "null", "false", "null"}, "MultiType 3"},
      {{"false", "true"}, "Enum Two false true"},
      {{"\"b\"", "\"a\""}, "Enum Two \"a\" \"b\""},
      {{"-3", "5"}, "Enum Two 5 -3"},
      // -1.0 is held as -1, a signed integer, which sorts before every non-integer.
      {{"-1.0", "1.5"}, "Enum Two -1 1.5"},
      {{"-1.25", "1.5"}, "Enum Two 1.5 -1.25"},
      {{"-1.5", "-0.5"}, "Enum Two -0.5 -1.5"},
      {{"{\"b\":1}", "{\"a\":1,\"b\":1}", "{\"a\":1}", "[]", "\"z\""},
       "Enum Many \"z\" [] {\"a\":1} {\"a\":1,\"b\":1} {\"b\":1}"},
      {{"null", "true", "0", "\"\"", "false"}, "Enum Many null false true 0 \"\""},
  };
  for (const Row& row : rows) {
    // Each row gets its own interner, so no node made for an earlier row can influence it.
    Interner interner;
    std::vector<CanonicalJson> input;
    for (const std::string_view text : row.input) input.push_back(value(text));
    const Schema node = make_value_set_schema(interner, std::move(input));
    EXPECT_EQ(shape(node), row.expected);
    // An empty set must be the interner's shared False node itself, not merely a node that prints
    // the same.
    if (row.expected == "False") {
      EXPECT_EQ(node.get(), shared_false(interner).get());
    }
  }
}

TEST(ValueSets, CanonicalJsonOrderOfNumbersAsWritten) {
  // The order reads number texts by class: unsigned, signed, then doubles by their bit patterns.
  const auto order = [](std::string_view a, std::string_view b) {
    // The values are compared as read, without canonical conversion, so -1.0 is still a double
    // here and not the signed integer -1 of the table above.
    return compare_canonical_json(*json::read_json(a), *json::read_json(b));
  };
  EXPECT_TRUE(order("5", "-3") < 0);
  EXPECT_TRUE(order("1.5", "-1.0") < 0);
  // A larger magnitude has a larger bit pattern, so among negative doubles the order runs away
  // from zero.
  EXPECT_TRUE(order("-0.5", "-1.5") < 0);
  // Integers compare by value; as texts, "10" would come before "9".
  EXPECT_TRUE(order("10", "9") > 0);
  EXPECT_TRUE(order("18446744073709551616", "-1") > 0);  // beyond 64 bits: a double
  EXPECT_TRUE(order("1e400", "1e300") > 0);              // no finite double: by text
  EXPECT_TRUE(order("{\"a\":1}", "{\"a\":1,\"b\":0}") < 0);
  // Keys decide before values: "b" is greater than "a" although 0 is less than 9.
  EXPECT_TRUE(order("{\"b\":0}", "{\"a\":9}") > 0);
  EXPECT_TRUE(order("[1,2]", "[1]") > 0);
}

TEST(ValueSets, OrderIsIndependentOfInputOrder) {
  Interner interner;
  const Schema a = make_value_set_schema(interner, values({"3", "\"x\"", "-2.5", "[1]", "1"}));
  const Schema b = make_value_set_schema(interner, values({"1", "[1]", "-2.5", "3", "\"x\""}));
  // Within one interner, equal pointers mean that both inputs ended in the same stored order.
  EXPECT_EQ(a.get(), b.get());
}

TEST(ValueSets, TypedGroupsHoldValueSetsOnly) {
  Interner interner;
  const Schema set = make_value_set_schema(interner, values({"1", "2"}));
  const Schema group = make_typed_group(interner, numbers::JsonType::Integer, set);
  // The group keeps the set node it was given instead of building another one.
  EXPECT_EQ(std::get<TypedGroup>(group->kind()).body.get(), set.get());
  // A group over nothing matches nothing, so the result is plain False without a group around it.
  EXPECT_EQ(make_typed_group(interner, numbers::JsonType::Integer, shared_false(interner)).get(),
            shared_false(interner).get());
  // The message is checked as well as the type, hence a try block instead of EXPECT_THROW. If
  // nothing is thrown, ADD_FAILURE makes the test fail.
  try {
    (void)make_typed_group(interner, numbers::JsonType::String, shared_true(interner));
    ADD_FAILURE() << "a True body was accepted";
  } catch (const core::InternalError& error) {
    EXPECT_TRUE(std::string_view(error.what())
                    .starts_with("internal error: entered unreachable code: value-set kind "
                                 "expected: True"))
        << error.what();
  }
  EXPECT_THROW((void)value_set_members(SchemaKind{True{}}), core::InternalError);
}

TEST(Order, KindsNumbersAndFormats) {
  Interner interner;
  // An empty text means no maximum at all, which gives the row "Number none".
  const auto number_node = [&](std::string_view maximum, bool inclusive) {
    NumberLeaf leaf;
    if (!maximum.empty()) leaf.maximum = BoundNumber{parse_canonical_number(maximum), inclusive};
    return intern_schema(interner, Number{std::move(leaf)});
  };
  std::vector<Schema> nodes = {
      shared_false(interner),
      shared_true(interner),
      number_node("10", true),
      number_node("9", true),
      number_node("9", false),
      number_node("", true),
      intern_schema(interner, String{}),
      intern_schema(interner, MultiType{numbers::JsonTypeSet(4)}),
      intern_schema(interner, MultiType{numbers::JsonTypeSet(3)}),
      intern_schema(interner, Reference{make_text("r")}),
  };
  sort_schemas(nodes);
  std::vector<std::string> order;
  for (const Schema& node : nodes) {
    std::string text(kind_name(node->kind()));
    if (const auto* number = node->as<Number>()) {
      const auto& maximum = number->leaf->maximum;
      // An "x" marks an exclusive limit, so that the two nodes with maximum 9 can be told apart.
      text += maximum ? " " + std::string(maximum->limit.text()) + (maximum->inclusive ? "" : "x")
                      : " none";
    }
    if (const auto* multi = node->as<MultiType>()) text += " " + std::to_string(multi->mask.bits());
    order.push_back(text);
  }
  // Within a kind the content decides: masks by their bits, number leaves by their maximum. A
  // missing maximum comes first, the exclusive 9 before the inclusive 9, and 10 after 9 because
  // limits compare as numbers. True and False close the list.
  EXPECT_EQ(order, (std::vector<std::string>{"MultiType 3", "MultiType 4", "String", "Number none",
                                             "Number 9x", "Number 9", "Number 10", "Reference",
                                             "True", "False"}));

  // The two hostname formats take the same place in the order although they are different
  // enumerators.
  EXPECT_TRUE(compare_formats(BuiltinFormat::Hostname, BuiltinFormat::HostnameDraft4) == 0);
  // A format given as text ranks with the built-in format of that name.
  EXPECT_TRUE(compare_formats(StringFormat(make_text("email")), BuiltinFormat::Email) == 0);
  EXPECT_TRUE(compare_formats(BuiltinFormat::Uuid, StringFormat(make_text("zzz"))) < 0);
  EXPECT_TRUE(compare_formats(BuiltinFormat::DateTime, BuiltinFormat::Date) > 0);
}

// The first leaf was given 4 and 6, the second 12, so their member lists differ while both fold to
// 12. The comparison must go by the folded list. The nodes come from separate interners, so
// identity of pointers cannot answer for it.
TEST(Order, EqualFoldedDivisorsCompareEqual) {
  Interner interner;
  IntegerLeaf a;
  a.multiple_of = fold_divisors({*parse_canonical_number_value("4"), *parse_canonical_number_value("6")}, shapes::scratch_context());
  IntegerLeaf b;
  b.multiple_of = fold_divisors({*parse_canonical_number_value("12")}, shapes::scratch_context());
  Interner other;
  EXPECT_TRUE(compare_schemas(intern_schema(interner, Integer{a}), intern_schema(other, Integer{b})) == 0);
}

TEST(PropertyMaps, FormsAfterInsertAndRemove) {
  Interner interner;
  const Schema node = shared_true(interner);
  // The number in front is the map's form: 0 for no entries, 1 for a single entry, 2 for more. The
  // keys follow in stored order.
  const auto keys = [](const PropertyMap& map) {
    std::string out = std::to_string(map.form()) + ":";
    for (const PropertyEntry& entry : map.entries()) out += " " + std::string(entry.key->view());
    return out;
  };
  PropertyMap map;
  EXPECT_EQ(keys(map), "0:");
  // The answer is the node that was replaced, so a null result means that the key is new.
  EXPECT_FALSE(upsert_property(map, make_text("b"), node));
  EXPECT_EQ(keys(map), "1: b");
  EXPECT_FALSE(upsert_property(map, make_text("ab"), node));
  EXPECT_EQ(keys(map), "2: ab b");
  EXPECT_FALSE(upsert_property(map, make_text("a"), node));
  EXPECT_EQ(keys(map), "2: a ab b");
  EXPECT_TRUE(find_property(map, "ab"));
  // "aa" would fall between "a" and "ab", and "abc" extends a key that is present, so a search
  // that stops at the nearest key or at a prefix would fail here.
  EXPECT_FALSE(find_property(map, "aa"));
  EXPECT_FALSE(find_property(map, "abc"));

  // Replacing keeps the map's key and answers the previous node.
  const Schema other = shared_false(interner);
  const Schema previous = upsert_property(map, make_text("ab"), other);
  EXPECT_EQ(previous.get(), node.get());
  EXPECT_EQ(find_property(map, "ab")->get(), other.get());
  EXPECT_EQ(keys(map), "2: a ab b");

  // Removing an absent key answers null and leaves the entries alone.
  EXPECT_FALSE(remove_property(map, "zz"));
  EXPECT_EQ(keys(map), "2: a ab b");
  EXPECT_EQ(remove_property(map, "ab").get(), other.get());
  EXPECT_EQ(keys(map), "2: a b");
  // Removal steps back through the forms, from 2 to 1 and then to 0, just as insertion stepped up.
  EXPECT_TRUE(remove_property(map, "a"));
  EXPECT_EQ(keys(map), "1: b");
  EXPECT_TRUE(remove_property(map, "b"));
  EXPECT_EQ(keys(map), "0:");
  EXPECT_FALSE(remove_property(map, "b"));

  // Every insertion point of a larger map, against a plain sorted list.
  PropertyMap big;
  // The empty name must come first and "\xff" last: std::string compares characters as unsigned,
  // so the map has to order its keys by unsigned bytes too.
  const std::vector<std::string> names = {"m", "c", "x", "a", "", "mm", "b", "z", "\xff", "ma"};
  for (const std::string& name : names) EXPECT_FALSE(upsert_property(big, make_text(name), node));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> stored;
  for (const PropertyEntry& entry : big.entries()) stored.emplace_back(entry.key->view());
  EXPECT_EQ(stored, sorted);
  for (const std::string& name : names) EXPECT_TRUE(find_property(big, name)) << name;
}

TEST(PropertyMaps, EqualEntriesAreEqualMapsWhateverTheForm) {
  Interner interner;
  // This map reached its single entry by way of two, the other was built with one. Interning must
  // give the same node for both, so the way a map was built may not show.
  ObjectLeaf grown;
  (void)upsert_property(grown.properties, make_text("a"), shared_true(interner));
  (void)upsert_property(grown.properties, make_text("b"), shared_true(interner));
  (void)remove_property(grown.properties, "b");
  ObjectLeaf direct;
  direct.properties = property_map_of_one(make_text("a"), shared_true(interner));
  EXPECT_EQ(intern_schema(interner, Object{grown}).get(), intern_schema(interner, Object{direct}).get());
}

TEST(NodeLists, RemoveExceptAndCollect) {
  Interner interner;
  Interner other;
  const Schema a = intern_schema(interner, Reference{make_text("a")});
  const Schema b = intern_schema(interner, Reference{make_text("b")});
  // One False comes from another interner, so it has to be recognized by its kind and not by its
  // pointer.
  std::vector<Schema> list = {shared_false(interner), a, shared_false(other), b};
  remove_false_branches(list);
  EXPECT_EQ(list, (std::vector<Schema>{a, b}));
  EXPECT_TRUE(schemas_except_index(std::vector<Schema>{a}, 0).empty());
  EXPECT_EQ(schemas_except_index(list, 0), std::vector<Schema>{b});
  // An index past the end removes nothing.
  EXPECT_EQ(schemas_except_index(list, 5), list);

  // The names come from every leaf except the one at index 2, so "z" is left out. "x" is required
  // by two leaves and is listed once.
  std::vector<ObjectLeaf> leaves(3);
  leaves[0].required = {make_text("x")};
  leaves[1].required = {make_text("x")};
  leaves[1].properties = property_map_of_one(make_text("y"), a);
  leaves[2].properties = property_map_of_one(make_text("z"), a);
  leaves[2].pattern_properties = property_map_of_one(make_text("^p"), a);
  std::vector<std::string> names;
  for (const Text& name : collect_other_property_names(leaves, 2)) names.emplace_back(name->view());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace kestrova::validator::canonical
