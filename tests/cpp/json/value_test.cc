#include "json/value.h"

#include "json/reader.h"
#include "json/shared_value.h"
#include "json/yaml.h"
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova::json {
namespace {

TEST(Object, KeepsMembersSortedByKeyBytesWithLastDuplicateWinning) {
  Object object = Object::from_members({
      {"b", Value::integer(1)},
      {"\xc3\xa9", Value::integer(2)},  // é sorts after every ASCII key
      {"B", Value::integer(3)},
      {"a", Value::integer(4)},
      {"b", Value::integer(5)},
  });
  std::vector<std::string> keys;
  for (const Member& m : object) keys.push_back(m.key.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(object.find("b")->number_text(), "5");
  EXPECT_EQ(object.find("missing"), nullptr);
}

// Against a plain model (a stable sort by key bytes, the last of equal keys kept), over keys that
// share eight-byte prefixes, end inside one, hold NUL and high bytes, and repeat. The members move
// over by their bytes (a string by its own move: a short one points into itself), so their values
// are of every kind and length, and the members they came from are gone before the object is read.
TEST(Object, MembersInAnyOrderComeOutLikeAStableSortKeepingTheLastDuplicate) {
  const std::vector<std::string> names = {"", "a", std::string("a\0", 2), "ab", "abcdefgh", "abcdefghi",
                                          "abcdefgg", "abcdefghij", std::string("abcdefgh\0", 9), "\xff",
                                          "\xc3\xa9", "Z", "id", "name", "abcdefghzzzzzzzzzzzz"};
  // The value of the member made i-th, and what it reads as.
  const auto value_of = [](int i) {
    switch (i % 5) {
      case 0: return Value::integer(i);
      case 1: return Value::string(std::to_string(i));
      case 2: return Value::string("a string longer than sixteen bytes, " + std::to_string(i));
      case 3: return Value(Array{Value::string(std::to_string(i)), Value::string(std::string(40, 'x'))});
      default: return Value(Object::from_members({{"k", Value::string(std::to_string(i))}}));
    }
  };
  const auto text_of = [](const Value& value) {
    if (value.is_number()) return std::string(value.number_text());
    if (value.is_string()) return value.as_string();
    if (value.is_array()) return "[" + value.as_array()[0].as_string() + value.as_array()[1].as_string() + "]";
    return "{" + value.as_object().find("k")->as_string() + "}";
  };
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = random() % 40;
    std::vector<std::pair<std::string, int>> model;
    std::vector<Member> members;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& name = names[random() % names.size()];
      model.emplace_back(name, static_cast<int>(i));
      members.push_back(Member{Key(name), value_of(static_cast<int>(i))});
    }
    if (round % 5 == 0) {
      std::ranges::sort(model);
      model.erase(std::unique(model.begin(), model.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  model.end());
      members.clear();
      for (const auto& [name, at] : model) members.push_back(Member{Key(name), value_of(at)});
    }
    std::ranges::stable_sort(model, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, std::string>> expected;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (i + 1 < model.size() && model[i + 1].first == model[i].first) continue;
      expected.emplace_back(model[i].first, text_of(value_of(model[i].second)));
    }
    // Twice: the second object of the same shape meets the order the first one left behind.
    std::vector<Member> same_shape = members;
    for (std::vector<Member>* input : {&members, &same_shape}) {
      const Object object = Object::from_members(std::span<Member>(*input));
      // What the members left behind is written over, then freed: the object holds its own.
      for (Member& m : *input) m = Member{Key("left behind"), Value::string("left behind")};
      std::vector<Member>().swap(*input);
      std::vector<std::pair<std::string, std::string>> got;
      for (const Member& m : object) got.emplace_back(m.key.str(), text_of(m.value));
      ASSERT_EQ(got, expected) << "round " << round;
    }
  }
}

TEST(Object, InsertTakeAndTryInsertKeepOrder) {
  Object object;
  object.insert_or_assign("m", Value::string("x"));
  object.insert_or_assign("a", Value::null());
  object.insert_or_assign("z", Value::boolean(true));
  object.insert_or_assign("m", Value::string("y"));
  EXPECT_FALSE(object.try_insert("a", Value::boolean(false)));
  EXPECT_TRUE(object.try_insert("b", Value::boolean(false)));
  std::vector<std::string> keys;
  for (const Member& m : object) keys.push_back(m.key.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "m", "z"}));
  EXPECT_EQ(object.find("m")->as_string(), "y");
  EXPECT_TRUE(object.find("a")->is_null());
  auto taken = object.take("m");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->as_string(), "y");
  EXPECT_FALSE(object.take("m"));
  EXPECT_EQ(object.size(), 3u);
}

TEST(Value, NumbersKeepTheirTextWithLowerCaseExponent) {
  struct Case {
    const char* text;
    const char* stored;  // nullptr: not a JSON number
  } cases[] = {
      {"1.50", "1.50"}, {"-0", "-0"}, {"1E5", "1e5"}, {"1E+5", "1e+5"}, {"2.5e-3", "2.5e-3"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"01", nullptr}, {"+1", nullptr}, {"1.", nullptr}, {".5", nullptr}, {"1e", nullptr},
      {"-", nullptr}, {"", nullptr}, {"0x10", nullptr}, {"NaN", nullptr}, {"1 ", nullptr},
  };
  for (const Case& c : cases) {
    auto value = Value::number(c.text);
    if (c.stored == nullptr) {
      EXPECT_FALSE(value) << c.text;
    } else {
      ASSERT_TRUE(value) << c.text;
      EXPECT_EQ(value->number_text(), c.stored);
    }
  }
}

TEST(Number, ReadsItsTextOnceIntoTheMachineFormThatHoldsIt) {
  struct Case {
    const char* text;
    NumberForm form;
    double value;  // the reading, compared as a double (exact for every case here)
  } cases[] = {
      {"0", NumberForm::Unsigned, 0},
      {"18446744073709551615", NumberForm::Unsigned, 18446744073709551615.0},
      {"+7", NumberForm::Unsigned, 7},  // texts from other producers read as the exact readers do
      {"-0", NumberForm::Signed, 0},
      {"-9223372036854775808", NumberForm::Signed, -9223372036854775808.0},
      {"18446744073709551616", NumberForm::Nearest, 18446744073709551616.0},  // 2^64: 20 digits
      {"-9223372036854775809", NumberForm::Nearest, -9223372036854775808.0},
      {"1.5", NumberForm::Double, 1.5},
      {"-0.0", NumberForm::Double, -0.0},
      {"2.50e-1", NumberForm::Double, 0.25},
      {"1e3", NumberForm::Double, 1000},
      {"1.25E2", NumberForm::Double, 125},
      {"9007199254740992.0", NumberForm::Double, 9007199254740992.0},  // 2^53
      {"9007199254740993.0", NumberForm::Nearest, 9007199254740992.0},  // 2^53 + 1 rounds
      {"0.1", NumberForm::Nearest, 0.1},
      {"4.99999999999999999999", NumberForm::Nearest, 5.0},
      {"1e22", NumberForm::Nearest, 1e22},  // exact in a double, but beyond 53 bits of digits
      {"0e999999", NumberForm::Double, 0},
      {"1e-400", NumberForm::Other, 0},   // below the double range: only the exact readers know
      {"1e400", NumberForm::Other, 0},    // beyond it
      {"1.", NumberForm::Other, 0},       // not a JSON number
      // Around the one-pass reading of plain texts (at most 19 digits, no exponent).
      {"9999999999999999999", NumberForm::Unsigned, 9999999999999999999.0},
      {"-999999999999999999", NumberForm::Signed, -999999999999999999.0},
      {"-9999999999999999999", NumberForm::Nearest, -9999999999999999999.0},
      {"-9223372036854775807", NumberForm::Signed, -9223372036854775807.0},
      {"01", NumberForm::Unsigned, 1},
      {"-01", NumberForm::Signed, -1},
      {"123.5", NumberForm::Double, 123.5},
      {"-12.750", NumberForm::Double, -12.75},
      {"500.00", NumberForm::Double, 500},
      {"0.000", NumberForm::Double, 0},
      {"-0.000", NumberForm::Double, -0.0},
      {"0.05", NumberForm::Nearest, 0.05},
      {"0.000000000000000005", NumberForm::Nearest, 5e-18},  // 19 digits
      {"0.0000000000000000005", NumberForm::Nearest, 5e-19},  // 20
      {"1.0000000000000000000", NumberForm::Double, 1},  // 20 digits: the general steps
      {"900719925474099.25", NumberForm::Nearest, 900719925474099.25},  // 17 digits, beyond 53 bits
      {"4503599627370.5", NumberForm::Double, 4503599627370.5},
      {"1.0e0", NumberForm::Double, 1},
      {"1.5 ", NumberForm::Other, 0},
      {"1.5x", NumberForm::Other, 0},
      {"--1", NumberForm::Other, 0},
  };
  for (const Case& c : cases) {
    const Number number(c.text);
    EXPECT_EQ(number.text(), c.text);
    ASSERT_EQ(number.form(), c.form) << c.text;
    switch (c.form) {
      case NumberForm::Unsigned: EXPECT_EQ(static_cast<double>(number.as_u64()), c.value) << c.text; break;
      case NumberForm::Signed: EXPECT_EQ(static_cast<double>(number.as_i64()), c.value) << c.text; break;
      case NumberForm::Double:
      case NumberForm::Nearest:
        EXPECT_EQ(number.as_f64(), c.value) << c.text;
        EXPECT_EQ(std::signbit(number.as_f64()), std::signbit(c.value)) << c.text;
        break;
      case NumberForm::Other: break;
    }
  }
  // Long texts leave the inline storage; copies and moves keep text and reading.
  const std::string long_text = "-123456789.123456789123456789e-3";
  Number original(long_text);
  Number copy = original;
  Number moved = std::move(original);
  EXPECT_EQ(copy.text(), long_text);
  EXPECT_EQ(moved.text(), long_text);
  EXPECT_EQ(moved.form(), NumberForm::Nearest);
  copy = Number("2");
  EXPECT_EQ(copy.as_u64(), 2u);
}

TEST(Key, ComparesLikeItsTextAndCarriesItsHash) {
  EXPECT_EQ(Key().hash(), key_hash(""));
  const std::string long_name(40, 'k');
  for (const std::string& text : {std::string(), std::string("id"), std::string("photoUrls"),
                                  std::string(16, 'x'), std::string(17, 'x'), long_name}) {
    Key key(text);
    EXPECT_EQ(key.view(), text);
    EXPECT_EQ(key.hash(), key_hash(text));
    EXPECT_TRUE(key.equals(text, key_hash(text)));
    Key copy = key;
    Key moved = std::move(key);
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(key.hash(), key_hash("")) << "a moved-from key is the empty key";  // NOLINT: use after move
    EXPECT_EQ(std::string(moved), text);
  }
  // Names of the same length that differ in one byte anywhere, past the first eight included.
  const std::string base = "abcdefghijklmnopq";
  for (std::size_t length = 1; length <= base.size(); ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = base.substr(0, length);
      other[at] = 'Z';
      EXPECT_FALSE(Key(base.substr(0, length)).equals(other, Key(base.substr(0, length)).hash()))
          << length << " " << at;
    }
  }
  // Every length of tail after the whole words hashes as its bytes zero-extended to a word.
  const auto reference_hash = [](std::string_view text) {
    std::size_t n = text.size();
    const char* p = text.data();
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (static_cast<std::uint64_t>(n) * 0xff51afd7ed558ccdULL);
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word = 0;
      for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(p[i]);
      h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
      h ^= h >> 31;
    }
    if (n > 0) {
      std::uint64_t word = 0;
      for (std::size_t i = n; i-- > 0;) word = (word << 8) | static_cast<unsigned char>(p[i]);
      h = (h ^ word) * 0x94d049bb133111ebULL;
      h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
  };
  const std::string bytes = "\x01\xfe\x80" "abcdefghijklmnopqrstuvwxyz\xff";
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string_view text(bytes.data(), length);
    EXPECT_EQ(key_hash(text), reference_hash(text)) << length;
    EXPECT_EQ(Key(text).view(), text);
  }
  EXPECT_LT(Key("a"), Key("b"));
  EXPECT_LT(Key("Z"), "a");
  EXPECT_LT(Key("\x7f"), "\xc3\xa9");  // unsigned byte order
}

TEST(Object, FindsByHashedKeyInSmallAndLargeObjects) {
  for (int size : {3, 40}) {
    Object object;
    for (int i = 0; i < size; ++i) object.insert_or_assign("name" + std::to_string(i), Value::integer(i));
    for (int i = 0; i < size; ++i) {
      const std::string name = "name" + std::to_string(i);
      const Value* found = object.find(name, key_hash(name));
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->number_text(), std::to_string(i));
    }
    EXPECT_EQ(object.find("missing", key_hash("missing")), nullptr);
  }
}

TEST(Value, DeepCopyIsIndependentAndEqualityIsStructural) {
  Object inner;
  inner.insert_or_assign("list", Value(Array{Value::integer(1), Value::string("two")}));
  Value original(Object{inner});
  Value copy = original;
  EXPECT_EQ(copy, original);
  copy.as_object().find("list")->as_array().push_back(Value::null());
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.as_object().find("list")->as_array().size(), 2u);

  // Numbers compare by text here; numeric equality belongs to the validator.
  EXPECT_NE(*Value::number("1.0"), *Value::number("1"));
  EXPECT_NE(Value::string("1"), *Value::number("1"));
  EXPECT_NE(Value::boolean(false), Value::null());
}

Value read(std::string_view text) {
  auto value = read_json(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : Value();
}

// Whether some array or object inside `value` (itself included) is held as a shared subtree.
bool holds_shared(const Value& value) {
  std::vector<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value* current = pending.back();
    pending.pop_back();
    if (current->is_shared()) return true;
    if (const Array* array = current->if_array()) {
      for (const Value& element : *array) pending.push_back(&element);
    } else if (const Object* object = current->if_object()) {
      for (const Member& member : *object) pending.push_back(&member.value);
    }
  }
  return false;
}

TEST(SharedSubtree, ReadsAsTheSubtreeAndAnEditCopiesOnlyTheWayDownToIt) {
  ValueRef owner = make_shared_value(read(R"({"a": {"b": [1, {"c": 2}], "f": {"g": [true]}, "s": "x"}, "e": 3})"));
  const Value& source = *owner->value().get("a");
  const Value before = owner->value();

  Value one = Value::share_subtree(*owner, source);
  const Value two = Value::share_subtree(*owner, source);
  ASSERT_TRUE(one.is_shared());
  EXPECT_EQ(one.kind(), Kind::Object);
  EXPECT_EQ(one, source);
  EXPECT_EQ(&std::as_const(one).as_object(), &source.as_object()) << "a read sees the shared subtree itself";
  EXPECT_TRUE(one.is_shared());
  EXPECT_EQ(one.get("s")->as_string(), "x");

  // An edit three levels down: the way down becomes one's own, the rest stays shared.
  one.as_object().find("b")->as_array()[1].as_object().insert_or_assign("c", Value::integer(5));
  EXPECT_FALSE(one.is_shared());
  EXPECT_FALSE(one.get("b")->is_shared());
  EXPECT_TRUE(one.get("f")->is_shared()) << "a sibling of the way is still held by reference";
  EXPECT_EQ(&one.get("f")->as_object(), &source.get("f")->as_object());
  EXPECT_EQ(*one.get("b"), read(R"([1, {"c": 5}])"));
  EXPECT_EQ(owner->value(), before) << "the shared original is never changed";
  EXPECT_EQ(two, source);
  EXPECT_NE(one, two);

  // Copying copies references; a scalar is never shared; a shared value is taken as it is.
  const Value copy = one;
  EXPECT_EQ(copy, one);
  EXPECT_TRUE(copy.get("f")->is_shared());
  EXPECT_FALSE(Value::share_subtree(*owner, *owner->value().get("e")).is_shared());
  const Value again = Value::share_subtree(*make_shared_value(Value::null()), two);
  EXPECT_EQ(&again.as_object(), &source.as_object());

  // Every holder keeps the owner alive.
  const SharedValue* raw = owner.get();
  owner = ValueRef();
  EXPECT_GT(raw->use_count(), 1u);
  EXPECT_EQ(*two.get("f"), read(R"({"g": [true]})"));

  // Made one's own throughout: equal, and nothing left by reference.
  Value owned = two;
  own_subtrees(owned);
  EXPECT_FALSE(holds_shared(owned));
  EXPECT_EQ(owned, two);
}

TEST(SharedSubtree, NonConstAccessOfAnotherKindLeavesTheReference) {
  ValueRef owner = make_shared_value(read(R"({"list": [1, 2], "map": {"k": null}})"));
  Value list = Value::share_subtree(*owner, *owner->value().get("list"));
  Value map = Value::share_subtree(*owner, *owner->value().get("map"));
  EXPECT_EQ(list.if_object(), nullptr);
  EXPECT_EQ(map.if_array(), nullptr);
  EXPECT_TRUE(list.is_shared());
  EXPECT_TRUE(map.is_shared());
  EXPECT_THROW((void)list.as_string(), std::bad_variant_access);
  list.as_array().push_back(Value::integer(3));
  EXPECT_EQ(list, read("[1, 2, 3]"));
  EXPECT_EQ(*owner->value().get("list"), read("[1, 2]"));
}

Value nested_value_for_sharing();

TEST(SharedSubtree, DeepSharedValuesAreDroppedOnATinyStack) {
  // The owner goes with its last holder, on whatever stack that holder is dropped.
  std::optional<Value> holder;
  {
    ValueRef owner = make_shared_value(nested_value_for_sharing());
    Array holders;
    holders.push_back(Value::share_subtree(*owner, owner->value()));
    Value top = Value::share_subtree(*owner, owner->value());
    top.as_object();  // one level its own, the rest by reference
    holders.push_back(std::move(top));
    holder = Value(std::move(holders));
  }
  kestrova::testing::run_on_small_stack([&] { holder.reset(); }, kestrova::testing::kTinyStackBytes);
  EXPECT_FALSE(holder.has_value());
}

// A value `levels` deep, built without recursion: arrays, objects, or both in turn, each level
// also holding a scalar and an empty container beside the deeper one.
Value nested_value(int levels, bool objects, bool alternate = false) {
  Value value = Value::string("leaf");
  for (int i = 0; i < levels; ++i) {
    const bool object_level = alternate ? i % 2 == 0 : objects;
    if (object_level) {
      Object object;
      object.insert_or_assign("deeper", std::move(value));
      object.insert_or_assign("empty", Value(Array{}));
      object.insert_or_assign("n", Value::integer(i));
      value = Value(std::move(object));
    } else {
      Array array;
      array.push_back(Value::integer(i));
      array.push_back(std::move(value));
      array.push_back(Value(Object{}));
      value = Value(std::move(array));
    }
  }
  return value;
}

Value nested_value_for_sharing() { return nested_value(200'000, true); }

// Equal values hash alike (a shared subtree and its copy, numbers by their text); values that
// differ anywhere, in a key, a nesting or the spelling of a number, hash apart.
TEST(Value, HashesAgreeWithEquality) {
  const core::HashKeys& keys = core::process_hash_keys();
  const std::vector<std::string_view> texts = {
      R"({"a": [1, {"b": null}], "c": "x"})", R"({"a": [1, {"b": null}], "c": "y"})",
      R"({"a": [1, {"b": false}], "c": "x"})", R"({"a": [1, {"c": null}], "c": "x"})",
      R"({"a": [[1], {"b": null}], "c": "x"})", R"({"a": [1.0, {"b": null}], "c": "x"})",
      R"({"a": [1, {"b": null}]})", R"([1, {"b": null}, "x"])", R"([])", R"({})", R"("")", R"(0)",
  };
  std::vector<std::uint64_t> hashes;
  for (const std::string_view text : texts) {
    const Value value = read(text);
    const std::uint64_t hash = hash_value(value, keys);
    EXPECT_EQ(hash_value(Value(value), keys), hash) << text;
    const ValueRef owner = make_shared_value(value);
    Object holder;
    holder.insert_or_assign("v", Value::share_subtree(*owner, owner->value()));
    EXPECT_EQ(hash_value(*holder.find("v"), keys), hash) << text;
    hashes.push_back(hash);
  }
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    for (std::size_t j = i + 1; j < hashes.size(); ++j) EXPECT_NE(hashes[i], hashes[j]) << texts[i] << " " << texts[j];
  }
}

TEST(Value, DeepValuesAreDroppedOnATinyStack) {
  // Dropping recurses no deeper than one level, whatever the nesting: values far deeper than any
  // reader accepts go on a 48 KiB stack, dropped whole, by move-assignment and inside a container.
  for (const auto& [objects, alternate] : {std::pair{false, false}, {true, false}, {false, true}}) {
    std::optional<Value> deep = nested_value(200'000, objects, alternate);
    std::optional<Value> replaced = nested_value(100'000, objects, alternate);
    Array holder;
    holder.push_back(nested_value(100'000, objects, alternate));
    kestrova::testing::run_on_small_stack(
        [&] {
          deep.reset();
          *replaced = Value::integer(1);
          holder.clear();
        },
        kestrova::testing::kTinyStackBytes);
    EXPECT_EQ(*replaced, Value::integer(1));
  }
}

TEST(Value, TheDeepestValuesTheReadersAcceptAreDroppedOnATinyStack) {
  // What a pytest-xdist worker's map keeps: the description as read, dropped by whichever thread
  // lets the map go.
  const std::string arrays = std::string(kDefaultMaxDepth, '[') + std::string(kDefaultMaxDepth, ']');
  std::string objects;
  for (std::size_t i = 1; i < kDefaultMaxDepth; ++i) objects += "{\"a\":";
  objects += "{}" + std::string(kDefaultMaxDepth - 1, '}');
  std::vector<Value> values;
  for (const std::string& text : {arrays, objects}) {
    auto json = read_json(text);
    ASSERT_TRUE(json) << json.error().message();
    values.push_back(std::move(*json));
    auto yaml = read_yaml(text);
    ASSERT_TRUE(yaml) << yaml.error().message();
    values.push_back(std::move(*yaml));
  }
  kestrova::testing::run_on_small_stack([&] { values.clear(); }, kestrova::testing::kTinyStackBytes);
  EXPECT_TRUE(values.empty());
}

TEST(Value, DeepValuesAreCopiedAndComparedOnATinyStack) {
  // A validation error keeps a copy of the instance, made on the caller's thread: copy and
  // comparison go on on a deep stack where the thread's runs low, at any nesting.
  for (const auto& [objects, alternate] : {std::pair{false, false}, {true, false}, {false, true}}) {
    const Value deep = nested_value(20'000, objects, alternate);
    Value other = deep;
    Value* leaf = &other;
    while (!leaf->is_string()) leaf = leaf->is_array() ? &leaf->as_array()[1] : leaf->as_object().find("deeper");
    *leaf = Value::string("other leaf");  // differs from `deep` at the bottom only
    std::optional<Value> copy;
    bool same = false;
    bool different = false;
    kestrova::testing::run_on_small_stack(
        [&] {
          copy = deep;
          same = *copy == deep;
          different = !(deep == other);
          copy = other;  // assigned over a deep value
        },
        kestrova::testing::kTinyStackBytes);
    EXPECT_TRUE(same);
    EXPECT_TRUE(different);
    EXPECT_TRUE(*copy == other);
  }
}

TEST(Value, CopiesAndMovesKeepEveryLevel) {
  const Value deep = nested_value(50, false, true);
  Value copy = deep;
  EXPECT_EQ(copy, deep);
  Value moved = std::move(copy);
  EXPECT_EQ(moved, deep);
  Value assigned;
  assigned = moved;
  EXPECT_EQ(assigned, deep);
  const Value* inner = &deep;
  int levels = 0;
  while (const Value* next = inner->is_array() ? &inner->as_array()[1] : inner->get("deeper")) {
    inner = next;
    ++levels;
  }
  EXPECT_EQ(levels, 50);
  EXPECT_EQ(inner->as_string(), "leaf");
}

// One value of every kind a value may hold, the heap forms of numbers and strings included.
std::vector<Value> values_of_every_kind(const ValueRef& owner) {
  std::vector<Value> values;
  values.push_back(Value::null());
  values.push_back(Value::boolean(true));
  values.push_back(*Value::number("-12.5"));
  values.push_back(*Value::number("123456789012345678901234567890.5e-3"));
  values.push_back(Value::string("short"));
  values.push_back(Value::string(std::string(100, 'x')));
  values.push_back(read(R"([1, "two", [3], {"four": 4}])"));
  values.push_back(read(R"({"a": [1, 2], "b": {"c": "a string longer than any inline buffer"}})"));
  values.push_back(Value::share_subtree(*owner, *owner->value().get("shared")));
  return values;
}

TEST(Value, AssignmentsBetweenEveryPairOfKinds) {
  const ValueRef owner = make_shared_value(read(R"({"shared": {"x": [true, "a string longer than sixteen"]}})"));
  const std::vector<Value> originals = values_of_every_kind(owner);
  for (std::size_t i = 0; i < originals.size(); ++i) {
    for (std::size_t j = 0; j < originals.size(); ++j) {
      Value copied = originals[i];
      copied = originals[j];
      EXPECT_EQ(copied, originals[j]) << i << " <- " << j;
      EXPECT_EQ(copied.kind(), originals[j].kind()) << i << " <- " << j;
      Value moved = originals[i];
      Value source = originals[j];
      moved = std::move(source);
      EXPECT_EQ(moved, originals[j]) << i << " <- " << j;
      EXPECT_EQ(moved.is_shared(), originals[j].is_shared()) << i << " <- " << j;
      source = originals[i];  // a moved-from value takes a new one
      EXPECT_EQ(source, originals[i]) << i << " <- " << j;
    }
    Value self = originals[i];
    const Value& alias = self;
    self = alias;
    EXPECT_EQ(self, originals[i]) << i;
    self = std::move(self);  // NOLINT: assigning a value to itself keeps it
    EXPECT_EQ(self, originals[i]) << i;
    Value constructed(std::move(self));
    EXPECT_EQ(constructed, originals[i]) << i;
  }
  EXPECT_THROW((void)originals[4].as_array(), std::bad_variant_access);
  EXPECT_THROW((void)originals[8].as_bool(), std::bad_variant_access);
  EXPECT_EQ(originals[8].kind(), Kind::Object);
}

TEST(Value, TakesAValueFromInsideItself) {
  // The part assigned lies inside what the value holds: it must be taken before the rest goes.
  const ValueRef owner = make_shared_value(read(R"({"shared": {"x": ["a string longer than sixteen"]}})"));
  const std::string long_text(64, 'y');
  for (const bool move : {false, true}) {
    Value array(Array{Value::string(long_text), Value(Array{Value::string(long_text)})});
    if (move) {
      array = std::move(array.as_array()[1]);
    } else {
      array = array.as_array()[1];
    }
    EXPECT_EQ(array, Value(Array{Value::string(long_text)})) << move;
    Value object = read(R"({"inner": {"deeper": [1, 2, 3], "text": "a string longer than sixteen"}})");
    const Value expected = *object.get("inner");
    if (move) {
      object = std::move(*object.as_object().find("inner"));
    } else {
      object = *object.get("inner");
    }
    EXPECT_EQ(object, expected) << move;
    Value shared = Value::share_subtree(*owner, *owner->value().get("shared"));
    const Value inside = *shared.get("x");
    if (move) {
      Value& held = *shared.as_object().find("x");  // the edit copies one level first
      shared = std::move(held);
    } else {
      shared = *shared.get("x");
    }
    EXPECT_EQ(shared, inside) << move;
  }
}

}  // namespace
}  // namespace kestrova::json
