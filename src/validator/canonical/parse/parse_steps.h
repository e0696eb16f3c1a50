// The small steps the schema-object parse takes for single keywords: the type-guarded nodes of
// the keyword groups (a string keyword admits every value that is no string), dependency nodes,
// numeric bounds and counts read from number text, formats, the values of "enum"/"const", lists of
// subschemas, literal "patternProperties" folded into named properties, and the node of a "oneOf"
// branch list.
#pragma once

#include <cstdint>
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

// Every value that is no string, and the strings the leaf admits.
[[nodiscard]] Schema make_string_keywords_node(StringLeaf leaf, CanonicalContext& context);
// Every value that is no array, and the arrays the leaf admits.
[[nodiscard]] Schema make_array_keywords_node(ArrayLeaf leaf, CanonicalContext& context);
// Every value that is no object, and the objects the leaf admits.
[[nodiscard]] Schema make_object_keywords_node(ObjectLeaf leaf, CanonicalContext& context);
// Every value that is no number, and the numbers the leaf admits.
[[nodiscard]] Schema make_number_keywords_node(NumberLeaf leaf, CanonicalContext& context);
// "If the object has property `name`, then `node`": every non-object, every object without the
// property, and `node`.
[[nodiscard]] Schema make_dependency_node(Text name, Schema node, CanonicalContext& context);
// "If the object has property `name`, it has every name of `names`" (elements that are no string
// are skipped).
[[nodiscard]] Schema make_dependent_required_node(Text name, const json::Array& names, CanonicalContext& context);

// The values "enum" and "const" allow together, in canonical form: the "enum" values equal to the
// "const" value (or the "const" value alone without "enum"); none when neither is given.
[[nodiscard]] std::optional<std::vector<CanonicalJson>> allowed_values(const json::Array* enum_values,
                                                                      const json::Value* const_value);
// The type mask a "type" value names; none for an unknown name, an element that is no string, or a
// value that is neither string nor array. An empty array names the empty mask.
[[nodiscard]] std::optional<std::uint8_t> type_keyword_mask(const json::Value& value);
// The stricter of `current` and the bound `text` (inclusive or not) on `side`; with equal limits the
// exclusive one.
[[nodiscard]] BoundNumber tighten_numeric_bound(const std::optional<BoundNumber>& current, std::string_view text,
                                                bool inclusive, BoundSide side);
// The count a count keyword's number text gives: only a canonical text of digits (2.0 reads as 2);
// none for a sign, a fraction or an exponent.
[[nodiscard]] std::optional<numbers::BigInteger> parse_cardinality(std::string_view text);
[[nodiscard]] Divisors divisors_of_multiple_of(BoundRational value, CanonicalContext& context);
// The builtin format the draft defines under `name`, else the name as an unknown format.
[[nodiscard]] StringFormat string_format_of(Draft draft, std::string_view name);
// False when some number inside `value` has an exponent in its canonical text (1e400).
[[nodiscard]] bool numbers_without_exponent(const json::Value& value);

void sort_names(std::vector<Text>& names);
void sort_string_formats(std::vector<StringFormat>& formats);
// Removes each name equal to its predecessor.
void dedup_sorted_names(std::vector<Text>& names);

// The nodes of every element, in order; no node when one element has none; the first error.
using SubschemaList = core::Result<std::optional<std::vector<Schema>>, CanonicalError>;
[[nodiscard]] SubschemaList parse_subschema_list(const json::Array& elements, CanonicalContext& context,
                                                 const referencing::Resolver& resolver, ParseRecords& records);

// Moves every pattern property whose pattern is one literal name or an alternation of literal names
// into `properties` (meeting a present property's node), and keeps the others in their order.
void fold_literal_pattern_properties(PropertyMap& pattern_properties, PropertyMap& properties,
                                     CanonicalContext& context);

// Whether "nullable" or "x-nullable" is false: the OpenAPI loader's validator reads each as a
// keyword of its own that then refuses null, beside whatever "type" allows.
[[nodiscard]] bool nullable_refuses_null(const json::Object& object) noexcept;

}  // namespace kestrova::validator::canonical
