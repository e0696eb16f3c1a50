/*
 * Tests the registry's building blocks from the options inward: how resources are entered and
 * replaced, how each input form picks its draft and becomes a document, and what a finished
 * Registry holds after a move. It then exercises the lock of the resolution cache with several
 * threads, and ends with build_registry on options that have no resources. Several checks compare
 * addresses instead of contents, because borrowed values and parents must be kept by reference and
 * not copied. Such values therefore have to outlive whatever refers to them.
 */
#include "validator/referencing/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"

namespace kestrova::validator::referencing {
namespace {

// A text that does not parse marks the test as failed but still yields a default-constructed
// value, so the caller can run on without dereferencing an empty result.
json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// The text must be a valid URI, as the parse result is dereferenced unchecked.
text::OwnedUri owned_uri(std::string_view text) { return text::OwnedUri(*text::parse_uri(text)); }

// The parent is held by address, as parent() later shows, so it must outlive the registry returned
// here.
Registry empty_registry(const Registry* parent = nullptr) {
  return Registry(ResourceMap(), AnchorMap(), make_known_uris(), parent, UriCache());
}

TEST(RegistryOptions, FreshOptionsHoldNothingAndTheDefaultRetriever) {
  const RegistryOptions options = new_registry_options();
  EXPECT_TRUE(options.resources.empty());
  EXPECT_EQ(options.parent, nullptr);
  EXPECT_FALSE(options.draft.has_value());
  // A fatal check, because the retriever is dereferenced on the next line.
  ASSERT_TRUE(options.retriever);
  const auto answer = options.retriever->retrieve(*text::parse_uri("http://x.test/any.json"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().display, "Default retriever does not fetch resources");
  EXPECT_EQ(answer.error().debug, "DefaultRetrieverError");

  const Registry parent = empty_registry();
  // Comparing addresses shows that the options point at the caller's registry itself.
  EXPECT_EQ(new_registry_options_with(parent).parent, &parent);
}

// Replacing an entry swaps the input and its draft but leaves the key at its first position.
// Iteration order would otherwise depend on how often a URI was entered.
TEST(RegistryOptions, InsertResourceReplacesByTextKeepingItsPlace) {
  const json::Value first = parse(R"({"title":"first"})");
  const json::Value second = parse(R"({"title":"second"})");
  const json::Value other = parse(R"({"title":"other"})");
  RegistryOptions options = new_registry_options();
  insert_resource(options.resources, owned_uri("http://x.test/a"), first, Draft::Draft7);
  insert_resource(options.resources, owned_uri("http://x.test/b"), other, Draft::Draft7);
  insert_resource(options.resources, owned_uri("http://x.test/a"), second, Draft::Draft4);
  ASSERT_EQ(options.resources.size(), 2u);
  // Three insertions left two entries, and the first is still "a" even though it was written last.
  const auto& [key, input] = *options.resources.begin();
  EXPECT_EQ(key.text(), "http://x.test/a");
  // The same address means that the document is borrowed, not copied; it must live as long as the
  // options use it.
  EXPECT_EQ(&input.contents(), &second);
  EXPECT_EQ(input.draft(std::nullopt), Draft::Draft4);
  EXPECT_TRUE(std::holds_alternative<ResourceInput::BorrowedResource>(input.form()));
}

// The draft is chosen in a fixed order. A resource form carries its own draft and ignores the
// options, so Draft201909 holds against Draft4. For a plain value the options' draft comes first,
// even over a "$schema" naming draft 6; without one, "$schema" decides. An unrecognised
// meta-schema gives Unknown, while a "$schema" that is not a string, or a document that is not an
// object, falls back to Draft202012.
TEST(ResourceInputs, DraftOfEachForm) {
  const json::Value declared = parse(R"({"$schema":"http://json-schema.org/draft-06/schema#"})");
  const json::Value custom = parse(R"({"$schema":"http://x.test/meta"})");
  const json::Value numbered = parse(R"({"$schema":6})");
  const json::Value plain = parse("true");
  const struct {
    ResourceInput input;
    std::optional<Draft> options_draft;
    Draft expected;
  } cases[] = {
      {ResourceInput::BorrowedValue{&declared}, std::nullopt, Draft::Draft6},
      {ResourceInput::BorrowedValue{&declared}, Draft::Draft4, Draft::Draft4},
      {ResourceInput::OwnedValue{custom}, std::nullopt, Draft::Unknown},
      {ResourceInput::SharedValue{json::make_shared_value(numbered)}, std::nullopt, Draft::Draft202012},
      {ResourceInput::OwnedValue{plain}, std::nullopt, Draft::Draft202012},
      {ResourceInput::OwnedResource{declared, Draft::Draft201909}, Draft::Draft4, Draft::Draft201909},
      {ResourceInput::BorrowedResource{&custom, Draft::Draft7}, std::nullopt, Draft::Draft7},
  };
  for (const auto& c : cases) EXPECT_EQ(c.input.draft(c.options_draft), c.expected);
}

// Turning an input into a document must neither copy a borrowed value nor duplicate a shared one,
// since resources refer to schemas by address.
TEST(ResourceInputs, DocumentsKeepTheirForm) {
  const json::Value borrowed = parse(R"({"a":1})");
  const DocumentRef from_borrowed =
      ResourceInput(ResourceInput::BorrowedValue{&borrowed}).into_document(Draft::Draft7);
  EXPECT_EQ(&from_borrowed->root(), &borrowed);
  EXPECT_EQ(from_borrowed->draft(), Draft::Draft7);

  const json::ValueRef shared = json::make_shared_value(parse(R"({"b":2})"));
  const DocumentRef from_shared = ResourceInput(ResourceInput::SharedValue{shared}).into_document({});
  EXPECT_EQ(&from_shared->root(), &shared->value());
  // Two holders, the local handle and the document: the value is shared, not cloned.
  EXPECT_EQ(shared->use_count(), 2u);

  const DocumentRef from_owned =
      ResourceInput(ResourceInput::OwnedResource{parse(R"({"c":3})"), Draft::Draft4}).into_document({});
  EXPECT_NE(from_owned->root().get("c"), nullptr);
  EXPECT_EQ(from_owned->draft(), Draft::Draft4);
}

// A Registry takes its maps by move, so they are filled first and then only read through the
// registry. The second move checks that lookups still work in the moved-to object.
TEST(RegistryRecord, HoldsWhatItIsGivenAndItsParent) {
  const json::Value schema = parse(R"({"$anchor":"a"})");
  ResourceMap resources;
  AnchorMap anchors;
  const SharedUriRef root = make_shared_uri(owned_uri("http://x.test/root"));
  register_resource(resources, anchors, root, Draft::Draft202012, true, schema);
  KnownUris known = make_known_uris();
  // The same URI goes in twice on purpose; the size of 1 checked below shows that known URIs are
  // kept by text, without duplicates.
  known.insert(owned_uri("http://x.test/root"));
  known.insert(owned_uri("http://x.test/root"));
  UriCache cache;
  cache.insert("http://x.test/root", "other.json", make_shared_uri(owned_uri("http://x.test/other.json")));

  const Registry parent = empty_registry();
  Registry registry(std::move(resources), std::move(anchors), std::move(known), &parent, std::move(cache));
  const Registry moved = std::move(registry);
  EXPECT_EQ(moved.parent(), &parent);
  // One entry remains from the two insertions of the same URI.
  EXPECT_EQ(moved.known_uris().size(), 1u);
  EXPECT_EQ(moved.resources().get("http://x.test/root")->contents(), &schema);
  EXPECT_EQ(moved.anchors().get("http://x.test/root")->get("a")->resource().contents(), &schema);
  const SharedUriRef* cached = moved.resolution_cache().uris.find("http://x.test/root", "other.json");
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ((*cached)->text(), "http://x.test/other.json");
  // The pair is the key, not the concatenation of its texts.
  EXPECT_EQ(moved.resolution_cache().uris.find("http://x.test/rootother.json", ""), nullptr);
  // A near miss, one letter short of the stored reference, must not match either.
  EXPECT_EQ(moved.resolution_cache().uris.find("http://x.test/root", "other.jso"), nullptr);
}

TEST(UpgradableSharedMutex, OneUpgraderInsertsWhileReadersPass) {
  // Each thread looks up in shared mode and, on a miss, looks again in upgradable mode and inserts
  // in exclusive mode: only one of them may ever do the work.
  ResolutionCache cache{UriCache()};
  // Counts how often the work is done. It is atomic because the threads share it, and a final
  // value above 1 would mean that two threads had both seen a miss while holding the upgradable
  // lock.
  std::atomic<int> resolutions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        cache.lock.lock_shared();
        const bool hit = cache.uris.find("http://x.test/", "a.json") != nullptr;
        cache.lock.unlock_shared();
        if (hit) continue;
        // The shared lock was given up before this one is taken, so another thread may have
        // inserted the entry in between. That is why the lookup is repeated below before any work
        // is done.
        cache.lock.lock_upgrade();
        if (cache.uris.find("http://x.test/", "a.json") == nullptr) {
          resolutions.fetch_add(1);
          // The value is built before the lock becomes exclusive, so readers are kept out only for
          // the insertion itself.
          SharedUriRef resolved = make_shared_uri(owned_uri("http://x.test/a.json"));
          cache.lock.upgrade_to_exclusive();
          cache.uris.insert("http://x.test/", "a.json", std::move(resolved));
          // After the upgrade the lock is held in exclusive mode, so this is its one release;
          // unlock_upgrade belongs to the branch that never upgraded.
          cache.lock.unlock_exclusive();
        } else {
          cache.lock.unlock_upgrade();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Eight threads with 200 rounds each make 1600 lookups, yet the URI is resolved once.
  EXPECT_EQ(resolutions.load(), 1);
  EXPECT_EQ(cache.uris.size(), 1u);
}

// Known URIs are passed on to the child's own set, whereas resources stay with the parent and are
// reached through its address.
TEST(BuildRegistry, OptionsWithoutResourcesGiveAnEmptyRegistryKnowingWhatTheParentKnew) {
  const auto parent = build_registry(new_registry_options());
  ASSERT_TRUE(parent.has_value());
  EXPECT_TRUE(parent->resources().empty());
  EXPECT_TRUE(parent->anchors().empty());
  EXPECT_TRUE(parent->known_uris().empty());

  KnownUris known = make_known_uris();
  // The grandparent knows a URI for which it has no resource, which separates what is inherited
  // from what is not.
  known.insert(owned_uri("http://x.test/known.json"));
  const Registry grand(ResourceMap(), AnchorMap(), std::move(known), nullptr, UriCache());
  const auto child = build_registry(new_registry_options_with(grand));
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(child->resources().empty());
  EXPECT_EQ(child->parent(), &grand);
  ASSERT_EQ(child->known_uris().size(), 1u);
  EXPECT_EQ(child->known_uris().begin()->text(), "http://x.test/known.json");
}

}  // namespace
}  // namespace kestrova::validator::referencing
