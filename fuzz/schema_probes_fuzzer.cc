// Reads arbitrary bytes as a schema document and asks every schema probe and string-target walk of
// the parameter and body model about it, with the document as the root its references resolve in:
// the type and digit probes at every object of the document, the file and binary tests, the
// property-name walk and the string-schema walk, and the per-property decoding of a form body
// (with the document's "encoding" member as the encoding). Nothing may crash, hang or run out of
// stack, whatever the references and nesting; the walks' marks must all need their valid side only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/keyword_map.h"
#include "json/reader.h"
#include "json_objects.h"
#include "openapi/load/property_encodings.h"
#include "openapi/load/string_targets.h"
#include "openapi/model/schema_probes.h"

namespace {

using namespace kestrova;

void check_marks(const coverage::KeywordCoverageMap& map) {
  for (std::uint32_t i = 0; i < map.entry_count(); ++i) {
    if (map.entry(i).needs != coverage::NeededSides::ValidOnly) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = json::read_json(text);
  if (!root) return 0;

  std::vector<const json::Value*> objects = fuzzing::objects_of(*root);
  if (objects.size() > 256) objects.resize(256);
  for (const json::Value* object : objects) {
    (void)openapi::probe_combinators(*object, *root);
    (void)openapi::probe_digit_pattern(*object, *root);
    (void)openapi::follow_ref_chain(*object, *root);
  }
  (void)openapi::is_file_schema(*root);
  (void)openapi::is_binary_string_schema(*root);
  (void)openapi::accepts_any_string(*root);

  coverage::KeywordCoverageMap names;
  openapi::mark_property_name_targets(*root, names);
  check_marks(names);
  coverage::KeywordCoverageMap strings;
  openapi::VisitedNodes visited;
  openapi::find_string_schemas(*root, *root, strings, "", visited);
  (void)openapi::add_binary_string_targets(*root, strings);
  (void)openapi::add_file_type_targets(*root, strings);
  check_marks(strings);

  (void)openapi::collect_property_encoding_styles(*root, root->get("encoding"));
  return 0;
}
