/*
 * Checks the table of embedded meta-schemas against the documents it holds: the URI of each row, a
 * few details of their content, and that parsing is shared. Rows are addressed by fixed index, so
 * reordering the table breaks these tests. A document fetched singly by index and the one in the
 * table's row must be the same object.
 */
#include "validator/referencing/meta_schemas.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "json/writer.h"

namespace kestrova::validator::referencing {
namespace {

TEST(MetaSchemas, EveryTableUriIsTheIdentifierItsDocumentDeclares) {
  const MetaSchemaTable& table = build_meta_schema_table();
  EXPECT_EQ(table[0].uri, "http://json-schema.org/draft-04/schema#");
  EXPECT_EQ(table[10].uri, "https://json-schema.org/draft/2020-12/schema");
  for (std::size_t row = 0; row < kMetaSchemaCount; ++row) {
    const json::Value& document = table[row].document->value();
    // Row 0 is draft 4, which names its identifier `id`; the later drafts use `$id`.
    const json::Value* id = document.get(row == 0 ? "id" : "$id");
    ASSERT_NE(id, nullptr) << row;
    EXPECT_EQ(id->as_string(), table[row].uri) << row;
    EXPECT_EQ(table[row].uri, meta_schema_uris()[row]);
  }
}

TEST(MetaSchemas, Draft4EnumAcceptsAnEmptyArray) {
  // The embedded draft 4 document drops "minItems" and "uniqueItems" from "enum", so that an empty
  // "enum" passes the meta-schema check.
  const json::Value& draft4 = parse_embedded_meta_schema(0)->value();
  EXPECT_EQ(json::to_compact(*draft4.get("properties")->get("enum")), R"({"type":"array"})");
}

TEST(MetaSchemas, VocabularyDeclarations) {
  const MetaSchemaTable& table = build_meta_schema_table();
  const json::Value* vocabulary_2019 = table[3].document->value().get("$vocabulary");
  ASSERT_NE(vocabulary_2019, nullptr);
  // The vocabulary is listed but marked false, meaning an implementation may process the schema
  // without understanding it.
  EXPECT_FALSE(vocabulary_2019->get("https://json-schema.org/draft/2019-09/vocab/format")->as_bool());
  const json::Value* vocabulary_2020 = table[10].document->value().get("$vocabulary");
  EXPECT_EQ(vocabulary_2020->as_object().size(), 7u);
  EXPECT_EQ(vocabulary_2020->get("https://json-schema.org/draft/2020-12/vocab/format-assertion"), nullptr);
  EXPECT_EQ(table[10].document->value().get("$dynamicAnchor")->as_string(), "meta");
}

TEST(MetaSchemas, ConcurrentFirstUseParsesOnceAndShares) {
  // Sized up front so that each thread writes a slot of its own and no lock is needed.
  std::vector<const json::SharedValue*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      json::ValueRef document = parse_embedded_meta_schema(14);
      seen[t] = document.get();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const json::SharedValue* value : seen) EXPECT_EQ(value, seen[0]);
  // Building the table must reuse the document the threads obtained, not parse a second copy.
  EXPECT_EQ(build_meta_schema_table()[14].document.get(), seen[0]);
}

}  // namespace
}  // namespace kestrova::validator::referencing
