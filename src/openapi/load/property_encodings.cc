/*
 * Walks the properties of a body schema and pairs each with its "encoding" entry, giving a list in
 * property order. The walk is driven by the schema, so an encoding entry for an undeclared
 * property is never read and cannot fail the body.
 */
#include "openapi/load/property_encodings.h"

#include <utility>

#include "openapi/model/parameter_styles.h"
#include "openapi/model/schema_probes.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

using validator::numbers::JsonType;

core::Result<PropertyDecodings, DiagnosticDetail> collect_property_encoding_styles(const json::Value& schema,
                                                                                   const json::Value* encoding) {
  PropertyDecodings decodings;
  // "properties" is read at the end of the reference chain, while the probes below still get the
  // outer `schema`.
  const json::Value& body = *follow_ref_chain(schema, schema).value;
  const json::Value* properties = body.get("properties");
  if (properties == nullptr || !properties->is_object()) return decodings;
  for (const json::Member& property : properties->as_object()) {
    PropertyDecoding decoding;
    const json::Value* entry = encoding != nullptr ? encoding->get(property.key) : nullptr;
    if (entry != nullptr && entry->is_object()) {
      if (const json::Value* style = entry->get("style"); style != nullptr && style->is_string()) {
        auto named = query_style_name(style->as_string());
        if (!named) return core::fail(std::move(named.error()));
        decoding.style = *named;
      }
      const json::Value* explode = entry->get("explode");
      if (explode != nullptr && !explode->is_bool()) return core::fail(unexpected_type("explode", JsonType::Boolean));
      // The default follows the style just read: "spaceDelimited" alone gives false, an entry with
      // neither member gives true.
      decoding.explode = explode != nullptr ? explode->as_bool() : decoding.style == QueryStyle::Form;
    }
    auto types = probe_combinators(property.value, schema);
    // A property whose types cannot be determined is left out of the list, but its encoding has
    // been checked by then and can still fail the body.
    if (!types) continue;
    decoding.types = *types;
    decoding.digits = probe_digit_pattern(property.value, schema);
    decodings.emplace_back(property.key, decoding);
  }
  return decodings;
}

}  // namespace kestrova::openapi
