// Sample values for law tables over canonical nodes: a node built by the algebra is checked against
// what its operands admit, value by value, through exact trial intersections.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/reader.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/algebra_fixture.h"

namespace kestrova::validator::canonical::shapes {

inline constexpr std::string_view kLawSamples[] = {
    "null", "true", "false", "0", "-1", "1", "2", "2.5", "3", "4", "5", "6", "10", "10.5", "11",
    "-0.5", "1000", "0.25", "\"\"", "\"a\"", "\"ab\"", "\"abc\"", "\"abb\"", "\"abcdef\"",
    "\"bcd\"", "\"2024-01-01\"", "\"x@y.z\"", "[]", "[1]", "[1,1]", "[1,\"a\"]", "[\"a\",1]",
    "[\"a\",\"b\",2]", "[2.5,3]", "{}", "{\"a\":1}", "{\"a\":\"x\"}", "{\"b\":1}",
    "{\"a\":1,\"b\":2.5}", "{\"x1\":2}", "{\"x1\":\"s\",\"yy\":null}"};

inline CanonicalJson sample_value(std::string_view text) {
  return to_canonical_json(*json::read_json(text));
}

// The integers between the optional bounds, built as a normalised node.
inline Schema integers_between(Algebra& a, std::optional<std::int64_t> minimum,
                               std::optional<std::int64_t> maximum) {
  IntegerLeaf leaf;
  if (minimum) leaf.bounds.minimum = numbers::BigInteger::from_i64(*minimum);
  if (maximum) leaf.bounds.maximum = numbers::BigInteger::from_i64(*maximum);
  return make_integer_schema(std::move(leaf), a.context);
}

inline Admission admits(Algebra& a, const Schema& node, std::string_view text) {
  return node_admits_value(node, sample_value(text), true, a.context);
}

}  // namespace kestrova::validator::canonical::shapes
