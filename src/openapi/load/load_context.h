// The working state of one load: the document and the draft its schemas default to, where files
// named by "$ref" are looked up, the documents entered through references, the cache of files read,
// and the diagnostics found so far. It lives only while one description is loaded, on one thread.
// The context owns every member outright; the steps of the load take it by reference, one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "core/keyed_hash.h"
#include "core/ref.h"
#include "coverage/keyword_map.h"
#include "coverage/map_steps.h"
#include "http/methods.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "openapi/load/schema_preparation.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/xml_hints.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

enum class DescriptionVersion : std::uint8_t { Swagger20 = 0, OpenApi30 = 1, OpenApi31 = 2, OpenApi32 = 3 };

// A file read through "$ref", shared between the load's cache and document handles.
class LoadedDocument : public core::RefCounted<LoadedDocument> {
 public:
  LoadedDocument(std::optional<std::filesystem::path> directory, json::Value root)
      : directory(std::move(directory)), root(std::move(root)) {}

  const std::optional<std::filesystem::path> directory;
  const json::Value root;
};

// An empty handle names the root document of the load.
using DocumentHandle = core::Ref<LoadedDocument>;

struct DocumentRecord {
  const json::Value* root = nullptr;  // borrowed for the load
  std::optional<std::unordered_map<std::string, std::string>> component_index;
  validator::referencing::Draft draft = validator::referencing::Draft::Draft4;
};

// The response-body maps built so far in this load, so that identical response schemas are
// prepared, compiled and walked once. Keyed by the schema's compact JSON text, whether the target
// reads XML, and the document the schema was read from (nullptr for the main document).
struct ResponseMapKey {
  std::string schema_text;
  bool xml_need = false;
  const void* source_document = nullptr;

  friend bool operator==(const ResponseMapKey&, const ResponseMapKey&) = default;
};
// Schema texts are outside input: hashed with the process's own keys.
struct ResponseMapKeyHash {
  core::KeyedTextHash text;
  std::size_t operator()(const ResponseMapKey& key) const noexcept {
    std::size_t seed = text(key.schema_text);
    seed = core::hash_mix(seed, std::hash<const void*>()(key.source_document));
    return core::hash_mix(seed, static_cast<std::size_t>(key.xml_need));
  }
};
// What a built target shares with every other target of the same key: the prepared schema, its
// validator and its map (copied on the first write of one of them).
struct CachedTarget {
  json::ValueRef schema;
  PreparedValidator validator;
  coverage::SharedKeywordMap map;
  SharedXmlHints xml_hints;  // collected when some media type of the response may carry XML
};
using ResponseMapCache = std::unordered_map<ResponseMapKey, CachedTarget, ResponseMapKeyHash>;

// The parameter and request-body targets built so far in this load, so that a schema that many
// targets reach (once hydrated) is prepared, compiled, analysed and walked once. (Responses keep
// their own cache, keyed before hydration.)
// Keyed by the builder's settings that shape the target and the hydrated schema's compact text;
// request bodies also by their text as written (found before hydrating), and plain bodies and
// responses that share a validator by that validator (target_builders.cc). Failures are not kept,
// so a later target with the same key tries again. The builders that take the cache also take from
// it the load's analysis state, which every map they build shares (coverage::LoadAnalysis).
struct TargetCache : std::unordered_map<std::string, CachedTarget, core::KeyedTextHash, std::equal_to<>> {
  coverage::LoadAnalysis* analysis = nullptr;  // the load's (loader.cc); none: each map on its own
};

// The most values the hydrations of one load copy (or one hydration outside a load). Targets nested
// in other targets are copied once each per schema, and many operations may hydrate the same large
// component, so a small description can ask for far more copying than its size; past this budget
// the reference that asked for a copy is reported as unresolvable instead.
inline constexpr std::size_t kMaxHydratedValues = std::size_t{1} << 24;

// The values the hydrations of one load may still copy.
struct HydrationBudget {
  std::size_t remaining = kMaxHydratedValues;
};

// A place of a document that hydration copies, copied once per load: every hydrated schema that
// reaches the place holds this one copy by reference (json::Value::share_subtree) and still pays
// the budget for its values as if it had copied them, so the budget bounds the load as before.
struct HydratedCopy {
  json::ValueRef copy;  // made when a hydration first pays for it
  std::size_t values = 0;
  std::uint64_t taken_by = 0;  // the last hydration that took it from the own document
};

// The copies of one load, keyed by the copied value's address in its document: the description and
// the files the load reads stay alive until the load ends, so within a load an address names one
// place of one document.
using HydratedCopies = std::unordered_map<const json::Value*, HydratedCopy>;

// What hydration's walk of one place of the description meets below it, kept once per load so that
// every later hydration that copies the place replays it instead of walking the place again: the
// "$ref" fragments ("#/...") of its subtree in the order the walk meets them, each with where the
// part of the walk below the object holding it ends (the targets a reference queues are walked
// there). A place whose walk meets any other reference is walked every time.
struct HydrationOutline {
  struct Reference {
    std::string pointer;    // the fragment, percent-decoded
    std::string text;       // as written, for the failure detail
    std::uint32_t end = 0;  // the first reference after the subtree of the object holding this one
    // The target once a hydration has found it, with the levels of its pointer that index arrays
    // (bit i for the i-th token); left unset for pointers deeper than 64 tokens.
    const json::Value* target = nullptr;
    std::uint64_t array_levels = 0;
  };
  std::vector<Reference> references;
  validator::referencing::Draft draft = validator::referencing::Draft::Draft4;  // the document's
  bool recording = false;   // being written by a walk now
  bool complete = false;    // written by a walk that ended
  bool replayable = true;   // met only "#/" fragments
};

// Keyed, as the copies are, by the place's address in the description.
using HydrationOutlines = std::unordered_map<const json::Value*, HydrationOutline>;

struct LoadContext {
  DocumentRecord document;
  std::optional<std::filesystem::path> base_directory;
  DocumentHandle current_document;
  std::vector<DocumentHandle> document_stack;
  std::map<std::filesystem::path, DocumentHandle> documents;
  std::vector<LocatedDiagnostic> diagnostics;
  std::optional<std::string> form_media_type;
  std::string consumed_media_type = "application/json";
  ResponseMapCache response_maps;
  TargetCache targets;
  ValidatorCache validators;  // shared by the request-body and response builders
  HydrationBudget hydration_budget;
  HydratedCopies hydrated_copies;
  HydrationOutlines hydration_outlines;
  DescriptionVersion version = DescriptionVersion::OpenApi30;
};

// The working state of one load. The base directory of referenced files is the location's
// directory (or the location itself when it names a directory), none for a URL, and the current
// directory when no location is given.
[[nodiscard]] LoadContext new_load_context(const json::Value& document, DescriptionVersion version,
                                           std::optional<std::string_view> location);

// Appends one located entry per diagnostic, in order, each with its own copy of the path text.
void add_operation_diagnostics(LoadContext& context, http::Method method, std::string_view path,
                               std::vector<Diagnostic>&& diagnostics);

// A new handle of the current document (empty for the root document).
[[nodiscard]] DocumentHandle current_document_handle(LoadContext& context);

}  // namespace kestrova::openapi
