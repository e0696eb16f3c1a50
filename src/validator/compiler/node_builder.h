// Node building: the compiled keywords of one schema object become the keyword form of a
// SchemaNode, ordered by a fixed priority so that cheap value checks run before applicators, and
// applicators before custom keywords.
//
// The keyword table (keyword_table.h) fixes, per `KeywordKind`, its priority (all distinct), whether
// it is a value assertion (priorities 1 to 21, the checks the fused array validator must be ordered
// among) and whether it is cheap enough to be asked `is_valid` before its errors are collected
// (every keyword that applies no subschema). Custom keywords run last (priority 80), in the byte
// order of their names, since the sort is stable and the input comes in the object's key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ref.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/keyword_validator.h"
#include "validator/node/schema_node.h"

namespace kestrova::validator {

enum class KeywordKind : std::uint8_t {
  Ref = 0,
  AdditionalItems = 1,
  AdditionalProperties = 2,
  AllOf = 3,
  AnyOf = 4,
  Dependencies = 5,
  Enum = 6,
  Format = 7,
  Items = 8,
  MaxItems = 9,
  MaxLength = 10,
  MaxProperties = 11,
  MinItems = 12,
  MinLength = 13,
  MinProperties = 14,
  MultipleOf = 15,
  Not = 16,
  OneOf = 17,
  Pattern = 18,
  PatternProperties = 19,
  Properties = 20,
  Required = 21,
  UniqueItems = 22,
  Maximum = 23,
  Minimum = 24,
  Type = 25,
  Const = 26,
  Contains = 27,
  ExclusiveMaximum = 28,
  ExclusiveMinimum = 29,
  PropertyNames = 30,
  ContentMediaType = 31,
  ContentEncoding = 32,
  ContentSchema = 33,
  If = 34,
  RecursiveRef = 35,
  DependentRequired = 36,
  DependentSchemas = 37,
  PrefixItems = 38,
  UnevaluatedItems = 39,
  UnevaluatedProperties = 40,
  DynamicRef = 41,
};

inline constexpr std::size_t kKeywordKindCount = 42;
inline constexpr std::uint8_t kCustomKeywordPriority = 80;

// The keyword's name (its row in keyword_table.h).
[[nodiscard]] std::string_view keyword_name(KeywordKind kind) noexcept;

// Which keyword a compiled validator belongs to: a built-in kind or a custom keyword's name.
struct KeywordKey {
  KeywordKind kind = KeywordKind::Ref;  // read only when not custom
  bool custom = false;
  std::string name;  // the custom keyword's name

  KeywordKey(KeywordKind builtin) noexcept : kind(builtin) {}  // NOLINT: a kind reads as its key
  explicit KeywordKey(std::string custom_name) : custom(true), name(std::move(custom_name)) {}
};

[[nodiscard]] std::uint8_t keyword_priority(const KeywordKey& key) noexcept;
[[nodiscard]] bool keyword_priority_less(const KeywordKey& a, const KeywordKey& b) noexcept;

struct InputEntry {
  KeywordKey key;
  BoxedValidator validator;
};

// The keyword-form node of `context`'s Location from `entries` (in the object's key order).
[[nodiscard]] SchemaNode build_schema_node(const CompileContext& context,
                                           std::vector<InputEntry> entries,
                                           core::Ref<ArrayChecks> array_checks,
                                           Annotations annotations);

}  // namespace kestrova::validator
