// Both walks share one loop over an explicit stack of frames; a policy says how a node is registered
// and how a deferred child is kept. A frame's children are pushed in reverse so that they pop in key
// order, which makes the visiting order the depth-first pre-order of a recursive walk, and the order
// in which deferred children reach the work stack the same as well.
//
// The located walk keeps the path of the node being visited in one buffer of borrowed segments:
// each frame records the length of its parent's path, and entering the frame cuts the buffer back to
// it and appends the frame's own step. Owned paths are made only for registrations and deferrals.
#include "validator/referencing/build_walk.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "validator/referencing/subresource.h"

namespace kestrova::validator::referencing {
namespace {

struct Frame {
  SharedUriRef base;
  const json::Value* node = nullptr;
  Draft draft = Draft::Draft202012;
  std::uint32_t depth = 0;
  bool is_document_root = false;
  std::size_t parent_path_length = 0;
  PathStep step;
};

// Calls visit(child, step) for every subschema of `object` under `draft`, in key order and then in
// the order of the keyword's shape.
template <class Visit>
void for_each_child(const json::Object& object, Draft draft, Visit&& visit) {
  for (const json::Member& member : object) {
    const std::optional<SubschemaShape> shape = subschema_shape(draft, member.key);
    if (!shape) continue;
    const json::Value& value = member.value;
    switch (*shape) {
      case SubschemaShape::One:
        visit(value, PathStep{PathStep::Kind::Keyword, member.key, 0, {}});
        break;
      case SubschemaShape::OneIfObject:
        if (value.is_object()) visit(value, PathStep{PathStep::Kind::Keyword, member.key, 0, {}});
        break;
      case SubschemaShape::Array:
      case SubschemaShape::ArrayOrOne:
        if (const json::Array* elements = value.if_array()) {
          for (std::size_t i = 0; i < elements->size(); ++i) {
            visit((*elements)[i], PathStep{PathStep::Kind::KeywordAndIndex, member.key, i, {}});
          }
        } else if (*shape == SubschemaShape::ArrayOrOne) {
          visit(value, PathStep{PathStep::Kind::Keyword, member.key, 0, {}});
        }
        break;
      case SubschemaShape::Object:
      case SubschemaShape::ObjectOfObjects:
        if (const json::Object* members = value.if_object()) {
          for (const json::Member& inner : *members) {
            if (*shape == SubschemaShape::ObjectOfObjects && !inner.value.is_object()) continue;
            visit(inner.value, PathStep{PathStep::Kind::KeywordAndMember, member.key, 0, inner.key});
          }
        }
        break;
    }
  }
}

class DirectPolicy {
 public:
  DirectPolicy(BuildWalkContext& context) : context_(context) {}  // NOLINT

  void enter(const Frame&) {}
  [[nodiscard]] std::size_t path_length() const noexcept { return 0; }

  // A node whose identifier resolves to its own base still reaches the registration, which then
  // only makes sure the URI has an anchor map.
  [[nodiscard]] static bool registers_identified(bool, bool) noexcept { return true; }

  void register_node(const SharedUriRef& uri, Draft draft, bool store, const json::Value& node) {
    register_resource(context_.build_state.resources, context_.build_state.anchors, uri, draft, store, node);
  }

  void defer(const SharedUriRef& base, const json::Value& child, Draft draft, const PathStep&) {
    context_.work_stack.push_back(PendingWalk{base, &child, draft});
  }

 private:
  BuildWalkContext& context_;
};

class LocatedPolicy {
 public:
  LocatedPolicy(LocatedWalkContext& context, std::span<const PathSegment> start_path)
      : context_(context), start_path_(start_path) {}

  void enter(const Frame& frame) {
    path_.resize(frame.parent_path_length);
    append(frame.step);
  }
  [[nodiscard]] std::size_t path_length() const noexcept { return path_.size(); }

  [[nodiscard]] static bool registers_identified(bool changed, bool declares_anchor) noexcept {
    return changed || declares_anchor;
  }

  void register_node(const SharedUriRef& uri, Draft draft, bool store, const json::Value& node) {
    const std::vector<PathSegment> path = owned_path(nullptr);
    register_located_resource(context_.build_state.resources, context_.build_state.anchors, uri,
                              context_.document, path, draft, store, node);
  }

  void defer(const SharedUriRef& base, const json::Value& child, Draft draft, const PathStep& step) {
    context_.work_stack.push_back(PendingLocatedWalk{owned_path(&step), base, &child, draft});
  }

 private:
  using SegmentView = std::variant<std::string_view, std::uint64_t>;

  void append(const PathStep& step) {
    if (step.kind == PathStep::Kind::Root) return;
    path_.emplace_back(step.keyword);
    if (step.kind == PathStep::Kind::KeywordAndIndex) path_.emplace_back(step.index);
    if (step.kind == PathStep::Kind::KeywordAndMember) path_.emplace_back(step.member);
  }

  // The start path, the current node's path and, when given, one more step.
  [[nodiscard]] std::vector<PathSegment> owned_path(const PathStep* extra) {
    const std::size_t length = path_.size();
    if (extra != nullptr) append(*extra);
    std::vector<PathSegment> path(start_path_.begin(), start_path_.end());
    path.reserve(path.size() + path_.size());
    for (const SegmentView& segment : path_) {
      if (const auto* key = std::get_if<std::string_view>(&segment)) {
        path.emplace_back(std::string(*key));
      } else {
        path.emplace_back(std::get<std::uint64_t>(segment));
      }
    }
    path_.resize(length);
    return path;
  }

  LocatedWalkContext& context_;
  std::span<const PathSegment> start_path_;
  std::vector<SegmentView> path_;
};

template <class Context, class Policy>
core::Result<void, ReferenceError> walk(Context& context, Policy& policy, const json::Value& document,
                                        SharedUriRef base, const json::Value& node, Draft draft,
                                        bool is_document_root) {
  RegistryBuildState& state = context.build_state;
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(base), &node, draft, 0, is_document_root, 0, PathStep{}});
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    policy.enter(frame);
    const json::Object* object = frame.node->if_object();
    if (object == nullptr) continue;
    const NodeKeywords keywords = scan_node_keywords(*object, frame.draft);
    SharedUriRef current = std::move(frame.base);

    if (keywords.identifier) {
      auto moved = resolve_node_id(current, *keywords.identifier, context.known_uris, context.uri_cache);
      if (!moved) return core::fail(std::move(moved.error()));
      current = std::move(moved->base);
      // A stored document's root was registered under its URI when it was stored.
      const bool is_stored_root = frame.is_document_root && current->text() == context.document_uri->text();
      if (!is_stored_root && Policy::registers_identified(moved->changed, keywords.declares_anchor)) {
        policy.register_node(current, frame.draft, moved->changed, *frame.node);
      }
    } else if (!frame.is_document_root && keywords.declares_anchor) {
      policy.register_node(current, frame.draft, false, *frame.node);
    }

    if (!mark_node_visited(state.visited_nodes, *frame.node, current, frame.draft) &&
        (keywords.reference || keywords.schema)) {
      auto collected = collect_node_references(current, document, keywords.reference, keywords.schema, state,
                                               context.uri_cache, context.document_uri, context.seen_fragments);
      if (!collected) return collected;
    }

    const std::size_t first_child = stack.size();
    const std::size_t path_length = policy.path_length();
    for_each_child(*object, frame.draft, [&](const json::Value& child, const PathStep& step) {
      // Scalars hold no identifiers, anchors or references.
      if (!child.is_object()) return;
      const Draft child_draft = draft_of_schema(frame.draft, child);
      if (frame.depth < kDeferDepth) {
        stack.push_back(Frame{current, &child, child_draft, frame.depth + 1, false, path_length, step});
      } else {
        policy.defer(current, child, child_draft, step);
      }
    });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
  }
  return {};
}

}  // namespace

NodeKeywords scan_node_keywords(const json::Object& object, Draft draft) noexcept {
  NodeKeywords out;
  const bool legacy = draft <= Draft::Draft7;
  const std::string_view id_keyword = draft == Draft::Draft4 ? "id" : "$id";
  const bool dynamic_anchors = draft >= Draft::Draft202012;
  bool has_anchor = false;
  for (const json::Member& member : object) {
    const std::string* text = member.value.if_string();
    if (text == nullptr) continue;
    const std::string_view key = member.key;
    if (key == id_keyword) {
      out.identifier = *text;
    } else if (key == "$ref") {
      out.reference = *text;
    } else if (key == "$schema") {
      out.schema = *text;
    } else if (!legacy && (key == "$anchor" || (dynamic_anchors && key == "$dynamicAnchor"))) {
      has_anchor = true;
    }
  }
  if (legacy) {
    out.declares_anchor = out.identifier && !out.identifier->empty() && out.identifier->front() == '#';
    if (out.declares_anchor || out.reference) out.identifier.reset();
  } else {
    out.declares_anchor = has_anchor;
  }
  return out;
}

core::Result<void, ReferenceError> walk_build_resource(BuildWalkContext& context, SharedUriRef base,
                                                       const json::Value& node, Draft draft,
                                                       bool is_document_root) {
  DirectPolicy policy(context);
  return walk(context, policy, context.document, std::move(base), node, draft, is_document_root);
}

core::Result<void, ReferenceError> walk_located_resource(LocatedWalkContext& context, SharedUriRef base,
                                                         const json::Value& node, Draft draft,
                                                         bool is_document_root,
                                                         std::span<const PathSegment> start_path) {
  LocatedPolicy policy(context, start_path);
  return walk(context, policy, context.document->root(), std::move(base), node, draft, is_document_root);
}

}  // namespace kestrova::validator::referencing
