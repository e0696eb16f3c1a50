// Following "$ref" outside schemas.
//
// A reference is a fragment of the current document ("#/a/b"), or a file next to it, optionally
// with a fragment. Files are read once per load into the context's cache and resolve their own
// relative references against their own directory. A chain of references is followed to its end;
// targets are remembered by identity, so a chain that comes back to a place it passed is reported
// as a loop instead of being followed forever, and kMaxReferenceChain bounds chains through many
// distinct places (reported as unresolvable, with the reason beside the reference text). Nothing
// is fetched over the network: a reference with a URI scheme, or any file reference of a
// description that came from a URL, is unsupported.
//
// Only regular files are read, and only up to kMaxReferencedFileBytes, so a reference to a device
// or a pipe cannot block or exhaust the load.
#include "openapi/load/references.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/file_read.h"
#include "json/description_text.h"
#include "json/writer.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

using validator::referencing::Draft;

std::string percent_decode_lossy(std::string_view text) {
  std::string out;
  text::append_utf8_with_replacement(out, text::percent_decode(text));
  return out;
}

}  // namespace

std::string chain_too_long(std::string_view reference) {
  return fmt::format("{} (chain longer than {} references)", reference, kMaxReferenceChain);
}

std::filesystem::path normalize_path(const std::filesystem::path& path) {
  std::filesystem::path result = path.root_path();
  std::vector<std::filesystem::path> names;
  for (const std::filesystem::path& component : path.relative_path()) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else {
        names.push_back(component);
      }
      continue;
    }
    names.push_back(component);
  }
  for (const std::filesystem::path& name : names) result /= name;
  return result;
}

Draft detect_schema_draft(const DocumentRecord& document, const json::Value& schema) {
  if (document.draft != Draft::Draft202012) return document.draft;
  if (const json::Value* declared = schema.get("$schema"); declared && declared->is_string()) {
    const Draft draft = validator::referencing::draft_for_dialect_uri(declared->as_string());
    if (draft != Draft::Unknown) return draft;
  }
  if (document.root != nullptr) {
    if (const json::Value* dialect = document.root->get("jsonSchemaDialect"); dialect && dialect->is_string()) {
      const Draft draft = validator::referencing::draft_for_dialect_uri(dialect->as_string());
      if (draft != Draft::Unknown) return draft;
    }
  }
  return Draft::Draft202012;
}

core::Result<DocumentHandle, DiagnosticDetail> load_external_document(LoadContext& context,
                                                                      const std::filesystem::path& path,
                                                                      std::string_view reference) {
  auto* documents = &context.documents;
  if (auto cached = documents->find(path); cached != documents->end()) return cached->second;

  auto read = core::read_regular_file(path, kMaxReferencedFileBytes);
  if (!read) {
    return core::fail(DiagnosticDetail(
        UnreadableReference{std::string(reference), path.string(), std::move(read.error().message), kCantOpenFile}));
  }
  auto parsed = json::parse_specification_text(*read, json::is_yaml_first(path.string()));
  if (!parsed) {
    return core::fail(DiagnosticDetail(
        UnreadableReference{std::string(reference), path.string(), std::nullopt, kInvalidReferencedFile}));
  }
  std::optional<std::filesystem::path> directory;
  if (path.has_parent_path()) directory = path.parent_path();
  DocumentHandle handle = core::make_ref<LoadedDocument>(std::move(directory), std::move(*parsed));
  documents->emplace(path, handle);
  return handle;
}

core::Result<const json::Value*, DiagnosticDetail> resolve_reference(LoadContext& context,
                                                                     const json::Value& reference,
                                                                     DocumentHandle& handle) {
  std::vector<const json::Value*> reached;
  const json::Value* current = &reference;
  for (std::size_t hop = 0;; ++hop) {
    if (!current->is_string()) return core::fail(DiagnosticDetail(NonStringReference{json::to_compact(*current)}));
    const std::string& text = current->as_string();
    if (hop >= kMaxReferenceChain) {
      // The target may well exist: say why the walk stopped, or the user hunts for a missing one.
      return core::fail(DiagnosticDetail(UnresolvableReference{chain_too_long(text)}));
    }

    std::string_view fragment;
    if (!text.empty() && text.front() == '#') {
      fragment = std::string_view(text).substr(1);
    } else if (!text.empty() && (!context.base_directory || text::has_uri_scheme(text))) {
      return core::fail(DiagnosticDetail(UnsupportedReference{text}));
    } else if (!text.empty()) {
      const std::size_t hash = text.find('#');
      const std::string_view file_part = std::string_view(text).substr(0, hash);
      if (hash != std::string::npos) fragment = std::string_view(text).substr(hash + 1);
      const std::string decoded = text::percent_decode(file_part);
      if (!text::is_valid_utf8(decoded)) return core::fail(DiagnosticDetail(InvalidPercentEncoding{text}));
      std::filesystem::path base;
      if (handle) {
        base = handle->directory.value_or(std::filesystem::path());
      } else {
        base = *context.base_directory;
      }
      auto loaded = load_external_document(context, normalize_path(base / std::filesystem::path(decoded)), text);
      if (!loaded) return core::fail(std::move(loaded.error()));
      handle = std::move(*loaded);
    }

    const json::Value& root = handle ? handle->root : *context.document.root;
    const json::Value* target = validator::referencing::resolve_pointer(root, percent_decode_lossy(fragment));
    if (target == nullptr) return core::fail(DiagnosticDetail(UnresolvableReference{text}));
    if (std::ranges::find(reached, target) != reached.end()) {
      return core::fail(DiagnosticDetail(ReferenceLoop{text}));
    }
    reached.push_back(target);
    const json::Value* next = target->get("$ref");
    if (next == nullptr) return target;
    current = next;
  }
}

core::Result<const json::Value*, DiagnosticDetail> enter_reference(LoadContext& context,
                                                                   const json::Value& reference, bool enter) {
  DocumentHandle handle = current_document_handle(context);
  auto resolved = resolve_reference(context, reference, handle);
  if (enter) {
    auto* current = &context.current_document;
    auto* stack = &context.document_stack;
    stack->push_back(std::exchange(*current, std::move(handle)));
  }
  return resolved;
}

void leave_reference(LoadContext& context) {
  auto* stack = &context.document_stack;
  if (stack->empty()) return;
  auto* current = &context.current_document;
  *current = std::move(stack->back());
  stack->pop_back();
}

core::Result<ResolvedInPlace, DiagnosticDetail> resolve_reference_in_place(LoadContext& context,
                                                                           const json::Value& reference) {
  DocumentHandle handle = current_document_handle(context);
  auto resolved = resolve_reference(context, reference, handle);
  if (!resolved) return core::fail(std::move(resolved.error()));
  return ResolvedInPlace{*resolved, std::move(handle)};
}

}  // namespace kestrova::openapi
