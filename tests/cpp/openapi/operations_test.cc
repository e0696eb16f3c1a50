/*
 * Checks how a description's path items, operations, parameters and request bodies become
 * operation slots with request targets, and which diagnostics the load leaves behind. A typical
 * test writes a small JSON description, runs it through the loader, finds a path item by key and
 * compares its slots and targets with readable strings. Slots and targets are compared in order,
 * so a change in walking or sorting order fails here even when the same items are found. Tests
 * share no state; references returned by the lookup helpers point into the loaded state, which
 * therefore has to stay alive in a local variable.
 */
#include "openapi/load/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "openapi/load/loader.h"
#include "test_support.h"

namespace kestrova::openapi {
namespace {

using http::Method;
using testing::parse;
using validator::numbers::JsonType;

// KESTROVA_TEST_DIR has to be a string macro set by the build; the tests that follow file
// references read their fixtures below this directory.
std::string loader_directory() { return std::string(KESTROVA_TEST_DIR) + "/loader"; }

// Passing a location gives relative file references a base: with ".../loader/api.yaml",
// "paths/shared.yaml" is looked up beside it. Tests without file references leave it out.
CoverageState load(std::string_view text, std::optional<std::string_view> location = std::nullopt) {
  return load_description(parse(text), std::nullopt, location);
}

// The result refers into the given state, so keep the state in a named variable; a temporary would
// leave the reference dangling. An unknown key throws, which fails the test with the key in its
// message instead of dereferencing an empty optional.
const PathItem& path_item(const CoverageState& state, std::string_view key) {
  const std::optional<std::size_t> index = find_path_item(state.operations, key);
  if (!index) throw std::runtime_error("no path item " + std::string(key));
  return (state.operations.begin() + *index)->second;
}

// Reads just the first method_count() codes, since the code array is larger than the part in use.
// Index i here is also the index of the slot, and a method held by two slots is listed twice.
std::vector<Method> methods(const PathItem& item) {
  std::vector<Method> listed;
  for (std::size_t i = 0; i < item.method_count(); ++i) listed.push_back(http::method_from_code(item.method_codes[i]));
  return listed;
}

// "location name" per target, in order.
std::vector<std::string> targets(const OperationCoverage& slot) {
  // Indexed by the numeric value of the target's location, so the order must match that enum. A
  // new enumerator needs its name at the same position, or lookups give a wrong label or read past
  // the end.
  static constexpr const char* kLocations[] = {"path", "query", "header", "cookie", "body", "form_data", "querystring"};
  std::vector<std::string> listed;
  for (const RequestPartCoverage& target : slot.targets) {
    listed.push_back(std::string(kLocations[static_cast<int>(target.location)]) + " " + target.name);
  }
  return listed;
}

// Compact text makes schema comparisons independent of the whitespace in the test's JSON.
std::string schema_of(const RequestPartCoverage& target) { return json::to_compact(target.schema->value()); }

// Drops the path and method of each entry, for tests where one operation is the sole possible
// source.
std::vector<Diagnostic> diagnostics_of(const CoverageState& state) {
  std::vector<Diagnostic> found;
  for (const LocatedDiagnostic& located : state.diagnostics) found.push_back(located.diagnostic);
  return found;
}

// Covers null, a string and an array under method keys. Both spellings of the path item carry a
// valid "post" as well, which shows that a bad neighbour does not stop the parsing of the rest.
TEST(PathItemParsingTest, MembersThatAreNotObjectsDeclareNoOperationInlineOrByReference) {
  const CoverageState state = load(R"({"openapi": "3.1.0", "paths": {
      "/inline": {"get": null, "put": "text", "post": {}},
      "/referenced": {"$ref": "#/components/pathItems/Item"}},
    "components": {"pathItems": {"Item": {"get": null, "put": "text", "post": {}, "patch": [], "summary": "s"}}}})");
  EXPECT_EQ(methods(path_item(state, "/inline")), std::vector<Method>{Method::Post});
  EXPECT_EQ(methods(path_item(state, "/referenced")), std::vector<Method>{Method::Post});
  // Such members are passed over silently, unlike a reference that cannot be followed.
  EXPECT_TRUE(state.diagnostics.empty());
}

// A path item may hold both a "$ref" and its own operations, and both sets are kept even where
// they name the same method.
TEST(PathItemParsingTest, ReferencedOperationsComeFirstAndKeepTheirOwnParameters) {
  const CoverageState state = load(R"({"openapi": "3.1.0", "paths": {
      "/items/{id}": {"$ref": "#/components/pathItems/Item",
                      "parameters": [{"name": "own", "in": "query", "schema": {}}],
                      "get": {"operationId": "own"}}},
    "components": {"pathItems": {
      "Item": {"get": {"operationId": "referenced"}, "delete": {"operationId": "del"}},
      "WithParameters": {}}}})");
  const PathItem& item = path_item(state, "/items/{id}");
  // The referenced item's two operations fill slots 0 and 1, with Delete ahead of Get although the
  // JSON has "get" first. The item's own "get" follows in slot 2, so one method occupies two
  // slots.
  EXPECT_EQ(methods(item), (std::vector<Method>{Method::Delete, Method::Get, Method::Get}));
  // A lookup by method stops at the first match, so the referenced "get" in slot 1 wins.
  EXPECT_EQ(operation_for_method(item, Method::Get)->operation_id, "referenced");
  // The shadowed operation is still stored, but has to be reached by slot index.
  EXPECT_EQ(item.slots[2]->operation_id, "own");
  // The referenced item has no "parameters", so its operations take the referring item's.
  EXPECT_EQ(targets(*item.slots[0]), (std::vector<std::string>{"query own", "path id"}));
  EXPECT_EQ(targets(*item.slots[2]), (std::vector<std::string>{"query own", "path id"}));
}

// A path item that cannot be followed has no operations; the reason is recorded at the path item
// (no method, no subject), for OpenAPI 3 and Swagger 2.0 alike, and the walk goes on.
TEST(PathItemParsingTest, PathItemReferencesThatCannotBeFollowedAreRecorded) {
  // The diagnostic carries the resolved path, which is the directory of the location joined with
  // the file name in the reference, and not the reference text alone.
  const std::string missing_file = loader_directory() + "/missing.yaml";
  struct Case {
    // Raw JSON, quotes included, so that a case can also supply a "$ref" that is not a string,
    // such as 5.
    const char* reference;
    DiagnosticDetail expected;
  };
  const Case cases[] = {
      {R"("#/nowhere")", UnresolvableReference{"#/nowhere"}},
      {R"("#/components/loop")", ReferenceLoop{"#/components/loop"}},
      {R"(5)", NonStringReference{"5"}},
      {R"("https://example.com/item.json")", UnsupportedReference{"https://example.com/item.json"}},
      {R"("missing.yaml#/item")",
       UnreadableReference{"missing.yaml#/item", missing_file, "No such file or directory", kCantOpenFile}},
      {R"("paths/shared.yaml#/nothing")", UnresolvableReference{"paths/shared.yaml#/nothing"}},
      {R"("#/components/notAnItem")", unexpected_type("$ref", JsonType::Object)},
  };
  // The same body is loaded under both headers, so the two versions have to report identical
  // diagnostics.
  for (const char* header : {R"("openapi": "3.0.0")", R"("swagger": "2.0")"}) {
    for (const Case& c : cases) {
      // "/b" is a healthy path beside the broken "/a": it shows that the failure stays local.
      // "loop" refers to itself, the shortest possible cycle, and "notAnItem" resolves, but to a
      // number.
      const CoverageState state =
          load(std::string("{") + header + R"(, "paths": {"/a": {"$ref": )" + c.reference +
                   R"(}, "/b": {"get": {}}}, "components": {"notAnItem": 4, "loop": {"$ref": "#/components/loop"}}})",
               loader_directory() + "/api.yaml");
      EXPECT_EQ(path_item(state, "/a").method_count(), 0u) << c.reference;
      EXPECT_EQ(path_item(state, "/b").method_count(), 1u) << c.reference;
      // The whole list is compared, so a second diagnostic for the same reference, or one for
      // "/b", would fail as well.
      const std::vector<LocatedDiagnostic> expected = {{"/a", Diagnostic{std::nullopt, c.expected}, Method::None}};
      EXPECT_EQ(state.diagnostics, expected) << header << " " << c.reference;
    }
  }
}

// References inside a file resolve against that file while it is entered, and against the root
// document again afterwards, also after a reference that failed.
TEST(PathItemParsingTest, EnteredDocumentsAreLeftOnEveryPath) {
  // In "/c-local" a file reference sits between two local ones. If the loader stayed inside
  // shared.yaml after reading "Page", "#/components/parameters/Other" would be looked up in the
  // wrong document and the "header other" target would be lost. "/b-missing-pointer" does the same
  // for the failure path: the file opens, but the pointer finds nothing.
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {
      "/a-shared": {"$ref": "paths/shared.yaml#/items"},
      "/b-missing-pointer": {"$ref": "paths/shared.yaml#/nothing"},
      "/c-local": {"get": {"parameters": [{"$ref": "#/components/parameters/Local"},
                                          {"$ref": "paths/shared.yaml#/parameters/Page"},
                                          {"$ref": "#/components/parameters/Other"}]}}},
    "components": {"parameters": {
      "Local": {"name": "local", "in": "header", "schema": {}},
      "Other": {"name": "other", "in": "header", "schema": {}}}}})",
                                   loader_directory() + "/api.yaml");
  const std::vector<LocatedDiagnostic> expected = {
      {"/b-missing-pointer", Diagnostic{std::nullopt, UnresolvableReference{"paths/shared.yaml#/nothing"}}, Method::None}};
  // One entry means that both local references in "/c-local" were resolved against the root
  // document.
  EXPECT_EQ(state.diagnostics, expected);
  EXPECT_EQ(targets(*path_item(state, "/a-shared").slots[0]), std::vector<std::string>{"query page"});
  EXPECT_EQ(targets(*path_item(state, "/c-local").slots[0]),
            (std::vector<std::string>{"header local", "query page", "header other"}));
}

// Method keys match in more than one letter case, while JSON keeps such keys apart. That is how a
// single path item can ask for more slots than there are methods: eight spellings of "get" plus
// "put", "post" and "PUT" make eleven keys for nine slots.
TEST(PathItemParsingTest, NoMoreThanNineSlots) {
  std::string item;
  for (const char* key : {"get", "GET", "Get", "gEt", "geT", "GEt", "gET", "GeT", "put", "post", "PUT"}) {
    // The separator goes before each key except the first, because a trailing comma would be
    // invalid JSON.
    item += std::string(item.empty() ? "" : ", ") + "\"" + key + "\": {}";
  }
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {"/a": {)" + item + "}}}");
  const PathItem& a = path_item(state, "/a");
  EXPECT_EQ(a.method_count(), 9u);
  // Codes beyond the ninth stay zero: the two surplus keys are dropped and must not spill into the
  // unused part of the array, where seven entries remain.
  EXPECT_EQ(std::count(a.method_codes.begin() + 9, a.method_codes.end(), 0), 7);
}

// Members of the wrong type count as absent: a numeric "operationId" gives no id, and "deprecated"
// has to be the boolean true, so the string "yes" leaves it false.
TEST(OperationTest, IdentityDeprecatedAndTags) {
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {"/a": {
      "get": {"operationId": "x", "deprecated": true, "tags": ["a", 1, "b", null]},
      "put": {"operationId": 7, "deprecated": "yes", "tags": "a"},
      "post": {"deprecated": false}}}})");
  const PathItem& a = path_item(state, "/a");
  const OperationCoverage& get = *operation_for_method(a, Method::Get);
  EXPECT_EQ(get.operation_id, "x");
  EXPECT_TRUE(get.deprecated);
  // Tags are filtered one by one: the number and the null go, the strings around them keep their
  // order. A "tags" value that is not an array gives no tags.
  EXPECT_EQ(get.tags, (std::vector<std::string>{"a", "b"}));
  const OperationCoverage& put = *operation_for_method(a, Method::Put);
  EXPECT_EQ(put.operation_id, std::nullopt);
  EXPECT_FALSE(put.deprecated);
  EXPECT_TRUE(put.tags.empty());
  EXPECT_FALSE(operation_for_method(a, Method::Post)->deprecated);
  // "put" has three members of the wrong type but yields a single diagnostic, and the mixed tag
  // list of "get" yields none.
  ASSERT_EQ(state.diagnostics.size(), 1u);
  EXPECT_EQ(state.diagnostics[0].method, Method::Put);
}

// A parameter is identified by name and location together. A match overwrites the earlier entry
// where it stands; anything else is appended, so the order of the path-level list survives.
TEST(OperationTest, OperationParametersReplaceTheSameParameterInPlace) {
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {"/a/{id}": {
      "parameters": [
        {"name": "a", "in": "query", "schema": {}},
        {"name": "id", "in": "path", "schema": {"type": "string"}},
        {"name": "X", "in": "header", "schema": {}},
        {"name": "b", "in": "query", "schema": {"title": "first"}},
        {"name": "b", "in": "query", "schema": {"title": "second"}}],
      "get": {"parameters": [
        {"name": "id", "in": "path", "schema": {"type": "integer"}},
        {"name": "a", "in": "header", "schema": {}},
        {"name": "x", "in": "header", "schema": {}}]}}}})");
  const OperationCoverage& get = *path_item(state, "/a/{id}").slots[0];
  // Trace: "id" in path replaces index 1. "a" in header is not "a" in query and is appended. "x"
  // does not replace "X", since names are compared with case even for headers. The two path-level
  // "b" entries have already merged into one.
  EXPECT_EQ(targets(get), (std::vector<std::string>{"query a", "path id", "header X", "query b", "header a", "header x"}));
  // The integer schema comes from the operation, which shows that the content was replaced and not
  // just the position kept.
  EXPECT_EQ(schema_of(get.targets[1]), R"({"type":"integer"})");
  // Duplicates within one list follow the same rule: the later "b" wins at the earlier one's
  // position.
  EXPECT_EQ(schema_of(get.targets[3]), R"({"title":"second"})");
}

// Variables found in the path template but not declared as path parameters get a target of their
// own, so that their values are measured too.
TEST(OperationTest, UndeclaredTemplateVariables) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  // The edge cases fix how braces are read. A name runs from '{' to the next '}', so "{a{b}" gives
  // "a{b". An unclosed "{b" still gives "b", an empty "{}" gives nothing, and a repeated variable
  // gives one target.
  const Case cases[] = {
      {"/pets/{petId}", {"path petId"}},
      {"/a/{b", {"path b"}},
      {"/{}/x/{y}", {"path y"}},
      {"/{a}{b}", {"path a", "path b"}},
      {"/{a}/{a}", {"path a"}},
      {"/{a{b}/c}", {"path a{b"}},
      {"/{declared}/{other}", {"path declared", "path other"}},
      {"/plain", {}},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"openapi": "3.0.0", "paths": {")") + c.path +
                             R"(": {"get": {"parameters": [{"name": "declared", "in": "path", "schema": {"type": "integer"}}]}}}})";
    const CoverageState state = load(text);
    std::vector<std::string> expected = c.expected;
    // Each document declares "declared", even where its template lacks that variable. The
    // declaration stays a target regardless, and comes before the undeclared variables, hence the
    // insert at the front.
    if (std::string_view(c.path).find("{declared}") == std::string_view::npos) {
      expected.insert(expected.begin(), "path declared");
    }
    const OperationCoverage& get = *path_item(state, c.path).slots[0];
    EXPECT_EQ(targets(get), expected) << c.path;
    for (const RequestPartCoverage& target : get.targets) {
      // The declared parameter has its own integer schema; the defaults checked below belong to
      // undeclared variables.
      if (target.name == "declared") continue;
      EXPECT_EQ(schema_of(target), R"({"type":"string"})") << c.path;
      EXPECT_EQ(target.path_style(), PathStyle::Simple) << c.path;
      EXPECT_FALSE(target.settings.explode) << c.path;
    }
  }
}

// A declared path parameter that cannot be built (its schema is invalid) still covers its variable:
// the variable gets no stand-in string target, only the diagnostic. A failed "$ref" names no
// parameter, so its variable is measured as undeclared.
TEST(OperationTest, DeclaredPathParametersThatFailCoverTheirVariable) {
  // In these documents "m" is undeclared and always expected as a target. What varies is whether
  // "n" is covered by a failed declaration or also falls back to the default target.
  struct Case {
    const char* name;
    const char* document;
    std::vector<std::string> targets;
  };
  // "int" is no JSON Schema type name, which is what makes the schemas invalid. The declaration
  // still counts if its name and location could be read, also through a "$ref" that resolves. A
  // query parameter called "n" does not cover the path variable "n", because the location differs.
  const Case cases[] = {
      {"operation parameter", R"({"openapi": "3.0.3", "paths": {"/bytes/{n}/{m}": {"get": {"parameters": [
          {"name": "n", "in": "path", "required": true, "schema": {"type": "int"}}]}}}})",
       {"path m"}},
      {"path-level parameter", R"({"openapi": "3.1.0", "paths": {"/bytes/{n}/{m}": {
          "parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "int"}}],
          "get": {}}}})",
       {"path m"}},
      {"referenced parameter", R"({"openapi": "3.1.0", "paths": {"/bytes/{n}/{m}": {"get": {"parameters": [
          {"$ref": "#/components/parameters/N"}]}}},
          "components": {"parameters": {"N": {"name": "n", "in": "path", "required": true, "schema": {"type": "int"}}}}})",
       {"path m"}},
      {"Swagger 2.0 parameter", R"({"swagger": "2.0", "paths": {"/bytes/{n}/{m}": {"get": {"parameters": [
          {"name": "n", "in": "path", "required": true, "type": "int"}], "responses": {}}}}})",
       {"path m"}},
      {"unresolvable reference", R"({"openapi": "3.1.0", "paths": {"/bytes/{n}/{m}": {"get": {"parameters": [
          {"$ref": "#/components/parameters/Missing"}]}}}})",
       {"path n", "path m"}},
      {"query parameter of the same name", R"({"openapi": "3.1.0", "paths": {"/bytes/{n}/{m}": {"get": {"parameters": [
          {"name": "n", "in": "query", "schema": {"type": "int"}}]}}}})",
       {"path n", "path m"}},
      // The operation's declaration replaces the path item's, even where it cannot be built.
      {"operation parameter over a path-level one", R"({"openapi": "3.1.0", "paths": {"/bytes/{n}/{m}": {
          "parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "integer"}}],
          "get": {"parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "int"}}]}}}})",
       {"path m"}},
  };
  for (const Case& c : cases) {
    const CoverageState state = load(c.document);
    const OperationCoverage& get = *path_item(state, "/bytes/{n}/{m}").slots[0];
    EXPECT_EQ(targets(get), c.targets) << c.name;
    // One diagnostic per document: the fallback target for a variable is not reported as a problem
    // of its own.
    EXPECT_EQ(state.diagnostics.size(), 1u) << c.name;
  }
}

// A "querystring" parameter takes the whole query, so it conflicts with a second one and with a
// "query" parameter. The check runs on the merged list: in the third case the two parameters come
// from the path item and the operation.
TEST(OperationTest, QuerystringConflicts) {
  struct Case {
    const char* path_parameters;
    const char* parameters;
    // The location named in the diagnostic, or nothing where the parameters are compatible. When
    // both kinds of conflict are present, as in the first case, a single diagnostic names
    // Querystring.
    std::optional<ParameterLocation> conflict;
    std::size_t targets;
  };
  const Case cases[] = {
      {"[]", R"([{"name": "a", "in": "querystring", "content": {"text/plain": {}}},
                 {"name": "b", "in": "querystring", "content": {"text/plain": {}}},
                 {"name": "c", "in": "query", "schema": {}}])",
       ParameterLocation::Querystring, 3},
      {"[]", R"([{"name": "a", "in": "querystring", "content": {"text/plain": {}}},
                 {"name": "c", "in": "query", "schema": {}}])",
       ParameterLocation::Query, 2},
      {R"([{"name": "c", "in": "query", "schema": {}}])",
       R"([{"name": "a", "in": "querystring", "content": {"text/plain": {}}}])", ParameterLocation::Query, 2},
      {"[]", R"([{"name": "a", "in": "querystring", "content": {"text/plain": {}}},
                 {"name": "h", "in": "header", "schema": {}}])",
       std::nullopt, 2},
      {"[]", R"([{"name": "c", "in": "query", "schema": {}}])", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"openapi": "3.2.0", "paths": {"/a": {"parameters": )") +
                             c.path_parameters + R"(, "get": {"parameters": )" + c.parameters + "}}}}";
    const CoverageState state = load(text);
    std::vector<Diagnostic> expected;
    // The conflict belongs to the operation and not to one parameter, so the diagnostic has no
    // subject.
    if (c.conflict) expected.push_back(Diagnostic{std::nullopt, QuerystringConflict{*c.conflict}});
    EXPECT_EQ(diagnostics_of(state), expected) << c.parameters;
    EXPECT_EQ(path_item(state, "/a").slots[0]->targets.size(), c.targets) << "every target stays: " << c.parameters;
  }
}

// An exploded form-style object that allows additional properties reads arbitrary query keys. It
// needs the names that belong to other parameters so that it does not take their values as its own
// properties.
TEST(OperationTest, FreeFormObjectQueryParametersLearnTheNamesOthersClaim) {
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {"/a": {"get": {"parameters": [
      {"name": "free", "in": "query", "schema": {"$ref": "#/components/schemas/Free"}},
      {"name": "plain", "in": "query", "schema": {"type": "string"}},
      {"name": "shaped", "in": "query", "schema": {"type": "object", "properties": {"p": {}, "o": {}}}},
      {"name": "flat", "in": "query", "explode": false,
       "schema": {"type": "object", "properties": {"hidden": {}}}},
      {"name": "h", "in": "header", "schema": {}},
      {"name": "closed", "in": "query", "schema": {"type": "object", "additionalProperties": false}},
      {"name": "unexploded", "in": "query", "explode": false,
       "schema": {"type": "object", "additionalProperties": true}},
      {"name": "scalar", "in": "query", "schema": {"type": "string", "additionalProperties": true}}]}}},
    "components": {"schemas": {"Free": {"type": "object", "additionalProperties": {"type": "integer"}}}}})");
  const OperationCoverage& get = *path_item(state, "/a").slots[0];
  ASSERT_EQ(get.targets.size(), 8u);
  // "shaped" adds its own name and its properties, sorted, so "o" comes before "p". "flat" is not
  // exploded, so "hidden" never appears as a query key and is not listed. The header "h" shares no
  // names with the query. "free" leaves itself out, and is recognised through its "$ref".
  EXPECT_EQ(get.targets[0].foreign_names,
            (std::vector<std::string>{"plain", "shaped", "o", "p", "flat", "closed", "unexploded", "scalar"}));
  // The rest fail one condition each, among them: "closed" forbids additional properties,
  // "unexploded" arrives under a single key, and "scalar" is not an object despite its
  // "additionalProperties".
  for (std::size_t i = 1; i < get.targets.size(); ++i) {
    EXPECT_TRUE(get.targets[i].foreign_names.empty()) << get.targets[i].name;
  }
}

// Extends the previous test to other styles, to "content" parameters and to two free-form
// parameters in one operation.
TEST(OperationTest, OnlyFormStyleSchemaParametersClaimPropertiesOrTakeTheRest) {
  const CoverageState state = load(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"parameters": [
      {"name": "filter", "in": "query", "schema": {"type": "object", "properties": {"b": {}, "a": {}}}},
      {"name": "free", "in": "query", "schema": {"additionalProperties": true}},
      {"name": "q", "in": "query", "schema": {"type": "string"}},
      {"name": "piped", "in": "query", "style": "pipeDelimited", "schema": {"type": "object", "properties": {"x": {}}}},
      {"name": "json", "in": "query", "content": {"application/json": {"schema": {"type": "object",
       "properties": {"y": {}}, "additionalProperties": true}}}},
      {"name": "empty", "in": "query", "schema": {"type": "object", "properties": {}, "additionalProperties": true}},
      {"name": "open", "in": "query", "schema": {"type": "object", "additionalProperties": {}}}]}}}})");
  const OperationCoverage& get = *path_item(state, "/a").slots[0];
  ASSERT_EQ(get.targets.size(), 7u);
  // "free" states no type, yet "additionalProperties" alone is enough. "piped" and "json" add just
  // their own names: their values sit under one key, so "x" and "y" are not claimed.
  EXPECT_EQ(get.targets[1].foreign_names,
            (std::vector<std::string>{"filter", "a", "b", "q", "piped", "json", "empty", "open"}));
  // Two free-form parameters list each other's names, but neither lists itself.
  EXPECT_EQ(get.targets[6].foreign_names,
            (std::vector<std::string>{"filter", "a", "b", "free", "q", "piped", "json", "empty"}));
  // "empty" is left out although it allows additional properties: declaring "properties", even an
  // empty object, keeps it from counting as free-form.
  for (std::size_t i : {0, 2, 3, 4, 5}) EXPECT_TRUE(get.targets[i].foreign_names.empty()) << get.targets[i].name;
}

// Covers bodies given inline, through a media type reference, through a body reference, and bodies
// that are unusable.
TEST(OperationTest, RequestBodies) {
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {"/a/{id}": {
      "post": {"requestBody": {"content": {"text/plain": {"schema": {"type": "string"}},
                                           "application/json": {"$ref": "#/components/x-media/Json"}}},
               "parameters": [{"name": "q", "in": "query", "schema": {}}]},
      "put": {"requestBody": {"$ref": "#/components/requestBodies/Scalar"}},
      "patch": {"requestBody": {"$ref": "#/components/requestBodies/Missing"}},
      "delete": {"requestBody": "not an object"}}},
    "components": {"requestBodies": {"Scalar": 3},
                   "x-media": {"Json": {"schema": {"type": "object"}}}}})");
  const PathItem& item = path_item(state, "/a/{id}");
  const OperationCoverage& post = *operation_for_method(item, Method::Post);
  // Targets come in the order declared parameters, undeclared path variables, then bodies. The
  // body targets are sorted by media type, since the JSON lists "text/plain" first.
  EXPECT_EQ(targets(post), (std::vector<std::string>{"query q", "path id", "body application/json", "body text/plain"}));
  EXPECT_EQ(post.targets[2].body->media_type, "application/json");
  EXPECT_EQ(schema_of(post.targets[2]), R"({"type":"object"})");
  // A body that is not an object adds no target and, as the diagnostics below show, no complaint;
  // the path variable is still measured.
  EXPECT_EQ(targets(*operation_for_method(item, Method::Delete)), std::vector<std::string>{"path id"});

  std::vector<std::pair<Method, Diagnostic>> found;
  for (const LocatedDiagnostic& located : state.diagnostics) found.emplace_back(located.method, located.diagnostic);
  // Patch precedes Put although the JSON has them the other way round, so the order follows the
  // loader's walk. The number 3 is reported because it was reached by a reference; the inline
  // string under "delete" is not.
  const std::vector<std::pair<Method, Diagnostic>> expected = {
      {Method::Patch,
       Diagnostic{RequestBodySubject{}, UnresolvableReference{"#/components/requestBodies/Missing"}}},
      {Method::Put, Diagnostic{RequestBodySubject{}, unexpected_type("$ref", JsonType::Object)}},
  };
  EXPECT_EQ(found, expected);
}

// Seven parameters fail in seven ways, and the subjects must line up with the parameters by
// position.
TEST(OperationTest, ParameterFailuresNameTheParameterWhenTheyCan) {
  const CoverageState state = load(R"({"openapi": "3.0.0", "paths": {"/a": {"get": {"parameters": [
      {"name": "s", "in": "query", "style": "bogus", "schema": {}},
      {"$ref": "#/components/parameters/BadHeader"},
      {"$ref": "#/components/parameters/Missing"},
      {"name": "f", "in": "formData"},
      {"name": "n", "in": "nowhere"},
      {"name": 1, "in": "query"},
      "text"]}}},
    "components": {"parameters": {"BadHeader": {"name": "H", "in": "header", "required": 1, "schema": {}}}}})");
  std::vector<std::optional<DiagnosticSubject>> subjects;
  for (const LocatedDiagnostic& located : state.diagnostics) subjects.push_back(located.diagnostic.subject);
  // A subject needs a string name and a recognised location, even when that location is not
  // allowed here: "formData" is refused in OpenAPI 3 but still named. "BadHeader" is reported as
  // "H", from the object the reference leads to. An unresolved reference, the location "nowhere",
  // the name 1 and a bare string leave nothing to name.
  const std::vector<std::optional<DiagnosticSubject>> expected = {
      ParameterSubject{"s", ParameterLocation::Query},
      ParameterSubject{"H", ParameterLocation::Header},
      std::nullopt,
      ParameterSubject{"f", ParameterLocation::FormData},
      std::nullopt,
      std::nullopt,
      std::nullopt,
  };
  EXPECT_EQ(subjects, expected);
}

// An entry is taken when its key is a known method without a slot so far; otherwise it is
// reported. This is stricter than the merge of a referenced item's "get" with an own "get", where
// both are kept.
TEST(AdditionalOperationsTest, NewMethodsOnlyAndADiagnosticForTheRest) {
  const CoverageState state = load(R"({"openapi": "3.2.0", "paths": {
      "/a": {"get": {}, "additionalOperations": {"COPY": {}, "get": {}, "QUERY": {"operationId": "q"},
                                                 "query": {}, "PATCH": "text", "patch": {}}},
      "/r": {"$ref": "#/components/pathItems/R", "additionalOperations": {"QUERY": {}}}},
    "components": {"pathItems": {"R": {"additionalOperations": {"QUERY": {"operationId": "referenced"}}}}}})");
  const PathItem& a = path_item(state, "/a");
  // "PATCH" holds a string, so it claims no slot and is skipped silently, which leaves the method
  // free for the later "patch".
  EXPECT_EQ(methods(a), (std::vector<Method>{Method::Get, Method::Query, Method::Patch}));
  EXPECT_EQ(operation_for_method(a, Method::Query)->operation_id, "q");
  const PathItem& r = path_item(state, "/r");
  EXPECT_EQ(methods(r), std::vector<Method>{Method::Query});
  // The referenced item fills Query first, so the path item's own "QUERY" is refused and reported.
  EXPECT_EQ(operation_for_method(r, Method::Query)->operation_id, "referenced");

  std::vector<LocatedDiagnostic> expected;
  // The method of a diagnostic is the one the key maps to: "get" maps to Get, which is already
  // taken, while "COPY" maps to no known method and is filed under None.
  for (auto [path, key, method] : std::vector<std::tuple<const char*, const char*, Method>>{
           {"/a", "COPY", Method::None}, {"/a", "get", Method::Get}, {"/a", "query", Method::Query},
           {"/r", "QUERY", Method::Query}}) {
    expected.push_back(LocatedDiagnostic{path, Diagnostic{std::nullopt, UnexpectedValue{key, "additionalOperations", {}}},
                                         method});
  }
  EXPECT_EQ(state.diagnostics, expected);
}

// Tests the function on raw JSON, without loading a description.
TEST(ParameterSubjectTest, NeedsAStringNameAndAKnownLocation) {
  struct Case {
    const char* parameter;
    std::optional<DiagnosticSubject> expected;
  };
  // The location is matched with case, so "Path" is unknown. A missing or null member, or an array
  // in place of the object, gives no subject instead of an error.
  const Case cases[] = {
      {R"({"name": "a", "in": "formData"})", ParameterSubject{"a", ParameterLocation::FormData}},
      {R"({"name": "a", "in": "querystring"})", ParameterSubject{"a", ParameterLocation::Querystring}},
      {R"({"name": "a", "in": "body"})", ParameterSubject{"a", ParameterLocation::Body}},
      {R"({"name": "a", "in": "Path"})", std::nullopt},
      {R"({"name": "a"})", std::nullopt},
      {R"({"name": null, "in": "path"})", std::nullopt},
      {R"(["name", "in"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parameter_subject(parse(c.parameter)), c.expected) << c.parameter;
}

}  // namespace
}  // namespace kestrova::openapi
