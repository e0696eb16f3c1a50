/*
 * Answers lookups against a registry and its chain of parents: resources by URI, anchors by URI
 * and name, and references resolved against a base. Searches start at the given registry and move
 * to a parent only when the nearer one yields nothing usable, so nearer entries win. An anchor
 * search that misses is repeated under the URI that the resource itself declares. Resolved
 * references go through the registry's cache, which is read under a shared lock and filled under
 * an upgradable lock that turns exclusive for the insertion.
 */
#include "validator/referencing/lookup.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "validator/referencing/reference_uri.h"

namespace kestrova::validator::referencing {
namespace {

// Holds the cache lock in upgradable mode until it is released or turned exclusive.
class UpgradeGuard {
 public:
  explicit UpgradeGuard(UpgradableSharedMutex& lock) : lock_(lock) { lock_.lock_upgrade(); }
  UpgradeGuard(const UpgradeGuard&) = delete;
  UpgradeGuard& operator=(const UpgradeGuard&) = delete;
  ~UpgradeGuard() {
    if (exclusive_) {
      lock_.unlock_exclusive();
    } else {
      lock_.unlock_upgrade();
    }
  }
  // To be called at most once per guard. The flag changes only after the lock has been turned, so
  // the destructor releases the mode that is really held.
  void upgrade() {
    lock_.upgrade_to_exclusive();
    exclusive_ = true;
  }

 private:
  UpgradableSharedMutex& lock_;
  bool exclusive_ = false;
};

// A missing URI, a missing name and a resource without contents all lead on to the parent, so an
// unusable nearer entry does not hide a usable one further up.
std::optional<FoundAnchor> find_in_chain(const Registry& registry, std::string_view uri, std::string_view name) {
  for (const Registry* current = &registry; current != nullptr; current = current->parent()) {
    const AnchorNameMap* names = current->anchors().get(uri);
    if (names == nullptr) continue;
    const Anchor* anchor = names->get(name);
    if (anchor == nullptr) continue;
    const json::Value* contents = anchor->resource().contents();
    if (contents == nullptr) continue;
    return FoundAnchor{anchor->name(), anchor->kind(), contents, anchor->resource().draft()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Resource> find_resource(const Registry& registry, std::string_view uri) noexcept {
  for (const Registry* current = &registry; current != nullptr; current = current->parent()) {
    if (const ResourceEntry* entry = current->resources().get(uri)) {
      if (auto resource = entry->resource()) return resource;
    }
  }
  return std::nullopt;
}

core::Result<SharedUriRef, ReferenceError> resolve_uri_cached(const Registry& registry, const SharedUri& base,
                                                              std::string_view reference) {
  ResolutionCache& cache = registry.resolution_cache();
  {
    // The inner block ends this shared hold before the guard is taken; otherwise the thread's own
    // hold would still be there when the guard turns exclusive.
    std::shared_lock reading(cache.lock);
    if (const SharedUriRef* cached = cache.uris.find(base.text(), reference)) return *cached;
  }
  UpgradeGuard guard(cache.lock);
  // Another thread may have inserted the pair between the two looks.
  if (const SharedUriRef* cached = cache.uris.find(base.text(), reference)) return *cached;
  auto resolved = resolve_reference(base, reference);
  // A failure leaves before the insertion, so it is not cached and the same pair is resolved again
  // on the next call.
  if (!resolved) return core::fail(ReferenceError(std::move(resolved.error())));
  SharedUriRef uri = make_shared_uri(std::move(*resolved));
  // The URI is already built, so the exclusive hold covers just the insertion.
  guard.upgrade();
  cache.uris.insert(base.text(), reference, uri);
  return uri;
}

core::Result<std::optional<FoundAnchor>, ReferenceError> try_find_anchor(const Registry& registry,
                                                                         std::string_view uri,
                                                                         std::string_view name) {
  // A direct hit returns before the resource's identifier is read, so a malformed identifier is no
  // error in that case.
  if (auto found = find_in_chain(registry, uri, name)) return found;
  // A resource stored under one URI may have registered its anchors under the URI it declares.
  const std::optional<Resource> resource = find_resource(registry, uri);
  if (!resource) return std::nullopt;
  const std::optional<std::string_view> id = resource_id(resource->draft, *resource->contents);
  if (!id) return std::nullopt;
  auto declared = absolute_uri(trim_trailing_hashes(*id));
  if (!declared) return core::fail(ReferenceError(std::move(declared.error())));
  // Starts again from the first registry, not from the one where the resource was found.
  std::optional<FoundAnchor> found = find_in_chain(registry, declared->text(), name);
  // Moving `declared` has to wait until the search above has finished with its text.
  if (found) found->declared_resource = make_shared_uri(std::move(*declared));
  return found;
}

core::Result<FoundAnchor, ReferenceError> find_anchor(const Registry& registry, std::string_view uri,
                                                      std::string_view name) {
  auto found = try_find_anchor(registry, uri, name);
  if (!found) return core::fail(std::move(found.error()));
  if (*found) return **found;
  // Checked only after the search has missed, so a registered name containing "/" is still found.
  // On a miss, "a/b" gives InvalidAnchor and "a" gives NoSuchAnchor.
  if (name.find('/') != std::string_view::npos) {
    return core::fail(ReferenceError(ReferenceError::InvalidAnchor{std::string(name)}));
  }
  return core::fail(ReferenceError(ReferenceError::NoSuchAnchor{std::string(name)}));
}

}  // namespace kestrova::validator::referencing
