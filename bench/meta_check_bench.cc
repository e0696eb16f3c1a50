// The meta-schema check of every schema of each shared API description: the general validator
// compiled from the draft's meta-schema (the check before the generated validators), the check
// entry as the loader calls it (generated validators for drafts 4, 6, 7 and 2020-12), and the
// entry's pre-scan for nested "$schema" keys alone. Draft 4 descriptions are Swagger 2.0 and OpenAPI
// 3.0; their schemas are also checked under drafts 6 and 7, which no shared description uses. 3.1
// and 3.2 ones are checked under 2020-12.
//
// Then, per draft, the documents that lead the generated check into its every-error form (an
// "anyOf" of the meta-schema that fails, such as "items", "type" or "dependencies"), each against
// the general validator:
// - BM_Nested/<draft>/<shape>/<depth>: a chain of subschemas nested <depth> levels deep whose
//   innermost one is invalid, through the check entry ("entry", first error) and the every-error
//   form ("every_error"); "general_first" and "general_every" are the general validator's
//   validate and iter_errors. A check linear in the document's size takes about twice as long
//   for twice the depth.
// - BM_Mutations/<draft>: every schema of the draft's JSON-Schema-Test-Suite folder (and each
//   subschema inside it) with one member the meta-schema lists replaced by each of a set of odd
//   values, as the meta_oracle test makes them: the same four forms over the whole corpus.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/description_corpus.h"
#include "validator/meta/draft201909_meta.h"
#include "validator/meta/draft202012_meta.h"
#include "validator/meta/draft4_meta.h"
#include "validator/meta/draft6_meta.h"
#include "validator/meta/draft7_meta.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/build_pass.h"

namespace {

using namespace kestrova;
using validator::referencing::Draft;

struct Corpus {
  std::string name;
  Draft draft;
  std::shared_ptr<const json::Value> description;
  std::vector<const json::Value*> schemas;
};

std::vector<Corpus>& corpora() {
  static std::vector<Corpus> all = [] {
    std::vector<Corpus> found;
    const std::filesystem::path folder = std::filesystem::path(KESTROVA_DATA_DIR) / "descriptions";
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      auto description = testing::read_description(entry.path());
      if (!description) continue;
      const std::string version = testing::description_version(*description);
      if (version.empty()) continue;
      const Draft draft = version == "openapi 3.1" || version == "openapi 3.2"
          ? Draft::Draft202012 : Draft::Draft4;
      auto shared = std::make_shared<const json::Value>(std::move(*description));
      const std::string name = entry.path().filename().string();
      found.push_back({name, draft, shared, testing::description_schemas(*shared)});
      if (draft != Draft::Draft4) continue;
      for (const Draft later : {Draft::Draft6, Draft::Draft7}) {
        found.push_back({name, later, shared, found.back().schemas});
      }
    }
    return found;
  }();
  return all;
}

// The check before the generated validators: the booleans and {} pass, the rest goes through the
// general validator.
void BM_StandIn(benchmark::State& state, const Corpus* corpus) {
  const validator::Validator& general = validator::meta::general_meta_schema_validator(corpus->draft);
  for (auto _ : state) {
    std::size_t invalid = 0;
    for (const json::Value* schema : corpus->schemas) {
      if (schema->is_bool() || (schema->is_object() && schema->as_object().empty())) continue;
      invalid += general.validate(*schema) != nullptr;
    }
    benchmark::DoNotOptimize(invalid);
  }
  state.counters["schemas"] = static_cast<double>(corpus->schemas.size());
}

void BM_Entry(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    std::size_t invalid = 0;
    for (const json::Value* schema : corpus->schemas) {
      invalid += validator::meta::validate_against_meta_schema(corpus->draft, *schema) != nullptr;
    }
    benchmark::DoNotOptimize(invalid);
  }
  state.counters["schemas"] = static_cast<double>(corpus->schemas.size());
}

void BM_PreScan(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const json::Value* schema : corpus->schemas) {
      hits += validator::meta::has_nested_schema_keyword(*schema);
    }
    benchmark::DoNotOptimize(hits);
  }
}

// ---- the every-error form ----

using EveryErrorForm = void (*)(const json::Value&, const validator::LazyLocation&, validator::ErrorList&);

EveryErrorForm every_error_form(Draft draft) {
  switch (draft) {
    case Draft::Draft4: return &validator::meta::draft4_root_iter_errors;
    case Draft::Draft6: return &validator::meta::draft6_root_iter_errors;
    case Draft::Draft7: return &validator::meta::draft7_root_iter_errors;
    case Draft::Draft201909: return &validator::meta::draft201909_root_iter_errors;
    default: return &validator::meta::draft202012_root_iter_errors;
  }
}

constexpr Draft kDrafts[] = {Draft::Draft4, Draft::Draft6, Draft::Draft7, Draft::Draft201909, Draft::Draft202012};

// One way of checking a list of documents.
enum class Form { Entry, EveryError, GeneralFirst, GeneralEvery };
constexpr std::pair<Form, const char*> kForms[] = {{Form::Entry, "entry"},
                                                   {Form::EveryError, "every_error"},
                                                   {Form::GeneralFirst, "general_first"},
                                                   {Form::GeneralEvery, "general_every"}};

struct Documents {
  std::string name;
  Draft draft;
  std::vector<json::Value> documents;
};

void BM_Form(benchmark::State& state, const Documents* documents, Form form) {
  const validator::Validator& general = validator::meta::general_meta_schema_validator(documents->draft);
  const EveryErrorForm every_error = every_error_form(documents->draft);
  std::size_t invalid = 0;
  for (auto _ : state) {
    invalid = 0;
    for (const json::Value& document : documents->documents) {
      switch (form) {
        case Form::Entry:
          invalid += validator::meta::validate_against_meta_schema(documents->draft, document) != nullptr;
          break;
        case Form::EveryError: {
          validator::ErrorList errors;
          const validator::LazyLocation root;
          every_error(document, root, errors);
          invalid += !errors.empty();
          break;
        }
        case Form::GeneralFirst: invalid += general.validate(document) != nullptr; break;
        case Form::GeneralEvery: invalid += !general.iter_errors(document).empty(); break;
      }
    }
    benchmark::DoNotOptimize(invalid);
  }
  state.counters["documents"] = static_cast<double>(documents->documents.size());
  state.counters["invalid"] = static_cast<double>(invalid);
}

// The text of `depth` levels of `wrap` around an invalid innermost schema ("minLength": -1 in every
// draft), inside `outside`; "%" in a pattern stands for what it wraps.
std::string nested_text(std::string_view outside, std::string_view wrap, std::size_t depth) {
  std::string inner = R"({"minLength":-1})";
  const std::size_t hole = wrap.find('%');
  for (std::size_t level = 0; level < depth; ++level) {
    inner = std::string(wrap.substr(0, hole)) + inner + std::string(wrap.substr(hole + 1));
  }
  const std::size_t at = outside.find('%');
  return std::string(outside.substr(0, at)) + inner + std::string(outside.substr(at + 1));
}

std::vector<Documents>& nested_cases() {
  static std::vector<Documents> all = [] {
    struct Shape {
      const char* name;
      const char* outside;
      const char* wrap;
    };
    // "items" and "dependencies" are an "anyOf" of the meta-schema (in 2020-12 only "dependencies"),
    // so the first error of each document comes from the every-error form of what lies below.
    const Shape shapes[] = {
        {"items_not", R"({"items":%})", R"({"not":%})"},
        {"dependencies_allOf", R"({"dependencies":{"a":%}})", R"({"allOf":[%]})"},
        {"items_chain", "%", R"({"items":%})"},
        {"items_properties", R"({"items":%})", R"({"properties":{"a":%}})"},
        {"dependencies_chain", "%", R"({"dependencies":{"a":%}})"},
    };
    std::vector<Documents> found;
    for (const Draft draft : kDrafts) {
      for (const Shape& shape : shapes) {
        for (const std::size_t depth : {250, 500, 1000, 2000, 4000}) {
          json::ReadOptions deep;
          deep.max_depth = 8 * depth;
          auto document = json::read_json(nested_text(shape.outside, shape.wrap, depth), deep);
          if (!document) continue;
          std::vector<json::Value> one;
          one.push_back(std::move(*document));
          found.push_back({std::string(shape.name) + "/" + std::to_string(depth), draft, std::move(one)});
        }
      }
    }
    return found;
  }();
  return all;
}

const char* suite_folder(Draft draft) {
  switch (draft) {
    case Draft::Draft4: return "draft4";
    case Draft::Draft6: return "draft6";
    case Draft::Draft7: return "draft7";
    case Draft::Draft201909: return "draft2019-09";
    default: return "draft2020-12";
  }
}

std::vector<Documents>& mutation_cases() {
  static std::vector<Documents> all = [] {
    std::vector<Documents> found;
    const std::filesystem::path suite = std::filesystem::path(KESTROVA_DATA_DIR) / "json-schema-test-suite" / "tests";
    if (!std::filesystem::is_directory(suite)) return found;
    std::vector<json::Value> odd;
    for (const char* text : testing::kMetaMutationTexts) odd.push_back(*json::read_json(text));
    for (const Draft draft : kDrafts) {
      std::set<std::string> members;
      for (const auto& row : validator::referencing::draft_meta_schema_list(draft)) {
        if (const json::Value* properties = row.document->value().get("properties")) {
          for (const json::Member& member : properties->as_object()) members.emplace(member.key.view());
        }
      }
      std::vector<json::Value> schemas;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(suite / suite_folder(draft))) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        const auto groups = testing::read_description(entry.path());
        if (!groups || !groups->is_array()) continue;
        for (const json::Value& group : groups->as_array()) {
          if (const json::Value* schema = group.get("schema")) testing::collect_subschemas(draft, *schema, schemas);
        }
      }
      Documents documents{std::string(validator::referencing::draft_name(draft)), draft, {}};
      for (const std::string& member : members) {
        for (const json::Value& value : odd) {
          for (const json::Value& schema : schemas) {
            if (!schema.is_object() || !schema.as_object().contains(member)) continue;
            json::Value mutated = schema;
            mutated.as_object().insert_or_assign(member, value);
            documents.documents.push_back(std::move(mutated));
          }
        }
      }
      found.push_back(std::move(documents));
    }
    return found;
  }();
  return all;
}

const bool registered = [] {
  for (const Documents& documents : nested_cases()) {
    const std::string draft(validator::referencing::draft_name(documents.draft));
    for (const auto& [form, name] : kForms) {
      benchmark::RegisterBenchmark(("BM_Nested/" + draft + "/" + documents.name + "/" + name).c_str(), BM_Form,
                                   &documents, form)->Unit(benchmark::kMillisecond);
    }
  }
  for (const Documents& documents : mutation_cases()) {
    for (const auto& [form, name] : kForms) {
      benchmark::RegisterBenchmark(("BM_Mutations/" + documents.name + "/" + name).c_str(), BM_Form, &documents,
                                   form)->Unit(benchmark::kMillisecond);
    }
  }
  for (const Corpus& corpus : corpora()) {
    const std::string draft(validator::referencing::draft_name(corpus.draft));
    benchmark::RegisterBenchmark(("BM_MetaCheck/" + corpus.name + "/" + draft + "/stand_in").c_str(),
                                 BM_StandIn, &corpus)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetaCheck/" + corpus.name + "/" + draft + "/entry").c_str(),
                                 BM_Entry, &corpus)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetaCheck/" + corpus.name + "/" + draft + "/pre_scan").c_str(),
                                 BM_PreScan, &corpus)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
