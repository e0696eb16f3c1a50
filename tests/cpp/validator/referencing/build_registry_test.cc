/*
 * Runs the registry build over small JSON Schema documents and checks which resources, anchors,
 * fetches and errors come out. Most tests feed a RegistryBuilder, call build(), then look the
 * results up by URI or compare the recorded requests. The lower-level ones call the walk, the
 * reference collector, the pointer parser or the identifier resolver directly, handing in the
 * state those functions share: the known URIs, the URI cache, the seen fragments and the work
 * stack. That state carries over between calls on purpose where a test repeats a call, and is
 * created fresh for each case in the table tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validator/referencing/build_walk.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/pointer_targets.h"
#include "registry_fixtures.h"

namespace kestrova::validator::referencing {
namespace {

using testing::owned_uri;
using testing::parse;
using testing::RegistryBuilder;
using testing::shared_uri;

// Keeps the order in which for_each hands out the entries. Callers compare the result with an
// ordered vector, so they also check that order, for example the root before the resource found
// inside it.
std::vector<std::string> resource_uris(const Registry& registry) {
  std::vector<std::string> uris;
  registry.resources().for_each([&](const SharedUriRef& uri, const ResourceEntry&) { uris.emplace_back(uri->text()); });
  return uris;
}

bool has_resource(const Registry& registry, std::string_view uri) { return find_resource(registry, uri).has_value(); }

TEST(BuildRegistry, DocumentWithoutReferencesIsWalkedOnceAndFetchesNothing) {
  RegistryBuilder builder;
  builder.add("http://x.test/root.json", R"({"properties":{"a":{"$id":"a.json","$anchor":"x"}}})").serve({});
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  EXPECT_EQ(resource_uris(*registry), (std::vector<std::string>{"http://x.test/root.json", "http://x.test/a.json"}));
  EXPECT_TRUE(builder.requests().empty());
  EXPECT_TRUE(registry->known_uris().contains(std::string_view("http://x.test/a.json")));
  EXPECT_TRUE(find_anchor(*registry, "http://x.test/a.json", "x").has_value());
}

TEST(BuildRegistry, ReferenceToTheMetaSchemaBringsInTheDraftsDocuments) {
  // The reference names a meta-schema by URI while the server has nothing to offer, so the build
  // can succeed only if the documents come from somewhere other than the retriever.
  constexpr std::string_view kDocument = R"({"$ref":"https://json-schema.org/draft/2020-12/schema"})";
  RegistryBuilder builder;
  builder.add("http://x.test/root.json", kDocument).serve({});
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  // Ten is the root, the 2020-12 schema itself and the eight vocabulary documents listed in the
  // loop below.
  EXPECT_EQ(registry->resources().size(), 10u);
  for (const std::string_view vocabulary : {"core", "applicator", "unevaluated", "validation", "meta-data",
                                            "format-annotation", "format-assertion", "content"}) {
    const std::string uri = "https://json-schema.org/draft/2020-12/meta/" + std::string(vocabulary);
    const auto resource = find_resource(*registry, uri);
    ASSERT_TRUE(resource.has_value()) << uri;
    EXPECT_EQ(resource->draft, Draft::Draft202012);
    // Each vocabulary document declares the dynamic anchor "meta", so finding it shows that these
    // documents were walked for anchors and not merely stored.
    EXPECT_TRUE(find_anchor(*registry, uri, "meta").has_value()) << uri;
  }
  EXPECT_TRUE(builder.requests().empty());

  // The options' draft picks the list: only the draft-07 meta-schema.
  RegistryBuilder draft7;
  // The document still points at the 2020-12 meta-schema, yet the build succeeds although that URI
  // is not among the resulting resources. A reference to a meta-schema therefore acts as a
  // trigger, and does not decide which documents are added.
  draft7.add("http://x.test/root.json", kDocument).draft(Draft::Draft7);
  const auto smaller = draft7.build();
  ASSERT_TRUE(smaller.has_value());
  EXPECT_EQ(resource_uris(*smaller),
            (std::vector<std::string>{"http://x.test/root.json", "http://json-schema.org/draft-07/schema"}));
}

TEST(BuildRegistry, UnretrievableReferenceSaysWhatWasMissing) {
  // The two messages differ in what they quote. With a relative document URI the reference appears
  // exactly as written, fragment included; with an absolute one it appears resolved and without
  // its fragment, since the document is what was looked for.
  const struct {
    std::string_view uri;
    std::string_view message;
  } cases[] = {
      // No absolute identifier anywhere: the reference as written, and why it could not be placed.
      {"root.json",
       "Resource 'other.json#/$defs/y' is not present in a registry and retrieving it failed: No base URI is "
       "available"},
      {"http://x.test/dir/root.json",
       "Resource 'http://x.test/dir/other.json' is not present in a registry and retrieving it failed: Default "
       "retriever does not fetch resources"},
  };
  for (const auto& c : cases) {
    RegistryBuilder builder;
    // No serve() call here: the second expected message comes from the default retriever, which
    // refuses every fetch.
    builder.add(c.uri, R"({"$defs":{"x":{"$ref":"other.json#/$defs/y"}}})");
    const auto registry = builder.build();
    ASSERT_FALSE(registry.has_value()) << c.uri;
    EXPECT_EQ(registry.error().message(), c.message);
  }
}

TEST(BuildRegistry, CustomMetaSchemaMustBeKnown) {
  constexpr std::string_view kDocument = R"({"$schema":"http://x.test/meta#"})";
  RegistryBuilder alone;
  alone.add("http://x.test/root.json", kDocument);
  const auto failed = alone.build();
  ASSERT_FALSE(failed.has_value());
  // The error carries the "$schema" text as written, with its trailing "#", even though the lookup
  // is made without it, as the next case shows.
  EXPECT_EQ(failed.error(), ReferenceError(ReferenceError::UnknownSpecification{"http://x.test/meta#"}));
  EXPECT_EQ(failed.error().message(),
            "Unknown meta-schema: 'http://x.test/meta#'. Custom meta-schemas must be registered in the registry "
            "before use");

  RegistryBuilder fetched;
  fetched.add("http://x.test/root.json", kDocument).serve({{"http://x.test/meta", R"({"type":"object"})"}});
  EXPECT_TRUE(fetched.build().has_value());

  RegistryBuilder parent_builder;
  parent_builder.add("http://x.test/meta", "{}");
  const auto parent = parent_builder.build();
  ASSERT_TRUE(parent.has_value());
  // The child adds nothing but the root document, so the custom meta-schema has to be found
  // through the parent registry. No retriever is set up that could supply it instead.
  RegistryBuilder child(*parent);
  child.add("http://x.test/root.json", kDocument);
  EXPECT_TRUE(child.build().has_value());

  // Without a scheme the text is placed under "json-schema:///", where a document of the same
  // relative name lives.
  RegistryBuilder relative;
  relative.add("meta.json", "{}").add("http://x.test/root.json", R"({"$schema":"meta.json"})");
  EXPECT_TRUE(relative.build().has_value());
}

TEST(BuildRegistry, CustomMetaSchemaUnderTheDraftPrefixBringsInEveryMetaSchema) {
  RegistryBuilder builder;
  builder.add("http://x.test/root.json", R"({"$schema":"https://json-schema.org/draft/2020-12/meta/core"})");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  // Twenty is the root plus nineteen meta-schema documents: one each for drafts 4, 6 and 7, seven
  // for 2019-09 and nine for 2020-12. A "$schema" naming a vocabulary document takes the whole
  // set, where a "$ref" to the 2020-12 schema took just the nine.
  EXPECT_EQ(registry->resources().size(), 20u);
  EXPECT_TRUE(has_resource(*registry, "http://json-schema.org/draft-04/schema"));
  EXPECT_TRUE(has_resource(*registry, "https://json-schema.org/draft/2019-09/meta/format"));
}

TEST(BuildRegistry, CallersDocumentUnderAMetaSchemaUriStays) {
  RegistryBuilder builder;
  // The caller claims the URI of a document that the root's "$ref" is about to bring in. Adding
  // the draft's documents must skip URIs already taken, or the caller's content would be replaced
  // without any error.
  builder.add("https://json-schema.org/draft/2020-12/meta/core", R"({"title":"mine"})")
      .add("http://x.test/root.json", R"({"$ref":"https://json-schema.org/draft/2020-12/schema"})");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());
  const auto core = find_resource(*registry, "https://json-schema.org/draft/2020-12/meta/core");
  ASSERT_TRUE(core.has_value());
  EXPECT_EQ(*core->contents, parse(R"({"title":"mine"})"));
}

TEST(BuildRegistry, RetrievedDocumentsAreReadUnderTheirOwnDraftElseThePasses) {
  const std::map<std::string, std::string> served = {
      {"http://x.test/plain.json", R"({"type":"string"})"},
      {"http://x.test/seven.json", R"({"$schema":"http://json-schema.org/draft-07/schema#"})"},
  };
  const struct {
    // Draft given to the build as a whole; when it is empty, the expectation below is 2020-12.
    std::optional<Draft> options_draft;
    // Draft expected for the retrieved document that has no "$schema" of its own.
    Draft plain;
  } cases[] = {{std::nullopt, Draft::Draft202012}, {Draft::Draft4, Draft::Draft4}};
  for (const auto& c : cases) {
    RegistryBuilder builder;
    // The root's draft is fixed explicitly to 2020-12 in both rounds. In the Draft4 round this
    // separates two possible sources: plain.json must come out as Draft4 from the options, not as
    // 2020-12 from the document that refers to it.
    builder.add_resource("http://x.test/root.json", R"({"allOf":[{"$ref":"plain.json"},{"$ref":"seven.json"}]})",
                         Draft::Draft202012)
        .serve(served);
    if (c.options_draft) builder.draft(*c.options_draft);
    const auto registry = builder.build();
    ASSERT_TRUE(registry.has_value()) << registry.error().message();
    EXPECT_EQ(find_resource(*registry, "http://x.test/plain.json")->draft, c.plain);
    // Its own "$schema" wins in both rounds, whatever the options say.
    EXPECT_EQ(find_resource(*registry, "http://x.test/seven.json")->draft, Draft::Draft7);
  }
}

TEST(BuildRegistry, FragmentOfARetrievedDocumentIsWalkedAsAPlaceOfItsOwn) {
  // "components" is no subschema keyword: only the fragment's walk reaches the identifier there.
  const std::map<std::string, std::string> served = {
      {"http://x.test/lib.json", R"({"components":{"a":{"$id":"inner.json","$ref":"deeper.json"}}})"},
      {"http://x.test/deeper.json", "{}"},
  };
  RegistryBuilder builder;
  // The second reference asks for an anchor "x" that lib.json does not declare. The build still
  // succeeds, so a plain name that leads nowhere is not reported at this stage.
  builder.add("http://x.test/root.json", R"({"allOf":[{"$ref":"lib.json#/components/a"},{"$ref":"lib.json#x"}]})")
      .serve(served);
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  EXPECT_TRUE(has_resource(*registry, "http://x.test/inner.json"));
  EXPECT_TRUE(has_resource(*registry, "http://x.test/deeper.json"));
  // Two references into one document fetch it once.
  EXPECT_EQ(builder.requests(), (std::vector<std::string>{"http://x.test/lib.json", "http://x.test/deeper.json"}));

  RegistryBuilder missing;
  // The document can be fetched but the pointer leads to nothing in it. That is no build error;
  // the fragment simply adds no walk, so the identifier below "components" stays unfound.
  missing.add("http://x.test/root.json", R"({"$ref":"lib.json#/components/nothing"})").serve(served);
  const auto without = missing.build();
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(has_resource(*without, "http://x.test/inner.json"));
}

TEST(BuildRegistry, SchemaTargetThatCannotBeFetchedIsNotAReferenceFailure) {
  RegistryBuilder builder;
  builder.add("http://x.test/root.json", R"({"properties":{"a":{"$schema":"http://x.test/meta.json"}}})").serve({});
  EXPECT_TRUE(builder.build().has_value());
  // The request proves that the fetch was tried and failed, rather than skipped. A "$ref" to the
  // same missing document would fail the build, as the unretrievable cases above show.
  EXPECT_EQ(builder.requests(), (std::vector<std::string>{"http://x.test/meta.json"}));
}

// Which identifiers and anchors the walks find, draft by draft.
TEST(BuildWalk, SubschemaKeywordsAndIdentifiersPerDraft) {
  const struct {
    std::string_view name;
    std::string_view document;
    std::vector<std::string> present;
    // URIs that must not be resources, either because the walk does not enter that keyword in that
    // draft or because the draft ignores the identifier. Note that draft 4 spells the identifier
    // "id", so its case uses other member names than the draft 6 one.
    std::vector<std::string> absent;
  } cases[] = {
      {"2020-12 items array is no subschema position",
       R"({"$schema":"https://json-schema.org/draft/2020-12/schema","items":[{"$id":"e.json"}]})", {},
       {"http://x.test/e.json"}},
      {"2019-09 items array elements are walked",
       R"({"$schema":"https://json-schema.org/draft/2019-09/schema","items":[{"$id":"e.json"}]})",
       {"http://x.test/e.json"}, {}},
      {"draft 6 has no if, $defs or prefixItems",
       R"({"$schema":"http://json-schema.org/draft-06/schema#","if":{"$id":"a.json"},"$defs":{"b":{"$id":"b.json"}},
           "prefixItems":[{"$id":"c.json"}]})",
       {}, {"http://x.test/a.json", "http://x.test/b.json", "http://x.test/c.json"}},
      {"draft 4 walks the later keywords too",
       R"({"$schema":"http://json-schema.org/draft-04/schema#","if":{"id":"a.json"},"$defs":{"b":{"id":"b.json"}},
           "prefixItems":[{"id":"c.json"}]})",
       {"http://x.test/a.json", "http://x.test/b.json", "http://x.test/c.json"}, {}},
      {"a child's draft-07 $schema governs its subtree, siblings stay 2020-12",
       R"({"$defs":{"old":{"$schema":"http://json-schema.org/draft-07/schema#","$id":"old.json",
           "$defs":{"hidden":{"$id":"hidden.json"}},"definitions":{"seen":{"$id":"seen.json"}}},
           "new":{"$defs":{"n":{"$id":"new.json"}}}}})",
       {"http://x.test/old.json", "http://x.test/seen.json", "http://x.test/new.json"}, {"http://x.test/hidden.json"}},
      {"a child with an unknown $schema reads like 2020-12",
       R"({"$schema":"http://json-schema.org/draft-07/schema#","properties":{"p":{"$schema":"http://x.test/m",
           "prefixItems":[{"$id":"p.json"}]}}})",
       {"http://x.test/p.json"}, {}},
      {"draft 7 ignores an identifier beside $ref",
       R"({"$schema":"http://json-schema.org/draft-07/schema#","definitions":{"a":{"$id":"a.json","$ref":"#/definitions/b"},
           "b":{}}})",
       {}, {"http://x.test/a.json"}},
      {"scalars and misshapen keywords are passed over",
       R"({"$schema":5,"properties":[{"$id":"x.json"}],"allOf":{"a":{"$id":"y.json"}},"not":true})", {},
       {"http://x.test/x.json", "http://x.test/y.json"}},
  };
  for (const auto& c : cases) {
    // Every case runs through both ways of adding a document, since both must find the same
    // identifiers. A change to keyword handling in one walk that is not made in the other shows up
    // here.
    for (const bool owned : {false, true}) {
      RegistryBuilder builder;
      if (owned) {
        builder.add_owned("http://x.test/root.json", c.document);
      } else {
        builder.add("http://x.test/root.json", c.document);
      }
      const auto registry = builder.build();
      ASSERT_TRUE(registry.has_value()) << c.name << ": " << registry.error().message();
      for (const std::string& uri : c.present) EXPECT_TRUE(has_resource(*registry, uri)) << c.name << " " << uri;
      for (const std::string& uri : c.absent) EXPECT_FALSE(has_resource(*registry, uri)) << c.name << " " << uri;
    }
  }
}

TEST(BuildWalk, FragmentIdentifiersAreAnchorsUnderTheCurrentBase) {
  for (const bool owned : {false, true}) {
    RegistryBuilder builder;
    // The root's "$id" moves the base to base.json before "definitions" is walked. "#foo"
    // therefore becomes the anchor "foo" of base.json, not of the URI under which the document was
    // added.
    const std::string_view document = R"({"$schema":"http://json-schema.org/draft-07/schema#","$id":"http://x.test/base.json",
        "definitions":{"a":{"$id":"#foo","type":"string"}}})";
    if (owned) {
      builder.add_owned("http://x.test/root.json", document);
    } else {
      builder.add("http://x.test/root.json", document);
    }
    const auto registry = builder.build();
    ASSERT_TRUE(registry.has_value());
    const auto anchor = find_anchor(*registry, "http://x.test/base.json", "foo");
    ASSERT_TRUE(anchor.has_value()) << anchor.error().message();
    // The anchor leads to the whole object that carries the identifier, "$id" member included.
    EXPECT_EQ(*anchor->contents, parse(R"({"$id":"#foo","type":"string"})"));
    EXPECT_EQ(anchor->draft, Draft::Draft7);
    // The root's own identifier differs from the document's URI: stored under both.
    EXPECT_TRUE(has_resource(*registry, "http://x.test/root.json"));
    EXPECT_TRUE(has_resource(*registry, "http://x.test/base.json"));
  }

  // From 2019-09 on a "#..." identifier is no anchor and keeps the base; the object's own anchors are
  // stored under that base.
  RegistryBuilder modern;
  // Three names on one object, so that each can be checked separately: "#x" must leave no trace,
  // while "p" and "d" must be stored with their different kinds.
  modern.add("http://x.test/root.json", R"({"$defs":{"a":{"$id":"#x","$anchor":"p","$dynamicAnchor":"d"}}})");
  const auto registry = modern.build();
  ASSERT_TRUE(registry.has_value());
  // Just the root: "#x" has created no second resource.
  EXPECT_EQ(registry->resources().size(), 1u);
  EXPECT_EQ(find_anchor(*registry, "http://x.test/root.json", "p")->kind, AnchorKind::Plain);
  EXPECT_EQ(find_anchor(*registry, "http://x.test/root.json", "d")->kind, AnchorKind::Dynamic);
  EXPECT_FALSE(find_anchor(*registry, "http://x.test/root.json", "x").has_value());
}

TEST(BuildWalk, LaterOfTwoSameIdentifiersWins) {
  RegistryBuilder builder;
  builder.add("http://x.test/root.json", R"({"$defs":{"a":{"$id":"same.json","title":"a"},"b":{"$id":"same.json","title":"b"}}})");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());
  EXPECT_EQ(find_resource(*registry, "http://x.test/same.json")->contents->get("title")->as_string(), "b");
}

TEST(BuildWalk, InvalidIdentifierStopsTheBuild) {
  RegistryBuilder builder;
  // The space is at index 1 of "a b.json", counted from zero, which is the position the message
  // reports. The identifier is quoted as written, not joined to the base.
  builder.add("http://x.test/root.json", R"({"$defs":{"a":{"$id":"a b.json"}}})");
  const auto registry = builder.build();
  ASSERT_FALSE(registry.has_value());
  EXPECT_EQ(registry.error().message(), "Invalid URI reference 'a b.json': unexpected character at index 1");
}

// Builds the chain from the inside out with a loop, so that its depth costs no call stack. A depth
// of 2 gives {"not":{"not":{"$id":...}}}, and a depth of 0 gives the identifier object alone. The
// path to the identifier is thus exactly depth segments long.
json::Value nested_not(std::size_t depth, std::string_view innermost_id) {
  json::Object innermost;
  innermost.insert_or_assign("$id", json::Value::string(std::string(innermost_id)));
  json::Value value(std::move(innermost));
  for (std::size_t i = 0; i < depth; ++i) {
    json::Object wrapper;
    wrapper.insert_or_assign("not", std::move(value));
    // Gives value a new content after it was moved into the wrapper, so each round starts from a
    // valid chain one level deeper.
    value = json::Value(std::move(wrapper));
  }
  return value;
}

TEST(BuildWalk, DeepDocumentsAreWalkedCompletely) {
  // Far more levels than a recursive walk could afford.
  const json::Value deep = nested_not(3000, "deep.json");
  RegistryBuilder builder;
  builder.add_owned("http://x.test/owned.json", nested_not(3000, "deep-owned.json"));
  // Puts the document in by hand instead of through the builder, to take the other of the two
  // walks; the owned document is built further down.
  auto options = new_registry_options();
  insert_resource(options.resources, owned_uri("http://x.test/borrowed.json"), deep, Draft::Draft202012);
  const auto borrowed = build_registry(std::move(options));
  ASSERT_TRUE(borrowed.has_value());
  EXPECT_TRUE(has_resource(*borrowed, "http://x.test/deep.json"));

  const auto owned = builder.build();
  ASSERT_TRUE(owned.has_value());
  // Reads the stored entry itself, because find_resource returns the resolved contents and would
  // hide how the entry records its place.
  const ResourceEntry* entry = owned->resources().get("http://x.test/deep-owned.json");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->is_located());
  // One "not" segment for each level, so no level was lost or counted twice where the walk paused
  // and went on.
  EXPECT_EQ(entry->path().size(), 3000u);
  EXPECT_TRUE(has_resource(*owned, "http://x.test/deep-owned.json"));
}

TEST(BuildWalk, ChildrenBelowTheDepthLimitAreLeftOnTheWorkStack) {
  const json::Value deep = nested_not(300, "deep.json");
  RegistryBuildState state;
  KnownUris known = make_known_uris();
  UriCache cache;
  SeenFragments seen;
  std::vector<PendingWalk> work_stack;
  const SharedUriRef uri = shared_uri("http://x.test/root.json");
  // The context is tied to the local stack and state, so whatever a walk pushes or records can be
  // seen here, and every later call with the same context carries on from it.
  BuildWalkContext context{work_stack, deep, uri, state, known, cache, seen};
  ASSERT_TRUE(walk_build_resource(context, uri, deep, Draft::Draft202012, true).has_value());
  // One entry is enough for the remainder, because each level of this chain has a single child.
  // The null lookup below confirms that the walk stopped before reaching the identifier at the
  // bottom.
  ASSERT_EQ(work_stack.size(), 1u);
  EXPECT_EQ(state.resources.get("http://x.test/deep.json"), nullptr);
  // Resumed from the stack, the rest of the chain is walked.
  while (!work_stack.empty()) {
    // Must be taken out and popped before the walk runs, since the walk may push onto this same
    // vector: a reference to back() could dangle, and a later pop could remove the new entry
    // instead of the finished one.
    PendingWalk next = std::move(work_stack.back());
    work_stack.pop_back();
    // Continues with the base and draft saved in the entry, not with those of the root. The last
    // argument is true for a walk that starts at the document and false for one taken from the
    // stack.
    ASSERT_TRUE(walk_build_resource(context, std::move(next.base), *next.node, next.draft, false).has_value());
  }
  EXPECT_NE(state.resources.get("http://x.test/deep.json"), nullptr);
}

TEST(BuildWalk, NodeReachedAgainUnderTheSameBaseIsCollectedOnce) {
  const json::Value document = parse(R"({"allOf":[{"$ref":"a.json"},{"$schema":"b.json"}]})");
  RegistryBuildState state;
  KnownUris known = make_known_uris();
  UriCache cache;
  SeenFragments seen;
  std::vector<PendingWalk> work_stack;
  const SharedUriRef uri = shared_uri("http://x.test/root.json");
  BuildWalkContext context{work_stack, document, uri, state, known, cache, seen};
  ASSERT_TRUE(walk_build_resource(context, uri, document, Draft::Draft202012, true).has_value());
  // One record for the "$ref" to a.json and one for the "$schema" naming b.json.
  ASSERT_EQ(state.pending_references.size(), 2u);
  // The root object and the two elements of "allOf"; the array itself is not counted as a node.
  EXPECT_EQ(state.visited_nodes.size(), 3u);
  // Clears the records but leaves visited_nodes as it is. Anything that turns up after the next
  // walk would then have been collected a second time.
  state.pending_references.clear();
  ASSERT_TRUE(walk_build_resource(context, uri, document, Draft::Draft202012, true).has_value());
  EXPECT_TRUE(state.pending_references.empty());
  // Another base object with the same text is another base.
  ASSERT_TRUE(walk_build_resource(context, shared_uri("http://x.test/root.json"), document, Draft::Draft202012, true)
                  .has_value());
  EXPECT_EQ(state.pending_references.size(), 2u);
}

TEST(LocatedWalk, EntriesKeepTheirPathFromTheDocumentsRoot) {
  RegistryBuilder builder;
  // The last subschema names itself "root.json", which resolves to the URI the document already
  // has. The root's entry must survive this, so its expected path below is empty and not "$defs",
  // "same".
  builder.add_owned("http://x.test/root.json",
                    R"({"properties":{"a":{"$id":"a.json"}},"allOf":[{},{"$id":"second.json"}],
                        "items":{"$id":"items.json"},"$defs":{"same":{"$id":"root.json"}}})");
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());
  const struct {
    std::string_view uri;
    // Member names are strings and array positions are integers: the second element of "allOf" is
    // the string "allOf" followed by the number 1.
    std::vector<PathSegment> path;
  } cases[] = {
      {"http://x.test/a.json", {std::string("properties"), std::string("a")}},
      {"http://x.test/second.json", {std::string("allOf"), std::uint64_t{1}}},
      {"http://x.test/items.json", {std::string("items")}},
      {"http://x.test/root.json", {}},
  };
  for (const auto& c : cases) {
    const ResourceEntry* entry = registry->resources().get(c.uri);
    ASSERT_NE(entry, nullptr) << c.uri;
    EXPECT_TRUE(entry->is_located());
    EXPECT_EQ(std::vector<PathSegment>(entry->path().begin(), entry->path().end()), c.path) << c.uri;
  }
}

TEST(LocatedWalk, FragmentPlaceStartsFromItsPath) {
  RegistryBuilder builder;
  // The fragment's walk begins two levels inside lib.json. It has to carry "$defs" and "x" along
  // as its starting path, or an entry it stores would read "properties", "p" and point to a wrong
  // place when followed from the document's root.
  builder.add("http://x.test/root.json", R"({"$ref":"lib.json#/$defs/x"})")
      .serve({{"http://x.test/lib.json", R"({"$defs":{"x":{"properties":{"p":{"$id":"p.json"}}}}})"}});
  const auto registry = builder.build();
  ASSERT_TRUE(registry.has_value());
  const ResourceEntry* entry = registry->resources().get("http://x.test/p.json");
  ASSERT_NE(entry, nullptr);
  const std::vector<PathSegment> expected = {std::string("$defs"), std::string("x"), std::string("properties"),
                                             std::string("p")};
  EXPECT_EQ(std::vector<PathSegment>(entry->path().begin(), entry->path().end()), expected);
}

TEST(PointerTokens, SplitUnescapeAndReadCanonicalIndexes) {
  const struct {
    std::string_view text;
    // Empty when the text is no pointer, which is different from an empty list: "" is a valid
    // pointer to the whole document, while "a" and "#/a" do not begin with a slash.
    std::optional<std::vector<PathSegment>> segments;
  } cases[] = {
      {"", std::vector<PathSegment>{}},
      {"/items/0", std::vector<PathSegment>{std::string("items"), std::uint64_t{0}}},
      {"/a~1b/~0", std::vector<PathSegment>{std::string("a/b"), std::string("~")}},
      {"/01", std::vector<PathSegment>{std::string("01")}},
      {"/-", std::vector<PathSegment>{std::string("-")}},
      {"/", std::vector<PathSegment>{std::string()}},
      {"//a", std::vector<PathSegment>{std::string(), std::string("a")}},
      {"/18446744073709551615", std::vector<PathSegment>{std::uint64_t{18446744073709551615ULL}}},
      {"/18446744073709551616", std::vector<PathSegment>{std::string("18446744073709551616")}},
      {"#/a", std::nullopt},
      {"a", std::nullopt},
  };
  // The table marks the edges. "/" holds one empty token. "01" and "-" stay strings because they
  // are not canonical indexes. 18446744073709551615 is the largest 64-bit value and becomes a
  // number, while the next one would overflow and so stays a string.
  for (const auto& c : cases) EXPECT_EQ(parse_pointer_tokens(c.text), c.segments) << c.text;
}

TEST(PointerTargets, ReferencesBelowUnlistedMembersAreFetchedInTheSameBuild) {
  const struct {
    std::string_view name;
    // In most cases the pointer passes through "components", which the ordinary walk does not
    // enter. The "$ref" at its end can therefore be found only by following the root's local
    // pointer, and it must be resolved against whatever identifiers lie on the way.
    std::string_view document;
    std::vector<std::string> requests;
  } cases[] = {
      {"relative reference under components",
       R"({"$ref":"#/components/schemas/pet","components":{"schemas":{"pet":{"$ref":"other.json"}}}})",
       {"http://x.test/a/other.json"}},
      {"identifier of any object on the way moves the base",
       R"({"$ref":"#/components/s/pet","components":{"s":{"$id":"http://y.test/lib/","pet":{"$ref":"other.json"}}}})",
       {"http://y.test/lib/other.json"}},
      {"identifier of a subschema on the way moves the base",
       R"({"$ref":"#/$defs/lib/components/pet","$defs":{"lib":{"$id":"http://y.test/lib/","components":{"pet":{"$ref":"other.json"}}}}})",
       {"http://y.test/lib/other.json"}},
      {"a draft-07 $schema on the way ignores the identifier beside $ref",
       R"({"$ref":"#/components/pet","components":{"$schema":"http://json-schema.org/draft-07/schema#",
           "pet":{"$id":"sub/x.json","$ref":"y.json"}}})",
       {"http://x.test/a/y.json"}},
      {"the target's own relative identifier applies once",
       R"({"$ref":"#/components/pet","components":{"pet":{"$id":"sub/x.json","$ref":"y.json"}}})",
       {"http://x.test/a/sub/y.json"}},
      {"a member named by digits is followed as a member",
       R"({"$ref":"#/components/0","components":{"0":{"$ref":"other.json"}}})", {"http://x.test/a/other.json"}},
      {"nothing below a urn base",
       R"({"$id":"urn:example:root","$ref":"#/components/a","components":{"a":{"$ref":"other.json"}}})", {}},
  };
  for (const auto& c : cases) {
    RegistryBuilder builder;
    // Both y.json documents are served, the one under a/ and the one under a/sub/, so taking the
    // wrong base for that reference shows as a different request and not as a failed build.
    builder.add("http://x.test/a/root.json", c.document)
        .serve({{"http://x.test/a/other.json", "{}"}, {"http://y.test/lib/other.json", "{}"},
                {"http://x.test/a/sub/y.json", "{}"}, {"http://x.test/a/y.json", "{}"}});
    const auto registry = builder.build();
    ASSERT_TRUE(registry.has_value()) << c.name << ": " << registry.error().message();
    EXPECT_EQ(builder.requests(), c.requests) << c.name;
  }
}

TEST(ReferenceCollection, WhatEachReferenceRecords) {
  const json::Value document = parse(R"({"definitions":{"a":{"type":"string"}}})");
  const SharedUriRef base = shared_uri("http://x.test/dir/root.json");
  const struct {
    std::string_view name;
    std::optional<std::string_view> reference;
    std::optional<std::string_view> schema;
    // Number of local fragments that led to a node in the document. "#/definitions/a" counts as
    // one, while "#/definitions/b" finds nothing and is dropped without an error.
    std::size_t pointer_targets;
    std::vector<std::pair<std::string, bool>> pending;  // resolved text, is_schema
    // Whether the draft's own documents are needed. In this table a "$ref" to a meta-schema sets
    // it and a "$schema" does not, and the URI has to match in its scheme too: draft-07 by https
    // is queued like any other reference.
    bool meta_schema_referenced;
  } cases[] = {
      {"$ref to the 2020-12 meta-schema", "https://json-schema.org/draft/2020-12/schema", std::nullopt, 0, {}, true},
      {"$schema of the 2020-12 meta-schema", std::nullopt, "https://json-schema.org/draft/2020-12/schema", 0, {}, false},
      {"draft-07 by http", "http://json-schema.org/draft-07/schema#", std::nullopt, 0, {}, true},
      {"draft-07 by https is an ordinary reference", "https://json-schema.org/draft-07/schema#", std::nullopt, 0,
       {{"https://json-schema.org/draft-07/schema#", false}}, false},
      {"bare #", "#", std::nullopt, 0, {}, false},
      {"pointer into definitions", "#/definitions/a", std::nullopt, 1, {}, false},
      {"pointer to nothing", "#/definitions/b", std::nullopt, 0, {}, false},
      {"plain-name fragment", "#a", std::nullopt, 0, {}, false},
      {"relative custom meta-schema", std::nullopt, "../meta.json", 0, {{"http://x.test/meta.json", true}}, false},
      {"same text twice", "x.json", "x.json", 0, {{"http://x.test/dir/x.json", false}, {"http://x.test/dir/x.json", true}},
       false},
      {"urn", "urn:example:thing", std::nullopt, 0, {{"urn:example:thing", false}}, false},
  };
  for (const auto& c : cases) {
    // New state, cache and seen set for each case, so that a record or a remembered fragment from
    // one row cannot affect the counts of the next.
    RegistryBuildState state;
    UriCache cache;
    SeenFragments seen;
    ASSERT_TRUE(collect_node_references(base, document, c.reference, c.schema, state, cache, base, seen).has_value())
        << c.name;
    EXPECT_EQ(state.pointer_targets.size(), c.pointer_targets) << c.name;
    // Reduces the records to text and flag so that they compare by value. Order matters: when both
    // keywords name x.json, the "$ref" record comes before the "$schema" one, and the equal URI
    // does not merge them.
    std::vector<std::pair<std::string, bool>> pending;
    for (const PendingReference& record : state.pending_references) {
      pending.emplace_back(record.resolved->text(), record.is_schema);
    }
    EXPECT_EQ(pending, c.pending) << c.name;
    EXPECT_EQ(state.meta_schema_referenced, c.meta_schema_referenced) << c.name;
  }

  // Inside the modern meta-schema documents nothing is recorded and every "$ref" sets the flag.
  RegistryBuildState state;
  UriCache cache;
  SeenFragments seen;
  const SharedUriRef meta = shared_uri("https://json-schema.org/draft/2020-12/meta/core");
  // Under an ordinary base these two arguments would give one pointer target and one pending
  // reference, so the empty lists below are due to the base alone.
  ASSERT_TRUE(collect_node_references(meta, document, "#/definitions/a", "other.json", state, cache, meta, seen));
  EXPECT_TRUE(state.pointer_targets.empty());
  EXPECT_TRUE(state.pending_references.empty());
  EXPECT_TRUE(state.meta_schema_referenced);
}

TEST(ReferenceCollection, FragmentFollowedOncePerBaseAndFailuresAreNotCached) {
  const json::Value document = parse(R"({"definitions":{"a":{}}})");
  const SharedUriRef base = shared_uri("http://x.test/root.json");
  RegistryBuildState state;
  UriCache cache;
  SeenFragments seen;
  ASSERT_TRUE(collect_node_references(base, document, "#/definitions/a", std::nullopt, state, cache, base, seen));
  // The same call with the same base object and the same seen set: it succeeds again but adds no
  // second target.
  ASSERT_TRUE(collect_node_references(base, document, "#/definitions/a", std::nullopt, state, cache, base, seen));
  EXPECT_EQ(state.pointer_targets.size(), 1u);

  // The space makes "a b" an invalid reference, and the call returns that error before it turns to
  // the valid "$schema".
  const auto failed = collect_node_references(base, document, "a b", "meta.json", state, cache, base, seen);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), 6);
  // Also shows that the two local pointer calls above put nothing in the cache.
  EXPECT_TRUE(cache.empty());
  EXPECT_TRUE(state.pending_references.empty());  // the "$schema" after it was not looked at
}

TEST(IdentifierResolution, MovesTheBaseAndJoinsTheKnownUris) {
  const SharedUriRef base = shared_uri("http://x.test/dir/root.json");
  const struct {
    std::string_view identifier;
    std::string_view result;
    // Whether the base has a different text afterwards. "root.json" resolves to the base's own URI
    // and an empty identifier stands for the base, so both count as unchanged.
    bool changed;
  } cases[] = {
      {"#foo", "http://x.test/dir/root.json", false},
      {"other.json", "http://x.test/dir/other.json", true},
      {"other.json#", "http://x.test/dir/other.json", true},
      {"other.json##", "http://x.test/dir/other.json#", true},
      {"", "http://x.test/dir/root.json", false},
      {"root.json", "http://x.test/dir/root.json", false},
  };
  for (const auto& c : cases) {
    // A fresh set for each case, so that the membership check at the end reflects this one call.
    KnownUris known = make_known_uris();
    UriCache cache;
    const auto moved = resolve_node_id(base, c.identifier, known, cache);
    ASSERT_TRUE(moved.has_value()) << c.identifier;
    // At most one trailing "#" is dropped: "other.json#" loses it, while "other.json##" keeps one.
    EXPECT_EQ(moved->base->text(), c.result) << c.identifier;
    EXPECT_EQ(moved->changed, c.changed) << c.identifier;
    // Joining the known URIs does not depend on the base having moved: "" and "root.json" add the
    // unchanged base as well. A "#..." identifier is left out, since it names a place inside the
    // document and not a document.
    EXPECT_EQ(known.contains(c.result), c.identifier != "#foo") << c.identifier;
  }
}

}  // namespace
}  // namespace kestrova::validator::referencing
