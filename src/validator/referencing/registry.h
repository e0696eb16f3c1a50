// The registry: every resource and anchor of the schema documents it holds, by URI, the URIs it
// knows, an optional parent consulted on misses, and a cache of resolved URIs. It is built once from
// `RegistryOptions` and never changes afterwards except for that cache, which has a lock of its own;
// a built registry may therefore be read from any number of threads.
//
// Calling order: `new_registry_options` (or `new_registry_options_with` a parent), `insert_resource`
// for each document, optionally assigning `retriever` and `draft`, then `build_registry`.
#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/ref.h"
#include "core/result.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "text/uri.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/reference_error.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/shared_uri.h"
#include "validator/referencing/small_map.h"

namespace kestrova::validator::referencing {

// How a registry under construction fetches a document it does not hold. Implementations are
// shared between threads and must tolerate calls from any of them.
class Retriever : public core::RefCounted<Retriever> {
 public:
  virtual ~Retriever() = default;

  // The document at `uri`, an absolute URI without fragment; the registry owns what comes back.
  [[nodiscard]] virtual core::Result<json::Value, SourceError> retrieve(
      const text::UriReference& uri) const = 0;
};

using RetrieverRef = core::Ref<const Retriever>;

// The failure of every `DefaultRetriever` call.
struct DefaultRetrieverError {
  [[nodiscard]] static constexpr std::string_view message() noexcept {
    return "Default retriever does not fetch resources";
  }
  [[nodiscard]] static constexpr std::string_view debug() noexcept { return "DefaultRetrieverError"; }
  [[nodiscard]] SourceError to_source() const {
    return SourceError{std::string(message()), std::string(debug())};
  }
};

// The retriever that fresh options carry: fetches nothing.
class DefaultRetriever final : public Retriever {
 public:
  [[nodiscard]] core::Result<json::Value, SourceError> retrieve(
      const text::UriReference& uri) const override;
};

// A document put into the options, in one of five forms. The value forms are read under the
// options' draft, else the draft their "$schema" names, else Draft202012; the resource forms carry
// their own draft.
class ResourceInput {
 public:
  struct OwnedValue {
    json::Value value;
  };
  struct BorrowedValue {
    const json::Value* value = nullptr;  // outlives the registry
  };
  struct SharedValue {
    json::ValueRef value;
  };
  struct OwnedResource {
    json::Value value;
    Draft draft = Draft::Draft202012;
  };
  struct BorrowedResource {
    const json::Value* value = nullptr;  // outlives the registry
    Draft draft = Draft::Draft202012;
  };
  using Form = std::variant<OwnedValue, BorrowedValue, SharedValue, OwnedResource, BorrowedResource>;

  template <class F>
    requires std::is_constructible_v<Form, F&&>
  ResourceInput(F&& form) : form_(std::forward<F>(form)) {}  // NOLINT: implicit by design

  [[nodiscard]] const Form& form() const noexcept { return form_; }
  [[nodiscard]] const json::Value& contents() const noexcept;
  // The draft the build reads this input under, given the options' draft.
  [[nodiscard]] Draft draft(std::optional<Draft> options_draft) const noexcept;
  // The document the build stores for this input: owned forms as owned documents, borrowed forms as
  // borrowed ones, the shared form as a shared one.
  [[nodiscard]] DocumentRef into_document(std::optional<Draft> options_draft) &&;

 private:
  Form form_;
};

// Parsed URIs keyed by text, in insertion order, hashed with random keys drawn per set.
using KnownUris = tsl::ordered_set<text::OwnedUri, TextKeyHash, TextKeyEqual>;
[[nodiscard]] KnownUris make_known_uris();

using ResourceInputs = tsl::ordered_map<text::OwnedUri, ResourceInput, TextKeyHash, TextKeyEqual>;

class Registry;

struct RegistryOptions {
  // Iterated in insertion order, so a build meets its documents in the order they were put in.
  ResourceInputs resources;
  RetrieverRef retriever;
  // Must outlive every registry built from these options.
  const Registry* parent = nullptr;
  std::optional<Draft> draft;
  // Set by a caller that knows every document put in to be self-contained: no member anywhere in
  // it (schema or not) names an identifier ("$id", or "id" with a string), an anchor, a dialect or
  // a dynamic reference, and every "$ref" string in it begins with "#". The walks of such a
  // document find only pointers into itself, register nothing and fetch nothing, so the build
  // stores it and leaves it unwalked; the registry comes out the same.
  bool self_contained = false;
};

// Options with no resources, a `DefaultRetriever`, no parent and no draft.
[[nodiscard]] RegistryOptions new_registry_options();
// The same, consulting `parent` on misses.
[[nodiscard]] RegistryOptions new_registry_options_with(const Registry& parent);

// Puts `contents` (which must outlive the registry) under `uri` as a borrowed resource. An entry
// with the same URI text keeps its key and takes the new value; the old value is released.
void insert_resource(ResourceInputs& resources, text::OwnedUri uri, const json::Value& contents,
                     Draft draft);

// Resolved URIs by (base text, reference text).
class UriCache {
 public:
  UriCache();

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] const SharedUriRef* find(std::string_view base, std::string_view reference) const;
  // Keeps an existing entry; answers the stored URI.
  const SharedUriRef& insert(std::string_view base, std::string_view reference, SharedUriRef uri);

 private:
  struct Key {
    std::string base;
    std::string reference;
  };
  struct KeyView {
    std::string_view base;
    std::string_view reference;
  };
  struct Hash {
    using is_transparent = void;
    core::HashKeys keys;
    std::size_t operator()(const Key& key) const noexcept { return (*this)(KeyView{key.base, key.reference}); }
    std::size_t operator()(const KeyView& key) const noexcept;
  };
  struct Equal {
    using is_transparent = void;
    static KeyView view(const Key& key) noexcept { return {key.base, key.reference}; }
    static KeyView view(const KeyView& key) noexcept { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return view(a).base == view(b).base && view(a).reference == view(b).reference;
    }
  };

  tsl::ordered_map<Key, SharedUriRef, Hash, Equal> entries_;
};

// A read-write lock with a third, upgradable-shared mode: one holder at a time, beside any number of
// shared readers, that may later become exclusive. Everybody who writes holds the upgrade mutex, so
// its holder may read without the shared lock and only has to wait for readers when it upgrades.
class UpgradableSharedMutex {
 public:
  void lock_shared() { readers_.lock_shared(); }
  void unlock_shared() { readers_.unlock_shared(); }
  void lock_upgrade() { upgrade_.lock(); }
  void unlock_upgrade() { upgrade_.unlock(); }
  // Held in upgradable mode: waits until shared readers have left.
  void upgrade_to_exclusive() { readers_.lock(); }
  // Leaves exclusive mode (and with it the upgradable one).
  void unlock_exclusive() {
    readers_.unlock();
    upgrade_.unlock();
  }

 private:
  std::shared_mutex readers_;
  std::mutex upgrade_;
};

// The registry's one mutable part.
struct ResolutionCache {
  explicit ResolutionCache(UriCache entries) : uris(std::move(entries)) {}

  UpgradableSharedMutex lock;
  UriCache uris;  // touched only under `lock`
};

class Registry {
 public:
  Registry(ResourceMap resources, AnchorMap anchors, KnownUris known_uris, const Registry* parent,
           UriCache resolution_cache);

  Registry(Registry&&) noexcept = default;
  Registry& operator=(Registry&&) noexcept = default;

  [[nodiscard]] const ResourceMap& resources() const noexcept { return resources_; }
  [[nodiscard]] const AnchorMap& anchors() const noexcept { return anchors_; }
  [[nodiscard]] const KnownUris& known_uris() const noexcept { return known_uris_; }
  [[nodiscard]] const Registry* parent() const noexcept { return parent_; }
  // Shared by every reader of the registry; use only under its lock.
  [[nodiscard]] ResolutionCache& resolution_cache() const noexcept { return *resolution_cache_; }

 private:
  ResourceMap resources_;
  AnchorMap anchors_;
  KnownUris known_uris_;
  const Registry* parent_ = nullptr;
  std::unique_ptr<ResolutionCache> resolution_cache_;
};

// Runs the build pass over `options` (consumed) and assembles the registry, or answers the first
// failure; nothing partly built is handed out. A document read under Unknown needs its "$schema"
// among the URIs the registry (or its parent) knows, else the answer is `UnknownSpecification`.
[[nodiscard]] core::Result<Registry, ReferenceError> build_registry(RegistryOptions options);

}  // namespace kestrova::validator::referencing
