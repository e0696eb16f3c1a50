/*
 * Reads identifiers and anchors out of schema objects and stores them in the registry's maps in
 * one of two forms. The direct form keeps a pointer into a document that must stay alive; the
 * located form keeps a counted document handle plus a path that is walked again whenever the
 * contents are asked for. Both registration functions get their anchors from the same per-draft
 * collector, which yields direct anchors, and the located one rebuilds them around the document
 * handle.
 */
#include "validator/referencing/resource.h"

#include <charconv>

namespace kestrova::validator::referencing {
namespace {

// A missing member and a member that is not a string both give nullptr, so a malformed identifier
// counts as undeclared.
const std::string* string_member(const json::Value& schema, std::string_view key) noexcept {
  const json::Value* member = schema.get(key);
  return member ? member->if_string() : nullptr;
}

// Drafts 4, 6 and 7 spell a plain-name anchor as an identifier beginning with "#".
void push_fragment_anchor(AnchorList& out, const json::Value& schema, std::string_view key,
                          Draft draft) {
  // The name is a view past the "#" into the schema's own string: "#item" gives "item".
  const std::string* id = string_member(schema, key);
  if (id == nullptr || id->empty() || id->front() != '#') return;
  out.push(Anchor(std::string_view(*id).substr(1), AnchorKind::Plain,
                  ResourceEntry::direct(schema, draft)));
}

void push_named_anchor(AnchorList& out, const json::Value& schema, std::string_view key,
                       AnchorKind kind, Draft draft) {
  if (const std::string* name = string_member(schema, key)) {
    out.push(Anchor(*name, kind, ResourceEntry::direct(schema, draft)));
  }
}

}  // namespace

DocumentRef StoredDocument::borrowed(const json::Value& root, Draft draft) {
  return DocumentRef::adopt(new StoredDocument(Contents(&root), draft));
}
DocumentRef StoredDocument::owned(json::Value root, Draft draft) {
  return DocumentRef::adopt(new StoredDocument(Contents(std::move(root)), draft));
}
DocumentRef StoredDocument::shared(json::ValueRef root, Draft draft) {
  return DocumentRef::adopt(new StoredDocument(Contents(std::move(root)), draft));
}

// The borrowed alternative holds a pointer, and get_if returns a pointer to that, hence the double
// dereference.
const json::Value& StoredDocument::root() const noexcept {
  if (const auto* borrowed = std::get_if<const json::Value*>(&contents_)) return **borrowed;
  if (const auto* owned = std::get_if<json::Value>(&contents_)) return *owned;
  return std::get<json::ValueRef>(contents_)->value();
}

// An empty path answers the root itself, and the walk stops at the first step that finds nothing.
const json::Value* follow_path(const json::Value& root, std::span<const PathSegment> path) noexcept {
  const json::Value* current = &root;
  for (const PathSegment& segment : path) {
    if (const auto* key = std::get_if<std::string>(&segment)) {
      current = current->get(*key);
    } else if (const json::Array* array = current->if_array()) {
      const std::uint64_t index = std::get<std::uint64_t>(segment);
      current = index < array->size() ? &(*array)[index] : nullptr;
    } else if (current->is_object()) {
      // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion
      // cannot run out of room. No terminator is written; the length comes from the returned end
      // pointer.
      char digits[20];
      const auto written = std::to_chars(digits, digits + sizeof digits, std::get<std::uint64_t>(segment));
      current = current->get(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    } else {
      current = nullptr;
    }
    if (current == nullptr) return nullptr;
  }
  return current;
}

ResourceEntry ResourceEntry::direct(const json::Value& contents, Draft draft) noexcept {
  ResourceEntry entry;
  entry.direct_ = &contents;
  entry.draft_ = draft;
  return entry;
}

ResourceEntry ResourceEntry::located(DocumentRef document, std::vector<PathSegment> path, Draft draft) {
  ResourceEntry entry;
  entry.document_ = std::move(document);
  entry.path_ = std::move(path);
  entry.draft_ = draft;
  return entry;
}

const json::Value* ResourceEntry::contents() const noexcept {
  if (document_) return follow_path(document_->root(), path_);
  return direct_;
}

std::optional<Resource> ResourceEntry::resource() const noexcept {
  const json::Value* value = contents();
  if (value == nullptr) return std::nullopt;
  return Resource{value, draft_};
}

Anchor::Anchor(std::string_view name, AnchorKind kind, ResourceEntry resource)
    : kind_(kind), resource_(std::move(resource)) {
  // Ask the member, not the parameter, which has already been moved from.
  if (resource_.is_located()) {
    owned_name_.assign(name);
  } else {
    borrowed_name_ = name;
  }
}

std::optional<std::string_view> resource_id(Draft draft, const json::Value& schema) noexcept {
  // Depends on the order of the enumerators: drafts 4, 6 and 7 must compare lower than the later
  // ones.
  const bool legacy = draft <= Draft::Draft7;
  const std::string* id = string_member(schema, draft == Draft::Draft4 ? "id" : "$id");
  if (id == nullptr) return std::nullopt;
  // The mere presence of "$ref" hides the identifier, whatever its value. An empty identifier is
  // still returned, as an empty text, and the emptiness test guards front().
  if (legacy && (schema.get("$ref") != nullptr || (!id->empty() && id->front() == '#'))) {
    return std::nullopt;
  }
  return std::string_view(*id);
}

// No draft pushes more than two anchors, which is all AnchorList has room for; its push does not
// check.
AnchorList collect_anchors(Draft draft, const json::Value& schema) noexcept {
  AnchorList out;
  if (!schema.is_object()) return out;
  switch (draft) {
    case Draft::Draft4:
      push_fragment_anchor(out, schema, "id", draft);
      break;
    case Draft::Draft6:
    case Draft::Draft7:
      push_fragment_anchor(out, schema, "$id", draft);
      break;
    case Draft::Draft201909:
      push_named_anchor(out, schema, "$anchor", AnchorKind::Plain, draft);
      break;
    case Draft::Draft202012:
    case Draft::Unknown:
      push_named_anchor(out, schema, "$anchor", AnchorKind::Plain, draft);
      push_named_anchor(out, schema, "$dynamicAnchor", AnchorKind::Dynamic, draft);
      break;
  }
  return out;
}

void register_resource(ResourceMap& resources, AnchorMap& anchors, const SharedUriRef& uri, Draft draft,
                       bool store_entry, const json::Value& contents) {
  if (store_entry) resources.insert(uri, ResourceEntry::direct(contents, draft));
  // This reference stays valid because the loop changes the inner map alone; adding another URI to
  // `anchors` could move the entries.
  AnchorNameMap& names = anchors.entry(uri);
  for (const Anchor& anchor : collect_anchors(draft, contents)) {
    // With "$anchor" and "$dynamicAnchor" both "a", the dynamic one is pushed second and replaces
    // the plain one.
    names.insert(std::string(anchor.name()), anchor);
  }
}

void register_located_resource(ResourceMap& resources, AnchorMap& anchors, const SharedUriRef& uri,
                               const DocumentRef& document, std::span<const PathSegment> path,
                               Draft draft, bool store_entry, const json::Value& contents) {
  const auto located = [&] {
    return ResourceEntry::located(document, std::vector<PathSegment>(path.begin(), path.end()), draft);
  };
  if (store_entry) resources.insert(uri, located());
  AnchorNameMap& names = anchors.entry(uri);
  for (const Anchor& anchor : collect_anchors(draft, contents)) {
    // The collected anchor borrows from `contents`, so it is remade with a copied name and its own
    // document reference.
    names.insert(std::string(anchor.name()), Anchor(anchor.name(), anchor.kind(), located()));
  }
}

}  // namespace kestrova::validator::referencing
