/*
 * Exercises how the coverage state and load context are built and filled. States come from
 * new_coverage_state, path items are added through insert_path_item, and operation slots are then
 * added to an item. The path tests share one chain: the base path is normalised first, then
 * prefixed to each inserted path to form the table key that lookups compare. The load context
 * tests build a context over a parsed document and check what is derived from the location and the
 * description version, then how diagnostics are stored. Each test makes its own objects, so the
 * tests can run in any order.
 */
#include "openapi/model/state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/internal_error.h"
#include "openapi/load/load_context.h"
#include "openapi/model/path_keys.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;

TEST(CoverageStateTest, BasePathIsNormalised) {
  struct Case {
    std::optional<std::string_view> given;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/", ""},
      {"/api/", "/api"},
      {"/api//", "/api"},
      {"https://example.com/v1/", "/v1"},
      {"http://example.com", ""},
      {"api", "/api"},
      {"localhost", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const CoverageState state = new_coverage_state(4, c.given, std::nullopt);
    // All cases share this line, so the given value is streamed to show which one failed.
    EXPECT_EQ(state.base_path, c.expected) << (c.given ? *c.given : "(none)");
  }
}

TEST(CoverageStateTest, LocationIsKeptAsGiven) {
  EXPECT_EQ(new_coverage_state(0, std::nullopt, "https://example.com/openapi.json").location,
            "https://example.com/openapi.json");
  // The ".." segment must survive, since the location is stored without path clean-up.
  EXPECT_EQ(new_coverage_state(0, std::nullopt, "./specs/../api.yaml").location, "./specs/../api.yaml");
  EXPECT_FALSE(new_coverage_state(0, std::nullopt, std::nullopt).location.has_value());
}

TEST(PathItemTest, MethodsAreListedPerSlotAndLookupsFindTheFirst) {
  PathItem item;
  OperationCoverage* first = add_operation_slot(item, Method::Get);
  OperationCoverage* second = add_operation_slot(item, Method::Post);
  // A repeated method is accepted and takes a slot of its own, so Get ends up in slots 0 and 2.
  OperationCoverage* third = add_operation_slot(item, Method::Get);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  // The pointers were taken before later slots were added, so these checks also require that
  // adding a slot doesn't move the earlier ones.
  EXPECT_EQ(first, &*item.slots[0]);
  EXPECT_EQ(second, &*item.slots[1]);
  EXPECT_EQ(third, &*item.slots[2]);
  EXPECT_EQ(item.method_codes[0], 1);
  EXPECT_EQ(item.method_codes[1], 4);
  EXPECT_EQ(item.method_codes[2], 1);
  // Zero marks a slot that is not in use.
  EXPECT_EQ(item.method_codes[3], 0);
  EXPECT_EQ(operation_for_method(item, Method::Get), first);
  EXPECT_EQ(operation_for_method(item, Method::Post), second);
  EXPECT_EQ(operation_for_method(item, Method::Delete), nullptr);
}

TEST(PathItemTest, NineMethodsFillTheItemAndATenthGetsNoSlot) {
  PathItem item;
  const Method methods[] = {Method::Get,  Method::Put,   Method::Query, Method::Post, Method::Delete,
                            Method::Options, Method::Head, Method::Patch, Method::Trace};
  for (Method method : methods) ASSERT_NE(add_operation_slot(item, method), nullptr);
  // Codes follow insertion order, so Query, added third, is expected at index 2.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(item.method_codes[i], static_cast<std::uint8_t>(methods[i]));
  for (std::size_t i = 9; i < 16; ++i) EXPECT_EQ(item.method_codes[i], 0);
  // Get is already present, but repeats are allowed, so the null result comes from the item being
  // full. The refused call must leave both the count and the codes untouched.
  EXPECT_EQ(add_operation_slot(item, Method::Get), nullptr);
  EXPECT_EQ(item.method_count(), 9u);
  EXPECT_EQ(item.method_codes[9], 0);
}

TEST(PathItemTest, FreshSlotHasItsInitialValues) {
  PathItem item;
  const OperationCoverage& slot = *add_operation_slot(item, Method::Patch);
  // An unset entry id is the largest 32-bit value, not zero.
  EXPECT_EQ(slot.entry_id, 0xFFFFFFFFu);
  EXPECT_EQ(slot.hits, 0u);
  EXPECT_EQ(slot.first_hit, 0.0);
  EXPECT_FALSE(slot.operation_id.has_value());
  EXPECT_FALSE(slot.shadowed_by.has_value());
  EXPECT_FALSE(slot.has_default_response);
  EXPECT_FALSE(slot.deprecated);
  EXPECT_TRUE(slot.targets.empty());
  EXPECT_TRUE(slot.responses.empty());
  EXPECT_EQ(slot.default_response.description, "");
  EXPECT_EQ(slot.default_response.status.specificity(), 0);
  EXPECT_EQ(slot.default_response.entry_id, 0xFFFFFFFFu);
}

TEST(OperationTableTest, FindPathItemComparesBytes) {
  CoverageState state = new_coverage_state(3, std::nullopt, std::nullopt);
  EXPECT_FALSE(find_path_item(state.operations, "/pets"));
  insert_path_item(state, "/pets");
  // Position 0 is a valid result, so callers must test whether a value is present, not whether it
  // is nonzero.
  EXPECT_EQ(find_path_item(state.operations, "/pets"), 0u);
  EXPECT_FALSE(find_path_item(state.operations, "/Pets"));
  insert_path_item(state, "/owners");
  insert_path_item(state, "/pets");  // already present: no new entry
  EXPECT_EQ(state.operations.size(), 2u);
  // Positions follow insertion order, not sorted order: "/pets" stays at 0 although "/owners"
  // sorts before it.
  EXPECT_EQ(find_path_item(state.operations, "/owners"), 1u);
  EXPECT_EQ(find_path_item(state.operations, "/pets"), 0u);
  EXPECT_FALSE(find_path_item(state.operations, "/pets/"));
}

TEST(OperationTableTest, PathKeysCarryTheBasePathAndNoteTrailingSlashes) {
  CoverageState state = new_coverage_state(2, "/api/", std::nullopt);
  PathItem& item = insert_path_item(state, "/pets");
  ASSERT_NE(add_operation_slot(item, Method::Get), nullptr);
  // The base path "/api/" is cut to "/api" before joining, which avoids a double slash in the key.
  EXPECT_EQ(state.operations.begin()->first, "/api/pets");
  EXPECT_FALSE(state.slash_tolerance);
  insert_path_item(state, "/owners/");
  EXPECT_TRUE(state.slash_tolerance);
  // The same item comes back with its slot.
  EXPECT_EQ(insert_path_item(state, "/pets").method_codes[0], 1);

  // The root path ends in a slash by nature, so it must not switch the tolerance on.
  CoverageState root_only = new_coverage_state(1, std::nullopt, std::nullopt);
  insert_path_item(root_only, "/");
  EXPECT_FALSE(root_only.slash_tolerance);
}

TEST(LoadContextTest, BaseDirectoryFollowsTheLocation) {
  const json::Value document = testing::parse("{}");
  EXPECT_EQ(new_load_context(document, DescriptionVersion::OpenApi30, "specs/api.yaml").base_directory,
            std::filesystem::path("specs"));
  // A bare file name yields an empty path that is present, unlike the URL case below, which yields
  // no directory.
  EXPECT_EQ(new_load_context(document, DescriptionVersion::OpenApi30, "api.yaml").base_directory, std::filesystem::path());
  const std::string directory = std::string(KESTROVA_TEST_DIR) + "/fixtures";
  // The location is returned whole here, not reduced to its parent as "specs/api.yaml" is.
  EXPECT_EQ(new_load_context(document, DescriptionVersion::OpenApi30, directory).base_directory,
            std::filesystem::path(directory));
  EXPECT_FALSE(new_load_context(document, DescriptionVersion::OpenApi30, "https://example.com/api.yaml").base_directory);
  EXPECT_EQ(new_load_context(document, DescriptionVersion::OpenApi30, std::nullopt).base_directory,
            std::filesystem::current_path());
}

TEST(LoadContextTest, DraftAndDefaults) {
  const json::Value document = testing::parse("{}");
  using validator::referencing::Draft;
  EXPECT_EQ(new_load_context(document, DescriptionVersion::Swagger20, std::nullopt).document.draft, Draft::Draft4);
  EXPECT_EQ(new_load_context(document, DescriptionVersion::OpenApi30, std::nullopt).document.draft, Draft::Draft4);
  EXPECT_EQ(new_load_context(document, DescriptionVersion::OpenApi31, std::nullopt).document.draft, Draft::Draft202012);
  LoadContext context = new_load_context(document, DescriptionVersion::OpenApi32, std::nullopt);
  EXPECT_EQ(context.document.draft, Draft::Draft202012);
  // The context points at the caller's document, so the document must outlive it.
  EXPECT_EQ(context.document.root, &document);
  EXPECT_EQ(context.consumed_media_type, "application/json");
  EXPECT_FALSE(context.form_media_type.has_value());
  EXPECT_FALSE(current_document_handle(context));
}

TEST(LoadContextTest, OperationDiagnosticsAreLocatedInOrder) {
  const json::Value document = testing::parse("{}");
  LoadContext context = new_load_context(document, DescriptionVersion::OpenApi30, std::nullopt);
  std::vector<Diagnostic> found = {
      Diagnostic{std::nullopt, unexpected_type("deprecated", validator::numbers::JsonType::Boolean)},
      Diagnostic{ResponseSubject{"2xx"}, InvalidStatusCodeCharacter{"2xx", U'x'}},
  };
  add_operation_diagnostics(context, Method::Get, "/pets/{id}", std::move(found));
  // std::move alone empties nothing; this holds because the call takes the elements out of the
  // vector.
  EXPECT_TRUE(found.empty());
  const auto* list = &context.diagnostics;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, "/pets/{id}");
  EXPECT_EQ((*list)[0].method, Method::Get);
  // The index depends on the order of the variant's alternatives, so reordering them breaks this
  // check.
  EXPECT_EQ((*list)[0].diagnostic.detail.index(), 1u);
  EXPECT_EQ(std::get<UnexpectedType>((*list)[0].diagnostic.detail).field, "deprecated");
  EXPECT_EQ((*list)[1].diagnostic.subject, DiagnosticSubject(ResponseSubject{"2xx"}));
}

}  // namespace
}  // namespace kestrova::openapi
