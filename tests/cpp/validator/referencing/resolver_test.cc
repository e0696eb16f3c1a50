/*
 * Follows references through built registries and checks the target, the base URI and the dynamic
 * scope of each answer. The fixture builds a registry from inline documents and hands out
 * resolvers placed at a chosen URI; each lookup returns contents together with a new resolver, and
 * tests chain lookups by carrying that resolver forward. The dynamic and recursive tests depend on
 * that chain, because their answers come from the scopes gathered on the way. The last test checks
 * the scope list alone, for length and release.
 */
#include "validator/referencing/resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_fixtures.h"

namespace kestrova::validator::referencing {
namespace {

using testing::parse;
using testing::RegistryBuilder;
using testing::shared_uri;

// Copies the texts out so that whole stacks can be compared with a plain vector. The callback
// returns true to keep the walk going.
std::vector<std::string> scope_texts(const Resolver& resolver) {
  std::vector<std::string> texts;
  resolver.scopes().for_each([&](const SharedUriRef& uri) {
    texts.emplace_back(uri->text());
    return true;
  });
  return texts;
}

// The registry borrows the JSON values that the builder stores. Members are destroyed in reverse
// order of declaration, so registry_ must stay below builder_ for the documents to outlive it.
class ResolverTest : public ::testing::Test {
 protected:
  // Call this once, before at(): it fills registry_, which at() dereferences. A fatal check here
  // leaves only this function, not the test that called it.
  void build(std::initializer_list<std::pair<std::string_view, std::string_view>> documents) {
    for (const auto& [uri, json] : documents) builder_.add(uri, json);
    auto built = builder_.build();
    ASSERT_TRUE(built.has_value()) << built.error().message();
    registry_.emplace(std::move(*built));
  }
  // The URI is only a starting base and need not name a registered document; some tests start from
  // one that is not there.
  Resolver at(std::string_view uri) const { return Resolver(*registry_, shared_uri(uri)); }

  RegistryBuilder builder_;
  std::optional<Registry> registry_;
};

// A pointer is percent-decoded first and then split at slashes, and only after that are "~1" and
// "~0" replaced in each token. So "a~1b" names the key "a/b", while "a%2Fb" has become two steps,
// "a" then "b". Likewise "%7E0" turns into "~0" and then "~". A trailing slash gives an empty
// token, which is a valid key in an object but not an index in an array. Indices accept "+1" and
// "01", both meaning 1.
TEST_F(ResolverTest, FragmentsAndPointers) {
  build({{"http://x.test/root.json",
          R"({"$defs":{"a/b":{"title":"slash"},"~":{"title":"tilde"},"a":{"b":{"title":"nested"}},"":{"title":"empty"}},
              "list":[{"title":"zero"},{"title":"one"},{"title":"two"}],"title":"root"})"}});
  const Resolver root = at("http://x.test/root.json");
  const struct {
    std::string_view reference;
    std::string_view title;  // of the target, or the error message
    bool ok;
  } cases[] = {
      {"#", "root", true},
      {"", "root", true},
      {"#/$defs/a~1b", "slash", true},
      {"#/$defs/a%2Fb", "nested", true},
      {"#/$defs/%7E0", "tilde", true},
      {"#/$defs/", "empty", true},
      {"#/list/+1", "one", true},
      {"#/list/01", "one", true},
      {"#/list/-1", "Failed to parse array index '-1' in pointer '/list/-1'", false},
      {"#/list/", "Failed to parse array index '' in pointer '/list/'", false},
      {"#/list/3", "Pointer '/list/3' does not exist", false},
      {"#/title/x", "Pointer '/title/x' does not exist", false},
      {"#/$defs/%FF", "Invalid percent encoding in pointer '/$defs/%FF': the decoded bytes do not represent valid UTF-8",
       false},
      {"#foo", "Anchor 'foo' does not exist", false},
      {"#foo/bar", "Anchor 'foo/bar' is invalid", false},
      {"other.json", "Resource 'http://x.test/other.json' is not present in a registry and retrieving it failed: "
                     "Retrieving external resources is not supported once the registry is populated",
       false},
      {"a b", "Invalid URI reference 'a b': unexpected character at index 1", false},
  };
  for (const auto& c : cases) {
    const auto resolved = lookup_reference(root, c.reference);
    if (c.ok) {
      // The message goes into the failure output, and the fatal check protects the dereference
      // that follows.
      ASSERT_TRUE(resolved.has_value()) << c.reference << ": " << resolved.error().message();
      EXPECT_EQ(resolved->contents->get("title")->as_string(), c.title) << c.reference;
      // The document has no "$schema" and the builder was given no draft, so the default applies.
      EXPECT_EQ(resolved->draft, Draft::Draft202012);
    } else {
      ASSERT_FALSE(resolved.has_value()) << c.reference;
      EXPECT_EQ(resolved.error().message(), c.title) << c.reference;
    }
  }
  // The message for a bad index does not tell its cause, so the cause is read from the error
  // itself. Twenty nines exceed the largest 64-bit value, 18446744073709551615, and must be
  // reported as Overflow, not InvalidDigit.
  const auto invalid_index = lookup_reference(root, "#/list/99999999999999999999");
  ASSERT_FALSE(invalid_index.has_value());
  EXPECT_EQ(std::get<ReferenceError::InvalidArrayIndex>(invalid_index.error().kind()).source, IndexParseFailure::Overflow);
}

// The last hash separates the URI from the fragment. Splitting "a#b#c" at the first one would look
// for a resource "a", which is not registered, with "b#c" as the anchor.
TEST_F(ResolverTest, UriPartEndsAtTheLastHash) {
  build({{"http://x.test/a#b", R"({"$anchor":"c","title":"hashed"})"}});
  // URI part "a#b" (the stored key, fragment included), anchor "c".
  const auto resolved = lookup_reference(at("http://x.test/root.json"), "a#b#c");
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
  EXPECT_EQ(resolved->contents->get("title")->as_string(), "hashed");
}

TEST_F(ResolverTest, PointerWalkEntersSubresourcesOnlyThroughSubschemaPositions) {
  build({{"http://x.test/root.json",
          R"({"properties":{"p":{"$id":"http://x.test/p/","$defs":{"d":{"$id":"inner.json"}}}},
              "examples":[{"$id":"http://x.test/example.json"}],"default":{"$id":"http://x.test/default.json"}})"},
         {"http://x.test/seven.json",
          R"({"$schema":"http://json-schema.org/draft-07/schema#","items":{"$id":"http://x.test/item/"},
              "definitions":{"arr":{"items":[{"$id":"http://x.test/first/"},true]}}})"}});
  const struct {
    std::string_view from;
    std::string_view reference;
    std::string_view base;
  } cases[] = {
      {"http://x.test/root.json", "#/properties/p/$defs/d", "http://x.test/p/inner.json"},
      {"http://x.test/root.json", "#/properties/p", "http://x.test/p/"},
      {"http://x.test/root.json", "#/properties", "http://x.test/root.json"},
      {"http://x.test/root.json", "#/examples/0", "http://x.test/root.json"},
      {"http://x.test/root.json", "#/default", "http://x.test/root.json"},
      {"http://x.test/seven.json", "#/items", "http://x.test/item/"},
      {"http://x.test/seven.json", "#/definitions/arr/items/0", "http://x.test/first/"},
      {"http://x.test/seven.json", "#/definitions/arr/items/1", "http://x.test/seven.json"},
  };
  for (const auto& c : cases) {
    const auto resolved = lookup_reference(at(c.from), c.reference);
    ASSERT_TRUE(resolved.has_value()) << c.reference << ": " << resolved.error().message();
    // The base is what later relative references resolve against, so a wrong one would go
    // unnoticed in the contents but break the next lookup.
    EXPECT_EQ(resolved->resolver.base_uri()->text(), c.base) << c.reference;
  }
}

// Following a reference records the resource it came from, not the one it leads to. The target
// becomes the new base and enters the stack only when a later reference leaves it.
TEST_F(ResolverTest, ScopeStackRecordsTheResourcesReferencesCameFrom) {
  build({{"http://x.test/a.json", R"({"$defs":{"x":{}}})"}, {"http://x.test/b.json", R"({"$anchor":"foo"})"}});
  const Resolver a = at("http://x.test/a.json");
  const auto local = lookup_reference(a, "#/$defs/x");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->resolver.base_uri()->text(), "http://x.test/a.json");
  // Even a pointer within the same document records its base.
  EXPECT_EQ(scope_texts(local->resolver), (std::vector<std::string>{"http://x.test/a.json"}));

  const auto to_b = lookup_reference(local->resolver, "b.json");
  ASSERT_TRUE(to_b.has_value());
  EXPECT_EQ(to_b->resolver.base_uri()->text(), "http://x.test/b.json");
  // a.json is the stack's most recent entry already: it is not pushed again (the dynamic scope is
  // the same with it once or twice in a row, and targets compiled under it are the same).
  EXPECT_EQ(scope_texts(to_b->resolver), (std::vector<std::string>{"http://x.test/a.json"}));

  const auto anchor = lookup_reference(to_b->resolver, "#foo");
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(anchor->resolver.base_uri()->text(), "http://x.test/b.json");
  // An anchor in the current resource leaves the scope as it was, unlike the pointer lookup above,
  // which recorded a.json.
  EXPECT_EQ(scope_texts(anchor->resolver), scope_texts(to_b->resolver));

  // An empty base never pushes.
  const Resolver nowhere(*registry_, make_shared_uri(text::OwnedUri()));
  EXPECT_TRUE(scope_texts(resolver_with_base(nowhere, shared_uri("http://x.test/a.json"))).empty());
}

// A dynamic reference first finds its static target. Only if that target is a dynamic anchor are
// the scopes searched for the same name, and the outermost match wins.
TEST_F(ResolverTest, DynamicAnchorResolvesToTheOutermostScopeThatDeclaresIt) {
  build({{"http://x.test/outer.json", R"({"$dynamicAnchor":"node","title":"outer"})"},
         {"http://x.test/middle.json", R"({"$dynamicAnchor":"node","title":"middle"})"},
         {"http://x.test/plain.json", R"({"$anchor":"node","title":"plain"})"},
         {"http://x.test/target.json", R"({"$dynamicAnchor":"node","title":"target"})"}});
  // Builds a scope by following each URI in turn. The start URI has no document behind it, so it
  // is on the stack but can never supply an anchor.
  const auto chain = [&](std::initializer_list<std::string_view> path) {
    Resolver resolver = at("http://x.test/start.json");
    for (const std::string_view uri : path) {
      auto next = lookup_reference(resolver, uri);
      EXPECT_TRUE(next.has_value()) << uri;
      resolver = next->resolver;
    }
    return resolver;
  };
  // The scopes hold start.json, outer.json and middle.json when the search is made. Both of the
  // latter declare "node", and outer.json was entered first, so it is chosen over middle.json and
  // over the target itself.
  const auto through_both = lookup_dynamic_reference(chain({"outer.json", "middle.json"}), "target.json#node");
  ASSERT_TRUE(through_both.has_value()) << through_both.error().message();
  EXPECT_EQ(through_both->contents->get("title")->as_string(), "outer");
  // The answer's base moves to the resource that was chosen, so relative references inside it
  // resolve from there.
  EXPECT_EQ(through_both->resolver.base_uri()->text(), "http://x.test/outer.json");

  const auto through_plain = lookup_dynamic_reference(chain({"plain.json"}), "target.json#node");
  ASSERT_TRUE(through_plain.has_value());
  // plain.json has the right name, but as an "$anchor"; a plain anchor does not take over a
  // dynamic reference.
  EXPECT_EQ(through_plain->contents->get("title")->as_string(), "target");

  // "$ref" finds the dynamic anchor where its URI names it, whatever the scope holds.
  const auto statically = lookup_reference(chain({"outer.json", "middle.json"}), "target.json#node");
  ASSERT_TRUE(statically.has_value());
  EXPECT_EQ(statically->contents->get("title")->as_string(), "target");
  EXPECT_EQ(statically->resolver.base_uri()->text(), "http://x.test/target.json");
}

TEST_F(ResolverTest, RecursiveReferenceFollowsAnUnbrokenRunOfRecursiveAnchors) {
  build({{"http://x.test/off.json", R"({"$recursiveAnchor":false,"title":"off"})"},
         {"http://x.test/on1.json", R"({"$recursiveAnchor":true,"title":"on1"})"},
         {"http://x.test/on2.json", R"({"$recursiveAnchor":true,"title":"on2"})"},
         {"http://x.test/on3.json", R"({"$recursiveAnchor":true,"title":"on3"})"},
         {"http://x.test/none.json", R"({"title":"none"})"}});
  // Starts in none.json and follows each URI, so the last one in the path is the current base and
  // the earlier ones are its scopes. The lookups are dereferenced unchecked, so each path entry
  // must be a registered document.
  const auto follow = [&](std::initializer_list<std::string_view> path) {
    Resolver resolver = at("http://x.test/none.json");
    for (const std::string_view uri : path) resolver = lookup_reference(resolver, uri)->resolver;
    const auto answer = resolve_recursive_ref(resolver);
    EXPECT_TRUE(answer.has_value());
    return std::string(answer->contents->get("title")->as_string());
  };
  // An anchor set to false counts as not set: off.json itself is the answer and no outer scope
  // replaces it.
  EXPECT_EQ(follow({"off.json"}), "off");
  // Scopes (most recent first): on2, on1, none. The run stops at "none"; on1 is the outermost.
  EXPECT_EQ(follow({"on1.json", "on2.json", "on3.json"}), "on1");
  // A scope without the anchor breaks the run even when one further out sets it.
  EXPECT_EQ(follow({"on1.json", "none.json", "on3.json"}), "on3");
}

// Stacks are linked lists that share their tails. Releasing a million nodes by nested destructor
// calls could exhaust the call stack, so the nodes have to be freed in a loop, and that loop must
// stop at a node which another stack still holds.
TEST(ScopeStack, LongChainsAreReleasedWithoutRecursion) {
  const SharedUriRef uri = shared_uri("http://x.test/a.json");
  ScopeStack stack;
  for (int i = 0; i < 1'000'000; ++i) stack = stack.push(uri);
  // Both stacks now share the whole chain; the ten pushes below extend only one of them.
  ScopeStack shared_tail = stack;
  for (int i = 0; i < 10; ++i) stack = stack.push(uri);
  stack = ScopeStack();  // releases ten nodes; the shared tail stays whole
  std::size_t length = 0;
  // The comma expression counts the node and then returns true, which keeps the walk going.
  shared_tail.for_each([&](const SharedUriRef&) { return ++length, true; });
  EXPECT_EQ(length, 1'000'000u);
  shared_tail = ScopeStack();
  // Each node held a handle to this URI, so a count of 1 proves that the whole chain was released.
  EXPECT_EQ(uri->use_count(), 1u);
}

}  // namespace
}  // namespace kestrova::validator::referencing
