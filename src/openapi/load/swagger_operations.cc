// Swagger 2.0 operations.
//
// The operation's "consumes" list (else the document's) decides, before any parameter is read, the
// media type a "body" parameter is decoded by, and whether every consumed type is one that recording
// reads as a form, multipart, plain text or XML; the context carries both for exactly the span of the
// operation's parameters and is reset afterwards, so a path-level "body" parameter takes the media
// type of each operation it is parsed for. The "produces" list (else the document's, else JSON)
// gives the media types of every response "schema".
#include "openapi/load/swagger_operations.h"
#include "core/ascii.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "json/writer.h"
#include "openapi/load/responses.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

constexpr std::string_view kJson = "application/json";

using core::ascii_equal_ignore_case;

// A type that recording reads without JSON: a form, a multipart body, plain text or XML.
bool is_form_like(const json::Value& element) {
  const std::string* text = element.if_string();
  if (text == nullptr) return false;
  return *text == "application/x-www-form-urlencoded" || text->starts_with("multipart/") ||
         text::is_plain_text_media_type(*text) || text::is_xml_media_type(*text);
}

}  // namespace

void apply_swagger_consumes(LoadContext& context, const json::Value& operation) {
  const json::Array* consumes = nullptr;
  if (const json::Value* own = operation.get("consumes"); own != nullptr && own->is_array()) {
    consumes = &own->as_array();
  } else if (const json::Value* shared = context.document.root->get("consumes"); shared != nullptr && shared->is_array()) {
    consumes = &shared->as_array();
  }

  std::optional<std::string> form;
  std::string consumed(kJson);
  if (consumes != nullptr) {
    if (!consumes->empty() && std::ranges::all_of(*consumes, is_form_like)) form = consumes->front().as_string();
    const auto first_text = std::ranges::find_if(*consumes, [](const json::Value& element) { return element.is_string(); });
    if (first_text != consumes->end()) consumed = first_text->as_string();
  }
  context.form_media_type = std::move(form);
  context.consumed_media_type = std::move(consumed);
}

std::vector<text::MediaType> collect_swagger_produces(LoadContext& context, const json::Value& operation,
                                                      std::vector<Diagnostic>& diagnostics) {
  const json::Value* source = operation.get("produces");
  if (source == nullptr) source = context.document.root->get("produces");
  std::vector<text::MediaType> produces;
  if (source == nullptr) {
    produces.push_back(*text::parse_media_type(kJson));
    return produces;
  }
  // A mistyped list of the operation does not fall back to the document's: the author meant to
  // narrow the responses, and guessing would measure bodies the operation may not produce.
  if (!source->is_array()) {
    diagnostics.push_back(Diagnostic{std::nullopt, unexpected_type("produces", validator::numbers::JsonType::Array)});
    return produces;
  }
  for (const json::Value& element : source->as_array()) {
    const std::string* text = element.if_string();
    std::optional<text::MediaType> parsed;
    if (text != nullptr) {
      if (auto media_type = text::parse_media_type(*text)) parsed = std::move(*media_type);
    }
    if (!parsed) {
      diagnostics.push_back(Diagnostic{
          std::nullopt, UnexpectedValue{text != nullptr ? *text : json::to_compact(element), "produces", {}}});
      continue;
    }
    const bool seen = std::ranges::any_of(produces, [&](const text::MediaType& kept) {
      return ascii_equal_ignore_case(kept.essence(), parsed->essence());
    });
    if (!seen) produces.push_back(std::move(*parsed));
  }
  return produces;
}

void parse_swagger_operation(PathItem& item, std::string_view key, std::string_view path, LoadContext& context,
                             const json::Value& operation, const ParameterList& path_parameters) {
  const http::Method method = http::parse_method(key);
  std::vector<Diagnostic> diagnostics;
  OperationCoverage* slot = start_operation(item, method, operation, diagnostics);
  if (slot == nullptr) return;

  apply_swagger_consumes(context, operation);
  for (const json::Value* parameter : path_parameters) parse_parameter_element(context, *slot, *parameter, diagnostics);
  parse_operation_parameters(context, *slot, operation, diagnostics);
  context.consumed_media_type = std::string(kJson);
  context.form_media_type.reset();

  add_undeclared_path_parameters(context, *slot, path, diagnostics);
  if (operation.get("responses") != nullptr) {
    ResponseForm form;
    form.swagger = true;
    form.produces = collect_swagger_produces(context, operation, diagnostics);
    parse_responses(context, *slot, operation, diagnostics, form);
  }
  add_operation_diagnostics(context, method, path, std::move(diagnostics));
}

}  // namespace kestrova::openapi
