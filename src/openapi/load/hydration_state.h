// The working state of one hydration, shared by the driver (hydration.cc), the handling of other
// files (hydration_files.cc) and of anchors and identified components (hydration_anchors.cc). Not
// part of the loader's interface: only those three files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/keyed_hash.h"
#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/diagnostics.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {
struct ReferenceLoader;  // hydration.h
}  // namespace kestrova::openapi

namespace kestrova::openapi::hydration {

// Hash tables keyed by text take the keyed hash, so documents cannot aim their names at one bucket.
using core::KeyedTextHash;

// The document a walked value belongs to: 0 for the schema's own document, i + 1 for the i-th
// referenced file.
using SourceId = std::uint32_t;
inline constexpr SourceId kLocalSource = 0;

// One step of a walked value's position in the hydrated schema. Steps form a forest of parent links
// kept in one list; each chain ends in a Root step that holds the pointer where its walk started.
struct PathStep {
  enum class Kind : std::uint8_t { Root, Key, Index };
  Kind kind = Kind::Root;
  std::size_t parent = 0;
  std::string_view key;  // borrowed from the walked document
  std::uint64_t index = 0;
  std::string prefix;  // Root steps only
};

struct WalkItem {
  // Walk: the value is walked (and written into `outline` when there is one). Replay: the
  // outline's references `position` to `end` are followed again in place of a walk. The two
  // marks note where a walk that writes an outline ends a reference's part (at `position`) or the
  // whole outline.
  enum class Kind : std::uint8_t { Walk, Replay, EndOfReferencePart, EndOfOutline };
  SourceId source = kLocalSource;
  bool in_identified_resource = false;
  std::size_t resource_step = 0;  // meaningful only inside an identified resource
  const json::Value* value = nullptr;
  std::size_t step = 0;
  bool is_file_root = false;
  Kind kind = Kind::Walk;
  HydrationOutline* outline = nullptr;
  std::uint32_t position = 0;
  std::uint32_t end = 0;
};

struct ReferencedFile {
  std::filesystem::path directory;
  std::string name;
  std::string pointer_prefix;
  const json::Value* document = nullptr;  // borrowed from the loader
  std::optional<std::unordered_map<std::string_view, std::string, KeyedTextHash>> anchors;
};

struct TargetKey {
  SourceId source = kLocalSource;
  std::string pointer;
  friend bool operator==(const TargetKey&, const TargetKey&) = default;
};

struct TargetKeyHash {
  KeyedTextHash text;
  std::size_t operator()(const TargetKey& key) const noexcept {
    return text(key.pointer) ^ (static_cast<std::size_t>(key.source) * 0x9e3779b97f4a7c15ULL);
  }
};

struct PathHash {
  KeyedTextHash text;
  std::size_t operator()(const std::filesystem::path& path) const noexcept { return text(path.native()); }
};

struct HydrationState {
  const json::Value* schema = nullptr;  // the schema being hydrated; not changed until the walk ends
  DocumentRecord* record = nullptr;
  const ReferenceLoader* loader = nullptr;

  std::vector<PathStep> steps;
  std::vector<WalkItem> stack;
  std::unordered_set<TargetKey, TargetKeyHash> visited_targets;  // in referenced files
  // Places of the own document are kept by address (distinct pointers that resolve name distinct
  // places): a place's HydratedCopy::taken_by holds the serial of the last hydration that took it.
  std::uint64_t serial = 0;
  std::unordered_map<std::string, std::string, KeyedTextHash> anchor_rewrites;
  std::unordered_map<std::filesystem::path, std::size_t, PathHash> file_index;
  std::vector<ReferencedFile> referenced_files;
  std::vector<std::pair<std::string, std::string>> file_reference_rewrites;
  std::map<std::string, json::Value, std::less<>> file_definitions;
  // The copies of places of the own document, by pointer in the order the walk took them; the
  // mirror of the document that is merged into the schema is built from them once the walk ends.
  struct LocalCopy {
    std::string pointer;
    const json::SharedValue* copy = nullptr;
    std::uint64_t array_levels = 0;  // as HydrationOutline::Reference's
    bool deep = false;               // deeper than array_levels tells
  };
  std::vector<LocalCopy> local_copies;
  HydrationBudget* budget = nullptr;
  HydratedCopies* copies = nullptr;
  HydrationOutlines* outlines = nullptr;  // the load's, when its copies are the load's
  std::vector<HydrationOutline*> writing;  // outlines this hydration began to write
};

using Outcome = core::Result<void, DiagnosticDetail>;

// A referenced file the schema stands in (a parameter, body or media type given by reference into
// it), read through the load's cache under its normalised path.
struct EnteredFile {
  std::filesystem::path path;
  const json::Value* document = nullptr;
};

// hydrate_schema drawing from the given budget. A schema that stands in a referenced file resolves
// its fragments in that file and gets what they reach as from any other file: copied under the
// definitions container, where no copy can be read as a keyword of the schema.
// The copies it makes of places of documents are kept in `copies` and shared with the other
// hydrations that draw on them (their documents must outlive every call that does); so are the
// outlines of the places of `document` it walks, in `outlines` when given.
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_with_budget(json::Value schema,
                                                                              DocumentRecord& document,
                                                                              const ReferenceLoader* loader,
                                                                              HydrationBudget& budget,
                                                                              HydratedCopies& copies,
                                                                              const EnteredFile* entered = nullptr,
                                                                              HydrationOutlines* outlines = nullptr);
// hydrate_schema with a budget of the caller's choice for this call alone.
[[nodiscard]] core::Result<json::Value, DiagnosticDetail> hydrate_with_budget(json::Value schema,
                                                                              DocumentRecord& document,
                                                                              const ReferenceLoader* loader,
                                                                              std::size_t budget);

// The position of a step in the hydrated schema, as JSON Pointer text.
[[nodiscard]] std::string step_pointer(const std::vector<PathStep>& steps, std::size_t step);

// '#' and the pointer, with the bytes that cannot stand in a "$ref" fragment percent-encoded.
[[nodiscard]] std::string fragment_reference(std::string_view pointer);

// Copies the target into the mirror of its document and queues it for walking, once per target.
// `missing_text` is the text of the failure when the pointer leads nowhere.
// `known`, the outline's reference being followed, keeps the target found for later hydrations.
[[nodiscard]] Outcome copy_and_queue(HydrationState& state, SourceId source, std::string pointer,
                                     std::string_view missing_text, HydrationOutline::Reference* known = nullptr);

// ---- Other files (hydration_files.cc) ----

// A "$ref" to another file, optionally with a fragment.
[[nodiscard]] Outcome follow_file_reference(HydrationState& state, const WalkItem& item, std::string_view text);
// A "$ref" fragment that stands inside a referenced file.
[[nodiscard]] Outcome follow_fragment_in_file(HydrationState& state, const WalkItem& item, std::string_view text);
// Names a file that hydration reads (once per hydration) and answers its index.
std::size_t add_referenced_file(HydrationState& state, std::filesystem::path path, const json::Value& document);
// Places the partial copies of the files and rewrites the references into them.
void place_file_definitions(json::Value& schema, HydrationState& state);
// The name of a file in the hydrated schema: its path relative to the base directory.
[[nodiscard]] std::string relative_file_name(const std::filesystem::path& path, const std::filesystem::path& base);

// ---- Anchors and identified components (hydration_anchors.cc) ----

// A plain-name "$ref" ("#name") of the schema's own document.
[[nodiscard]] Outcome follow_plain_name(HydrationState& state, std::string_view text);
// Rewrites fragment references inside the copied components that have their own identifier.
void rewrite_identified_components(json::Value& schema, const DocumentRecord& record);
// Replaces the plain-name references recorded by follow_plain_name throughout the schema.
void apply_anchor_rewrites(json::Value& schema, const HydrationState& state);
// The anchors of the document's component schemas, built once per record.
void index_component_schemas(DocumentRecord& record);

}  // namespace kestrova::openapi::hydration
