// Responses and their bodies.
//
// Status keys become three-position patterns; the responses are then ordered most specific first,
// because recording books a status on the first pattern that matches. Bodies of one response are
// keyed by media type: two keys of the same essence (letter case aside) share one body when their
// schemas are equal and are a diagnostic when they differ. Every flaw leaves out the response or
// media type it concerns and the rest of the operation is still read.
#include "openapi/load/responses.h"
#include "core/ascii.h"

#include <algorithm>
#include <string>

#include "openapi/load/references.h"
#include "openapi/load/target_builders.h"
#include "text/encoding_utf8.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {
namespace {

using core::ascii_equal_ignore_case;

// The code point that starts at `at` (U+FFFD for a byte that starts no valid sequence).
char32_t code_point_at(std::string_view text, std::size_t at) {
  // The lead byte tells the sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
  // continuation byte (0x80 to 0xBF) falls through to 1 and is caught below.
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text is shortened here, so that substr and the loop stay
  // inside it; the checks below then turn it into U+FFFD.
  length = std::min(length, text.size() - at);
  const std::string_view sequence = text.substr(at, length);
  if (length == 1 && byte >= 0x80) return U'\uFFFD';
  if (!text::is_valid_utf8(sequence)) return U'\uFFFD';
  if (length == 1) return byte;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
  char32_t point = byte & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return point;
}

// Gathers the bodies of one response, from either "content" or a Swagger schema. A media type that
// fails becomes a diagnostic under the response's status key and adds no body, so the caller needs
// no error path and just moves `bodies` out when reading is done.
class BodyReader {
 public:
  BodyReader(LoadContext& context, std::vector<Diagnostic>& diagnostics, std::string_view status, bool swagger)
      : context_(context), diagnostics_(diagnostics), status_(status), swagger_(swagger) {}

  void read_content(const json::Object& content, const DocumentHandle& response_document) {
    for (const json::Member& member : content) {
      const json::Value* media = &member.value;
      // Each entry starts again from the response's document; a reference moves only its own entry
      // to another one.
      DocumentHandle document = response_document;
      if (const json::Value* reference = media->get("$ref")) {
        auto resolved = resolve_reference_in_place(context_, *reference);
        if (!resolved) {
          report(member.key, std::move(resolved.error()));
          continue;
        }
        media = resolved->target;
        // The handle has to travel with the target: the target lives only as long as its document,
        // and the schema is built against that document.
        document = std::move(resolved->document);
      }
      const json::Value* schema = media->get("schema");
      // This test comes before the key is parsed, so a malformed key without a schema is passed
      // over without a diagnostic.
      if (schema == nullptr) continue;
      auto parsed = text::parse_media_type(member.key);
      if (!parsed) {
        report(member.key, UnexpectedValue{member.key, "content", {}});
        continue;
      }
      // Only bodies that were built are searched. When the first key of an essence failed to
      // build, a later key of the same essence is built in its own right.
      auto same_essence = std::ranges::find_if(bodies, [&](const ResponseBodyCoverage& body) {
        return ascii_equal_ignore_case(body.media_type.essence(), parsed->essence());
      });
      if (same_essence != bodies.end()) {
        if (same_essence->schema == *schema) {
          same_essence->media_types.push_back(std::move(*parsed));
        } else {
          report(member.key, UnexpectedValue{member.key.str() + " duplicates " +
                                                 std::string(same_essence->media_type.essence()),
                                             "content",
                                             {}});
        }
        continue;
      }
      build(*parsed, {*parsed}, *schema, document, member.key);
    }
  }

  // One schema serves the whole produces list, so it yields a single body: the first entry is its
  // main media type and names it in diagnostics. With an empty list the schema is not read.
  void read_swagger_schema(const json::Value& schema, const std::vector<text::MediaType>& produces,
                           const DocumentHandle& response_document) {
    if (produces.empty()) return;
    build(produces.front(), produces, schema, response_document, produces.front().essence());
  }

  std::vector<ResponseBodyCoverage> bodies;

 private:
  void build(const text::MediaType& media_type, std::vector<text::MediaType> media_types, const json::Value& schema,
             const DocumentHandle& document, std::string_view subject_media_type) {
    auto body = build_response_body_map(media_type, std::move(media_types), schema, context_, document, swagger_);
    if (!body) {
      report(subject_media_type, std::move(body.error()));
      return;
    }
    bodies.push_back(std::move(*body));
  }

  void report(std::string_view media_type, DiagnosticDetail detail) {
    diagnostics_.push_back(
        Diagnostic{ResponseBodySubject{std::string(status_), std::string(media_type)}, std::move(detail)});
  }

  LoadContext& context_;
  std::vector<Diagnostic>& diagnostics_;
  // A view of the caller's status key, which must outlive the reader; report copies it into each
  // diagnostic.
  std::string_view status_;
  bool swagger_;
};

}  // namespace

// Digits fix their position and 'X' leaves it open: "4XX" fixes only the first, to 4. A lowercase
// 'x' is refused. The length counts bytes, so "2é" passes the first check and fails at its second
// character.
core::Result<StatusPattern, DiagnosticDetail> parse_status_key(std::string_view key) {
  if (key.size() != 3) return core::fail(DiagnosticDetail(InvalidStatusCode{std::string(key)}));
  StatusPattern pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = key[i];
    if (c >= '0' && c <= '9') {
      pattern.fix(i, static_cast<std::uint8_t>(c - '0'));
    } else if (c != 'X') {
      return core::fail(DiagnosticDetail(InvalidStatusCodeCharacter{std::string(key), code_point_at(key, i)}));
    }
  }
  // An open first position has no digit to check, so "XX4" passes while "099" and "600" are out of
  // range.
  if (pattern.is_fixed(0) && (pattern.digit(0) < 1 || pattern.digit(0) > 5)) {
    return core::fail(DiagnosticDetail(StatusCodeOutOfRange{std::string(key)}));
  }
  return pattern;
}

// Stable, so patterns with equally many fixed positions keep their relative order.
void sort_responses(std::vector<ResponseCoverage>& responses) {
  std::ranges::stable_sort(responses, [](const ResponseCoverage& a, const ResponseCoverage& b) {
    return a.status.specificity() > b.status.specificity();
  });
}

void sort_response_bodies(std::vector<ResponseBodyCoverage>& bodies) {
  const auto score = [](const ResponseBodyCoverage& body) {
    return (body.media_type.type() != "*" ? 1 : 0) + (body.media_type.subtype() != "*" ? 1 : 0);
  };
  std::ranges::stable_sort(bodies, [&](const ResponseBodyCoverage& a, const ResponseBodyCoverage& b) {
    return score(a) > score(b);
  });
}

// Reads each key on its own: a flaw skips that key with a diagnostic and the loop goes on. Without
// a "responses" member the slot is left untouched, its default response included.
void parse_responses(LoadContext& context, OperationCoverage& slot, const json::Value& operation,
                     std::vector<Diagnostic>& diagnostics, const ResponseForm& form) {
  const json::Value* responses = operation.get("responses");
  if (responses == nullptr) return;
  if (!responses->is_object()) {
    diagnostics.push_back(Diagnostic{std::nullopt, unexpected_type("responses", validator::numbers::JsonType::Object)});
    return;
  }
  bool declared_default = false;
  for (const json::Member& member : responses->as_object()) {
    const std::string& key = member.key;
    if (key.size() >= 2 && key.starts_with("x-")) continue;
    const bool is_default = key == "default";
    StatusPattern status;
    if (!is_default) {
      auto parsed = parse_status_key(key);
      if (!parsed) {
        // A malformed key gives no subject to file the diagnostic under; the error detail carries
        // the key's text instead.
        diagnostics.push_back(Diagnostic{std::nullopt, std::move(parsed.error())});
        continue;
      }
      status = *parsed;
    }

    const json::Value* response = &member.value;
    DocumentHandle document = current_document_handle(context);
    if (const json::Value* reference = response->get("$ref")) {
      auto resolved = resolve_reference_in_place(context, *reference);
      if (!resolved) {
        diagnostics.push_back(Diagnostic{ResponseSubject{key}, std::move(resolved.error())});
        continue;
      }
      // From here on only the target is read; a description or content written beside the "$ref"
      // is ignored.
      response = resolved->target;
      document = std::move(resolved->document);
    }

    ResponseCoverage coverage;
    coverage.status = status;
    if (const json::Value* description = response->get("description"); description && description->is_string()) {
      coverage.description = description->as_string();
    }
    BodyReader reader(context, diagnostics, key, form.swagger);
    // An object "content" wins in either form; "schema" is considered only for Swagger, and only
    // when there is no such "content".
    if (const json::Value* content = response->get("content"); content && content->is_object()) {
      reader.read_content(content->as_object(), document);
    } else if (const json::Value* schema = response->get("schema"); form.swagger && schema != nullptr) {
      reader.read_swagger_schema(*schema, form.produces, document);
    }
    coverage.bodies = std::move(reader.bodies);
    sort_response_bodies(coverage.bodies);

    // The default response is stored apart from the patterns, so its empty status never takes part
    // in the sort.
    if (is_default) {
      slot.default_response = std::move(coverage);
      slot.has_default_response = true;
      declared_default = true;
    } else {
      slot.responses.push_back(std::move(coverage));
    }
  }
  sort_responses(slot.responses);
  // A "default" whose reference failed never set the flag, so it is treated like an absent one and
  // the slot gets the placeholder.
  if (!declared_default) {
    slot.default_response = ResponseCoverage{};
    slot.default_response.description = "Default";
    slot.has_default_response = false;
  }
}

}  // namespace kestrova::openapi
