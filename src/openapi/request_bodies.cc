/*
 * Turns the "content" of a request body into coverage targets, one media type at a time. Each
 * entry has its "$ref" entered if it has one, then its schema hydrated, the draft detected from
 * the hydrated result, and the target built from both. Failures travel back as results and become
 * diagnostics only in the loop over the entries.
 */
#include "openapi/request_bodies.h"

#include <string>
#include <utility>

#include "openapi/hydration.h"
#include "openapi/references.h"
#include "openapi/target_builders.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// One media type of "content"; the caller has already entered the media type's "$ref", if any.
core::Result<RequestPartCoverage, DiagnosticDetail> media_type_target(LoadContext& context, std::string_view key,
                                                                      const json::Value& media) {
  if (!media.is_object()) return core::fail(unexpected_type("content", JsonType::Object));
  const json::Value* declared = media.get("schema");
  // A media type without "schema" is hydrated as {}, so it still goes on to a target instead of an
  // error.
  auto hydrated = hydrate_parameter_schema(context, declared != nullptr ? *declared : json::Value(json::Object()));
  if (!hydrated) return core::fail(std::move(hydrated.error()));
  const Draft draft = detect_schema_draft(context.document, *hydrated);
  const json::Value* encoding = media.get("encoding");
  // An "encoding" of the wrong type counts as absent and gives no diagnostic.
  if (encoding != nullptr && !encoding->is_object()) encoding = nullptr;
  return build_media_type_target(ParameterLocation::Body, key, key, *hydrated, encoding, draft);
}

}  // namespace

void parse_request_body(LoadContext& context, OperationCoverage& slot, const json::Value& request_body,
                        std::vector<Diagnostic>& diagnostics) {
  const json::Value* content = request_body.get("content");
  if (content == nullptr) {
    diagnostics.push_back(Diagnostic{RequestBodySubject{}, missing_field("content")});
    return;
  }
  if (!content->is_object()) {
    diagnostics.push_back(Diagnostic{RequestBodySubject{}, unexpected_type("content", JsonType::Object)});
    return;
  }
  for (const json::Member& member : content->as_object()) {
    auto built = [&]() -> core::Result<RequestPartCoverage, DiagnosticDetail> {
      const json::Value* reference = member.value.get("$ref");
      if (reference == nullptr) return media_type_target(context, member.key, member.value);
      // Entered, so that references below the media type resolve in the document that holds it.
      auto target = enter_reference(context, *reference, true);
      // Constructed even when entering failed, and alive until the lambda returns, so the
      // hydration and draft detection below run before the reference is left.
      const LeaveReference leave(context);
      core::Result<RequestPartCoverage, DiagnosticDetail> result =
          target ? media_type_target(context, member.key, **target)
                 : core::Result<RequestPartCoverage, DiagnosticDetail>(core::fail(std::move(target.error())));
      return result;
    }();
    if (!built) {
      // A flaw costs only its own media type: with three entries and the second failing, two
      // targets and one diagnostic are added.
      diagnostics.push_back(Diagnostic{RequestBodyMediaTypeSubject{member.key}, std::move(built.error())});
      continue;
    }
    slot.targets.push_back(std::move(*built));
  }
}

}  // namespace kestrova::openapi
