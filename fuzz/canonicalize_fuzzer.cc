// Reads arbitrary bytes as a schema document (the first byte picks the draft: 4, 6, 7, 2019-09 or
// 2020-12, whether formats assert, and whether the schema is read as the OpenAPI loader's validator
// reads it) and canonicalises it through the registry built for it, as the coverage analysis does.
// Nothing may crash, hang or run out of stack, whatever the references, cycles and nesting; a call
// answers within a few seconds whatever the budgets allow. Every pointer of the answer (the
// unsatisfiable objects and the locations of their causes) designates a schema in the document, and
// every keyword named is a member of the object its location designates.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "schema_documents.h"
#include "validator/canonical/canonicalize/canonicalize.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/resolver.h"

namespace {

using namespace kestrova;
using namespace kestrova::validator;
using namespace kestrova::validator::canonical;

void check_location(const json::Value& document, const CauseLocation& location) {
  const json::Value* object = referencing::resolve_pointer(document, location.pointer);
  if (object == nullptr) std::abort();
  if (location.keywords.empty()) return;
  if (!object->is_object()) std::abort();
  for (const std::string& keyword : location.keywords) {
    if (!object->as_object().contains(keyword)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::with_schema_document(data, size, [&](referencing::Draft draft, const json::Value&,
                                                const referencing::Registry& registry,
                                                const referencing::Resolver& resolver) {
    auto found = referencing::lookup_reference(resolver, "#");
    if (!found) return;
    const json::Value& document = *found->contents;

    CanonicalOptions options;
    options.resources = &registry;
    options.base_uri = std::string(fuzzing::kFuzzRoot);
    options.document = &document;
    options.draft = draft;
    options.format_asserts = (data[0] & 8) != 0;
    // The reading of the loader's validator: OpenAPI's null flags and formats.
    options.nullable_types = options.openapi_formats = (data[0] & 16) != 0;
    // A parameter's reading: a false null flag refuses the text "null" too.
    options.null_text_counts = (data[0] & 32) != 0;
    const auto started = std::chrono::steady_clock::now();
    const CanonicalResult result = canonicalize(options);
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(5)) std::abort();
    if (!result) {
      if (result.error().message().empty()) std::abort();
      return;
    }
    for (const auto& [pointer, cause] : *result) {
      const json::Value* object = referencing::resolve_pointer(document, pointer);
      if (object == nullptr || !(object->is_object() || object->is_bool())) std::abort();
      if (const auto* one = std::get_if<CauseLocation>(&cause)) check_location(document, *one);
      if (const auto* several = std::get_if<std::vector<CauseLocation>>(&cause)) {
        for (const CauseLocation& location : *several) check_location(document, location);
      }
    }
  });
  return 0;
}
