/*
 * Splits delimited parameter texts into JSON arrays and coerces their pieces, guided by the
 * "items" of the schema. split_pieces cuts a text and passes each piece to itself when the items
 * are arrays with a format, or else to read_leaf, which may call split_pieces again when the types
 * admit arrays or objects. The depth handed along bounds both ways of recursing. The Leaf value
 * tells the query and form reading from the path and header reading.
 */
#include "openapi/record/values/collection_formats.h"

#include <bit>
#include <string>

#include "openapi/model/parameter_styles.h"
#include "openapi/model/schema_probes.h"
#include "openapi/record/values/gathered_values.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

json::Value string_value(std::string_view text) { return json::Value::string(std::string(text)); }

// Decides what read_leaf does with a Multi format: CollectionText keeps the text whole, while
// NestedItem splits it at the ',' that collection_delimiter gives for Multi. For the other formats
// both split alike.
enum class Leaf : std::uint8_t { CollectionText, NestedItem };

json::Value split_pieces(std::string_view text, char delimiter, const json::Value& schema, const json::Value& root,
                         CollectionFormat format, Leaf leaf, std::size_t depth);

json::Value read_leaf(std::string_view text, const CoercionOptions& options, CollectionFormat format,
                      const json::Value& schema, const json::Value& root, Leaf leaf, std::size_t depth) {
  // Outside Typed mode neither the types nor the format matter, and the text is not split here.
  if (options.mode != CoercionMode::Typed) return text_to_value(text, options.mode == CoercionMode::Text);
  // A scalar reading wins over a split: where integers and arrays are both admitted, "5" becomes 5
  // and not [5].
  if (std::optional<json::Value> scalar = typed_scalar_reading(text, options)) return std::move(*scalar);
  // A type set that admits only objects is split into an array too. At the nesting limit the text
  // falls through to the plain string below.
  if ((options.types.contains(JsonType::Array) || options.types.contains(JsonType::Object)) &&
      depth < kMaxCollectionNesting) {
    if (leaf == Leaf::CollectionText) {
      if (format == CollectionFormat::Multi) return string_value(text);
      return split_pieces(text, collection_delimiter(format), schema, root, format, leaf, depth + 1);
    }
    return split_pieces(text, collection_delimiter(format), schema, root, format, Leaf::NestedItem, depth + 1);
  }
  return string_value(text);
}

json::Value split_pieces(std::string_view text, char delimiter, const json::Value& schema, const json::Value& root,
                         CollectionFormat format, Leaf leaf, std::size_t depth) {
  // Worked out once for the whole text, since all its pieces share the same items schema.
  const ReadingOptions items = item_coercion_options(schema, root);
  // At the limit the nested format is dropped, so the pieces go to read_leaf, which refuses to
  // split at that depth as well. Together the two checks end the recursion for a schema that
  // refers back to itself.
  const std::optional<CollectionFormat> nested =
      depth < kMaxCollectionNesting ? nested_collection_format(*items.schema) : std::nullopt;
  const bool split_again = nested.has_value();
  const CollectionFormat item_format = nested.value_or(CollectionFormat::Csv);
  json::Array array;
  // The end is tested after a piece is added, so there is at least one piece: "a,,b" gives "a", ""
  // and "b", and "a," gives "a" and "".
  for (std::size_t start = 0;;) {
    const std::size_t stop = text.find(delimiter, start);
    const std::string_view piece = text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    if (split_again) {
      // The piece is cut by the items' own format: with pipes outside, csv items and integer
      // leaves, "1,2|3" becomes [[1, 2], [3]].
      array.push_back(split_pieces(piece, collection_delimiter(item_format), *items.schema, root, item_format,
                                   Leaf::NestedItem, depth + 1));
    } else {
      // The outer format goes along, as the items name none of their own. If the item types still
      // admit arrays, a piece that fits no scalar is split by that format again and becomes an
      // array itself.
      array.push_back(read_leaf(piece, items.options, format, *items.schema, root, leaf, depth));
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return json::Value(std::move(array));
}

// Takes the two readings as callables so that only those the type set asks for are made. An
// ambiguous type set gives several candidates, all of which are kept.
template <class ArrayReading, class SingleReading>
void collection_candidates(std::string_view text, const CoercionOptions& options, ValueCandidates& candidates,
                           SingleReading&& single, ArrayReading&& array) {
  candidates.clear();
  if (options.mode != CoercionMode::Typed) {
    candidates.push_back(text_to_value(text, options.mode == CoercionMode::Text));
    return;
  }
  // With one type or none there is nothing to choose between, so single() alone decides.
  if (std::popcount(options.types.bits()) <= 1) {
    candidates.push_back(single());
    return;
  }
  scalar_candidates(text, options, candidates);
  // An object-admitting type set is read like an array-admitting one.
  if (options.types.contains(JsonType::Array)) candidates.push_back(array());
  if (options.types.contains(JsonType::Object)) candidates.push_back(array());
  // A value that was present leaves at least one candidate to trace, even when no admitted type
  // fits it.
  if (candidates.empty()) candidates.push_back(string_value(text));
}

}  // namespace

char collection_delimiter(CollectionFormat format) noexcept {
  switch (format) {
    case CollectionFormat::Ssv:
      return ' ';
    case CollectionFormat::Tsv:
      return '\t';
    case CollectionFormat::Pipes:
      return '|';
    case CollectionFormat::Csv:
    case CollectionFormat::Multi:
      break;
  }
  // Csv and Multi share this return, and a value outside the enum would end here as well.
  return ',';
}

std::optional<CollectionFormat> nested_collection_format(const json::Value& item_schema) {
  if (!item_schema.is_object()) return std::nullopt;
  const json::Value* type = item_schema.get("type");
  // Only the plain string counts; a list such as ["array", "null"] does not make the items a
  // nested collection.
  if (type == nullptr || !type->is_string() || type->as_string() != "array") return std::nullopt;
  const json::Value* format = item_schema.get("collectionFormat");
  if (format == nullptr || !format->is_string()) return CollectionFormat::Csv;
  auto parsed = parse_items_collection_format(format->as_string());
  return parsed ? *parsed : CollectionFormat::Csv;
}

json::Value split_collection(CollectionFormat format, std::string_view text, const json::Value& schema,
                             const json::Value& root) {
  if (format == CollectionFormat::Multi) return string_value(text);
  return split_collection_items(text, collection_delimiter(format), schema, root, format);
}

json::Value split_collection_items(std::string_view text, char delimiter, const json::Value& schema,
                                   const json::Value& root, CollectionFormat format) {
  // The public entries start at depth 0, so the limit counts from the text handed in and not from
  // the schema's root.
  return split_pieces(text, delimiter, schema, root, format, Leaf::CollectionText, 0);
}

json::Value split_nested_collection(std::string_view text, char delimiter, const json::Value& schema,
                                    const json::Value& root, CollectionFormat format) {
  return split_pieces(text, delimiter, schema, root, format, Leaf::NestedItem, 0);
}

json::Value coerce_collection_text(std::string_view text, const CoercionOptions& options, CollectionFormat format,
                                   const json::Value& schema, const json::Value& root) {
  return read_leaf(text, options, format, schema, root, Leaf::CollectionText, 0);
}

json::Value coerce_nested_item(std::string_view text, const CoercionOptions& options, CollectionFormat format,
                               const json::Value& schema, const json::Value& root) {
  return read_leaf(text, options, format, schema, root, Leaf::NestedItem, 0);
}

void query_collection_candidates(std::string_view text, const CoercionOptions& options, CollectionFormat format,
                                 const json::Value& schema, ValueCandidates& candidates) {
  // The callables capture by reference, which holds because collection_candidates runs them before
  // it returns and stores neither.
  collection_candidates(
      text, options, candidates, [&] { return coerce_collection_text(text, options, format, schema, schema); },
      [&] { return split_collection(format, text, schema, schema); });
}

void path_header_collection_candidates(std::string_view text, const CoercionOptions& options,
                                       CollectionFormat format, const json::Value& schema,
                                       ValueCandidates& candidates) {
  collection_candidates(
      text, options, candidates, [&] { return coerce_nested_item(text, options, format, schema, schema); },
      [&] { return split_nested_collection(text, collection_delimiter(format), schema, schema, format); });
}

std::vector<json::Value> multi_collection_values(std::span<const std::string_view> texts, const json::Value& schema,
                                                 const json::Value& root) {
  // The parameter's schema may be a "$ref", so the chain is followed before "items" is looked up.
  const json::Value* resolved = follow_ref_chain(schema, root).value;
  const json::Value* items = resolved != nullptr && resolved->is_object() ? resolved->get("items") : nullptr;
  std::vector<json::Value> values;
  values.reserve(texts.size());
  if (items != nullptr) {
    if (const std::optional<CollectionFormat> format = nested_collection_format(*items)) {
      for (std::string_view text : texts) {
        // The items schema takes the place of the parameter's, so its own "items" describe the
        // pieces: with pipes items and integer leaves, "1|2" and "3" give [1, 2] and [3].
        values.push_back(split_nested_collection(text, collection_delimiter(*format), *items, root, *format));
      }
      return values;
    }
  }
  // Takes the schema as it was passed in, not the resolved one, because coerce_value_list derives
  // the item options from schema and root itself.
  json::Array read = coerce_value_list(texts, schema, root);
  for (json::Value& value : read) values.push_back(std::move(value));
  return values;
}

}  // namespace kestrova::openapi
