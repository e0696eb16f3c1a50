// The compiled targets a load's compiles share: a validator built with the load's node cache must
// answer, report and trace exactly as one built alone, on many instances. The reports of a load
// cannot show a mistake here (they are made before anything is recorded), so this compares the
// validators themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "json/shared_value.h"
#include "json/writer.h"
#include "openapi/load/schema_preparation.h"
#include "support/description_corpus.h"
#include "test_support.h"
#include "validator/node/keyword_validator.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

namespace fs = std::filesystem;
using testing::parse;
using validator::referencing::Draft;

// An instance drawn along `schema` (local references followed through `document`): objects with
// some of their properties, one branch of an anyOf/oneOf, enum members, and now and then a value of
// the wrong type, so that both verdicts come out.
json::Value sample(const json::Value& document, const json::Value& schema, std::mt19937& random, int depth) {
  std::uniform_int_distribution<int> percent(0, 99);
  if (depth > 7) return json::Value::null();
  if (percent(random) < 4) {
    const json::Value wrong[] = {json::Value::integer(7), json::Value::string("s"), json::Value(json::Array{}),
                                 json::Value::null(), json::Value::boolean(true)};
    return wrong[random() % 5];
  }
  const json::Object* object = schema.if_object();
  if (object == nullptr) return json::Value::null();
  if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
    const std::string& text = reference->as_string();
    const json::Value* target = text.starts_with('#')
                                    ? validator::referencing::resolve_pointer(document, std::string_view(text).substr(1))
                                    : nullptr;
    return target != nullptr ? sample(document, *target, random, depth + 1) : json::Value::null();
  }
  if (const json::Value* nullable = object->find("nullable"); nullable != nullptr && nullable->is_bool() &&
                                                              nullable->as_bool() && percent(random) < 10) {
    return json::Value::null();
  }
  if (const json::Value* members = object->find("enum"); members != nullptr && members->is_array() &&
                                                         !members->as_array().empty()) {
    return members->as_array()[random() % members->as_array().size()];
  }
  for (const char* keyword : {"anyOf", "oneOf"}) {
    if (const json::Value* branches = object->find(keyword); branches != nullptr && branches->is_array() &&
                                                             !branches->as_array().empty()) {
      return sample(document, branches->as_array()[random() % branches->as_array().size()], random, depth + 1);
    }
  }
  if (const json::Value* parts = object->find("allOf"); parts != nullptr && parts->is_array()) {
    json::Object merged;
    for (const json::Value& part : parts->as_array()) {
      json::Value drawn = sample(document, part, random, depth + 1);
      if (!drawn.is_object()) return drawn;
      for (const json::Member& member : drawn.as_object()) merged.insert_or_assign(member.key, member.value);
    }
    return json::Value(std::move(merged));
  }
  const json::Value* type = object->find("type");
  const std::string kind = type != nullptr && type->is_string() ? type->as_string()
                           : object->find("properties") != nullptr ? "object"
                                                                   : "";
  if (kind == "object") {
    json::Object drawn;
    if (const json::Value* properties = object->find("properties"); properties != nullptr && properties->is_object()) {
      for (const json::Member& property : properties->as_object()) {
        if (percent(random) < 75) drawn.insert_or_assign(property.key, sample(document, property.value, random, depth + 1));
      }
    }
    return json::Value(std::move(drawn));
  }
  if (kind == "array") {
    json::Array items;
    const json::Value* item = object->find("items");
    const int count = static_cast<int>(random() % 3);
    for (int i = 0; i < count && item != nullptr; ++i) items.push_back(sample(document, *item, random, depth + 1));
    return json::Value(std::move(items));
  }
  if (kind == "integer") return json::Value::integer(static_cast<std::int64_t>(random() % 2000) - 3);
  if (kind == "number") return *json::Value::number("1.5");
  if (kind == "boolean") return json::Value::boolean(percent(random) < 50);
  if (kind == "string") {
    const char* texts[] = {"x", "", "2020-01-01", "cus_123", "a much longer text than most limits allow"};
    return json::Value::string(texts[random() % 5]);
  }
  return json::Value::null();
}

std::string absolute_text(const validator::AbsoluteLocation& location) {
  return location ? std::string(location->text()) : std::string();
}

// Everything a validator says about an instance, as one text.
std::string behaviour(const validator::Validator& validator, const json::Value& instance) {
  std::string out = validator.is_valid(instance) ? "valid\n" : "invalid\n";
  const auto describe = [&out](std::string_view label, const validator::ValidationError& error) {
    out += label;
    out += ' ';
    out += error.message();
    for (std::string_view part : {error.instance_location().text(), error.keyword_location().text()}) {
      out += " @";
      out += part;
    }
    out += ' ' + absolute_text(error.absolute_keyword_location()) + ' ';
    out += error.evaluation_path().text();
    out += '\n';
  };
  if (validator::BoxedError first = validator.validate(instance)) describe("first", *first);
  for (const validator::BoxedError& error : validator.iter_errors(instance)) describe("error", *error);
  auto record = [&out](const validator::TraceEvent& event) {
    out += "trace ";
    out += validator::materialize_location(event.instance_location).text();
    out += ' ';
    out += event.keyword_location.text();
    out += ' ' + std::to_string(static_cast<int>(event.outcome)) + '\n';
  };
  out += validator.trace(instance, validator::TraceCallback(record)) ? "traced valid\n" : "traced invalid\n";
  return out;
}

// The response body schemas of a description, each in a document of its own with the description's
// components beside it, as the loader hydrates them.
std::vector<json::Value> response_documents(const json::Value& description) {
  std::vector<json::Value> documents;
  const json::Value* components = description.get("components");
  const json::Value* paths = description.get("paths");
  if (components == nullptr || paths == nullptr) return documents;
  for (const json::Member& path : paths->as_object()) {
    if (!path.value.is_object()) continue;
    for (const json::Member& operation : path.value.as_object()) {
      const json::Value* responses = operation.value.is_object() ? operation.value.get("responses") : nullptr;
      if (responses == nullptr || !responses->is_object()) continue;
      for (const json::Member& response : responses->as_object()) {
        const json::Value* content = response.value.is_object() ? response.value.get("content") : nullptr;
        const json::Value* body = content != nullptr && content->is_object() ? content->get("application/json") : nullptr;
        const json::Value* schema = body != nullptr && body->is_object() ? body->get("schema") : nullptr;
        if (schema == nullptr || !schema->is_object()) continue;
        json::Value document = *schema;
        document.as_object().insert_or_assign("components", *components);
        documents.push_back(std::move(document));
      }
    }
  }
  return documents;
}

// The first component two or more references away from the root, by breadth-first order.
std::string distant_component(const json::Value& document) {
  std::vector<std::pair<std::string, int>> queue;
  std::vector<std::string> seen;
  const auto references = [](const json::Value& value) {
    std::vector<std::string> found;
    std::vector<const json::Value*> stack{&value};
    while (!stack.empty()) {
      const json::Value* at = stack.back();
      stack.pop_back();
      if (const json::Object* object = at->if_object()) {
        for (const json::Member& member : *object) {
          if (member.key == "$ref" && member.value.is_string()) found.push_back(member.value.as_string());
          if (member.key != "components") stack.push_back(&member.value);
        }
      } else if (const json::Array* items = at->if_array()) {
        for (const json::Value& item : *items) stack.push_back(&item);
      }
    }
    return found;
  };
  for (const std::string& text : references(document)) queue.emplace_back(text, 1);
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const auto [text, distance] = queue[next];
    if (std::ranges::find(seen, text) != seen.end()) continue;
    seen.push_back(text);
    if (distance >= 2) return text;
    const json::Value* target = validator::referencing::resolve_pointer(document, std::string_view(text).substr(1));
    if (target == nullptr) continue;
    for (const std::string& inner : references(*target)) queue.emplace_back(inner, distance + 1);
  }
  return {};
}

// Stripe's response schemas, compiled one after another through one load's caches and each alone:
// the same verdicts, errors and traces on every instance. Among them, documents in which one
// component far from the root has changed, compiled after the originals filled the cache: they must
// not take what the originals stored for the targets that reach that component.
TEST(SharedTargetNodes, BehaveAsTargetsCompiledAlone) {
  const fs::path path = fs::path(KESTROVA_DATA_DIR) / "descriptions" / "stripe-2022-v30.json.gz";
  if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
  const std::optional<json::Value> description = kestrova::testing::read_description(path);
  ASSERT_TRUE(description.has_value());
  std::vector<json::Value> documents = response_documents(*description);
  ASSERT_GT(documents.size(), 100u);
  documents.resize(120);

  // Changed copies of the first documents: a distant component turned into an integer.
  std::vector<json::Value> changed;
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string text = distant_component(documents[i]);
    if (text.empty()) continue;
    json::Value copy = documents[i];
    json::Value* target = const_cast<json::Value*>(validator::referencing::resolve_pointer(copy, std::string_view(text).substr(1)));
    ASSERT_NE(target, nullptr);
    *target = parse(R"({"type": "integer", "maximum": 3})");
    changed.push_back(std::move(copy));
  }
  ASSERT_GT(changed.size(), 10u);

  ValidatorCache cache;
  std::mt19937 random(67);
  std::size_t instances = 0;
  std::size_t invalid = 0;
  std::size_t changed_answers = 0;
  const auto check = [&](const json::Value& document, std::size_t index, std::string_view marker,
                         const json::Value* original) {
    json::Value shared_copy = document;
    json::Value alone_copy = document;
    auto shared = compile_openapi_schema(shared_copy, Draft::Draft4, marker, true, &cache, "target " + std::to_string(index));
    auto alone = compile_openapi_schema(alone_copy, Draft::Draft4, marker, true);
    ASSERT_EQ(shared.has_value(), alone.has_value()) << index;
    if (!shared) {
      EXPECT_EQ(shared.error().message(), alone.error().message()) << index;
      return;
    }
    EXPECT_EQ(shared_copy, alone_copy) << index;
    std::unique_ptr<validator::Validator> before;
    if (original != nullptr) {
      json::Value original_copy = *original;
      auto compiled = compile_openapi_schema(original_copy, Draft::Draft4, marker, true);
      ASSERT_TRUE(compiled.has_value());
      before = std::make_unique<validator::Validator>(*compiled->validator);
    }
    for (int round = 0; round < 12; ++round) {
      const json::Value instance = sample(original != nullptr ? *original : document,
                                          original != nullptr ? *original : document, random, 0);
      const std::string expected = behaviour(*alone->validator, instance);
      ASSERT_EQ(behaviour(*shared->validator, instance), expected) << index << " " << json::to_compact(instance);
      ++instances;
      if (!alone->validator->is_valid(instance)) ++invalid;
      if (before != nullptr && before->is_valid(instance) != alone->validator->is_valid(instance)) ++changed_answers;
    }
  };
  // The first difference is enough to read.
  for (std::size_t i = 0; i < documents.size() && !HasFailure(); ++i) check(documents[i], i, "writeOnly", nullptr);
  // The other direction prepares the components otherwise (readOnly properties go).
  for (std::size_t i = 0; i < 30 && !HasFailure(); ++i) check(documents[i], 1000 + i, "readOnly", nullptr);
  for (std::size_t i = 0; i < changed.size() && !HasFailure(); ++i) {
    check(changed[i], 2000 + i, "writeOnly", &documents[i]);
  }

  const auto& nodes = cache.nodes.at({Draft::Draft4, true});
  // A target on a cycle is one hit for all it reaches.
  EXPECT_GT(nodes->hits(), 400u);
  EXPECT_GT(instances, 2000u);
  EXPECT_GT(invalid, instances / 10);
  EXPECT_LT(invalid, instances);
  // The changed component matters to the instances drawn, so a stale node would have shown.
  EXPECT_GT(changed_answers, 10u);
}

// Components that form reference cycles: each refers to the next one through "next", to the one
// after it through an anyOf ("also") and to the third through "list" items, so every one reaches
// all the others.
json::Value ring_components(int count) {
  json::Object schemas;
  for (int i = 0; i < count; ++i) {
    const auto ref = [count](int to) {
      return "{\"$ref\": \"#/components/schemas/Node" + std::to_string(to % count) + "\"}";
    };
    schemas.insert_or_assign("Node" + std::to_string(i), parse(R"({"type": "object", "required": ["id"], "properties": {
        "id": {"type": "integer", "minimum": )" + std::to_string(i % 3) + R"(},
        "name": {"type": "string", "maxLength": )" + std::to_string(1 + i % 4) + R"(},
        "next": )" + ref(i + 1) + R"(,
        "also": {"anyOf": [)" + ref(i + 2) + R"(, {"type": "string"}]},
        "list": {"type": "array", "items": )" + ref(i + 3) + R"(, "maxItems": 2}}})"));
  }
  json::Object components;
  components.insert_or_assign("schemas", json::Value(std::move(schemas)));
  return json::Value(std::move(components));
}

// A document entering the cycles at `component`, directly or from inside a page object.
json::Value ring_document(const json::Value& components, int component, bool page) {
  const std::string ref = R"({"$ref": "#/components/schemas/Node)" + std::to_string(component) + R"("})";
  json::Value document = parse(page ? R"({"type": "object", "properties": {"data": {"type": "array", "items": )" + ref + "}}}"
                                    : ref);
  document.as_object().insert_or_assign("components", components);
  return document;
}

// Documents entering the same cycles at every component, compiled through one load's caches and
// each alone: one compile of the cycles serves all of them, with the same verdicts, errors and
// traces. Documents whose cycles differ in one component then must not take what the originals
// stored. The validators outlive the caches they took their nodes from.
TEST(SharedTargetNodes, CyclicGroupsBehaveAsCompiledAlone) {
  constexpr int kComponents = 12;
  const json::Value components = ring_components(kComponents);
  json::Value changed_components = components;
  *const_cast<json::Value*>(validator::referencing::resolve_pointer(changed_components, "/schemas/Node5")) =
      parse(R"({"type": "integer", "maximum": 3})");
  struct Compiled {
    json::Value document;
    json::Value original;
    PreparedValidator shared;
    PreparedValidator alone;
  };
  std::vector<Compiled> compiled;
  std::uint64_t hits = 0;
  std::size_t stored = 0;
  {
    ValidatorCache cache;
    const auto compile = [&](json::Value document, json::Value original, std::string_view marker, int index) {
      json::Value shared_copy = document;
      json::Value alone_copy = document;
      auto shared = compile_openapi_schema(shared_copy, Draft::Draft4, marker, true, &cache, "target " + std::to_string(index));
      auto alone = compile_openapi_schema(alone_copy, Draft::Draft4, marker, true);
      ASSERT_TRUE(shared.has_value()) << index;
      ASSERT_TRUE(alone.has_value()) << index;
      EXPECT_EQ(shared_copy, alone_copy) << index;
      compiled.push_back(Compiled{std::move(document), std::move(original), std::move(*shared), std::move(*alone)});
    };
    // The validators that compile the cycles are dropped at once: what the others took must not
    // depend on them.
    for (const json::Value* cycles : std::initializer_list<const json::Value*>{&components, &changed_components}) {
      json::Value filler = ring_document(*cycles, 7, true);
      ASSERT_TRUE(compile_openapi_schema(filler, Draft::Draft4, "writeOnly", true, &cache, "filler " + std::to_string(cycles == &components)));
    }
    for (int i = 0; i < kComponents * 2 && !HasFailure(); ++i) {
      compile(ring_document(components, i % kComponents, i >= kComponents), json::Value::null(), "writeOnly", i);
    }
    for (int i = 0; i < kComponents && !HasFailure(); ++i) {
      compile(ring_document(changed_components, i, i % 2 == 1), ring_document(components, i, i % 2 == 1), "writeOnly",
              100 + i);
    }
    const auto& nodes = cache.nodes.at({Draft::Draft4, true});
    hits = nodes->hits();
    stored = nodes->size();
  }
  ASSERT_FALSE(HasFailure());
  // The fillers compile the cycles, every document takes its entry.
  EXPECT_GE(hits, static_cast<std::uint64_t>(kComponents * 3));
  EXPECT_GE(stored, static_cast<std::size_t>(kComponents * 2));

  std::mt19937 random(67);
  std::size_t instances = 0;
  std::size_t invalid = 0;
  std::size_t changed_answers = 0;
  std::size_t changed_traces = 0;
  for (std::size_t index = 0; index < compiled.size() && !HasFailure(); ++index) {
    const Compiled& c = compiled[index];
    const json::Value& drawn_from = c.original.is_null() ? c.document : c.original;
    std::unique_ptr<validator::Validator> before;
    if (!c.original.is_null()) {
      json::Value original_copy = c.original;
      auto original = compile_openapi_schema(original_copy, Draft::Draft4, "writeOnly", true);
      ASSERT_TRUE(original.has_value());
      before = std::make_unique<validator::Validator>(*original->validator);
    }
    std::vector<json::Value> instances_of_document;
    if (before != nullptr) {
      // A chain of "next" objects from the entry down to the changed component.
      const int entry = static_cast<int>(index) - kComponents * 2;
      json::Value chain = parse(R"({"id": 5})");
      for (int at = 5; at != entry; at = (at + kComponents - 1) % kComponents) {
        json::Object link;
        link.insert_or_assign("id", json::Value::integer(5));
        link.insert_or_assign("next", std::move(chain));
        chain = json::Value(std::move(link));
      }
      if (entry % 2 == 1) {
        json::Object page;
        page.insert_or_assign("data", json::Value(json::Array{std::move(chain)}));
        chain = json::Value(std::move(page));
      }
      instances_of_document.push_back(std::move(chain));
    }
    for (int round = 0; round < 40; ++round) instances_of_document.push_back(sample(drawn_from, drawn_from, random, 0));
    for (const json::Value& instance : instances_of_document) {
      const std::string expected = behaviour(*c.alone.validator, instance);
      ASSERT_EQ(behaviour(*c.shared.validator, instance), expected) << index << " " << json::to_compact(instance);
      ++instances;
      if (!c.alone.validator->is_valid(instance)) ++invalid;
      if (before != nullptr && before->is_valid(instance) != c.alone.validator->is_valid(instance)) ++changed_answers;
      if (before != nullptr && behaviour(*before, instance) != expected) ++changed_traces;
    }
  }
  EXPECT_GT(invalid, instances / 10);
  EXPECT_LT(invalid, instances);
  // The changed component decides the chain drawn for each changed document, and shows in the
  // traces of many drawn instances, so a node stored for the original cycles would have shown.
  EXPECT_EQ(changed_answers, static_cast<std::size_t>(kComponents));
  EXPECT_GT(changed_traces, 100u);
}

// Cycles whose components all have the same text (each refers to every one of them), so that no
// text tells the members apart: four of them, and seven (more than the keys try as the cycle's
// root). Documents entering at each member share one compile and behave as compiled alone, and a
// document whose cycle has one member changed takes nothing of it.
TEST(SharedTargetNodes, CyclesOfEqualTextsAreSharedAndBehaveAsCompiledAlone) {
  for (const int count : {4, 7}) {
    const auto cycle = [count](int changed) {
      json::Object schemas;
      for (int i = 0; i < count; ++i) {
        std::string text = R"({"type": "object", "maxProperties": 3, "properties": {)";
        for (int to = 0; to < count; ++to) {
          text += (to == 0 ? "" : ", ") + std::string("\"p") + std::to_string(to) +
                  R"(": {"$ref": "#/components/schemas/X)" + std::to_string(to) + "\"}";
        }
        text += R"(, "v": {"type": "integer", "maximum": )" + std::string(i == changed ? "1" : "5") + "}}}";
        schemas.insert_or_assign("X" + std::to_string(i), parse(text));
      }
      json::Object components;
      components.insert_or_assign("schemas", json::Value(std::move(schemas)));
      return json::Value(std::move(components));
    };
    const auto document_of = [](const json::Value& components, int entry) {
      json::Value document = parse(R"({"$ref": "#/components/schemas/X)" + std::to_string(entry) + "\"}");
      document.as_object().insert_or_assign("components", components);
      return document;
    };
    const json::Value same = cycle(-1);
    const json::Value changed = cycle(count / 2);
    ValidatorCache cache;
    std::mt19937 random(static_cast<unsigned>(count));
    for (int round = 0; round < 2 * count && !HasFailure(); ++round) {
      const json::Value document = document_of(round < count ? same : changed, round % count);
      json::Value shared_copy = document;
      json::Value alone_copy = document;
      auto shared = compile_openapi_schema(shared_copy, Draft::Draft4, "writeOnly", true, &cache,
                                           "equal " + std::to_string(round));
      auto alone = compile_openapi_schema(alone_copy, Draft::Draft4, "writeOnly", true);
      ASSERT_TRUE(shared.has_value()) << count << " " << round;
      ASSERT_TRUE(alone.has_value()) << count << " " << round;
      std::vector<json::Value> instances;
      // Down to the changed member and its "v" (which only the changed cycle rejects).
      instances.push_back(parse(R"({"p)" + std::to_string(count / 2) + R"(": {"v": 3}})"));
      // Drawn three levels deep: every member has a property for each of the others.
      for (int i = 0; i < 30; ++i) instances.push_back(sample(document, document, random, 4));
      for (const json::Value& instance : instances) {
        ASSERT_EQ(behaviour(*shared->validator, instance), behaviour(*alone->validator, instance))
            << count << " " << round << " " << json::to_compact(instance);
      }
      EXPECT_EQ(shared->validator->is_valid(instances.front()), round < count) << count << " " << round;
    }
    EXPECT_GE(cache.nodes.at({Draft::Draft4, true})->hits(), static_cast<std::uint64_t>(count - 1)) << count;
  }
}

// A chain of components, each an "allOf" of the next one beside a property of its own, far longer
// than targets compile one inside another: a second document holding the same chain takes what the
// first stored (the keys of every link worked out in one pass over the chain), and both behave as
// compiled alone.
TEST(SharedTargetNodes, LongChainsAreSharedAndBehaveAsCompiledAlone) {
  constexpr int kLinks = 1500;
  json::Object schemas;
  for (int i = 0; i < kLinks; ++i) {
    schemas.insert_or_assign("A" + std::to_string(i),
                             parse(R"({"allOf": [{"$ref": "#/components/schemas/A)" + std::to_string(i + 1) +
                                   R"("}], "properties": {"p)" + std::to_string(i) + R"(": {"maximum": 3}}})"));
  }
  schemas.insert_or_assign("A" + std::to_string(kLinks),
                           parse(R"({"type": "object", "properties": {"leaf": {"type": "string", "maxLength": 3}}})"));
  json::Object components;
  components.insert_or_assign("schemas", json::Value(std::move(schemas)));
  json::Value document = parse(R"({"$ref": "#/components/schemas/A0"})");
  document.as_object().insert_or_assign("components", json::Value(std::move(components)));

  const std::vector<json::Value> instances = {
      parse(R"({"leaf": "abc", "p0": 1, "p1499": 2})"), parse(R"({"leaf": "abcd"})"), parse(R"({"p700": 4})"),
      parse(R"({"p1499": 9, "leaf": 5})"), parse("[1]")};
  ValidatorCache cache;
  for (int round = 0; round < 2; ++round) {
    json::Value shared_copy = document;
    json::Value alone_copy = document;
    auto shared = compile_openapi_schema(shared_copy, Draft::Draft4, "writeOnly", true, &cache, "chain " + std::to_string(round));
    auto alone = compile_openapi_schema(alone_copy, Draft::Draft4, "writeOnly", true);
    ASSERT_TRUE(shared.has_value()) << round;
    ASSERT_TRUE(alone.has_value()) << round;
    for (const json::Value& instance : instances) {
      EXPECT_EQ(behaviour(*shared->validator, instance), behaviour(*alone->validator, instance))
          << round << " " << json::to_compact(instance);
    }
    EXPECT_EQ(shared->validator->is_valid(instances[0]), true);
    EXPECT_EQ(shared->validator->is_valid(instances[2]), false);
  }
  EXPECT_GE(cache.nodes.at({Draft::Draft4, true})->hits(), 1u);
}

// Chains of components far longer than targets compile one inside another, so that every link is
// stored (or not) when its build has finished: each link applies the next one to the same instance
// ("allOf") or to its property "next", and the chain ends in what decides whether the links may be
// shared: a leaf, a cycle that moves into the instance's properties, or a cycle that applies its
// components to the same instance (which every link reaches, either way, so none of them is
// stored). A second document enters each chain halfway and must take what was stored, or nothing,
// and behave as compiled alone.
TEST(SharedTargetNodes, ChainsShareExactlyWhatTheirEndAllows) {
  constexpr int kLinks = 60;
  const char* leaf = R"("End": {"type": "object", "properties": {"leaf": {"maxLength": 2}}})";
  const char* property_cycle =
      R"("End": {"type": "object", "properties": {"next": {"$ref": "#/components/schemas/End"}, "leaf": {"maxLength": 2}}})";
  const char* same_instance_cycle =
      R"("End": {"anyOf": [{"$ref": "#/components/schemas/Back"}, {"type": "integer"}], "properties": {"leaf": {"maxLength": 2}}},
         "Back": {"anyOf": [{"$ref": "#/components/schemas/End"}, {"type": "string"}]})";
  struct Case {
    const char* what;
    bool through_property;  // each link refers to the next one below "properties"/"next"
    const char* end;        // the components the chain's last link refers to, "End" first
    bool shared;
  };
  const Case cases[] = {
      {"allOf links to a leaf", false, leaf, true},
      {"allOf links to a cycle through a property", false, property_cycle, true},
      {"allOf links to a cycle applied to the same instance", false, same_instance_cycle, false},
      {"property links to a leaf", true, leaf, true},
      {"property links to a cycle applied to the same instance", true, same_instance_cycle, false},
  };
  for (const Case& c : cases) {
    std::string schemas;
    for (int i = 0; i < kLinks; ++i) {
      const std::string next = i + 1 < kLinks ? "A" + std::to_string(i + 1) : std::string("End");
      const std::string reference = R"({"$ref": "#/components/schemas/)" + next + R"("})";
      const std::string own = R"("p)" + std::to_string(i) + R"(": {"maximum": 3})";
      schemas += "\"A" + std::to_string(i) + "\": " +
                 (c.through_property ? R"({"type": "object", "properties": {"next": )" + reference + ", " + own + "}}"
                                     : R"({"allOf": [)" + reference + R"(], "properties": {)" + own + "}}") +
                 ", ";
    }
    const std::string components = R"("components": {"schemas": {)" + schemas + c.end + "}}";
    ValidatorCache cache;
    json::Value first = parse(R"({"$ref": "#/components/schemas/A0", )" + components + "}");
    ASSERT_TRUE(compile_openapi_schema(first, Draft::Draft4, "writeOnly", true, &cache, "first")) << c.what;
    const auto& nodes = *cache.nodes.at({Draft::Draft4, true});
    EXPECT_EQ(nodes.hits(), 0u) << c.what;
    json::Value second = parse(R"({"$ref": "#/components/schemas/A30", )" + components + "}");
    json::Value alone_copy = second;
    auto shared = compile_openapi_schema(second, Draft::Draft4, "writeOnly", true, &cache, "second");
    auto alone = compile_openapi_schema(alone_copy, Draft::Draft4, "writeOnly", true);
    ASSERT_TRUE(shared.has_value()) << c.what;
    ASSERT_TRUE(alone.has_value()) << c.what;
    EXPECT_EQ(nodes.hits() > 0, c.shared) << c.what;
    for (const char* text : {R"({"leaf": "abc"})", R"({"leaf": "ab", "p45": 2})", R"({"p31": 4})", R"({"p10": 9})",
                             R"({"next": {"next": {"leaf": "abcd"}}})", R"({"next": {"p31": 5, "next": {"p32": "a"}}})",
                             "7", R"("x")", "[1]"}) {
      const json::Value instance = parse(text);
      EXPECT_EQ(behaviour(*shared->validator, instance), behaviour(*alone->validator, instance)) << c.what << " " << text;
    }
  }
}

// Small documents where sharing must hold back, each compiled with the cache after a document
// that stored the same targets, and alone.
TEST(SharedTargetNodes, HoldBackWhereTheDocumentOrTheDepthDiffers) {
  // 500 nested object schemas in one component.
  std::string deep = R"({"type": "object"})";
  for (int i = 0; i < 500; ++i) deep = R"({"type": "object", "properties": {"a": )" + deep + "}}";
  std::string deeper_root = R"({"$ref": "#/components/schemas/Deep"})";
  for (int i = 0; i < 20; ++i) deeper_root = R"({"type": "object", "properties": {"b": )" + deeper_root + "}}";
  struct Case {
    const char* what;
    std::string first;
    std::string second;
  };
  const std::string components = R"("components": {"schemas": {
      "Name": {"type": "string", "maxLength": 3},
      "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"},
                                               "kin": {"$ref": "#/components/schemas/Pet"}}}}})";
  // Two components that apply each other to the same instance: where a compile enters the cycle
  // decides where the recursion guard stops it, and so what a trace shows.
  const std::string same_instance = R"("components": {"schemas": {
      "A": {"anyOf": [{"$ref": "#/components/schemas/B"}, {"type": "integer"}], "properties": {"a": {"maxLength": 2}}},
      "B": {"anyOf": [{"$ref": "#/components/schemas/A"}, {"type": "string"}], "properties": {"b": {"maxLength": 1}}}}})";
  // A cycle of components, one of them nested 40 deep.
  std::string nested = R"({"$ref": "#/components/schemas/Even"})";
  for (int i = 0; i < 40; ++i) nested = R"({"type": "object", "properties": {"c": )" + nested + "}}";
  const std::string ring = R"("components": {"schemas": {"Odd": )" + nested + R"(,
      "Even": {"type": "object", "properties": {"d": {"$ref": "#/components/schemas/Odd"}}}}})";
  std::string deep_ring_root = R"({"$ref": "#/components/schemas/Odd"})";
  for (int i = 0; i < 480; ++i) deep_ring_root = R"({"type": "object", "properties": {"b": )" + deep_ring_root + "}}";
  const Case cases[] = {
      {"a component on the cycle differs", R"({"$ref": "#/components/schemas/Pet", )" + components + "}",
       R"({"$ref": "#/components/schemas/Pet", "components": {"schemas": {
           "Name": {"type": "string", "maxLength": 3},
           "Pet": {"type": "object", "properties": {"name": {"type": "string", "maxLength": 1},
                                                    "kin": {"$ref": "#/components/schemas/Pet"}}}}}})"},
      {"the cycle applies its components to the same instance", R"({"$ref": "#/components/schemas/A", )" + same_instance + "}",
       R"({"$ref": "#/components/schemas/B", )" + same_instance + "}"},
      {"a cyclic target sits deeper than the nesting bound allows", R"({"$ref": "#/components/schemas/Even", )" + ring + "}",
       deep_ring_root.substr(0, deep_ring_root.size() - 1) + ", " + ring + "}"},
      {"a reached component differs", R"({"$ref": "#/components/schemas/Pet", )" + components + "}",
       R"({"$ref": "#/components/schemas/Pet", "components": {"schemas": {
           "Name": {"type": "string", "maxLength": 5},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"},
                                                    "kin": {"$ref": "#/components/schemas/Pet"}}}}}})"},
      {"the document declares an identifier", R"({"$ref": "#/components/schemas/Pet", )" + components + "}",
       R"({"id": "http://example.com/other", "$ref": "#/components/schemas/Pet", )" + components + "}"},
      {"a property named like a keyword", R"({"properties": {"p": {"$ref": "#/components/schemas/Name"}}, )" + components + "}",
       R"({"properties": {"$ref": {"$ref": "#/components/schemas/Name"}, "id": {"type": "string"}}, )" + components + "}"},
      {"the target sits deeper than the nesting bound allows", R"({"$ref": "#/components/schemas/Deep", "components": {"schemas": {"Deep": )" + deep + "}}}",
       deeper_root.substr(0, deeper_root.size() - 1) + R"(, "components": {"schemas": {"Deep": )" + deep + "}}}"},
  };
  for (const Case& c : cases) {
    ValidatorCache cache;
    json::Value first = parse(c.first);
    ASSERT_TRUE(compile_openapi_schema(first, Draft::Draft4, "writeOnly", true, &cache, "first")) << c.what;
    json::Value second = parse(c.second);
    json::Value alone_copy = second;
    auto shared = compile_openapi_schema(second, Draft::Draft4, "writeOnly", true, &cache, "second");
    auto alone = compile_openapi_schema(alone_copy, Draft::Draft4, "writeOnly", true);
    ASSERT_EQ(shared.has_value(), alone.has_value()) << c.what;
    if (!alone) {
      EXPECT_EQ(shared.error().message(), alone.error().message()) << c.what;
      continue;
    }
    for (const char* text : {R"({"name": "abcd", "kin": {"name": "ab"}})", R"({"name": "abcdef"})", R"({"p": "abcd"})",
                             R"({"$ref": "abcd", "id": 3})", R"({"a": {"a": 1}})", R"({"b": {"b": {"b": 1}}})",
                             R"({"a": "abc", "b": "ab"})", "true", R"("x")", R"({"d": {"c": {"c": 1}}})",
                             R"({"kin": {"kin": {}, "name": "a"}})"}) {
      const json::Value instance = parse(text);
      EXPECT_EQ(behaviour(*shared->validator, instance), behaviour(*alone->validator, instance)) << c.what << " " << text;
    }
  }
}

// A document of `root` whose "components"/"schemas" hold each component of `owner` (an object of
// schemas) by reference, as a load's hydrated schemas hold the places they copy.
json::Value holding_components(std::string_view root, const json::ValueRef& owner) {
  json::Object schemas;
  for (const json::Member& component : owner->value().as_object()) {
    schemas.insert_or_assign(component.key, json::Value::share_subtree(*owner, component.value));
  }
  json::Object components;
  components.insert_or_assign("schemas", json::Value(std::move(schemas)));
  json::Value document = parse(root);
  document.as_object().insert_or_assign("components", json::Value(std::move(components)));
  return document;
}

// Documents holding their components as shared subtrees, as the loader hands them to the compile:
// what the cache keeps of each shared subtree (the hash of its text, its references, whether it
// identifies, anchors, names a dialect or refers outside the document) must be that subtree's,
// also after the first owner is gone and a new one may stand at its address, and a document whose
// components refer elsewhere must resolve, fail or fetch as it does alone. Each pair of component
// sets is compiled through one cache, each document also alone, and the two must agree.
TEST(SharedTargetNodes, ComponentsHeldAsSharedSubtreesBehaveAsCompiledAlone) {
  struct Case {
    const char* what;
    Draft draft;
    const char* root;
    const char* first;   // the components of the first document
    const char* second;  // those of the second, compiled after the first's owner was dropped
  };
  const char* pets = R"({"Name": {"type": "string", "maxLength": 3},
      "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"},
                                               "kin": {"$ref": "#/components/schemas/Pet"}}}})";
  const Case cases[] = {
      {"a reached component differs", Draft::Draft4, R"({"$ref": "#/components/schemas/Pet"})", pets,
       R"({"Name": {"type": "string", "maxLength": 5},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"},
                                                    "kin": {"$ref": "#/components/schemas/Pet"}}}})"},
      {"a component refers to a different one", Draft::Draft4, R"({"$ref": "#/components/schemas/Pet"})", pets,
       R"({"Name": {"type": "string", "maxLength": 3}, "Other": {"type": "integer"},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Other"},
                                                    "kin": {"$ref": "#/components/schemas/Pet"}}}})"},
      {"the components apply each other to the same instance", Draft::Draft4, R"({"$ref": "#/components/schemas/B"})",
       R"({"A": {"anyOf": [{"$ref": "#/components/schemas/B"}, {"type": "integer"}], "properties": {"a": {"maxLength": 2}}},
           "B": {"properties": {"b": {"$ref": "#/components/schemas/A"}}, "maxProperties": 2}})",
       R"({"A": {"anyOf": [{"$ref": "#/components/schemas/B"}, {"type": "integer"}], "properties": {"a": {"maxLength": 2}}},
           "B": {"anyOf": [{"$ref": "#/components/schemas/A"}, {"type": "string"}], "properties": {"b": {"maxLength": 1}}}})"},
      {"a component names the meta-schema", Draft::Draft4, R"({"$ref": "#/components/schemas/Pet"})", pets,
       R"({"Name": {"$ref": "http://json-schema.org/draft-04/schema#"},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"}}}})"},
      {"a component refers to another file", Draft::Draft4, R"({"$ref": "#/components/schemas/Pet"})", pets,
       R"({"Name": {"$ref": "other.json#/Name"},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"}}}})"},
      {"a component declares an identifier that is no URI", Draft::Draft202012, R"({"$ref": "#/components/schemas/Pet"})",
       pets,
       R"({"Name": {"$id": "http://[bad/", "type": "string"},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"}}}})"},
      {"a component moves the base of what it refers to", Draft::Draft202012, R"({"$ref": "#/components/schemas/Pet"})",
       pets,
       R"({"Name": {"$id": "http://example.com/names/", "properties": {"x": {"$ref": "x.json"}}},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#/components/schemas/Name"}}}})"},
      {"a draft 4 identifier in a component", Draft::Draft4, R"({"$ref": "#/components/schemas/Pet"})", pets,
       R"({"Name": {"id": "#name", "type": "string", "maxLength": 1},
           "Pet": {"type": "object", "properties": {"name": {"$ref": "#name"}}}})"},
  };
  const char* instances[] = {R"({"name": "abcd", "kin": {"name": "ab"}})", R"({"name": "abcdef"})", R"({"name": 3})",
                             R"({"name": {"type": "string"}})", R"({"a": "abc", "b": "ab"})", R"({"b": {"a": "abc"}})",
                             R"({"b": {"b": 1, "a": 2}, "c": 1})", "true", "4", R"("x")",
                             R"({"kin": {"kin": {}, "name": "a"}})"};
  for (const Case& c : cases) {
    ValidatorCache cache;
    for (const char* components : {c.first, c.second}) {
      // The first owner is dropped before the second is made.
      const json::ValueRef owner = json::make_shared_value(parse(components));
      json::Value shared_document = holding_components(c.root, owner);
      json::Value alone_document = holding_components(c.root, owner);
      const std::string what = std::string(c.what) + (components == c.first ? " (first)" : " (second)");
      auto shared = compile_openapi_schema(shared_document, c.draft, "writeOnly", true, &cache,
                                           components == c.first ? "first" : "second");
      auto alone = compile_openapi_schema(alone_document, c.draft, "writeOnly", true);
      ASSERT_EQ(shared.has_value(), alone.has_value()) << what;
      if (!alone) {
        EXPECT_EQ(shared.error().message(), alone.error().message()) << what;
        continue;
      }
      for (const char* text : instances) {
        const json::Value instance = parse(text);
        EXPECT_EQ(behaviour(*shared->validator, instance), behaviour(*alone->validator, instance)) << what << " " << text;
      }
    }
  }
  // The same through a bare node cache, where nothing but the cache itself may keep the first
  // owner alive, so that the second may be made at its address.
  for (const Case& c : cases) {
    validator::ValidationOptions plain = validator::new_validation_options();
    plain.draft = c.draft;
    validator::ValidationOptions sharing = plain;
    sharing.node_cache = std::make_shared<validator::CompiledNodeCache>();
    for (const char* components : {c.first, c.second}) {
      const json::Value document = holding_components(c.root, json::make_shared_value(parse(components)));
      const std::string what = std::string(c.what) + (components == c.first ? " (first, bare)" : " (second, bare)");
      auto shared = validator::compile_validator(sharing, document);
      auto alone = validator::compile_validator(plain, document);
      ASSERT_EQ(shared.has_value(), alone.has_value()) << what;
      if (!alone) {
        EXPECT_EQ(shared.error()->message(), alone.error()->message()) << what;
        continue;
      }
      for (const char* text : instances) {
        const json::Value instance = parse(text);
        EXPECT_EQ(behaviour(*shared, instance), behaviour(*alone, instance)) << what << " " << text;
      }
    }
  }
}

}  // namespace
}  // namespace kestrova::openapi
