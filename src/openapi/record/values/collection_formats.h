// Reading the raw text of a Swagger 2.0 parameter outside the body (a path segment, a header, a
// query value, a form field) whose array is described by "type", "items" and "collectionFormat":
// csv (','), ssv (' '), tsv (tab), pipes ('|'), or multi (one key repeated per element).
//
// A text is split by its format; items whose own "items" schema is an array with a
// "collectionFormat" of its own are split again by theirs, so arrays nest as deep as the schema
// describes them (at most kMaxCollectionNesting levels). Leaf pieces are read as scalars by the item
// options of the schema. No reading fails: a text that fits no typed reading stays a string.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/values/styled_values.h"
#include "openapi/record/values/value_coercion.h"

namespace kestrova::openapi {

// The deepest nesting of arrays a split builds; deeper pieces are read as leaves. A schema whose
// items lead back to itself through "$ref" would otherwise nest without end.
inline constexpr std::size_t kMaxCollectionNesting = 127;

// The separator of a format: ',' for csv, ' ' for ssv, a tab for tsv, '|' for pipes, and ',' for
// multi (which never splits a text of its own).
[[nodiscard]] char collection_delimiter(CollectionFormat format) noexcept;

// The format of an items schema whose "type" is the string "array": its "collectionFormat" when it
// names csv, ssv, tsv or pipes, else csv. Nothing for any other schema ("$ref" not followed).
[[nodiscard]] std::optional<CollectionFormat> nested_collection_format(const json::Value& item_schema);

// multi: the text as a string; any other format: split_collection_items with its delimiter.
[[nodiscard]] json::Value split_collection(CollectionFormat format, std::string_view text, const json::Value& schema,
                                           const json::Value& root);

// The array of the pieces of `text` split at every `delimiter` (empty pieces count; an empty text is
// one empty piece), each read by the item options, or split again when the items are arrays with a
// format. split_collection_items reads a leaf by coerce_collection_text, split_nested_collection by
// coerce_nested_item.
[[nodiscard]] json::Value split_collection_items(std::string_view text, char delimiter, const json::Value& schema,
                                                 const json::Value& root, CollectionFormat format);
[[nodiscard]] json::Value split_nested_collection(std::string_view text, char delimiter, const json::Value& schema,
                                                  const json::Value& root, CollectionFormat format);

// One text by its options: null, boolean, integer or number when one applies; then, when arrays or
// objects are admitted, split_collection (coerce_collection_text: multi keeps the text) or
// split_nested_collection (coerce_nested_item); else the text as a string.
[[nodiscard]] json::Value coerce_collection_text(std::string_view text, const CoercionOptions& options,
                                                 CollectionFormat format, const json::Value& schema,
                                                 const json::Value& root);
[[nodiscard]] json::Value coerce_nested_item(std::string_view text, const CoercionOptions& options,
                                             CollectionFormat format, const json::Value& schema,
                                             const json::Value& root);

// Every reading of a query or form value (the schema is its own root), replacing what `candidates`
// held.
void query_collection_candidates(std::string_view text, const CoercionOptions& options, CollectionFormat format,
                                 const json::Value& schema, ValueCandidates& candidates);
// The same for a path or header value (whose format is never multi).
void path_header_collection_candidates(std::string_view text, const CoercionOptions& options,
                                       CollectionFormat format, const json::Value& schema,
                                       ValueCandidates& candidates);

// One value per text of a repeated (multi) key: split by the item format when the items are arrays
// with one, else read by the item options of the schema.
[[nodiscard]] std::vector<json::Value> multi_collection_values(std::span<const std::string_view> texts,
                                                               const json::Value& schema, const json::Value& root);

}  // namespace kestrova::openapi
