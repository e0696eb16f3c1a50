#include "validator/compiler/node_cache.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "json/writer.h"
#include "validator/compiler/compile_context.h"

namespace kestrova::validator {

namespace {

// Members that make a reference resolve other than as a pointer into the one document under the
// one base URI, or a compile depend on the dynamic scope.
bool closes_document(const json::Member& member, Draft draft) {
  const std::string_view key = member.key;
  if (key == "$id" || key == "$anchor" || key == "$dynamicAnchor" || key == "$recursiveAnchor" ||
      key == "$schema" || key == "$dynamicRef" || key == "$recursiveRef") {
    return !member.value.is_object() && !member.value.is_array();
  }
  return key == "id" && draft == Draft::Draft4 && member.value.is_string();
}

// Whether a build over `document` may share targets; iterative.
bool document_is_shareable(const json::Value& document, Draft draft) {
  std::vector<const json::Value*> stack{&document};
  while (!stack.empty()) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (const json::Object* object = at->if_object()) {
      for (const json::Member& member : *object) {
        if (closes_document(member, draft)) return false;
        if (member.value.is_object() || member.value.is_array()) stack.push_back(&member.value);
      }
    } else if (const json::Array* items = at->if_array()) {
      for (const json::Value& item : *items) {
        if (item.is_object() || item.is_array()) stack.push_back(&item);
      }
    }
  }
  return true;
}

bool build_shares(const CompileContext& context) {
  BuildNodeSharing& sharing = context.shared().sharing;
  if (sharing.cache == nullptr) return false;
  if (sharing.document == BuildNodeSharing::Document::Unchecked) {
    sharing.document = document_is_shareable(context.root_document(), context.draft())
                           ? BuildNodeSharing::Document::Shareable
                           : BuildNodeSharing::Document::Closed;
  }
  return sharing.document == BuildNodeSharing::Document::Shareable;
}

// The hash of `value`'s text and the targets of the "$ref"s inside it, resolved by `resolver`.
const BuildNodeSharing::Subtree& subtree_of(BuildNodeSharing& sharing, const Resolver& resolver,
                                            const json::Value& value) {
  if (const auto found = sharing.subtrees.find(&value); found != sharing.subtrees.end()) {
    return found->second;
  }
  BuildNodeSharing::Subtree subtree;
  sharing.buffer.clear();
  json::append_compact(sharing.buffer, value);
  subtree.hash = core::keyed_hash(sharing.buffer, core::process_hash_keys());
  std::vector<const json::Value*> stack{&value};
  while (!stack.empty() && subtree.resolved) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (const json::Object* object = at->if_object()) {
      if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
        auto target = referencing::lookup_reference(resolver, reference->as_string());
        // A reference into another resource would read a document the key does not cover.
        if (target && target->contents != nullptr &&
            referencing::same_uri_text(target->resolver.base_uri(), resolver.base_uri())) {
          subtree.references.push_back(target->contents);
        } else {
          subtree.resolved = false;
        }
      }
      // Members pushed last to first, so the references come out in document order.
      for (auto member = object->end(); member != object->begin();) {
        --member;
        if (member->value.is_object() || member->value.is_array()) stack.push_back(&member->value);
      }
    } else if (const json::Array* items = at->if_array()) {
      for (auto item = items->end(); item != items->begin();) {
        --item;
        if (item->is_object() || item->is_array()) stack.push_back(&*item);
      }
    }
  }
  return sharing.subtrees.emplace(&value, std::move(subtree)).first->second;
}

// The keyed hash of the subtrees a compile of `contents` reads: its own and, breadth first, those
// its references reach. None when some reference does not resolve.
std::optional<std::uint64_t> closure_hash(BuildNodeSharing& sharing, const Resolver& resolver,
                                          const json::Value& contents) {
  if (const auto found = sharing.closures.find(&contents); found != sharing.closures.end()) {
    return found->second;
  }
  std::vector<const json::Value*> order{&contents};
  std::unordered_set<const json::Value*> seen{&contents};
  std::string hashes;
  std::optional<std::uint64_t> answer;
  bool resolved = true;
  for (std::size_t next = 0; next < order.size() && resolved; ++next) {
    const BuildNodeSharing::Subtree& subtree = subtree_of(sharing, resolver, *order[next]);
    resolved = subtree.resolved;
    char bytes[sizeof(std::uint64_t)];
    std::memcpy(bytes, &subtree.hash, sizeof bytes);
    hashes.append(bytes, sizeof bytes);
    // Which earlier subtree each reference reaches is part of what the compile reads.
    for (const json::Value* target : subtree.references) {
      if (seen.insert(target).second) order.push_back(target);
    }
    hashes.push_back(static_cast<char>(subtree.references.size() & 0xff));
  }
  if (resolved) answer = core::keyed_hash(hashes, core::process_hash_keys());
  sharing.closures.emplace(&contents, answer);
  return answer;
}

// The part of a key that names the target: base URI, target URI and scope.
std::string target_name(const Resolver& resolver, const SharedUriRef& target_uri) {
  std::string name;
  name.append(resolver.base_uri()->text());
  name.push_back('\0');
  name.append(target_uri->text());
  for (const referencing::ScopeNode* node = resolver.scopes().head(); node != nullptr; node = node->next()) {
    name.push_back('\0');
    name.append(node->uri()->text());
  }
  name.push_back('\1');
  return name;
}

// `name` completed by the closure hash of `contents`; none when the build does not share.
std::optional<std::string> sharing_key(const CompileContext& context, const Resolver& resolver,
                                       const json::Value& contents, std::string name) {
  if (!build_shares(context)) return std::nullopt;
  const std::optional<std::uint64_t> closure = closure_hash(context.shared().sharing, resolver, contents);
  if (!closure) return std::nullopt;
  char bytes[sizeof(std::uint64_t)];
  std::memcpy(bytes, &*closure, sizeof bytes);
  name.append(bytes, sizeof bytes);
  return name;
}

}  // namespace

const CompiledNodeCache::Entry* CompiledNodeCache::find(std::string_view key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

void CompiledNodeCache::insert(std::string_view name, std::string key, Entry entry) {
  if (!names_.contains(name)) names_.emplace(name);
  entries_.try_emplace(std::move(key), std::move(entry));
}

bool CompiledNodeCache::holds_target(std::string_view name) const { return names_.contains(name); }

std::optional<SchemaNode> take_shared_target(const CompileContext& context,
                                             const referencing::Resolved& resolved,
                                             const SharedUriRef& target_uri) {
  SharedCompileState& state = context.shared();
  if (state.sharing.cache == nullptr || resolved.contents == nullptr) return std::nullopt;
  // Most targets that never compile complete (those on a cycle) are never stored: their names
  // spare the hash of what they reach.
  std::string name = target_name(resolved.resolver, target_uri);
  if (!state.sharing.cache->holds_target(name)) return std::nullopt;
  const std::optional<std::string> key = sharing_key(context, resolved.resolver, *resolved.contents, std::move(name));
  if (!key) return std::nullopt;
  const CompiledNodeCache::Entry* entry = state.sharing.cache->find(*key);
  if (entry == nullptr || state.node_depth + entry->nesting > kMaxSchemaNesting) return std::nullopt;
  state.sharing.cache->count_hit();
  state.sharing.nesting_peak = std::max(state.sharing.nesting_peak, state.node_depth + entry->nesting);
  state.seen_targets.emplace(target_uri->text());
  state.target_cache.insert_or_assign(TargetKey{target_uri, resolved.resolver.scopes()},
                                      CachedNode{entry->node, state.targets_taken, true});
  return entry->node;
}

void share_target(const CompileContext& target_context, const json::Value& contents,
                  const SharedUriRef& target_uri, const SchemaNode& node, std::uint32_t nesting) {
  BuildNodeSharing& sharing = target_context.shared().sharing;
  if (sharing.cache == nullptr || !sharing.fill) return;
  std::string name = target_name(target_context.resolver(), target_uri);
  std::optional<std::string> key = sharing_key(target_context, target_context.resolver(), contents, name);
  if (!key) return;
  sharing.cache->insert(name, std::move(*key), CompiledNodeCache::Entry{node, nesting});
}

}  // namespace kestrova::validator
