/*
 * Prepares the inputs of a registry and builds it. `build_registry` starts with the parent's known
 * URIs or an empty set, and the build pass works on that set, the documents and the URI cache.
 * Custom meta-schemas are checked only after the pass, since they may be named by an identifier
 * found during it. A failure at either stage returns before a `Registry` exists.
 */
#include "validator/referencing/registry.h"

#include "core/overloaded.h"
#include "validator/referencing/build_pass.h"
#include "validator/referencing/build_state.h"
#include "validator/referencing/reference_uri.h"
#include "core/internal_error.h"

namespace kestrova::validator::referencing {
namespace {

using core::Overloaded;

}  // namespace

core::Result<json::Value, SourceError> DefaultRetriever::retrieve(const text::UriReference&) const {
  return core::fail(DefaultRetrieverError{}.to_source());
}

// The reference leads into this input or to the value it borrows or shares, so take it before
// `into_document` moves an owned value away.
const json::Value& ResourceInput::contents() const noexcept {
  return std::visit(Overloaded{
                        [](const OwnedValue& f) -> const json::Value& { return f.value; },
                        [](const BorrowedValue& f) -> const json::Value& { return *f.value; },
                        [](const SharedValue& f) -> const json::Value& { return f.value->value(); },
                        [](const OwnedResource& f) -> const json::Value& { return f.value; },
                        [](const BorrowedResource& f) -> const json::Value& { return *f.value; },
                    },
                    form_);
}

Draft ResourceInput::draft(std::optional<Draft> options_draft) const noexcept {
  if (const auto* resource = std::get_if<OwnedResource>(&form_)) return resource->draft;
  if (const auto* resource = std::get_if<BorrowedResource>(&form_)) return resource->draft;
  if (options_draft) return *options_draft;
  // "$schema" is consulted only here, so a draft set in the options wins even over a document that
  // names another.
  return draft_of_schema(Draft::Draft202012, contents());
}

DocumentRef ResourceInput::into_document(std::optional<Draft> options_draft) && {
  // Settled before the visit, because finding the draft may read "$schema" from the very value
  // that the visit moves out.
  const Draft read_under = draft(options_draft);
  return std::visit(Overloaded{
                        [&](OwnedValue& f) { return StoredDocument::owned(std::move(f.value), read_under); },
                        [&](BorrowedValue& f) { return StoredDocument::borrowed(*f.value, read_under); },
                        [&](SharedValue& f) { return StoredDocument::shared(std::move(f.value), read_under); },
                        [&](OwnedResource& f) { return StoredDocument::owned(std::move(f.value), read_under); },
                        [&](BorrowedResource& f) { return StoredDocument::borrowed(*f.value, read_under); },
                    },
                    form_);
}

KnownUris make_known_uris() { return KnownUris(0, TextKeyHash{core::process_hash_keys()}); }

RegistryOptions new_registry_options() {
  return RegistryOptions{
      ResourceInputs(0, TextKeyHash{core::process_hash_keys()}),
      core::make_ref<DefaultRetriever>(),
      nullptr,
      std::nullopt,
  };
}

RegistryOptions new_registry_options_with(const Registry& parent) {
  RegistryOptions options = new_registry_options();
  options.parent = &parent;
  return options;
}

void insert_resource(ResourceInputs& resources, text::OwnedUri uri, const json::Value& contents,
                     Draft draft) {
  // Assigning to a present key leaves its place in the order: putting in a, b and then a again
  // still builds a before b, with the newer a.
  resources.insert_or_assign(std::move(uri), ResourceInput(ResourceInput::BorrowedResource{&contents, draft}));
}

UriCache::UriCache() : entries_(0, Hash{core::process_hash_keys()}) {}

// Stored `Key`s hash through this overload too, so `find` can search with borrowed views and build
// no strings; both forms must hash alike or entries would be missed.
std::size_t UriCache::Hash::operator()(const KeyView& key) const noexcept {
  // The base's hash keys the reference's, so (a, bc) and (ab, c) land apart.
  const core::HashKeys chained{keys.k0 ^ core::keyed_hash(key.base, keys), keys.k1};
  return static_cast<std::size_t>(core::keyed_hash(key.reference, chained));
}

const SharedUriRef* UriCache::find(std::string_view base, std::string_view reference) const {
  if (entries_.empty()) return nullptr;
  const auto found = entries_.find(KeyView{base, reference});
  return found == entries_.end() ? nullptr : &found->second;
}

// When the pair is present already, `uri` is dropped, so callers should go on with the answer and
// not with what they passed.
const SharedUriRef& UriCache::insert(std::string_view base, std::string_view reference, SharedUriRef uri) {
  // The map's insert keeps an entry that is there already.
  return entries_.insert({Key{std::string(base), std::string(reference)}, std::move(uri)}).first->second;
}

// The cache lives on the heap because its mutexes cannot be moved, while a `Registry` can.
Registry::Registry(ResourceMap resources, AnchorMap anchors, KnownUris known_uris, const Registry* parent,
                   UriCache resolution_cache)
    : resources_(std::move(resources)),
      anchors_(std::move(anchors)),
      known_uris_(std::move(known_uris)),
      parent_(parent),
      resolution_cache_(std::make_unique<ResolutionCache>(std::move(resolution_cache))) {}

core::Result<Registry, ReferenceError> build_registry(RegistryOptions options) {
  // A copy, so what this build adds stays out of the parent's set.
  KnownUris known_uris = options.parent != nullptr ? options.parent->known_uris() : make_known_uris();
  Documents documents = make_documents();
  UriCache uri_cache;
  auto built = registry_build_pass(std::move(options.resources), options.retriever, options.draft, documents,
                                   known_uris, uri_cache, options.self_contained);
  // Nothing below fetches, so the options let go of the retriever here, whether the pass succeeded
  // or not.
  options.retriever = RetrieverRef();
  if (!built) return core::fail(std::move(built.error()));

  // A custom meta-schema must be a document of this registry or its parent, or an identifier in one.
  for (const std::string& meta_schema : built->custom_meta_schemas) {
    const auto uri = absolute_uri(meta_schema);
    // The fragment is cut before the search, so "urn:meta#" is looked up as "urn:meta". A name
    // that cannot be made into a URI gets the same error as an unknown one.
    if (!uri || known_uris.find(text_without_fragment(uri->text())) == known_uris.end()) {
      return core::fail(ReferenceError(ReferenceError::UnknownSpecification{meta_schema}));
    }
  }
  return Registry(std::move(built->resources), std::move(built->anchors), std::move(known_uris), options.parent,
                  std::move(uri_cache));
}

}  // namespace kestrova::validator::referencing
