#include "openapi/load/request_bodies.h"

#include <optional>

#include <string>
#include <utility>

#include "openapi/load/hydration.h"
#include "openapi/load/parameter_helpers.h"
#include "openapi/load/references.h"
#include "openapi/load/target_builders.h"
#include "openapi/model/schema_probes.h"
#include "text/media_type.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

using validator::numbers::JsonType;

// The "encoding" object a media type passes on: form bodies of every version, multipart bodies
// from OpenAPI 3.1 on. The key must be exactly the media type, without parameters.
const json::Value* encoding_of(const LoadContext& context, std::string_view key, const json::Value& media) {
  const bool form = key == "application/x-www-form-urlencoded";
  const bool multipart = key == "multipart/form-data" &&
                         (context.version == DescriptionVersion::OpenApi31 || context.version == DescriptionVersion::OpenApi32);
  if (!form && !multipart) return nullptr;
  const json::Value* encoding = media.get("encoding");
  return encoding != nullptr && encoding->is_object() ? encoding : nullptr;
}

// The declared media types that `key` covers and that are more specific than it, in key order.
std::vector<text::MediaType> overlapped_media_types(const text::MediaType& key,
                                                    const std::vector<text::MediaType>& declared) {
  std::vector<text::MediaType> overlaps;
  const int specificity = text::media_range_specificity(key);
  for (const text::MediaType& other : declared) {
    if (text::media_range_specificity(other) > specificity && text::media_range_matches(key, other)) {
      overlaps.push_back(other);
    }
  }
  return overlaps;
}

// The target of one media type whose Media Type Object (its "$ref" followed) has a "schema".
core::Result<RequestPartCoverage, DiagnosticDetail> media_type_target(LoadContext& context, std::string_view key,
                                                                      const json::Value& media,
                                                                      const std::vector<text::MediaType>& declared) {
  std::optional<text::MediaType> parsed;
  std::vector<text::MediaType> overlaps;
  if (auto media_type = text::parse_media_type(key)) {
    overlaps = overlapped_media_types(*media_type, declared);
    parsed = std::move(*media_type);
  }
  const DocumentHandle entered = current_document_handle(context);
  auto target = build_written_request_body_map(context, ParameterLocation::Body, key, key, *media.get("schema"),
                                               entered.get(), encoding_of(context, key, media));
  if (!target) return target;
  target->body->parsed_media_type = std::move(parsed);
  target->body->overlaps = std::move(overlaps);
  return target;
}

void add_or_replace(std::vector<RequestPartCoverage>& targets, RequestPartCoverage target) {
  for (RequestPartCoverage& existing : targets) {
    if (existing.location == target.location && existing.name == target.name) {
      existing = std::move(target);
      return;
    }
  }
  targets.push_back(std::move(target));
}

}  // namespace

void parse_request_body(LoadContext& context, OperationCoverage& slot, const json::Value& request_body,
                        std::vector<Diagnostic>& diagnostics) {
  const json::Value* content = request_body.get("content");
  if (content == nullptr || !content->is_object()) return;
  std::vector<text::MediaType> declared;
  for (const json::Member& member : content->as_object()) {
    if (auto parsed = text::parse_media_type(member.key)) declared.push_back(std::move(*parsed));
  }
  for (const json::Member& member : content->as_object()) {
    const json::Value* reference = member.value.get("$ref");
    // A referenced Media Type Object is entered, so that the references of its schema resolve in
    // the document that holds it.
    const json::Value* media = &member.value;
    std::optional<LeaveReference> leave;
    if (reference != nullptr) {
      auto target = enter_reference(context, *reference, true);
      leave.emplace(context);
      if (!target) {
        diagnostics.push_back(Diagnostic{RequestBodyMediaTypeSubject{member.key}, std::move(target.error())});
        continue;
      }
      media = *target;
    }
    if (media->is_object() && media->get("schema") != nullptr) {
      auto built = media_type_target(context, member.key, *media, declared);
      if (built) {
        add_or_replace(slot.targets, std::move(*built));
      } else {
        diagnostics.push_back(Diagnostic{RequestBodyMediaTypeSubject{member.key}, std::move(built.error())});
      }
    }
  }
}

}  // namespace kestrova::openapi
