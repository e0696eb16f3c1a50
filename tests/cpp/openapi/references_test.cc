#include "openapi/load/references.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kestrova::openapi {
namespace {

using testing::parse;
using validator::referencing::Draft;

json::Value ref(std::string_view text) { return json::Value::string(std::string(text)); }

class ResolveReferenceTest : public ::testing::Test {
 protected:
  ResolveReferenceTest()
      : document(parse(R"({
          "components": {
            "parameters": {
              "Limit": {"name": "limit", "in": "query"},
              "A": {"$ref": "#/components/parameters/B"},
              "B": {"$ref": "#/components/parameters/A"},
              "Self": {"$ref": "#/components/parameters/Self"},
              "Chain": {"$ref": "#/components/parameters/Limit"},
              "Bad": {"$ref": 5}
            },
            "a/b": {"x y": {"found": true}},
            "list": [{"first": 1}, {"second": 2}]
          }})")),
        context(new_load_context(document, DescriptionVersion::OpenApi31, testing::fixture_description())) {}

  core::Result<const json::Value*, DiagnosticDetail> resolve(std::string_view text) {
    DocumentHandle handle;
    return resolve_reference(context, ref(text), handle);
  }

  json::Value document;
  LoadContext context;
};

TEST_F(ResolveReferenceTest, FragmentsNameValuesOfTheCurrentDocument) {
  EXPECT_EQ(*resolve("#"), &document);
  EXPECT_EQ(*resolve(""), &document);
  EXPECT_EQ(*resolve("#/components/parameters/Limit"), document.get("components")->get("parameters")->get("Limit"));
  // "~1" after percent-decoding; "%20" before the pointer's own unescaping.
  EXPECT_EQ((*resolve("#/components/a~1b/x%20y"))->get("found")->as_bool(), true);
  EXPECT_EQ((*resolve("#/components/list/1"))->get("second")->number_text(), "2");
  // A chain ends at the first value without "$ref".
  EXPECT_EQ((*resolve("#/components/parameters/Chain"))->get("name")->as_string(), "limit");
}

TEST_F(ResolveReferenceTest, FailuresCarryTheReferenceBeingFollowed) {
  struct Case {
    std::string_view reference;
    DiagnosticDetail expected;
  };
  const Case cases[] = {
      {"#anchor", UnresolvableReference{"#anchor"}},
      {"#/components/missing", UnresolvableReference{"#/components/missing"}},
      {"#/components/list/01", UnresolvableReference{"#/components/list/01"}},
      {"#/components/list/2", UnresolvableReference{"#/components/list/2"}},
      // A -> B -> A: the loop is closed by the reference to A.
      {"#/components/parameters/A", ReferenceLoop{"#/components/parameters/A"}},
      {"#/components/parameters/Self", ReferenceLoop{"#/components/parameters/Self"}},
      {"#/components/parameters/Bad", NonStringReference{"5"}},
      {"https://example.com/api.yaml#/x", UnsupportedReference{"https://example.com/api.yaml#/x"}},
      {"urn:example:x", UnsupportedReference{"urn:example:x"}},
      {"C:\\specs\\common.yaml", UnsupportedReference{"C:\\specs\\common.yaml"}},
      {"common/%FF.yaml", InvalidPercentEncoding{"common/%FF.yaml"}},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(c.reference);
    ASSERT_FALSE(resolved) << c.reference;
    EXPECT_EQ(resolved.error(), c.expected) << c.reference;
  }
  DocumentHandle handle;
  auto number = resolve_reference(context, parse("[1]"), handle);
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error(), DiagnosticDetail(NonStringReference{"[1]"}));
}

TEST_F(ResolveReferenceTest, LoopsThroughFilesEndAsLoops) {
  auto looped = resolve("common/common.yaml#/LoopA");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), DiagnosticDetail(ReferenceLoop{"#/LoopA"}));
}

TEST_F(ResolveReferenceTest, FileReferencesResolveAgainstTheReferringFile) {
  DocumentHandle handle;
  auto pet = resolve_reference(context, ref("common/common.yaml#/Pet"), handle);
  ASSERT_TRUE(pet) << pet.error().index();
  EXPECT_EQ((*pet)->get("type")->as_string(), "object");
  // The chain went on from common.yaml into shared/pet.json next to it; the handle names it now.
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->directory, normalize_path(std::filesystem::path(KESTROVA_TEST_DIR) / "fixtures/refs/api/shared"));

  // A local reference inside the file resolves in that file, not in the description.
  DocumentHandle alias_handle;
  auto alias = resolve_reference(context, ref("common/common.yaml#/Alias"), alias_handle);
  ASSERT_TRUE(alias);
  EXPECT_EQ((*alias)->get("name")->as_string(), "limit");

  // YAML merge keys apply in referenced files.
  auto merged = resolve("common/common.yaml#/Merged");
  ASSERT_TRUE(merged);
  EXPECT_EQ((*merged)->get("description")->as_string(), "shared");
}

TEST_F(ResolveReferenceTest, AFileIsReadOncePerLoad) {
  auto first = resolve("common/common.yaml#/Param");
  auto second = resolve("./common/../common/./common.yaml#/Param");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);  // the same place in the same cached document
  // Both spellings name one file after normalisation, so one document is cached.
  EXPECT_EQ(context.documents.size(), 1u);
}

TEST_F(ResolveReferenceTest, ReferencedFilesAreJsonOrYamlWhateverTheirName) {
  auto pet = resolve("pet.yml#/Pet");
  ASSERT_TRUE(pet);
  EXPECT_EQ((*pet)->get("type")->as_string(), "string");
  EXPECT_EQ((*resolve("pet.yml#/a~1b/x%20y"))->get("value")->number_text(), "1");
  const json::Value* whole = *resolve("pet.yml");
  EXPECT_EQ(whole, &context.documents.begin()->second->root);
}

TEST_F(ResolveReferenceTest, UnreadableFilesAreReportedAndNotRemembered) {
  const std::filesystem::path description_dir = std::filesystem::path(KESTROVA_TEST_DIR) / "fixtures/refs/api";
  auto broken = resolve("broken.json#/x");
  ASSERT_FALSE(broken);
  const auto& invalid = std::get<UnreadableReference>(broken.error());
  EXPECT_EQ(invalid.reference, "broken.json#/x");
  EXPECT_EQ(invalid.path, normalize_path(description_dir / "broken.json").string());
  EXPECT_EQ(invalid.reason, kInvalidReferencedFile);
  EXPECT_FALSE(invalid.error.has_value());

  for (std::string_view missing : {"missing.yaml", "common"}) {  // absent, and a directory
    auto unreadable = resolve(missing);
    ASSERT_FALSE(unreadable) << missing;
    const auto& cant_open = std::get<UnreadableReference>(unreadable.error());
    EXPECT_EQ(cant_open.reason, kCantOpenFile);
    EXPECT_TRUE(cant_open.error.has_value());
  }
  EXPECT_TRUE(context.documents.empty());
}

TEST(ResolveReferenceChainTest, LongChainsStopAtTheLimit) {
  // Links 0 .. n-1, each referring to the next; the last is a plain object.
  const auto chain = [](std::size_t n) {
    json::Object links;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      json::Object link;
      link.insert_or_assign("$ref", json::Value::string("#/" + std::to_string(i + 1)));
      links.insert_or_assign(std::to_string(i), json::Value(std::move(link)));
    }
    links.insert_or_assign(std::to_string(n - 1), parse(R"({"end": true})"));
    return json::Value(std::move(links));
  };
  const json::Value within = chain(kMaxReferenceChain);
  LoadContext context = new_load_context(within, DescriptionVersion::OpenApi30, std::nullopt);
  DocumentHandle handle;
  auto reached = resolve_reference(context, ref("#/0"), handle);
  ASSERT_TRUE(reached);
  EXPECT_TRUE((*reached)->get("end")->as_bool());

  const json::Value beyond = chain(kMaxReferenceChain + 1);
  LoadContext long_context = new_load_context(beyond, DescriptionVersion::OpenApi30, std::nullopt);
  auto stopped = resolve_reference(long_context, ref("#/0"), handle);
  ASSERT_FALSE(stopped);
  // The chain's end exists: the detail says why the walk stopped instead of naming a missing target.
  EXPECT_EQ(stopped.error(), DiagnosticDetail(UnresolvableReference{
                                 "#/" + std::to_string(kMaxReferenceChain) + " (chain longer than 256 references)"}));
}

TEST(ResolveReferenceFromUrlTest, FileReferencesAreUnsupported) {
  const json::Value document = parse(R"({"a": {"b": 1}})");
  LoadContext context = new_load_context(document, DescriptionVersion::OpenApi30, "https://example.com/docs/api.yaml");
  DocumentHandle handle;
  auto file = resolve_reference(context, ref("common.yaml#/a"), handle);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), DiagnosticDetail(UnsupportedReference{"common.yaml#/a"}));
  EXPECT_EQ(*resolve_reference(context, ref(""), handle), &document);
  EXPECT_EQ((*resolve_reference(context, ref("#/a/b"), handle))->number_text(), "1");
}

TEST(EnterReferenceTest, EnteredDocumentsResolveTheirOwnReferences) {
  const json::Value document = parse(R"({"local": {"name": "root"}})");
  LoadContext context = new_load_context(document, DescriptionVersion::OpenApi30, testing::fixture_description());

  auto entered = enter_reference(context, ref("common/common.yaml#/Param"), true);
  ASSERT_TRUE(entered);
  ASSERT_TRUE(current_document_handle(context));
  // Inside common.yaml "#/Alias" names common.yaml's member; the root has none.
  auto alias = enter_reference(context, ref("#/Alias"), false);
  ASSERT_TRUE(alias);
  EXPECT_EQ((*alias)->get("name")->as_string(), "limit");
  auto in_place = resolve_reference_in_place(context, ref("#/Param"));
  ASSERT_TRUE(in_place);
  EXPECT_EQ(in_place->document, current_document_handle(context));

  // A failed entry still pushes, so that one leave undoes it.
  EXPECT_FALSE(enter_reference(context, ref("#/nothing"), true));
  leave_reference(context);
  EXPECT_TRUE(current_document_handle(context));
  leave_reference(context);
  EXPECT_FALSE(current_document_handle(context));
  leave_reference(context);  // an empty stack: nothing happens
  EXPECT_EQ((*enter_reference(context, ref("#/local"), false))->get("name")->as_string(), "root");
}

TEST(HasUriSchemeTest, Table) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"https://example.com/a", true}, {"urn:isbn:1", true},  {"C:\\x.yaml", true},  {"a+b-c.d:x", true},
      {"./a.yaml", false},             {"a.yaml#/x:y", false}, {"a.yaml", false},     {"1abc:x", false},
      {":x", false},                   {"a_b:x", false},      {"#/a:b", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(text::has_uri_scheme(c.text), c.expected) << c.text;
}

TEST(NormalizePathTest, Table) {
  struct Case {
    std::string_view path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a/./b", "a/b"},         {"a/b/../c", "a/c"},    {"../a", "../a"},   {"../../a/../b", "../../b"},
      {"/../a", "/../a"},       {"/x/../../a", "/../a"}, {"a/..", ""},      {"./common.yaml", "common.yaml"},
      {"a//b/", "a/b"},         {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_path(c.path), std::filesystem::path(c.expected)) << c.path;
  }
}

TEST(DetectSchemaDraftTest, FollowsTheDocumentAndTheSchemaDialect) {
  const json::Value schema_2019 = parse(R"({"$schema": "https://json-schema.org/draft/2019-09/schema#"})");
  const json::Value schema_oas = parse(R"({"$schema": "https://spec.openapis.org/oas/3.1/dialect/base##"})");
  const json::Value schema_unknown = parse(R"({"$schema": "https://example.com/dialect"})");
  const json::Value plain = parse("{}");

  const json::Value legacy = parse(R"({"jsonSchemaDialect": "https://json-schema.org/draft/2019-09/schema"})");
  DocumentRecord record{&legacy, std::nullopt, Draft::Draft4};
  EXPECT_EQ(detect_schema_draft(record, plain), Draft::Draft4);
  EXPECT_EQ(detect_schema_draft(record, schema_2019), Draft::Draft4);

  record.draft = Draft::Draft202012;
  EXPECT_EQ(detect_schema_draft(record, plain), Draft::Draft201909);
  EXPECT_EQ(detect_schema_draft(record, schema_oas), Draft::Draft202012);
  EXPECT_EQ(detect_schema_draft(record, schema_unknown), Draft::Draft201909);

  const json::Value modern = parse(R"({"jsonSchemaDialect": "https://example.com/unknown"})");
  record.root = &modern;
  EXPECT_EQ(detect_schema_draft(record, plain), Draft::Draft202012);
  EXPECT_EQ(detect_schema_draft(record, schema_2019), Draft::Draft201909);
  EXPECT_EQ(detect_schema_draft(record, parse(R"({"$schema": "http://json-schema.org/draft-07/schema#"})")),
            Draft::Draft7);
}

}  // namespace
}  // namespace kestrova::openapi
