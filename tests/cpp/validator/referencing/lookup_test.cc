/*
 * Exercises lookups in a registry by URI, by anchor and by relative reference, including the cache
 * that resolved references share. Registries mostly come from `RegistryBuilder`; one child is
 * assembled by hand from its maps to reach a state where an entry exists but its path leads
 * nowhere. The cache tests look at both its size and the identity of the URI objects handed out,
 * since equal text alone would not show that a result was reused. The last test repeats this with
 * several threads asking for the same references at once.
 */
#include "validator/referencing/lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixtures.h"

namespace kestrova::validator::referencing {
namespace {

using testing::parse;
using testing::RegistryBuilder;
using testing::shared_uri;

TEST(FindResource, FallsBackToTheParentAlsoWhenALocatedPathLeadsNowhere) {
  RegistryBuilder parent_builder;
  parent_builder.add("http://x.test/shared.json", R"({"title":"parent"})");
  const auto parent = parent_builder.build();
  ASSERT_TRUE(parent.has_value());

  // A located entry of the child whose path no longer resolves.
  ResourceMap resources;
  AnchorMap anchors;
  const DocumentRef document = StoredDocument::owned(parse(R"({"a":{}})"), Draft::Draft202012);
  // The document holds only the key `a`, so the path `missing` finds nothing in it although the
  // URI itself is registered in the child.
  const std::vector<PathSegment> broken = {std::string("missing")};
  register_located_resource(resources, anchors, shared_uri("http://x.test/shared.json"), document, broken,
                            Draft::Draft202012, true, document->root());
  // The child is handed the address of the parent, so the parent has to outlive it. Declaring
  // `parent` earlier ensures that, as locals are destroyed in reverse order.
  const Registry child(std::move(resources), std::move(anchors), make_known_uris(), &*parent, UriCache());

  const auto found = find_resource(child, "http://x.test/shared.json");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->contents->get("title")->as_string(), "parent");
  // A URI that neither the child nor its parent holds is a plain miss.
  EXPECT_FALSE(find_resource(child, "http://x.test/other.json").has_value());
}

TEST(FindAnchor, MissesRetriesAndErrors) {
  RegistryBuilder builder;
  // The document is stored under one URI and declares another: its subschema's anchor is registered
  // under the declared one only.
  builder.add("http://x.test/stored.json",
              R"({"$schema":"http://json-schema.org/draft-07/schema#","$id":"http://x.test/declared.json",
                  "definitions":{"a":{"$id":"#inner"}}})");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());

  // The lookup starts from the stored URI, where `inner` is not registered, and succeeds by trying
  // again under the URI the document declares in `$id`.
  const auto retried = find_anchor(*registry, "http://x.test/stored.json", "inner");
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(*retried->contents, parse(R"({"$id":"#inner"})"));

  const auto missing = find_anchor(*registry, "http://x.test/stored.json", "foo");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Anchor 'foo' does not exist");
  // A name containing a slash gets its own error, distinct from that of a well-formed name that is
  // simply not there.
  const auto invalid = find_anchor(*registry, "http://x.test/stored.json", "foo/bar");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "Anchor 'foo/bar' is invalid");
}

TEST(ResolveUriCached, ResolvesOnceCachesSuccessOnly) {
  RegistryBuilder builder;
  builder.add("http://x.test/dir/root.json", "{}");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());
  const SharedUriRef base = shared_uri("http://x.test/dir/root.json");
  // Held by reference so that the later size checks see entries added by the calls in between.
  const UriCache& cache = registry->resolution_cache().uris;
  const std::size_t before = cache.size();

  // Against `/dir/root.json`, the `..` steps out of `/dir/`, leaving `/other.json`, and the
  // fragment of the reference is kept.
  const auto first = resolve_uri_cached(*registry, *base, "../other.json#frag");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)->text(), "http://x.test/other.json#frag");
  const auto second = resolve_uri_cached(*registry, *base, "../other.json#frag");
  EXPECT_EQ(*second, *first);  // the very same shared URI
  EXPECT_EQ(cache.size(), before + 1);

  const auto failed = resolve_uri_cached(*registry, *base, "a b");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "Invalid URI reference 'a b': unexpected character at index 1");
  // The failed call must leave no entry behind, so the size is still one above the starting value.
  EXPECT_EQ(cache.size(), before + 1);

  // The base has no hierarchy to resolve `c` against. The message quotes it as `urn:a:b`, without
  // its fragment.
  const auto opaque = resolve_uri_cached(*registry, *shared_uri("urn:a:b#x"), "c");
  ASSERT_FALSE(opaque.has_value());
  EXPECT_EQ(opaque.error().message(),
            "Failed to resolve 'c' against 'urn:a:b': when base has a rootless path and no authority, reference "
            "should either have scheme, be empty or start with '#'");
}

TEST(ResolveUriCached, ThreadsRacingForTheSamePairsInsertEachOnce) {
  RegistryBuilder builder;
  builder.add("http://x.test/root.json", "{}");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());
  const SharedUriRef base = shared_uri("http://x.test/dir/root.json");
  constexpr int kThreads = 8;
  constexpr int kPairs = 64;
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  // What each thread was answered, kept alive so identities can be compared afterwards.
  std::vector<std::vector<SharedUriRef>> answers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while threads run. The rest is
    // captured by reference and stays alive past the joins below.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // After its first round a thread has asked for all 64 pairs, so the later rounds must be
      // answered with the objects already cached.
      for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kPairs; ++i) {
          const int pair = (i + t * 7) % kPairs;  // threads start at different pairs and overlap
          const auto resolved = resolve_uri_cached(*registry, *base, "item-" + std::to_string(pair) + ".json");
          if (!resolved) {
            failures.fetch_add(1);
            continue;
          }
          // Each thread appends only to its own inner vector, and the outer one is sized
          // beforehand and never grows, so no lock is needed.
          answers[static_cast<std::size_t>(t)].push_back(*resolved);
        }
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(registry->resolution_cache().uris.size(), static_cast<std::size_t>(kPairs));
  // A pair resolved twice would hand the loser of the race a URI object of its own.
  for (const auto& answered : answers) {
    for (const SharedUriRef& uri : answered) {
      const std::string_view reference = uri->text().substr(std::string_view("http://x.test/dir/").size());
      const SharedUriRef* cached = registry->resolution_cache().uris.find(base->text(), reference);
      ASSERT_NE(cached, nullptr) << uri->text();
      EXPECT_EQ(cached->get(), uri.get()) << uri->text();
    }
  }
}

}  // namespace
}  // namespace kestrova::validator::referencing
