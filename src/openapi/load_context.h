// The working state of one load: the document and the draft its schemas default to, where files
// named by "$ref" are looked up, the documents entered through references, the cache of files read,
// and the diagnostics found so far. It lives only while one description is loaded, on one thread.
//
// Cells that steps borrow are guarded: a second borrow while one is active is a broken invariant of
// the loader (never a condition of the input) and raises InternalError.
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
#include "core/ref.h"
#include "coverage/keyword_map.h"
#include "http/methods.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "openapi/diagnostics.h"
#include "openapi/schema_preparation.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

enum class SpecVersion : std::uint8_t { Swagger20 = 0, OpenApi30 = 1, OpenApi31 = 2, OpenApi32 = 3 };

// A value that refuses a second borrow while one is active.
template <class T>
class GuardedCell {
 public:
  class Borrow {
   public:
    explicit Borrow(GuardedCell& cell) : cell_(&cell) {}
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { cell_->in_use_ = false; }
    T& operator*() const noexcept { return cell_->value_; }
    T* operator->() const noexcept { return &cell_->value_; }

   private:
    GuardedCell* cell_;
  };

  GuardedCell() = default;
  explicit GuardedCell(T value) : value_(std::move(value)) {}
  GuardedCell(GuardedCell&& other) noexcept : value_(std::move(other.value_)) {}
  GuardedCell& operator=(GuardedCell&&) = delete;

  [[nodiscard]] Borrow borrow() {
    core::check_invariant(!in_use_, "a guarded cell of the load context is already in use");
    in_use_ = true;
    return Borrow(*this);
  }
  [[nodiscard]] bool in_use() const noexcept { return in_use_; }

 private:
  T value_{};
  bool in_use_ = false;
};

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
struct ResponseMapKeyHash {
  std::size_t operator()(const ResponseMapKey& key) const noexcept {
    return std::hash<std::string>()(key.schema_text) ^ (std::hash<const void*>()(key.source_document) << 1) ^
           static_cast<std::size_t>(key.xml_need);
  }
};
struct CachedResponseMap {
  json::ValueRef schema;
  PreparedValidator validator;
  coverage::SharedKeywordMap map;
};
using ResponseMapCache = std::unordered_map<ResponseMapKey, CachedResponseMap, ResponseMapKeyHash>;

struct LoadContext {
  DocumentRecord document;
  std::optional<std::filesystem::path> base_directory;
  GuardedCell<DocumentHandle> current_document;
  GuardedCell<std::vector<DocumentHandle>> document_stack;
  GuardedCell<std::map<std::filesystem::path, DocumentHandle>> documents;
  GuardedCell<std::vector<LocatedDiagnostic>> diagnostics;
  GuardedCell<std::optional<std::string>> form_media_type;
  GuardedCell<std::string> consumed_media_type{std::string("application/json")};
  GuardedCell<ResponseMapCache> response_maps;
  SpecVersion version = SpecVersion::OpenApi30;
};

// The working state of one load. The base directory of referenced files is the location's
// directory (or the location itself when it names a directory), none for a URL, and the current
// directory when no location is given.
[[nodiscard]] LoadContext new_load_context(const json::Value& document, SpecVersion version,
                                           std::optional<std::string_view> location);

// Appends one located entry per diagnostic, in order, each with its own copy of the path text.
void add_operation_diagnostics(LoadContext& context, http::Method method, std::string_view path,
                               std::vector<Diagnostic>&& diagnostics);

// A new handle of the current document (empty for the root document).
[[nodiscard]] DocumentHandle current_document_handle(LoadContext& context);

}  // namespace kestrova::openapi
