#include "validator/meta/meta_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "validator/referencing/pointer.h"
#include "validator/meta/draft201909_meta.h"
#include "validator/meta/draft202012_meta.h"
#include "validator/meta/draft4_meta.h"
#include "validator/meta/draft6_meta.h"
#include "validator/meta/draft7_meta.h"
#include "../spine_fixtures.h"
#include "error_description.h"
#include "support/small_stack.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;

using validator::testing::describe;
using validator::testing::parse;

constexpr Draft kDrafts[] = {Draft::Draft4, Draft::Draft6, Draft::Draft7, Draft::Draft201909,
                             Draft::Draft202012, Draft::Unknown};

// The instance location of the first error, or nothing for a valid schema.
std::optional<std::string> failure_at(Draft draft, std::string_view schema) {
  BoxedError error = validate_against_meta_schema(draft, parse(schema));
  if (!error) return std::nullopt;
  EXPECT_TRUE(error->owns_instance());
  return std::string(error->instance_location().text());
}

TEST(MetaSchemaCheckTest, ErrorsPointAtTheOffendingValue) {
  struct Case {
    const char* schema;
    std::optional<std::string> drafts_4_to_7;
    std::optional<std::string> drafts_2019_on;
  };
  const Case cases[] = {
      {"true", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
      {R"({"type": "string", "pattern": "^a", "nullable": true, "example": 5})", std::nullopt, std::nullopt},
      {"5", "", ""},
      {R"({"type": 5})", "/type", "/type"},
      {R"({"pattern": 5})", "/pattern", "/pattern"},
      // The "regex" format asserts only where the draft's meta-schema makes formats assertions.
      {R"({"pattern": "(unclosed"})", "/pattern", std::nullopt},
      {R"({"properties": {"a": {"not": {"pattern": 5}}}})", "/properties/a/not/pattern",
       "/properties/a/not/pattern"},
      {R"({"properties": {"pattern": 5}})", "/properties/pattern", "/properties/pattern"},
      {R"({"allOf": [{}, {"minLength": -1}]})", "/allOf/1/minLength", "/allOf/1/minLength"},
  };
  for (const Case& c : cases) {
    for (Draft draft : kDrafts) {
      const bool legacy = draft < Draft::Draft201909;
      EXPECT_EQ(failure_at(draft, c.schema), legacy ? c.drafts_4_to_7 : c.drafts_2019_on)
          << c.schema << " " << referencing::draft_name(draft);
    }
  }
}

// Every thread shares the one validator per draft, also on first use.
TEST(MetaSchemaCheckTest, ConcurrentChecksAgree) {
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> answers(8);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&answers, i] {
      answers[i] = failure_at(kDrafts[i % 5], R"({"properties": {"a": {"type": 5}}})");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, "/properties/a/type");
}

TEST(MetaSchemaCheckTest, BooleansAndTheEmptyObjectPassEveryDraft) {
  for (Draft draft : kDrafts) {
    for (const char* document : {"true", "false", "{}"}) {
      EXPECT_EQ(validate_against_meta_schema(draft, parse(document)), nullptr)
          << document << " " << referencing::draft_name(draft);
    }
  }
}

TEST(MetaSchemaCheckTest, NonSchemaDocumentsGetTheRootTypeError) {
  for (Draft draft : kDrafts) {
    // Draft 4 expects an object; later drafts an object or a boolean.
    const std::string expected = draft == Draft::Draft4 ? "type(64) /type @" : "type(66) /type @";
    for (const char* document : {"5", "\"a\"", "null", "[]"}) {
      EXPECT_EQ(describe(validate_against_meta_schema(draft, parse(document))), expected)
          << document << " " << referencing::draft_name(draft);
    }
  }
}

// A subschema declaring draft 7 with an identifier is set aside and checked as draft 7; the same
// subschema without one is checked in place as draft 4. {"exclusiveMinimum": true, "minimum": 1}
// is a draft 4 schema and no draft 7 one.
TEST(MetaSchemaCheckTest, ForeignResourcesAreCheckedUnderTheirOwnDraft) {
  constexpr const char* kDraft7 = "http://json-schema.org/draft-07/schema#";
  const auto inner = [&](const char* id) {
    return std::string(R"({"$schema": ")") + kDraft7 + "\"" + id +
           R"(, "minimum": 1, "exclusiveMinimum": true})";
  };
  const std::string with_id =
      R"({"properties": {"a": )" + inner(R"(, "$id": "http://example.com/a")") + "}}";
  const std::string without_id = R"({"properties": {"a": )" + inner("") + "}}";
  EXPECT_EQ(failure_at(Draft::Draft4, with_id), "/properties/a/exclusiveMinimum");
  EXPECT_EQ(failure_at(Draft::Draft4, without_id), std::nullopt);

  // The draft 7 resource's "type" of 5: its own pointer followed by the member's.
  EXPECT_EQ(failure_at(Draft::Draft4, R"({"properties": {"a": {"$schema": ")" +
                                          std::string(kDraft7) +
                                          R"(", "$id": "http://example.com/a", "type": 5}}})"),
            "/properties/a/type");
}

TEST(MetaSchemaCheckTest, SameDraftOrUnknownSchemaIsCheckedInPlace) {
  for (const char* declared : {"http://json-schema.org/draft-04/schema#", "http://example.com/own"}) {
    const std::string document = std::string(R"({"properties": {"a": {"$schema": ")") + declared +
                                 R"(", "id": "http://example.com/a", "exclusiveMinimum": true}}})";
    EXPECT_EQ(describe(validate_against_meta_schema(Draft::Draft4, parse(document))),
              R"(required("minimum") /dependencies/exclusiveMinimum @/properties/a)")
        << declared;
  }
}

TEST(MetaSchemaCheckTest, TheDocumentComesFirstThenResourcesInDocumentOrder) {
  const std::string resource_b =
      R"({"$schema": "http://json-schema.org/draft-07/schema#", "$id": "http://e.com/b", "type": 5})";
  const std::string resource_a =
      R"({"$schema": "http://json-schema.org/draft-06/schema#", "$id": "http://e.com/a", "minLength": -1})";
  // Both resources invalid: "a" sorts first.
  EXPECT_EQ(failure_at(Draft::Draft4,
                       R"({"properties": {"b": )" + resource_b + R"(, "a": )" + resource_a + "}}"),
            "/properties/a/minLength");
  // The document invalid too: its error wins although it comes later.
  EXPECT_EQ(failure_at(Draft::Draft4, R"({"properties": {"b": )" + resource_b + R"(, "a": )" +
                                          resource_a + R"(}, "title": 5})"),
            "/title");
}

TEST(MetaSchemaCheckTest, APropertyNamedSchemaSetsNothingAside) {
  const json::Value document =
      parse(R"({"properties": {"$schema": {"type": "string"}, "b": {"type": 5}}})");
  EXPECT_TRUE(has_nested_schema_keyword(document));
  EXPECT_TRUE(collect_foreign_draft_resources(Draft::Draft4, document).empty());
  EXPECT_EQ(failure_at(Draft::Draft4, R"({"properties": {"$schema": {"type": "string"}, "b": {"type": 5}}})"),
            "/properties/b/type");
  EXPECT_FALSE(has_nested_schema_keyword(parse(R"({"$schema": "x", "properties": {"a": {}}})")));
  EXPECT_TRUE(has_nested_schema_keyword(parse(R"({"enum": [{"$schema": 1}]})")));
}

// A draft 7 resource holds a draft 4 resource whose "type" fails its anyOf: the error, and every
// error in its branch lists, reads from the outer document's root.
TEST(MetaSchemaCheckTest, NestedResourcesReportFullPointers) {
  const json::Value document = parse(R"({
    "properties": {"a": {
      "$schema": "http://json-schema.org/draft-07/schema#", "$id": "http://e.com/a",
      "properties": {"b": {
        "$schema": "http://json-schema.org/draft-04/schema#", "id": "http://e.com/b",
        "type": "strin"}}}}})");
  const std::vector<ForeignSubschema> foreign = collect_foreign_draft_resources(Draft::Draft6, document);
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_EQ(foreign[0].draft, Draft::Draft7);
  BoxedError error = validate_against_meta_schema(Draft::Draft6, document);
  EXPECT_EQ(describe(error),
            "anyOf([enum(options) /definitions/simpleTypes/enum @/properties/a/properties/b/type | "
            "type(32) /properties/type/anyOf/1/type @/properties/a/properties/b/type]) "
            "/properties/type/anyOf @/properties/a/properties/b/type");
}

TEST(MetaSchemaCheckTest, WorkingCopyReplacesForeignSubschemasByIdentity) {
  // Two equal subschemas; only the one that was collected is replaced.
  const json::Value document = parse(R"({"allOf": [{"x": 1}, {"x": 1}]})");
  const json::Value& second = document.as_object().find("allOf")->as_array()[1];
  std::vector<ForeignDraftResource> resources;
  const json::Value copy = prepare_meta_document(document, {{&second, Draft::Draft7}}, resources);
  EXPECT_EQ(json::to_compact(copy), R"({"allOf":[{"x":1},{}]})");
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].location.text(), "/allOf/1");
  EXPECT_EQ(resources[0].value, &second);
}

void expect_every_message(const ValidationError& error, std::size_t& count) {
  EXPECT_FALSE(error.message().empty());
  EXPECT_TRUE(error.owns_instance());
  ++count;
  if (const auto* branches = std::get_if<SubschemaErrors>(&error.kind().payload())) {
    for (const ErrorList& list : *branches) {
      for (const BoxedError& nested : list) expect_every_message(*nested, count);
    }
  }
}

// The returned error owns every instance, nested branch errors included: it outlives the document
// (the sanitized build reads freed memory otherwise).
TEST(MetaSchemaCheckTest, ErrorsOutliveTheDocument) {
  for (const char* text : {R"({"items": {"items": {"items": 5}}})",
                           R"({"properties": {"a": {"$schema": "http://json-schema.org/draft-04/schema#",
                               "id": "http://e.com/a", "items": {"items": {"items": 5}}}}})"}) {
    for (Draft draft : {Draft::Draft4, Draft::Draft7}) {
      BoxedError error;
      {
        const json::Value document = parse(text);
        error = validate_against_meta_schema(draft, document);
      }
      ASSERT_NE(error, nullptr) << text;
      std::size_t count = 0;
      expect_every_message(*error, count);
      EXPECT_GE(count, 3u) << text;
    }
  }
}

// Nesting as deep as the readers accept walks without a depth limit of its own.
TEST(MetaSchemaCheckTest, DeepDocumentsAreCheckedToTheBottom) {
  for (const char* keyword : {"items", "not", "properties", "additionalProperties"}) {
    std::string open;
    std::string close;
    const bool named = std::string_view(keyword) == "properties";
    for (int level = 0; level < (named ? 500 : 1000); ++level) {
      open += std::string("{\"") + keyword + "\": ";
      if (named) open += "{\"a\": ";
      close += named ? "}}" : "}";
    }
    const json::Value valid = parse(open + "{}" + close);
    const json::Value invalid = parse(open + R"({"type": 5})" + close);
    for (Draft draft : {Draft::Draft4, Draft::Draft6, Draft::Draft7}) {
      EXPECT_EQ(validate_against_meta_schema(draft, valid), nullptr) << keyword;
      BoxedError error = validate_against_meta_schema(draft, invalid);
      ASSERT_NE(error, nullptr) << keyword;
      // Under "items" (and draft 4's "additionalProperties") the error is the outermost member's
      // anyOf error.
      const std::string_view at = error->instance_location().text();
      EXPECT_TRUE(at.ends_with("/type") || at == std::string("/") + keyword)
          << keyword << " " << at << " " << referencing::draft_name(draft);
    }
  }
}

// A chain nested 150 levels deep whose innermost schema is invalid, below members that are an
// "anyOf" of the meta-schema ("items" up to 2019-09, "dependencies", "type"): the first error then
// comes from the every-error form of everything below. Every form of every draft finds the
// innermost error, the forms agree, and the every-error form's tree holds it at its full location.
TEST(MetaSchemaCheckTest, NestedChainsAgreeInEveryForm) {
  struct Forms {
    Draft draft;
    BoxedError (*first_error)(const json::Value&);
    bool (*is_valid)(const json::Value&);
    void (*every_error)(const json::Value&, const LazyLocation&, ErrorList&);
  };
  const Forms drafts[] = {
      {Draft::Draft4, &draft4_meta_validate, &draft4_root_is_valid, &draft4_root_iter_errors},
      {Draft::Draft6, &draft6_meta_validate, &draft6_root_is_valid, &draft6_root_iter_errors},
      {Draft::Draft7, &draft7_meta_validate, &draft7_root_is_valid, &draft7_root_iter_errors},
      {Draft::Draft201909, &draft201909_meta_validate, &draft201909_root_is_valid, &draft201909_root_iter_errors},
      {Draft::Draft202012, &draft202012_meta_validate, &draft202012_root_is_valid, &draft202012_root_iter_errors},
  };
  struct Shape {
    const char* outside;  // "%" stands for the chain
    const char* wrap;     // "%" stands for the level below
    const char* step;     // the pointer of one level
    const char* first;    // the pointer of the chain's top
  };
  const Shape shapes[] = {
      {R"({"items": %})", R"({"not": %})", "/not", "/items"},
      {R"({"dependencies": {"a": %}})", R"({"allOf": [%]})", "/allOf/0", "/dependencies/a"},
      {"%", R"({"items": %})", "/items", ""},
      {R"({"items": %})", R"({"additionalProperties": %})", "/additionalProperties", "/items"},
      {R"({"type": "string", "dependencies": {"a": %}})", R"({"properties": {"p": %}})", "/properties/p",
       "/dependencies/a"},
  };
  constexpr int kDepth = 150;
  for (const Shape& shape : shapes) {
    std::string chain = R"({"minLength": -1})";
    std::string leaf = std::string(shape.first);
    const std::string_view wrap = shape.wrap;
    for (int level = 0; level < kDepth; ++level) {
      chain = std::string(wrap.substr(0, wrap.find('%'))) + chain + std::string(wrap.substr(wrap.find('%') + 1));
      leaf += shape.step;
    }
    leaf += "/minLength";
    const std::string_view outside = shape.outside;
    const json::Value document = parse(std::string(outside.substr(0, outside.find('%'))) + chain +
                                       std::string(outside.substr(outside.find('%') + 1)));
    for (const Forms& forms : drafts) {
      const std::string name = std::string(referencing::draft_name(forms.draft)) + " " + shape.wrap;
      const BoxedError first = forms.first_error(document);
      ASSERT_NE(first, nullptr) << name;
      EXPECT_FALSE(forms.is_valid(document)) << name;
      EXPECT_FALSE(general_meta_schema_validator(forms.draft).is_valid(document)) << name;
      ErrorList every;
      const LazyLocation root;
      forms.every_error(document, root, every);
      ASSERT_FALSE(every.empty()) << name;
      EXPECT_EQ(describe(*every.front()), describe(first)) << name;
      const std::string listed = describe(every);
      const std::size_t at = listed.find(" @" + leaf);
      ASSERT_NE(at, std::string::npos) << name;
      EXPECT_NE(listed[at + 2 + leaf.size()], '/') << name;
    }
  }
}

// A chain of "anyOf" members of the meta-schema ("items" up to draft 7, "dependencies" in every
// draft) nests one anyOf error per level. The general validator and the generated check give the
// same error tree, to the innermost level, and once owned every error of the tree still holds the
// value its instance location names after the document is gone (the levels share one copy of it).
TEST(MetaSchemaCheckTest, DeepAnyOfChainsOwnTheSameErrorTreeInEveryForm) {
  struct Shape {
    const char* wrap;  // "%" stands for the level below
    const char* step;  // the pointer of one level
    std::vector<Draft> drafts;
  };
  const Shape shapes[] = {
      {R"({"items": %})", "/items", {Draft::Draft4, Draft::Draft7}},
      {R"({"dependencies": {"a": %}})", "/dependencies/a",
       {Draft::Draft4, Draft::Draft7, Draft::Draft201909, Draft::Draft202012}},
  };
  constexpr int kDepth = 300;
  for (const Shape& shape : shapes) {
    std::string text = R"({"minLength": -1})";
    const std::string_view wrap = shape.wrap;
    for (int level = 0; level < kDepth; ++level) {
      text = std::string(wrap.substr(0, wrap.find('%'))) + text + std::string(wrap.substr(wrap.find('%') + 1));
    }
    const json::Value kept = parse(text);
    for (const Draft draft : shape.drafts) {
      const std::string name = std::string(referencing::draft_name(draft)) + " " + shape.wrap;
      BoxedError general;
      BoxedError generated;
      {
        const json::Value document = parse(text);
        general = general_meta_schema_validator(draft).validate(document);
        generated = validate_against_meta_schema(draft, document);
      }
      ASSERT_NE(general, nullptr) << name;
      ASSERT_NE(generated, nullptr) << name;
      EXPECT_EQ(describe(general), describe(generated)) << name;
      for (const BoxedError* tree : {&general, &generated}) {
        std::size_t anyof_levels = 0;
        std::string deepest;
        std::vector<const ValidationError*> pending{tree->get()};
        while (!pending.empty()) {
          const ValidationError* error = pending.back();
          pending.pop_back();
          ASSERT_TRUE(error->owns_instance()) << name;
          const std::string_view at = error->instance_location().text();
          const json::Value* named = referencing::resolve_pointer(kept, at);
          ASSERT_NE(named, nullptr) << name << " " << at;
          EXPECT_EQ(error->instance(), *named) << name << " " << at;
          if (at.size() > deepest.size()) deepest = at;
          if (const auto* branches = std::get_if<SubschemaErrors>(&error->kind().payload())) {
            ++anyof_levels;
            for (const ErrorList& list : *branches) {
              for (const BoxedError& nested : list) pending.push_back(nested.get());
            }
          }
        }
        EXPECT_EQ(anyof_levels, static_cast<std::size_t>(kDepth)) << name;
        std::string innermost;
        for (int level = 0; level < kDepth; ++level) innermost += shape.step;
        EXPECT_EQ(deepest, innermost + "/minLength") << name;
      }
    }
  }
}

// The same depths on a thread with a 256 KiB stack, as a Python thread may have: the walks go on
// on a deep stack once the thread's own runs low. The documents are read and released on the
// main thread.
TEST(MetaSchemaCheckTest, DeepDocumentsFitASmallStack) {
  std::vector<json::Value> documents;
  for (const char* keyword : {"items", "not", "additionalItems"}) {
    std::string open;
    std::string close;
    for (int level = 0; level < 1000; ++level) {
      open += std::string("{\"") + keyword + "\": ";
      close += "}";
    }
    documents.push_back(parse(open + "{}" + close));
  }
  std::string open;
  std::string close;
  for (int level = 0; level < 500; ++level) {
    open += R"({"properties": {"a": )";
    close += "}}";
  }
  documents.push_back(parse(open + R"({"type": 5})" + close));
  for (Draft draft : {Draft::Draft4, Draft::Draft6, Draft::Draft7}) {
    std::vector<std::string> answers;
    kestrova::testing::run_on_small_stack([&] {
      for (const json::Value& document : documents) {
        BoxedError error = validate_against_meta_schema(draft, document);
        answers.push_back(error ? std::string(error->instance_location().text().substr(0, 12)) : "valid");
      }
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"valid", "valid", "valid", "/properties/"}))
        << referencing::draft_name(draft);
  }
}

}  // namespace
}  // namespace kestrova::validator::meta
