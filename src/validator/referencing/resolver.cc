// A pointer walk records one class per segment rather than the segments themselves: whether a
// sequence of segments enters a subresource depends only on which keywords they are under the
// resource's draft, and a key with "~" in it is never one of them. The classes of a usual pointer
// fit in place, so walking a pointer allocates only when it holds a percent-escape or an escaped
// key, and moving into another resource costs one scope node.
#include "validator/referencing/resolver.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "text/encoding_utf8.h"
#include "text/percent.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/subresource.h"

namespace kestrova::validator::referencing {
namespace {

enum class SegmentClass : std::uint8_t {
  Index,
  ItemsOrDependencies,  // up to 2019-09: enters the target when the target is an object
  InPlace,              // the value itself is a subschema
  Child,                // a member or element of the value is a subschema
  Other,
};

// A segment's class follows from the shape in which its key holds subschemas under the draft
// (subresource.h), among the draft's own keywords only: the Draft4 column of that table also lists
// the later keywords, which a pointer through a draft 4 document passes as plain members.
SegmentClass classify_key(Draft draft, std::string_view key) noexcept {
  const std::optional<SubschemaShape> shape = subschema_shape(draft, key);
  if (!shape || !is_draft_keyword(draft, key)) return SegmentClass::Other;
  switch (*shape) {
    case SubschemaShape::One:
    case SubschemaShape::OneIfObject: return SegmentClass::InPlace;
    case SubschemaShape::Array:
    case SubschemaShape::Object: return SegmentClass::Child;
    case SubschemaShape::ArrayOrOne:  // "items" up to 2019-09
    case SubschemaShape::ObjectOfObjects: return SegmentClass::ItemsOrDependencies;
  }
  return SegmentClass::Other;
}

core::Result<Resolver, ReferenceError> after_segments(std::span<const SegmentClass> segments, const Resolver& resolver,
                                                      const json::Value& target, Draft draft) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    switch (segments[i]) {
      case SegmentClass::Index:
      case SegmentClass::InPlace:
        break;
      case SegmentClass::ItemsOrDependencies:
        if (target.is_object()) return resolver_in_subresource(resolver, target, draft);
        return resolver;
      case SegmentClass::Child:
        // The child's name or index goes with it; a child keyword at the end names no subschema.
        if (i + 1 == segments.size()) return resolver;
        ++i;
        break;
      case SegmentClass::Other:
        return resolver;
    }
  }
  return resolver_in_subresource(resolver, target, draft);
}

// The classes of the segments walked so far; in place up to a length no ordinary pointer reaches.
class SegmentClasses {
 public:
  void push(SegmentClass segment) {
    if (heap_.empty() && size_ < inline_.size()) {
      inline_[size_++] = segment;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
    heap_.push_back(segment);
    ++size_;
  }
  void clear() noexcept {
    size_ = 0;
    heap_.clear();
  }
  [[nodiscard]] std::span<const SegmentClass> view() const noexcept {
    if (!heap_.empty()) return heap_;
    return std::span<const SegmentClass>(inline_.data(), size_);
  }

 private:
  std::array<SegmentClass, 32> inline_{};
  std::size_t size_ = 0;
  std::vector<SegmentClass> heap_;
};

// Where decoding percent-escapes gave bytes that are not UTF-8: the valid prefix and the length of
// the bad sequence, none when the text ends inside a sequence that could still have been valid.
Utf8DecodeFailure utf8_failure(std::string_view bytes) {
  const std::size_t at = text::valid_utf8_prefix(bytes);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  const std::size_t width = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (width == 0) return {at, std::uint8_t{1}};
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  for (std::size_t i = 1; i < width; ++i) {
    if (at + i >= bytes.size()) return {at, std::nullopt};
    const unsigned char next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {at, static_cast<std::uint8_t>(i)};
  }
  return {at, static_cast<std::uint8_t>(width)};
}

// A pointer segment read as an array index: an optional "+", then decimal digits (leading zeros
// allowed), at most 2^64 - 1.
std::variant<std::uint64_t, IndexParseFailure> parse_array_index(std::string_view segment) noexcept {
  if (segment.empty()) return IndexParseFailure::Empty;
  if (segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return IndexParseFailure::InvalidDigit;
  std::uint64_t value = 0;
  for (const char c : segment) {
    if (c < '0' || c > '9') return IndexParseFailure::InvalidDigit;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return IndexParseFailure::Overflow;
    value = value * 10 + digit;
  }
  return value;
}

core::Result<Resolved, ReferenceError> walk_pointer(const Resolver& resolver, const SharedUriRef& uri,
                                                    const Resource& resource, std::string_view fragment) {
  Resolver current = resolver_with_base(resolver, uri);
  const std::string_view escaped = fragment.substr(1);
  std::string decoded_storage;
  std::string_view decoded = escaped;
  if (escaped.find('%') != std::string_view::npos) {
    decoded_storage = text::percent_decode(escaped);
    if (!text::is_valid_utf8(decoded_storage)) {
      return core::fail(ReferenceError(
          ReferenceError::InvalidPercentEncoding{std::string(fragment), utf8_failure(decoded_storage)}));
    }
    decoded = decoded_storage;
  }

  const json::Value* target = resource.contents;
  SegmentClasses walked;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = decoded.find('/', start);
    const std::string_view segment =
        decoded.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (const json::Array* array = target->if_array()) {
      const auto index = parse_array_index(segment);
      if (const auto* failure = std::get_if<IndexParseFailure>(&index)) {
        return core::fail(ReferenceError(
            ReferenceError::InvalidArrayIndex{std::string(fragment), std::string(segment), *failure}));
      }
      const std::uint64_t position = std::get<std::uint64_t>(index);
      if (position >= array->size()) {
        return core::fail(ReferenceError(ReferenceError::PointerToNowhere{std::string(fragment)}));
      }
      target = &(*array)[position];
      walked.push(SegmentClass::Index);
    } else if (target->is_object()) {
      const UnescapedToken key = unescape_pointer_token(segment);
      const json::Value* member = target->get(key.view());
      if (member == nullptr) return core::fail(ReferenceError(ReferenceError::PointerToNowhere{std::string(fragment)}));
      target = member;
      walked.push(classify_key(resource.draft, key.view()));
    } else {
      return core::fail(ReferenceError(ReferenceError::PointerToNowhere{std::string(fragment)}));
    }

    auto next = after_segments(walked.view(), current, *target, resource.draft);
    if (!next) return core::fail(std::move(next.error()));
    // Entering a resource starts the decision afresh from there.
    if (!same_uri_text(next->base_uri(), current.base_uri())) walked.clear();
    current = std::move(*next);

    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return Resolved{target, std::move(current), resource.draft};
}

// The resolver inside the resource an anchor was found in: at `resource` (the URI it was asked
// under), or at the identifier that resource declares when the anchor was registered there. The
// anchor's own "$id", when it stands at that resource's root, names that same resource: it was
// resolved once, when the registry was built, and is not resolved again here.
Resolver resolver_at_anchor(const Resolver& resolver, const SharedUriRef& resource, const FoundAnchor& anchor) {
  return resolver_with_base(resolver, anchor.declared_resource ? anchor.declared_resource : resource);
}

// A plain-name fragment: the anchor `name` in the resource at `uri`, whichever kind of anchor
// declares it. Only a dynamic reference (`dynamic`) to a dynamic anchor goes on to the dynamic
// scope: there the outermost resource that declares the name dynamically wins.
core::Result<Resolved, ReferenceError> resolve_anchor(const Resolver& resolver, const SharedUriRef& uri,
                                                      std::string_view name, bool dynamic) {
  const Registry& registry = resolver.registry();
  auto found = find_anchor(registry, uri->text(), name);
  if (!found) return core::fail(std::move(found.error()));
  if (!dynamic || found->kind == AnchorKind::Plain) {
    return Resolved{found->contents, resolver_at_anchor(resolver, uri, *found), found->draft};
  }

  FoundAnchor chosen = *found;
  SharedUriRef chosen_scope;
  std::optional<ReferenceError> failure;
  const Resolver moved = resolver_with_base(resolver, uri);
  moved.scopes().for_each([&](const SharedUriRef& scope) {
    auto in_scope = try_find_anchor(registry, scope->text(), name);
    if (!in_scope) {
      failure = std::move(in_scope.error());
      return false;
    }
    if (!*in_scope) {
      // Only the plain miss is skipped; a name that cannot be an anchor is an error everywhere.
      if (name.find('/') == std::string_view::npos) return true;
      failure = ReferenceError(ReferenceError::InvalidAnchor{std::string(name)});
      return false;
    }
    if ((*in_scope)->kind == AnchorKind::Dynamic) {
      chosen = std::move(**in_scope);
      chosen_scope = scope;
    }
    return true;
  });
  if (failure) return core::fail(std::move(*failure));

  if (!chosen_scope) return Resolved{chosen.contents, resolver_at_anchor(resolver, uri, chosen), chosen.draft};
  auto base = resolve_uri_cached(registry, *moved.base_uri(), chosen_scope->text());
  if (!base) return core::fail(std::move(base.error()));
  return Resolved{chosen.contents, Resolver(registry, chosen.declared_resource ? chosen.declared_resource : *base,
                                            moved.scopes()),
                  chosen.draft};
}

bool sets_recursive_anchor(const json::Value& value) noexcept {
  const json::Value* anchor = value.get("$recursiveAnchor");
  return anchor != nullptr && anchor->is_bool() && anchor->as_bool();
}

}  // namespace

ScopeNode::~ScopeNode() {
  core::Ref<const ScopeNode> next = std::move(next_);
  while (next && next->use_count() == 1) {
    // Sole owner: detach the rest first, so dropping this node does not recurse into it.
    core::Ref<const ScopeNode> after = std::move(next->next_);
    next = std::move(after);
  }
}

ScopeStack ScopeStack::push(SharedUriRef uri) const {
  return ScopeStack(core::Ref<const ScopeNode>::adopt(new ScopeNode(std::move(uri), head_)));
}

Resolver resolver_with_base(const Resolver& resolver, SharedUriRef new_base) {
  const SharedUriRef& current = resolver.base_uri();
  // A base that is the most recent entry already is not pushed again: the dynamic scope is the
  // same with it once or twice in a row (the outermost declaration wins, and a run of
  // "$recursiveAnchor" resources is the same run), and a target compiled under it is the same.
  const ScopeNode* recent = resolver.scopes().head();
  if (current->text().empty() ||
      (recent != nullptr && (same_uri_text(new_base, current) || same_uri_text(recent->uri(), current)))) {
    return Resolver(resolver.registry(), std::move(new_base), resolver.scopes());
  }
  return Resolver(resolver.registry(), std::move(new_base), resolver.scopes().push(current));
}

core::Result<Resolver, ReferenceError> resolver_in_subresource(const Resolver& resolver, const json::Value& subschema,
                                                               Draft draft) {
  const std::optional<std::string_view> id = resource_id(draft, subschema);
  if (!id) return resolver;
  std::string_view trimmed = *id;
  while (!trimmed.empty() && trimmed.back() == '#') trimmed.remove_suffix(1);
  auto base = resolve_uri_cached(resolver.registry(), *resolver.base_uri(), trimmed);
  if (!base) return core::fail(std::move(base.error()));
  return Resolver(resolver.registry(), std::move(*base), resolver.scopes());
}

core::Result<Resolver, ReferenceError> resolver_after_segments(std::span<const PathSegment> segments,
                                                               const Resolver& resolver, const json::Value& target,
                                                               Draft draft) {
  SegmentClasses classes;
  for (const PathSegment& segment : segments) {
    if (const auto* key = std::get_if<std::string>(&segment)) {
      classes.push(classify_key(draft, *key));
    } else {
      classes.push(SegmentClass::Index);
    }
  }
  return after_segments(classes.view(), resolver, target, draft);
}

namespace {

core::Result<Resolved, ReferenceError> lookup(const Resolver& resolver, std::string_view reference, bool dynamic) {
  SharedUriRef uri;
  std::string_view fragment;
  if (!reference.empty() && reference.front() == '#') {
    uri = resolver.base_uri();
    fragment = reference.substr(1);
  } else {
    const std::size_t hash = reference.rfind('#');
    const std::string_view uri_part = hash == std::string_view::npos ? reference : reference.substr(0, hash);
    if (hash != std::string_view::npos) fragment = reference.substr(hash + 1);
    auto resolved = resolve_uri_cached(resolver.registry(), *resolver.base_uri(), uri_part);
    if (!resolved) return core::fail(std::move(resolved.error()));
    uri = std::move(*resolved);
  }

  const std::optional<Resource> resource = find_resource(resolver.registry(), uri->text());
  if (!resource) {
    return core::fail(ReferenceError(ReferenceError::Unretrievable{
        std::string(uri->text()),
        SourceError::plain("Retrieving external resources is not supported once the registry is populated")}));
  }
  if (fragment.empty()) return Resolved{resource->contents, resolver_with_base(resolver, uri), resource->draft};
  if (fragment.front() == '/') return walk_pointer(resolver, uri, *resource, fragment);
  return resolve_anchor(resolver, uri, fragment, dynamic);
}

}  // namespace

core::Result<Resolved, ReferenceError> lookup_reference(const Resolver& resolver, std::string_view reference) {
  return lookup(resolver, reference, false);
}

core::Result<Resolved, ReferenceError> lookup_dynamic_reference(const Resolver& resolver, std::string_view reference) {
  return lookup(resolver, reference, true);
}

core::Result<Resolved, ReferenceError> resolve_recursive_ref(const Resolver& resolver) {
  auto current = lookup_reference(resolver, "#");
  if (!current) return current;
  if (!sets_recursive_anchor(*current->contents)) return current;
  std::optional<ReferenceError> failure;
  resolver.scopes().for_each([&](const SharedUriRef& scope) {
    auto outer = lookup_reference(resolver, scope->text());
    if (!outer) {
      failure = std::move(outer.error());
      return false;
    }
    if (!sets_recursive_anchor(*outer->contents)) return false;
    current = std::move(outer);
    return true;
  });
  if (failure) return core::fail(std::move(*failure));
  return current;
}

}  // namespace kestrova::validator::referencing
