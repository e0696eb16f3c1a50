// "$ref" outside schemas: parameters, request bodies, responses, media types and path items given
// by reference, into the current document or into files next to the description.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/value.h"
#include "openapi/load/load_context.h"
#include "openapi/model/diagnostics.h"
#include "text/uri.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

// The longest chain of references one resolution follows; a longer chain is reported as
// unresolvable at the reference where the walk stopped, its text marked by chain_too_long.
inline constexpr std::size_t kMaxReferenceChain = 256;
// The largest file a reference may read.
inline constexpr std::uintmax_t kMaxReferencedFileBytes = 64u * 1024u * 1024u;

// The reference text of an unresolvable_reference cut off by kMaxReferenceChain:
// "{reference} (chain longer than 256 references)".
[[nodiscard]] std::string chain_too_long(std::string_view reference);

// Follows a "$ref" value (and the chain of references its target starts) to the value it names.
// `handle` names the document the reference stands in (empty: the root document) and afterwards
// the document that holds the target. The target lives as long as that document.
[[nodiscard]] core::Result<const json::Value*, DiagnosticDetail> resolve_reference(
    LoadContext& context, const json::Value& reference, DocumentHandle& handle);

// Reads a referenced file once per load: JSON or YAML, YAML first for a .yaml or .yml name.
[[nodiscard]] core::Result<DocumentHandle, DiagnosticDetail> load_external_document(
    LoadContext& context, const std::filesystem::path& path, std::string_view reference);

// Removes "." and resolves ".." against preceding names, textually (nothing is read from disk).
[[nodiscard]] std::filesystem::path normalize_path(const std::filesystem::path& path);

// The draft of a parameter, body or response schema.
[[nodiscard]] validator::referencing::Draft detect_schema_draft(const DocumentRecord& document,
                                                                const json::Value& schema);

// Resolves against the current document; with `enter`, the target's document becomes the current
// one (also when resolution fails), to be undone by exactly one leave_reference.
[[nodiscard]] core::Result<const json::Value*, DiagnosticDetail> enter_reference(
    LoadContext& context, const json::Value& reference, bool enter);
void leave_reference(LoadContext& context);

// Undoes one entering enter_reference when it goes out of scope.
class LeaveReference {
 public:
  explicit LeaveReference(LoadContext& context) noexcept : context_(context) {}
  ~LeaveReference() { leave_reference(context_); }
  LeaveReference(const LeaveReference&) = delete;
  LeaveReference& operator=(const LeaveReference&) = delete;

 private:
  LoadContext& context_;
};

struct ResolvedInPlace {
  const json::Value* target = nullptr;
  DocumentHandle document;  // the document that holds the target (empty: the root document)
};

// Resolves against the current document without making the target's document current.
[[nodiscard]] core::Result<ResolvedInPlace, DiagnosticDetail> resolve_reference_in_place(
    LoadContext& context, const json::Value& reference);

}  // namespace kestrova::openapi
