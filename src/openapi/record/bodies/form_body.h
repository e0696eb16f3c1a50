// Reading an application/x-www-form-urlencoded body into the JSON object its schema describes.
//
// Each field's text is read as the JSON types its property admits; repeated fields of array
// properties are gathered into arrays; bracketed names (user[name]=Ann, tags[0]=a) build nested
// objects and arrays. Without a "properties" object every field is read with the default options.
// Nothing fails: every body, even an empty one, gives an object.
#pragma once

#include <cstddef>
#include <string_view>

#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/record/values/value_coercion.h"

namespace kestrova::openapi {

// The most bracket groups a field name is read with; a name with more is taken whole, as a plain
// name, so the nesting a body can build stays bounded.
inline constexpr std::size_t kMaxFormNameGroups = 128;

// The options of a field that no declared property describes: digit strings, explode, Typed, form,
// every type.
[[nodiscard]] CoercionOptions default_field_options() noexcept;

// The "properties" object of the schema at the end of its "$ref" chain (the schema being its own
// root), or nullptr: with it the fields are read by their properties, without it all alike.
[[nodiscard]] const json::Object* body_properties(const json::Value& schema);

// The options the form field or multipart part of one property is read with, from the target's
// property decodings (Typed, with the decoding's digit flag, explode, style and types); nothing when
// the decodings hold no entry for the name.
[[nodiscard]] std::optional<CoercionOptions> property_hint(const PropertyDecodings& decodings,
                                                           std::string_view name);

// The options of the field of declared property `name` with schema `property`: its entry in
// `property_hints` when there is one, else the types the schema admits with its digit hint (explode,
// Typed, form), else, when the types cannot be told, the default options.
[[nodiscard]] CoercionOptions declared_field_options(const json::Value& property, const json::Value& root,
                                                     const PropertyDecodings& property_hints, std::string_view name);

// Whether a declared field's values are gathered into an array: its types admit arrays but not
// strings, and it is exploded.
[[nodiscard]] bool gathers_into_array(const CoercionOptions& options) noexcept;

// The object of a form body. `schema` is also the root its "$ref"s resolve in; `property_hints`
// (possibly empty) gives the options of declared properties.
[[nodiscard]] json::Value decode_form_body(std::string_view body, const json::Value& schema,
                                           const PropertyDecodings& property_hints);

}  // namespace kestrova::openapi
