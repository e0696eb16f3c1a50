// The state of one schema object's parse, between the schema-object parser and its keyword groups:
// what the keyword loop collects member by member, the parts it has made so far, and the assembly
// steps that turn the collected state into the parts of the string, array, object, number and
// conditional groups. Private to the parser's files.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"
#include "validator/canonical/model/context.h"
#include "validator/canonical/model/schema.h"
#include "validator/canonical/parse/parse_records.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical {

struct ObjectKeywords {
  // "type", "enum", "const"
  std::optional<std::uint8_t> type_mask;
  const json::Array* enum_values = nullptr;
  const json::Value* const_value = nullptr;
  // String keywords
  std::optional<numbers::BigInteger> min_length;
  std::optional<numbers::BigInteger> max_length;
  std::vector<Text> patterns;
  std::vector<StringFormat> formats;
  std::vector<Text> media_types;
  std::vector<Text> encodings;
  // Numeric keywords
  std::optional<BoundNumber> lower;
  std::optional<BoundNumber> upper;
  bool draft4_exclusive_lower = false;
  bool draft4_exclusive_upper = false;
  std::optional<Divisors> divisors;
  // Array keywords
  Schema items;
  std::optional<std::vector<Schema>> prefix;
  const json::Value* additional_items = nullptr;
  Schema contains;
  std::optional<numbers::BigInteger> min_contains;
  std::optional<numbers::BigInteger> max_contains;
  std::optional<numbers::BigInteger> min_items;
  std::optional<numbers::BigInteger> max_items;
  bool unique_items = false;
  // Object keywords
  PropertyMap properties;
  PropertyMap pattern_properties;
  bool additional_false = false;
  Schema additional;
  std::vector<Text> required;
  Schema property_names;
  std::optional<numbers::BigInteger> min_properties;
  std::optional<numbers::BigInteger> max_properties;
  // "if", "then", "else" (drafts 7 on)
  Schema if_node;
  const json::Value* if_value = nullptr;  // the "if" member's value, once read
  Schema then_node;
  Schema else_node;

  SchemaParts parts;
};

// One schema object being read.
struct ObjectParse {
  const json::Object& object;
  CanonicalContext& context;
  const referencing::Resolver& resolver;
  ParseRecords& records;
  ObjectKeywords keywords;
};

// What one member or one assembly step did: true, the parse goes on; false, the object yields no
// node; or the error that ends the parse.
using StepOutcome = core::Result<bool, CanonicalError>;

// The child schema `value` parsed in its own scope (never the document root).
[[nodiscard]] ParseOutcome parse_child(ObjectParse& parse, const json::Value& value);
// The same, its node into `into`.
[[nodiscard]] StepOutcome read_child(ObjectParse& parse, Schema& into, const json::Value& value);
// A count keyword's value into `into`; no node for a value that is no count.
[[nodiscard]] StepOutcome read_count(std::optional<numbers::BigInteger>& into, const json::Value& value);

// The readers of the keyword groups: nothing when `key` is not theirs.
[[nodiscard]] std::optional<StepOutcome> read_value_keyword(ObjectParse& parse, std::string_view key,
                                                            const json::Value& value);
[[nodiscard]] std::optional<StepOutcome> read_structure_keyword(ObjectParse& parse, std::string_view key,
                                                                const json::Value& value);
[[nodiscard]] std::optional<StepOutcome> read_combinator_keyword(ObjectParse& parse, std::string_view key,
                                                                 const json::Value& value);

// The assembly steps, in the order the parser runs them; each may push one part.
void apply_draft4_exclusive_flags(ObjectKeywords& keywords);
void assemble_string_part(ObjectParse& parse);
[[nodiscard]] StepOutcome assemble_array_part(ObjectParse& parse);
void assemble_object_part(ObjectParse& parse);
[[nodiscard]] bool assemble_number_part(ObjectParse& parse);
[[nodiscard]] bool assemble_conditional_part(ObjectParse& parse);
[[nodiscard]] Schema type_and_values_node(ObjectParse& parse);

}  // namespace kestrova::validator::canonical
