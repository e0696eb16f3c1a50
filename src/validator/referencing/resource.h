// What the registry stores. A schema object read under a draft is a resource when it declares an
// identifier (`resource_id`) and may name locations inside itself with anchors (`collect_anchors`);
// both rules differ per draft. The registry keeps resources by URI and anchors by URI and name in
// `SmallMap`s, filled by `register_resource` (contents borrowed from a document that outlives the
// registry) and `register_located_resource` (a shared document and the path to the contents).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ref.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/shared_uri.h"
#include "validator/referencing/small_map.h"

namespace kestrova::validator::referencing {

// Schema contents and the draft their keywords are read under. Borrows the contents.
struct Resource {
  const json::Value* contents = nullptr;
  Draft draft = Draft::Draft202012;
};

// A document the registry holds: borrowed from a caller that keeps it alive longer than the
// registry, owned by the registry, or shared with other owners; and the draft it is read under.
class StoredDocument : public core::RefCounted<StoredDocument> {
 public:
  [[nodiscard]] static core::Ref<const StoredDocument> borrowed(const json::Value& root, Draft draft);
  [[nodiscard]] static core::Ref<const StoredDocument> owned(json::Value root, Draft draft);
  [[nodiscard]] static core::Ref<const StoredDocument> shared(json::ValueRef root, Draft draft);

  [[nodiscard]] const json::Value& root() const noexcept;
  [[nodiscard]] Draft draft() const noexcept { return draft_; }
  // Whether the registry only refers to the root (and registers direct entries into it).
  [[nodiscard]] bool is_borrowed() const noexcept {
    return std::holds_alternative<const json::Value*>(contents_);
  }

 private:
  using Contents = std::variant<const json::Value*, json::Value, json::ValueRef>;
  StoredDocument(Contents contents, Draft draft) : contents_(std::move(contents)), draft_(draft) {}

  Contents contents_;
  Draft draft_;
};

using DocumentRef = core::Ref<const StoredDocument>;

// One step of a path from a document's root: an object member (exact key) or an array element.
using PathSegment = std::variant<std::string, std::uint64_t>;

// The value the path leads to from `root`, or nullptr when a step finds nothing. An index met on an
// object names the member whose key is its decimal text: paths made from pointer texts read every
// canonical number as an index, and a pointer means the member there.
[[nodiscard]] const json::Value* follow_path(const json::Value& root,
                                             std::span<const PathSegment> path) noexcept;

// What the registry stores under a URI: either the contents directly (borrowed from a document that
// outlives the registry) or a shared document with the path to the contents, which is followed
// again on every lookup.
class ResourceEntry {
 public:
  ResourceEntry() = default;

  [[nodiscard]] static ResourceEntry direct(const json::Value& contents, Draft draft) noexcept;
  [[nodiscard]] static ResourceEntry located(DocumentRef document, std::vector<PathSegment> path,
                                             Draft draft);

  [[nodiscard]] bool is_located() const noexcept { return static_cast<bool>(document_); }
  [[nodiscard]] Draft draft() const noexcept { return draft_; }
  // The contents; for a located entry nullptr when the path no longer leads anywhere.
  [[nodiscard]] const json::Value* contents() const noexcept;
  [[nodiscard]] std::optional<Resource> resource() const noexcept;
  // The shared document of a located entry (a null handle for a direct one) and its path.
  [[nodiscard]] const DocumentRef& document() const noexcept { return document_; }
  [[nodiscard]] std::span<const PathSegment> path() const noexcept { return path_; }

 private:
  const json::Value* direct_ = nullptr;
  DocumentRef document_;
  std::vector<PathSegment> path_;
  Draft draft_ = Draft::Draft202012;
};

enum class AnchorKind : std::uint8_t {
  Plain,    // a plain-name identifier ("id"/"$id" beginning with "#") or "$anchor"
  Dynamic,  // "$dynamicAnchor"
};

// A named location inside a resource: the schema object that declares it. In the direct form the
// name is borrowed from the document; in the located form it is an owned copy.
class Anchor {
 public:
  Anchor() = default;
  Anchor(std::string_view name, AnchorKind kind, ResourceEntry resource);

  [[nodiscard]] std::string_view name() const noexcept {
    return resource_.is_located() ? std::string_view(owned_name_) : borrowed_name_;
  }
  [[nodiscard]] AnchorKind kind() const noexcept { return kind_; }
  [[nodiscard]] const ResourceEntry& resource() const noexcept { return resource_; }

 private:
  std::string_view borrowed_name_;
  std::string owned_name_;
  AnchorKind kind_ = AnchorKind::Plain;
  ResourceEntry resource_;
};

// The zero, one or two anchors one schema object declares, in a fixed order. Holds no heap memory.
class AnchorList {
 public:
  void push(Anchor anchor) noexcept { items_[size_++] = std::move(anchor); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const Anchor& operator[](std::size_t i) const noexcept { return items_[i]; }
  [[nodiscard]] const Anchor* begin() const noexcept { return items_.data(); }
  [[nodiscard]] const Anchor* end() const noexcept { return items_.data() + size_; }

 private:
  std::array<Anchor, 2> items_;
  std::size_t size_ = 0;
};

// The identifier a schema declares under `draft`, borrowed from it, or nothing. Drafts 4, 6 and 7
// ignore an identifier beside "$ref" and one beginning with "#" (that is an anchor there).
[[nodiscard]] std::optional<std::string_view> resource_id(Draft draft, const json::Value& schema) noexcept;

// The anchors a schema declares under `draft`, in order: drafts 4, 6 and 7 the plain-name
// identifier; 2019-09 "$anchor"; 2020-12 (and Unknown) "$anchor", then "$dynamicAnchor". Direct
// form, borrowing names and contents from `schema`.
[[nodiscard]] AnchorList collect_anchors(Draft draft, const json::Value& schema) noexcept;

using ResourceMap = SmallMap<SharedUriRef, ResourceEntry>;
using AnchorNameMap = SmallMap<std::string, Anchor>;
using AnchorMap = SmallMap<SharedUriRef, AnchorNameMap>;

// Registers `contents` under `uri`: the resource entry when `store_entry` is set (replacing an
// earlier one), then the URI's anchor-name map (made empty when the URI has none, so every
// registered URI has one), then each anchor of the contents. A later anchor with the same name
// replaces an earlier one, whatever their kinds. `contents` must outlive the maps.
void register_resource(ResourceMap& resources, AnchorMap& anchors, const SharedUriRef& uri, Draft draft,
                       bool store_entry, const json::Value& contents);

// The same for contents reached by `path` inside a shared document; `contents` is what the path
// leads to and is read only to find the anchors. Every stored entry and anchor gets its own copy of
// the path and of the anchor's name, and its own reference to the document.
void register_located_resource(ResourceMap& resources, AnchorMap& anchors, const SharedUriRef& uri,
                               const DocumentRef& document, std::span<const PathSegment> path,
                               Draft draft, bool store_entry, const json::Value& contents);

}  // namespace kestrova::validator::referencing
