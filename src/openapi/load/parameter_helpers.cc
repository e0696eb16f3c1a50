/*
 * Turns the members of a raw Parameter Object into what the target builders need: a style or
 * collection format code, and a schema value. The Swagger 2.0 path copies listed members into a
 * fresh schema, moves an array's "enum" to its items and hydrates the result. The OpenAPI 3 path
 * picks "schema" or the single "content" entry and hands back an unhydrated copy together with the
 * document it stands in. Both depend on the context's current document, so the file that holds the
 * parameter must be the one entered when these run. Failures come back as details, and nothing
 * here records a diagnostic.
 */
#include "openapi/load/parameter_helpers.h"

#include <array>
#include <string>

#include "core/ascii.h"
#include "openapi/load/hydration.h"
#include "openapi/load/references.h"
#include "openapi/load/target_builders.h"
#include "openapi/model/parameter_styles.h"
#include "text/media_type.h"

namespace kestrova::openapi {
namespace {

// Members outside the list are dropped. "required", for one, is a boolean on a parameter but a
// list of names in a draft 4 schema, so it must not be copied. The array size has to follow the
// list: a larger size would add empty names, and each would be looked up as a member.
constexpr std::array<std::string_view, 16> kSwaggerSchemaMembers = {
    "type",      "format",    "items",    "maximum",  "exclusiveMaximum", "minimum",
    "exclusiveMinimum", "maxLength", "minLength", "pattern", "maxItems", "minItems",
    "uniqueItems", "enum",    "multipleOf", "x-nullable"};
constexpr std::array<std::string_view, 16> kSwaggerFormDataMembers = {
    "format",    "items",    "collectionFormat", "maximum",  "exclusiveMaximum", "minimum",
    "exclusiveMinimum", "maxLength", "minLength", "pattern", "maxItems", "minItems",
    "uniqueItems", "enum",    "multipleOf", "x-nullable"};

// The one (media type key, Media Type Object) of a "content" object.
core::Result<const json::Member*, DiagnosticDetail> single_content_entry(const json::Object& content) {
  // The pointer refers into `content`, so it is usable only while the parameter's JSON value
  // lives.
  if (content.size() == 1) return &content.members().front();
  if (content.empty()) return core::fail(DiagnosticDetail(UnexpectedValue{"{}", "content", {}}));
  // With several entries there is no rule for choosing one, so the error names them all: keys
  // "application/json" and "text/plain" give the value "application/json, text/plain".
  std::string keys;
  for (const json::Member& member : content) {
    if (!keys.empty()) keys += ", ";
    keys += member.key;
  }
  return core::fail(DiagnosticDetail(UnexpectedValue{std::move(keys), "content", {}}));
}

// The Media Type Object of the single content entry and the document that holds it. A "$ref" is
// followed without entering, but the schema is later hydrated in the document the Media Type
// Object stands in, so that its own references resolve there and not in the referring document.
core::Result<ResolvedInPlace, DiagnosticDetail> media_type_object(LoadContext& context, const json::Value& declared) {
  if (const json::Value* reference = declared.get("$ref")) return resolve_reference_in_place(context, *reference);
  return ResolvedInPlace{&declared, current_document_handle(context)};
}

// Returns a copy, so the result does not depend on the document it came from. A media type that is
// no object, or has no "schema", gives the empty schema {}, which constrains nothing, instead of
// an error.
json::Value media_schema(const json::Value& media) {
  if (!media.is_object()) return json::Value(json::Object());
  if (const json::Value* schema = media.get("schema")) return *schema;
  return json::Value(json::Object());
}

// A Swagger 2.0 array parameter's "enum" lists the values of its items: it moves into "items"
// (intersected, in its own order, with an "enum" the items already have). Array-valued options,
// a "type" other than the string "array", and tuple-form "items" leave the schema as it is.
void move_array_enum_into_items(json::Object& schema) {
  const json::Value* type = schema.find("type");
  const json::Value* options = schema.find("enum");
  if (type == nullptr || !type->is_string() || type->as_string() != "array") return;
  if (options == nullptr || !options->is_array()) return;
  // An option that is itself an array, as in [["a","b"],["c"]], describes the whole parameter
  // value, so a single one is enough to keep "enum" at the outer level.
  for (const json::Value& option : options->as_array()) {
    if (option.is_array()) return;
  }
  if (const json::Value* items = schema.find("items"); items != nullptr && !items->is_object()) return;

  // All the early returns stand above this line because the schema changes from here on. "items"
  // is looked up again after the removal, and created empty when absent, so the value always has a
  // place to go.
  json::Value outer = *schema.take("enum");
  json::Value* items = schema.find("items");
  if (items == nullptr) items = &schema.insert_or_assign("items", json::Value(json::Object()));
  json::Object& item_schema = items->as_object();
  if (json::Value* inner = item_schema.find("enum"); inner != nullptr && inner->is_array()) {
    // Outer [a, b, c] with inner [c, a, x] keeps [a, c]: the outer list gives the order and the
    // `break` adds each outer option once at most. Lists with nothing in common leave an empty
    // "enum", not a missing one.
    json::Array kept;
    for (const json::Value& option : outer.as_array()) {
      for (const json::Value& allowed : inner->as_array()) {
        if (option == allowed) {
          kept.push_back(option);
          break;
        }
      }
    }
    *inner = json::Value(std::move(kept));
  } else {
    // Also reached when the items have an "enum" that is no array; that value is replaced.
    item_schema.insert_or_assign("enum", std::move(outer));
  }
}

// The code a name parser gives for the parameter's string member `member`; `absent` when the member
// is missing or no string.
template <typename Code>
core::Result<Code, DiagnosticDetail> named_member(const json::Value& parameter, std::string_view member, Code absent,
                                                  core::Result<Code, DiagnosticDetail> (*read_name)(std::string_view)) {
  // A mistyped member counts as absent, without an error; only a string that `read_name` rejects
  // fails.
  const json::Value* value = parameter.get(member);
  if (value == nullptr || !value->is_string()) return absent;
  return read_name(value->as_string());
}

}  // namespace

core::Result<QueryStyle, DiagnosticDetail> parameter_style(const json::Value& parameter) {
  return named_member(parameter, "style", QueryStyle::Form, &query_style_name);
}

core::Result<PathStyle, DiagnosticDetail> path_parameter_style(const json::Value& parameter) {
  return named_member(parameter, "style", PathStyle::Simple, &path_style_name);
}

core::Result<CollectionFormat, DiagnosticDetail> parse_collection_format(const json::Value& parameter) {
  return named_member(parameter, "collectionFormat", CollectionFormat::Csv, &collection_format_name);
}

core::Result<CollectionFormat, DiagnosticDetail> read_collection_format(const json::Value& parameter) {
  // Shares its name parser with items_collection_format, so a path or header parameter accepts the
  // same names as nested items do.
  return named_member(parameter, "collectionFormat", CollectionFormat::Csv, &parse_items_collection_format);
}

core::Result<void, DiagnosticDetail> items_collection_format(const json::Value& schema) {
  // Iterative: the chain of "items" is as deep as the reader allowed, never deeper.
  const json::Value* level = schema.get("items");
  // The walk starts at "items", so the schema's own "collectionFormat" is not checked here. It
  // ends at the first level that is missing or no object, which includes tuple-form "items", and a
  // format that is no string is passed over.
  while (level != nullptr && level->is_object()) {
    if (const json::Value* format = level->get("collectionFormat"); format && format->is_string()) {
      auto checked = parse_items_collection_format(format->as_string());
      if (!checked) return core::fail(std::move(checked.error()));
    }
    level = level->get("items");
  }
  return {};
}

std::span<const std::string_view> swagger_schema_members() noexcept { return kSwaggerSchemaMembers; }
std::span<const std::string_view> swagger_form_data_schema_members() noexcept { return kSwaggerFormDataMembers; }

core::Result<json::Value, DiagnosticDetail> swagger_parameter_schema(const json::Value& parameter,
                                                                     std::span<const std::string_view> members,
                                                                     LoadContext& context) {
  // The schema is built from copies, so moving the "enum" below leaves the parameter itself
  // unchanged. A parameter that is no object gives an empty schema.
  json::Value schema{json::Object()};
  if (const json::Object* object = parameter.if_object()) {
    for (std::string_view member : members) {
      if (const json::Value* value = object->find(member)) {
        schema.as_object().insert_or_assign(std::string(member), *value);
      }
    }
  }
  // Runs before hydration, on the members as written. The formData list has no "type", so for
  // those parameters the move returns at its first check and an array's "enum" stays on the array.
  move_array_enum_into_items(schema.as_object());
  return hydrate_parameter_schema(context, std::move(schema));
}

core::Result<ParameterSchema, DiagnosticDetail> parameter_content_media_type(LoadContext& context,
                                                                             const json::Value& parameter) {
  // "schema" wins when both members are present; "content" is then not looked at, so its errors go
  // unreported. Without either, the missing field named is "schema".
  if (const json::Value* schema = parameter.get("schema")) {
    return ParameterSchema{*schema, ContentMediaClass::None, current_document_handle(context)};
  }
  const json::Value* content = parameter.get("content");
  if (content == nullptr || !content->is_object()) return core::fail(missing_field("schema"));
  auto entry = single_content_entry(content->as_object());
  if (!entry) return core::fail(std::move(entry.error()));
  auto media = media_type_object(context, (*entry)->value);
  if (!media) return core::fail(std::move(media.error()));
  ContentMediaClass media_class = ContentMediaClass::Other;
  // Only type and subtype decide, so parameters after them in the key play no part. A key that
  // does not parse is no error and stays Other.
  if (auto parsed = text::parse_media_type((*entry)->key); parsed && text::is_json_media_type(parsed->type(), parsed->subtype())) {
    media_class = ContentMediaClass::Json;
  }
  // Braced initializers run left to right, so the schema is copied out of the target before the
  // document handle is moved away.
  return ParameterSchema{media_schema(*media->target), media_class, std::move(media->document)};
}

core::Result<RequestPartCoverage, DiagnosticDetail> parameter_content(LoadContext& context, std::string_view name,
                                                                      const json::Value& parameter) {
  const json::Value* content = parameter.get("content");
  if (content == nullptr || !content->is_object()) return core::fail(missing_field("content"));
  auto entry = single_content_entry(content->as_object());
  if (!entry) return core::fail(std::move(entry.error()));
  auto media = media_type_object(context, (*entry)->value);
  if (!media) return core::fail(std::move(media.error()));
  const json::Value* encoding = media->target->get("encoding");
  // An "encoding" of another type is treated as absent, so the builder sees either an object or
  // null.
  if (encoding != nullptr && !encoding->is_object()) encoding = nullptr;
  // The document is passed as a raw pointer; `media` holds the handle until the call returns.
  return build_written_request_body_map(context, ParameterLocation::Querystring, name, (*entry)->key,
                                        media_schema(*media->target), media->document.get(), encoding);
}

}  // namespace kestrova::openapi
