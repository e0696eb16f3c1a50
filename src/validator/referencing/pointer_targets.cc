// Each record is reached again from its document's root, segment by segment, so that every
// identifier on the way moves the base and every "$schema" on the way changes the draft; the target
// itself then gets the full treatment of `collect_target_references`, which walks the subtree with
// an explicit stack in pre-order.
//
// Two choices where a literal reading goes wrong:
// - A member whose name is a canonical decimal number ("properties" then "0") is followed as that
//   member; the record was made by `resolve_pointer`, which reads such a token as a name on objects,
//   and skipping it would leave the references below unfetched.
// - The target's own identifier is applied once, by `collect_target_references`; moving the base on
//   the way as well would resolve a relative identifier such as "sub/a.json" twice.
#include "validator/referencing/pointer_targets.h"

#include <charconv>
#include <utility>

#include "core/internal_error.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/subresource.h"

namespace kestrova::validator::referencing {
namespace {

std::optional<std::uint64_t> canonical_index(std::string_view token) noexcept {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// One step of a pointer from `current`; nullptr when it leads nowhere.
const json::Value* step_into(const json::Value& current, const PathSegment& segment) {
  if (const auto* key = std::get_if<std::string>(&segment)) return current.get(*key);
  const std::uint64_t index = std::get<std::uint64_t>(segment);
  if (const json::Array* array = current.if_array()) return index < array->size() ? &(*array)[index] : nullptr;
  if (current.is_object()) {
    char digits[20];
    const auto written = std::to_chars(digits, digits + sizeof digits, index);
    return current.get(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
  }
  return nullptr;
}

// The base inside `node` when it declares an identifier under `draft`.
core::Result<SharedUriRef, ReferenceError> base_inside(const json::Value& node, Draft draft, SharedUriRef base,
                                                       UriCache& uri_cache) {
  std::optional<std::string_view> id = resource_id(draft, node);
  if (!id || (!id->empty() && id->front() == '#')) return base;
  if (id->ends_with('#')) id->remove_suffix(1);
  return resolve_uri_in_cache(uri_cache, *base, *id);
}

std::optional<std::string_view> string_member(const json::Value& node, std::string_view key) {
  const json::Value* member = node.get(key);
  if (member == nullptr) return std::nullopt;
  if (const std::string* text = member->if_string()) return std::string_view(*text);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<PathSegment>> parse_pointer_tokens(std::string_view text) {
  std::vector<PathSegment> segments;
  if (text.empty()) return segments;
  if (text.front() != '/') return std::nullopt;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view token = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    const UnescapedToken key = unescape_pointer_token(token);
    if (const auto index = canonical_index(key.view())) {
      segments.emplace_back(*index);
    } else {
      segments.emplace_back(std::string(key.view()));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

core::Result<void, ReferenceError> collect_target_references(const json::Value& node, SharedUriRef base,
                                                             Draft draft, const json::Value& document,
                                                             const SharedUriRef& document_uri,
                                                             RegistryBuildState& state, UriCache& uri_cache,
                                                             SeenFragments& seen_fragments) {
  struct Pending {
    const json::Value* node;
    SharedUriRef base;
    Draft draft;
  };
  std::vector<Pending> stack;
  stack.push_back(Pending{&node, std::move(base), draft});
  std::vector<Pending> children;
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    auto inner = base_inside(*current.node, current.draft, std::move(current.base), uri_cache);
    if (!inner) return core::fail(std::move(inner.error()));
    const SharedUriRef& here = *inner;
    if (mark_node_visited(state.visited_nodes, *current.node, here, current.draft)) continue;
    if (!current.node->is_object()) continue;
    // "urn:" names are not locations: nothing relative to them can be fetched.
    const bool under_urn = here->parsed().scheme() == std::optional<std::string_view>("urn");
    if (!under_urn) {
      const auto reference = string_member(*current.node, "$ref");
      const auto schema = string_member(*current.node, "$schema");
      if (reference || schema) {
        auto collected = collect_node_references(here, document, reference, schema, state, uri_cache,
                                                 document_uri, seen_fragments);
        if (!collected) return collected;
      }
    }
    children.clear();
    SubresourceIterator iterator(*current.node, current.draft);
    while (const json::Value* child = next_subresource(iterator)) {
      children.push_back(Pending{child, here, draft_of_schema(current.draft, *child)});
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return {};
}

core::Result<void, ReferenceError> process_pointer_targets(RegistryBuildState& state, const Documents& documents,
                                                           UriCache& uri_cache, SeenFragments& seen_fragments) {
  while (!state.pointer_targets.empty()) {
    std::vector<PointerTarget> records = std::exchange(state.pointer_targets, {});
    for (const PointerTarget& record : records) {
      const auto stored = documents.find(record.document_uri->text());
      if (stored == documents.end()) continue;
      const json::Value& root = stored->second->root();
      Draft draft = stored->second->draft();
      SharedUriRef base = record.document_uri;

      const auto segments = parse_pointer_tokens(record.pointer);
      const json::Value* current = &root;
      bool reached = true;
      if (segments) {
        for (const PathSegment& segment : *segments) {
          // The value being left is a parent of the target: its identifier holds below it.
          auto inner = base_inside(*current, draft, std::move(base), uri_cache);
          if (!inner) return core::fail(std::move(inner.error()));
          base = std::move(*inner);
          current = step_into(*current, segment);
          if (current == nullptr) {
            reached = false;
            break;
          }
          draft = draft_of_schema(draft, *current);
        }
      }
      if (!reached) continue;
      core::check_invariant(record.target != nullptr, "Value pointer should never be null");
      if (state.visited_nodes.contains(VisitedNode{record.target, base, draft})) continue;
      auto collected = collect_target_references(*record.target, std::move(base), draft, root,
                                                 record.document_uri, state, uri_cache, seen_fragments);
      if (!collected) return collected;
    }
  }
  return {};
}

}  // namespace kestrova::validator::referencing
