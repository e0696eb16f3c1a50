// Three phases. First the caller's documents are stored and queued. Then cycles: walk every queued
// place, follow the same-document pointer targets the walks found, and fetch what the collected
// references name; a fetched document is stored and queued (with the place its fragment points to,
// when it has one) and known from then on, so the loop ends with the first cycle that stores
// nothing. Last, the embedded meta-schemas are stored and walked when some document referred to
// them; the references of that final walk are not fetched.
#include "validator/referencing/build_pass.h"

#include <algorithm>
#include <utility>

#include "core/internal_error.h"
#include "validator/referencing/build_walk.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/pointer_targets.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator::referencing {
namespace {

// A missing "$schema" and one that is not a string both read as absent. The view borrows from
// `contents`, so callers that keep the text must copy it.
std::optional<std::string_view> schema_text(const json::Value& contents) {
  const json::Value* member = contents.get("$schema");
  if (member == nullptr) return std::nullopt;
  if (const std::string* text = member->if_string()) return std::string_view(*text);
  return std::nullopt;
}

// Holds the state of one build and the steps that registry_build_pass runs in order. The
// documents, known URIs and URI cache belong to the caller and are filled in place, while the
// resources and anchors gather in `state` until the end.
class BuildPass {
 public:
  BuildPass(Documents& documents, KnownUris& known_uris, UriCache& uri_cache, Draft default_draft)
      : documents_(documents), known_uris_(known_uris), uri_cache_(uri_cache), default_draft_(default_draft) {}

  RegistryBuildState state;

  // Stores a document under `uri`: in the documents, among the known URIs, and its root with its
  // anchors as a resource. Queuing it is left to the caller, which may queue a place inside first.
  SharedUriRef store(text::OwnedUri uri, const DocumentRef& document) {
    SharedUriRef shared = make_shared_uri(std::move(uri));
    documents_.insert_or_assign(shared, document);
    // Marking the URI as known here is what stops `fetch` from retrieving a document that is
    // already stored.
    if (known_uris_.find(shared->text()) == known_uris_.end()) known_uris_.insert(shared->owned());
    // A borrowed document can be registered by direct reference to its root. An owned one is
    // registered through its DocumentRef with an empty path, which stands for the root.
    if (document->is_borrowed()) {
      register_resource(state.resources, state.anchors, shared, document->draft(), true, document->root());
    } else {
      register_located_resource(state.resources, state.anchors, shared, document, {}, document->draft(), true,
                                document->root());
    }
    return shared;
  }

  void queue_root(const SharedUriRef& uri, Draft draft) {
    state.resource_queue.push_back(QueuedResource{std::string(), uri, uri, draft});
  }

  void note_custom_meta_schema(Draft draft, const json::Value& contents) {
    // Any recognized draft needs no custom meta-schema check, so only documents read under Unknown
    // leave their "$schema" text behind.
    if (draft != Draft::Unknown) return;
    if (const auto text = schema_text(contents)) state.custom_meta_schemas.emplace_back(*text);
  }

  // Empties the queue first, because those walks are what fill the pointer targets; the targets
  // are then followed with a fresh set of seen fragments.
  [[nodiscard]] core::Result<void, ReferenceError> walk_queue() {
    if (auto walked = process_resource_queue(state, documents_, known_uris_, uri_cache_); !walked) return walked;
    SeenFragments seen_fragments;
    return process_pointer_targets(state, documents_, uri_cache_, seen_fragments);
  }

  // Fetches and stores what the pending references name, each document once.
  [[nodiscard]] core::Result<void, ReferenceError> fetch(const Retriever& retriever) {
    // Takes the whole set and leaves an empty one with the same kind of keyed hash. Without the
    // swap the build loop, which runs while references are pending, would never end.
    PendingReferences pending =
        std::exchange(state.pending_references, PendingReferences(0, PendingReferenceHash{core::process_hash_keys()}));
    for (const PendingReference& record : pending) {
      const text::UriReference resolved = record.resolved->parsed();
      // Documents are known and fetched without their fragment. Given "a.json#/x" and "a.json#/y",
      // the first fetches and stores "a.json", and the second finds it known and is skipped.
      const text::UriReference key = resolved.without_fragment();
      if (known_uris_.find(key.text()) != known_uris_.end()) continue;
      auto retrieved = retriever.retrieve(key);
      if (!retrieved) {
        // A custom meta-schema that cannot be fetched is reported by the meta-schema check.
        if (record.is_schema) continue;
        // The json-schema scheme means the reference had no real base to resolve against, so the
        // error quotes the reference as written instead of the resolved URI and the retriever's
        // message.
        if (resolved.scheme() == std::optional<std::string_view>("json-schema")) {
          return core::fail(ReferenceError(ReferenceError::Unretrievable{
              record.reference, SourceError::plain("No base URI is available")}));
        }
        return core::fail(ReferenceError(
            ReferenceError::Unretrievable{std::string(key.text()), std::move(retrieved.error())}));
      }
      // The draft has to be read before the next line moves the retrieved value into the document.
      const Draft draft = draft_of_schema(default_draft_, *retrieved);
      const DocumentRef document = StoredDocument::owned(std::move(*retrieved), draft);
      const SharedUriRef uri = store(text::OwnedUri(key), document);
      note_custom_meta_schema(draft, document->root());
      if (const auto fragment = resolved.fragment()) {
        // The place the fragment names is queued ahead of the root and under its own detected
        // draft, since a walk from the root may not reach it. A fragment that resolves to nothing
        // is no error here; the root is still queued.
        if (const json::Value* target = resolve_pointer(document->root(), *fragment)) {
          state.resource_queue.push_back(
              QueuedResource{std::string(*fragment), uri, uri, draft_of_schema(default_draft_, *target)});
        }
      }
      queue_root(uri, draft);
    }
    return {};
  }

  // Runs after the cycles, because the custom meta-schema texts and the referenced flag it decides
  // on are filled by them. The queue is empty on entry, so whatever it holds later was put there
  // by this method.
  [[nodiscard]] core::Result<void, ReferenceError> add_meta_schemas() {
    std::span<const MetaSchemaEntry> list;
    // One custom text with the modern prefix brings in the whole table, whatever the default
    // draft, and takes precedence over the shorter per-draft list.
    const bool custom_modern = std::ranges::any_of(state.custom_meta_schemas, [](const std::string& text) {
      return text.starts_with(kModernMetaSchemaPrefix);
    });
    if (custom_modern) {
      list = build_meta_schema_table();
    } else if (state.meta_schema_referenced) {
      list = draft_meta_schema_list(default_draft_);
    } else {
      return {};
    }
    for (const MetaSchemaEntry& entry : list) {
      auto uri = absolute_uri(trim_trailing_hashes(entry.uri));
      if (!uri) return core::fail(ReferenceError(std::move(uri.error())));
      // A document already stored under this URI, such as one supplied by the caller, is kept and
      // not replaced by the embedded one.
      if (documents_.find(uri->text()) != documents_.end()) continue;
      // The embedded documents live as long as the process: borrowing them is safe.
      const json::Value& root = entry.document->value();
      const Draft draft = draft_of_schema(Draft::Draft202012, root);
      queue_root(store(std::move(*uri), StoredDocument::borrowed(root, draft)), draft);
    }
    if (state.resource_queue.empty()) return {};
    return walk_queue();
  }

 private:
  Documents& documents_;
  KnownUris& known_uris_;
  UriCache& uri_cache_;
  Draft default_draft_;
};

}  // namespace

// The slices are offsets into the table, so they depend on its row order: rows 0, 1 and 2 hold one
// draft each, 3 to 9 hold 2019-09, and 10 to 18 hold 2020-12. Adding or moving a row means
// adjusting the numbers here.
std::span<const MetaSchemaEntry> draft_meta_schema_list(Draft draft) {
  const MetaSchemaTable& table = build_meta_schema_table();
  const std::span<const MetaSchemaEntry> rows(table);
  switch (draft) {
    case Draft::Draft4: return rows.subspan(0, 1);
    case Draft::Draft6: return rows.subspan(1, 1);
    case Draft::Draft7: return rows.subspan(2, 1);
    case Draft::Draft201909: return rows.subspan(3, 7);
    case Draft::Draft202012:
    case Draft::Unknown: return rows.subspan(10, 9);
  }
  return {};
}

core::Result<void, ReferenceError> process_resource_queue(RegistryBuildState& state, const Documents& documents,
                                                          KnownUris& known_uris, UriCache& uri_cache) {
  while (!state.resource_queue.empty()) {
    // The entry is moved out before the pop destroys its slot, and the walks below keep using its
    // base and URI.
    const QueuedResource entry = std::move(state.resource_queue.front());
    state.resource_queue.pop_front();
    const auto stored = documents.find(entry.document_uri->text());
    if (stored == documents.end()) continue;
    // Copying the reference keeps the document alive through the walk, along with the nodes that
    // `place` and the work stack point into.
    const DocumentRef document = stored->second;
    const json::Value* place = resolve_pointer(document->root(), entry.pointer);
    if (place == nullptr) continue;
    const bool is_root = entry.pointer.empty();
    SeenFragments seen_fragments;
    if (document->is_borrowed()) {
      std::vector<PendingWalk> work_stack;
      BuildWalkContext context{work_stack, document->root(), entry.document_uri, state,
                               known_uris, uri_cache,        seen_fragments};
      auto walked = walk_build_resource(context, entry.base, *place, entry.draft, is_root);
      // Deferred places are taken from an explicit stack, last in first out, so nesting in the
      // schema does not deepen the call stack. Each is moved out before the pop, as the next walk
      // can push onto the same vector. The first failure ends the loop.
      while (walked && !work_stack.empty()) {
        PendingWalk deferred = std::move(work_stack.back());
        work_stack.pop_back();
        walked = walk_build_resource(context, std::move(deferred.base), *deferred.node, deferred.draft, false);
      }
      if (!walked) return walked;
    } else {
      // Located entries are registered by path, so the walk needs the tokens of the starting place
      // as well as its node; the root gives an empty path.
      const std::vector<PathSegment> path = parse_pointer_tokens(entry.pointer).value_or(std::vector<PathSegment>{});
      std::vector<PendingLocatedWalk> work_stack;
      LocatedWalkContext context{work_stack, document,  entry.document_uri, state,
                                 known_uris, uri_cache, seen_fragments};
      auto walked = walk_located_resource(context, entry.base, *place, entry.draft, is_root, path);
      while (walked && !work_stack.empty()) {
        PendingLocatedWalk deferred = std::move(work_stack.back());
        work_stack.pop_back();
        walked = walk_located_resource(context, std::move(deferred.base), *deferred.node, deferred.draft, false,
                                       deferred.path);
      }
      if (!walked) return walked;
    }
  }
  return {};
}

core::Result<BuildPassOutput, ReferenceError> registry_build_pass(ResourceInputs resources,
                                                                  const RetrieverRef& retriever,
                                                                  std::optional<Draft> draft, Documents& documents,
                                                                  KnownUris& known_uris, UriCache& uri_cache,
                                                                  bool self_contained) {
  BuildPass pass(documents, known_uris, uri_cache, draft.value_or(Draft::Draft202012));

  for (auto it = resources.begin(); it != resources.end(); ++it) {
    // The draft must be read here, since the next line moves the input out of the map.
    const Draft read_under = it.value().draft(draft);
    const DocumentRef document = std::move(it.value()).into_document(draft);
    const SharedUriRef uri = pass.store(it->first, document);
    pass.note_custom_meta_schema(read_under, document->root());
    // A self-contained document (RegistryOptions) holds nothing its walks would register or fetch.
    if (!self_contained) pass.queue_root(uri, read_under);
  }
  resources.clear();

  // Each turn walks, then fetches. If A refers to B, the first turn walks A and stores B, which
  // queues B; the second walks B, finds nothing to fetch, and both containers are empty.
  // Self-contained input queues nothing and skips the loop.
  while (!pass.state.resource_queue.empty() || !pass.state.pending_references.empty()) {
    if (auto walked = pass.walk_queue(); !walked) return core::fail(std::move(walked.error()));
    if (auto fetched = pass.fetch(*retriever); !fetched) return core::fail(std::move(fetched.error()));
  }

  if (auto added = pass.add_meta_schemas(); !added) return core::fail(std::move(added.error()));

  return BuildPassOutput{std::move(pass.state.resources), std::move(pass.state.anchors),
                         std::move(pass.state.custom_meta_schemas)};
}

}  // namespace kestrova::validator::referencing
