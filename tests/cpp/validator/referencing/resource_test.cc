/*
 * Checks how schemas become registry entries: which id and anchors a schema declares under each
 * draft, how SmallMap stores them, and how the two register functions fill the resource and anchor
 * maps. Borrowed registration refers to the caller's JSON by address, so those values must outlive
 * the maps. Located registration instead shares the document and keeps a path into it. Handle
 * counts and address comparisons tell the two apart, and the map tests cover both the inline and
 * the hashed form because lookups and order must not depend on which is in use.
 */
#include "validator/referencing/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/referencing/small_map.h"

namespace kestrova::validator::referencing {
namespace {

// Records a failure for text that does not parse and still returns a value, so the test can go on.
json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// Each call makes a new handle, even for equal text. The map tests use this to tell a stored key
// from an equal one handed in later.
SharedUriRef uri(std::string_view text) { return make_shared_uri(text::OwnedUri(*text::parse_uri(text))); }

// "name:kind" for each anchor, kind p(lain) or d(ynamic).
std::string describe(const AnchorList& anchors) {
  // Keeps the order of the list, so the expected strings also fix the order in which anchors are
  // collected. An anchor with an empty name shows as ":p".
  std::string out;
  for (const Anchor& anchor : anchors) {
    if (!out.empty()) out += ",";
    out += std::string(anchor.name()) + (anchor.kind() == AnchorKind::Plain ? ":p" : ":d");
  }
  return out;
}

// Up to draft 7 an id that starts with a hash is an anchor, not an id, and only the first hash is
// removed: "##a" names "#a". A "$ref" beside the id hides the id, even when it is null, but not
// the anchor. Draft 4 reads "id" instead of "$id". Later drafts return "$id" as written, even
// "#foo", and take anchors from their own keywords; "$dynamicAnchor" counts from 2020-12 on, not
// in 2019-09. Values that are not strings are ignored.
TEST(ResourceIdAndAnchors, PerDraftRules) {
  // A missing id and an empty one are different results, hence the optional: {"$id":""} gives "",
  // not nothing.
  const struct {
    Draft draft;
    std::string_view schema;
    std::optional<std::string_view> id;
    std::string_view anchors;
  } cases[] = {
      {Draft::Draft7, R"({"$id":"#foo"})", std::nullopt, "foo:p"},
      {Draft::Draft7, R"({"$id":"#foo","$ref":"x"})", std::nullopt, "foo:p"},
      {Draft::Draft7, R"({"$id":"item.json","$ref":"x"})", std::nullopt, ""},
      {Draft::Draft7, R"({"$id":"item.json"})", "item.json", ""},
      {Draft::Draft6, R"({"$id":"","$ref":null})", std::nullopt, ""},
      {Draft::Draft6, R"({"$id":""})", "", ""},
      {Draft::Draft4, R"({"$id":"a.json"})", std::nullopt, ""},
      {Draft::Draft4, R"({"id":"a.json"})", "a.json", ""},
      {Draft::Draft4, R"({"id":"#"})", std::nullopt, ":p"},
      {Draft::Draft4, R"({"id":"##a"})", std::nullopt, "#a:p"},
      {Draft::Draft4, R"({"id":7})", std::nullopt, ""},
      {Draft::Draft202012, R"({"$id":"#foo"})", "#foo", ""},
      {Draft::Draft202012, R"({"$id":""})", "", ""},
      {Draft::Draft202012, R"({"$id":"x","$ref":"y"})", "x", ""},
      {Draft::Unknown, R"({"$id":"#u","$anchor":"a","$dynamicAnchor":"d"})", "#u", "a:p,d:d"},
      {Draft::Draft201909, R"({"$anchor":"a","$dynamicAnchor":"d","$recursiveAnchor":true})",
       std::nullopt, "a:p"},
      {Draft::Draft202012, R"({"$anchor":3,"$dynamicAnchor":"d"})", std::nullopt, "d:d"},
      {Draft::Draft202012, R"({"$recursiveAnchor":"r"})", std::nullopt, ""},
      {Draft::Draft7, R"({"$anchor":"a"})", std::nullopt, ""},
      {Draft::Draft202012, R"(["$id","$anchor"])", std::nullopt, ""},
      {Draft::Draft202012, "true", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const json::Value schema = parse(c.schema);
    EXPECT_EQ(resource_id(c.draft, schema), c.id) << draft_name(c.draft) << " " << c.schema;
    const AnchorList anchors = collect_anchors(c.draft, schema);
    EXPECT_EQ(describe(anchors), c.anchors) << draft_name(c.draft) << " " << c.schema;
    for (const Anchor& anchor : anchors) {
      // Anchors must point at the schema they were found in, not at a copy, and carry the draft
      // they were read under.
      EXPECT_EQ(anchor.resource().contents(), &schema);
      EXPECT_EQ(anchor.resource().draft(), c.draft);
    }
  }
}

// An insertion under an existing key changes the value only: the key object and its position stay.
// This has to hold in both forms and across the switch, which happens when the third distinct key
// arrives.
TEST(SmallMapForms, StaysInlineForTwoKeysThenHashesKeepingOrder) {
  SmallMap<SharedUriRef, int> map;
  const SharedUriRef k1 = uri("http://x.test/1");
  map.insert(k1, 1);
  map.insert(uri("http://x.test/2"), 2);
  map.insert(uri("http://x.test/1"), 10);  // an equal text, another handle
  EXPECT_FALSE(map.is_hashed());
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(*map.get("http://x.test/1"), 10);
  // The stored key stays: it is still the first handle, the one handed in later was released.
  map.for_each([&](const SharedUriRef& key, int) {
    if (key->text() == "http://x.test/1") {
      EXPECT_EQ(key, k1);
    }
  });
  // Two holders, the local handle and the map. A higher count would mean a leaked copy of the key.
  EXPECT_EQ(k1->use_count(), 2u);

  // The third distinct key exceeds the inline room and moves the existing entries into the hashed
  // form.
  map.insert(uri("http://x.test/3"), 3);
  EXPECT_TRUE(map.is_hashed());
  EXPECT_EQ(map.size(), 3u);
  // Overwrites a key that was moved over from the inline form; it must keep second place in the
  // order below.
  map.insert(uri("http://x.test/2"), 20);
  map.insert(uri("http://x.test/4"), 4);
  std::vector<std::string> order;
  map.for_each([&](const SharedUriRef& key, int value) {
    order.push_back(std::string(key->text()) + "=" + std::to_string(value));
  });
  EXPECT_EQ(order, (std::vector<std::string>{"http://x.test/1=10", "http://x.test/2=20",
                                             "http://x.test/3=3", "http://x.test/4=4"}));
  EXPECT_EQ(map.get("http://x.test/5"), nullptr);
  // Still two, so the switch of form left no extra copy of the first key behind.
  EXPECT_EQ(k1->use_count(), 2u);
}

// The key "a" comes back at i = 3, after "c" has made the map hashed, and must find the vector
// from the inline form. It then holds 0 and 3, and five calls leave four entries.
TEST(SmallMapForms, EntryInsertsAnEmptyValueOnlyWhenAbsent) {
  SmallMap<std::string, std::vector<int>> map;
  const char* keys[] = {"a", "b", "c", "a", "d"};
  for (int i = 0; i < 5; ++i) map.entry(keys[i]).push_back(i);
  EXPECT_TRUE(map.is_hashed());
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(*map.get("a"), (std::vector<int>{0, 3}));
  EXPECT_EQ(*map.get("d"), (std::vector<int>{4}));
}

// The flag decides whether a resource entry is stored; anchors are registered either way.
TEST(RegisterResource, AnchorsGatherPerUriAndLaterNamesWin) {
  const json::Value both = parse(R"({"$anchor":"a","$dynamicAnchor":"a"})");
  const json::Value other = parse(R"({"$anchor":"b","$dynamicAnchor":"a"})");
  const json::Value plain = parse(R"({"$anchor":"a"})");
  ResourceMap resources;
  AnchorMap anchors;
  const SharedUriRef root = uri("http://x.test/root");
  register_resource(resources, anchors, root, Draft::Draft202012, true, both);
  const AnchorNameMap* names = anchors.get("http://x.test/root");
  ASSERT_NE(names, nullptr);
  // Both keywords use the name "a", which leaves one entry. The dynamic anchor wins because it is
  // collected after the plain one.
  EXPECT_EQ(names->size(), 1u);
  EXPECT_EQ(names->get("a")->kind(), AnchorKind::Dynamic);

  // Registering more objects under the same URI adds their anchors; a later "a" replaces the
  // earlier whatever its kind, and the later resource entry wins.
  register_resource(resources, anchors, root, Draft::Draft202012, true, other);
  register_resource(resources, anchors, root, Draft::Draft202012, false, plain);
  EXPECT_EQ(names->size(), 2u);
  EXPECT_EQ(names->get("a")->kind(), AnchorKind::Plain);
  EXPECT_EQ(names->get("a")->resource().contents(), &plain);
  EXPECT_EQ(names->get("b")->resource().contents(), &other);
  EXPECT_EQ(resources.size(), 1u);
  // The last call passed false, so it replaced the anchor "a" but not the resource entry, which
  // still points at the second object.
  EXPECT_EQ(resources.get("http://x.test/root")->contents(), &other);
}

TEST(RegisterResource, ClearFlagStoresNoEntryButStillAnEmptyAnchorMap) {
  const json::Value schema = parse(R"({"type":"string"})");
  ResourceMap resources;
  AnchorMap anchors;
  register_resource(resources, anchors, uri("http://x.test/s"), Draft::Draft7, false, schema);
  EXPECT_TRUE(resources.empty());
  // A URI that was registered without anchors has an empty map, which differs from a URI that was
  // never registered and gives null.
  ASSERT_NE(anchors.get("http://x.test/s"), nullptr);
  EXPECT_TRUE(anchors.get("http://x.test/s")->empty());
}

// A located entry holds a handle to the document and its own copy of the path, and finds its
// contents by following that path. The document's address stays fixed inside the shared holder,
// which is why the contents pointer can be compared later.
TEST(RegisterLocatedResource, EntriesFollowTheirPathAndOwnTheirCopies) {
  json::Value document = parse(R"({"$defs":{"item":{"$anchor":"it","items":[{"$anchor":"x"}]}}})");
  const DocumentRef shared = StoredDocument::owned(std::move(document), Draft::Draft202012);
  std::vector<PathSegment> path = {std::string("$defs"), std::string("item"), std::string("items"),
                                   std::uint64_t{0}};
  // The path mixes object keys with an array index and leads to {"$anchor":"x"}. Only that schema
  // is registered, so the anchor "it" further up adds no holder to the count below.
  const json::Value* contents = follow_path(shared->root(), path);
  ASSERT_NE(contents, nullptr);

  ResourceMap resources;
  AnchorMap anchors;
  register_located_resource(resources, anchors, uri("http://x.test/d"), shared, path,
                            Draft::Draft202012, true, *contents);
  path.clear();  // the maps hold their own copies
  EXPECT_EQ(shared->use_count(), 3u);  // ours, the entry's and the anchor's

  const ResourceEntry* entry = resources.get("http://x.test/d");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->is_located());
  EXPECT_EQ(entry->contents(), contents);
  EXPECT_EQ(entry->path().size(), 4u);
  const Anchor* anchor = anchors.get("http://x.test/d")->get("x");
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->name(), "x");
  // Different addresses show that the anchor owns its name and does not view the document's
  // string.
  EXPECT_NE(anchor->name().data(), contents->get("$anchor")->as_string().data());
  EXPECT_EQ(anchor->resource().contents(), contents);

  // A path that leads nowhere gives no contents.
  const ResourceEntry stale = ResourceEntry::located(shared, {std::string("$defs"), std::string("gone")},
                                                     Draft::Draft202012);
  // A failed walk gives null and no resource instead of an error, so callers have to check before
  // using the contents.
  EXPECT_EQ(stale.contents(), nullptr);
  EXPECT_FALSE(stale.resource().has_value());
  // The path is right up to the array, which has one element; index 1 is just past its end.
  const ResourceEntry past_end = ResourceEntry::located(
      shared, {std::string("$defs"), std::string("item"), std::string("items"), std::uint64_t{1}},
      Draft::Draft202012);
  EXPECT_EQ(past_end.contents(), nullptr);
}

// The function returns a reference to one shared object, so repeated calls neither parse again nor
// create new handles.
TEST(DefaultBaseUri, IsOneParsedProcessWideValue) {
  const SharedUriRef& base = default_base_uri();
  EXPECT_EQ(base->text(), "json-schema:///");
  EXPECT_EQ(base->parsed().scheme(), "json-schema");
  // Compares the addresses of the handles themselves, not their texts, so a copy made for each
  // call would fail here.
  EXPECT_EQ(&default_base_uri(), &base);
}

}  // namespace
}  // namespace kestrova::validator::referencing
