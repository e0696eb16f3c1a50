// Compile time and validation throughput (is_valid, validate, trace per instance) of the schema
// compiler for a few realistic schemas: an OpenAPI-style object schema with nested arrays and
// "$ref"s, the 2020-12 meta-schema validating itself, and a reference chain that only uses the
// keywords every build has. A schema whose keywords are not all built yet reports the compile error
// instead of a measurement.
//
// BM_DeepChain/<shape>/<depth>/<operation>: chains of failing anyOf members nested 250 to 4,000
// levels deep (below). BM_RepeatedWork: one subschema applied to one value over and over (below).
//
// Then the corpus cases (BM_Corpus/<case>/<operation>): each directory of the generated corpus holds
// schema.json and instances.jsonl; one iteration runs every instance once, and "per_instance" is the
// time per instance. "valid" counts the instances that pass (a check that the answers stay put),
// "events" the trace events per pass over the instances.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/compiler/driver.h"
#include "validator/node/schema_node.h"
#include "validator/node/validation_context.h"
#include "validator/regex/engines.h"
#include "validator/referencing/meta_schemas.h"

namespace {

using namespace kestrova;

constexpr std::string_view kOpenApiSchema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "type": "object",
  "required": ["id", "name", "tags", "owner"],
  "properties": {
    "id": {"type": "integer", "minimum": 1},
    "name": {"type": "string", "minLength": 1, "maxLength": 64},
    "price": {"type": "number", "exclusiveMinimum": 0},
    "tags": {"type": "array", "items": {"$ref": "#/$defs/tag"}, "uniqueItems": true},
    "owner": {"$ref": "#/$defs/user"},
    "history": {"type": "array", "items": {"type": "array", "items": {"$ref": "#/$defs/event"}}}
  },
  "additionalProperties": false,
  "$defs": {
    "tag": {"type": "string", "enum": ["a", "b", "c", "d"]},
    "user": {"type": "object", "required": ["id"],
             "properties": {"id": {"type": "integer"}, "email": {"type": "string"},
                            "manager": {"$ref": "#/$defs/user"}}},
    "event": {"type": "object", "properties": {"at": {"type": "string"},
                                               "kind": {"const": "update"}}}
  }
})";

constexpr std::string_view kOpenApiInstance = R"({
  "id": 12, "name": "pet number 12", "price": 12.50, "tags": ["a", "b"],
  "owner": {"id": 7, "email": "a@example.com", "manager": {"id": 3}},
  "history": [[{"at": "2024-01-01", "kind": "update"}], [{"at": "2024-02-01", "kind": "update"}]]
})";

// Only "$ref", "type", "const" and "uniqueItems": compiles with every keyword family missing.
constexpr std::string_view kReferenceChain = R"({
  "$ref": "#/$defs/a",
  "$defs": {"a": {"$ref": "#/$defs/b", "uniqueItems": true}, "b": {"$ref": "#/$defs/c"},
            "c": {"type": ["array", "object"], "$ref": "#/$defs/d"},
            "d": {"$ref": "#/$defs/e"}, "e": {"const": [1, 2, 3, {"x": "y"}]}}
})";

json::Value read(std::string_view text) { return *json::read_json(text); }

json::Value meta_schema_2020() {
  return validator::referencing::parse_embedded_meta_schema(10)->value();
}

struct Case {
  json::Value schema;
  json::Value instance;
};

Case make_case(int which) {
  switch (which) {
    case 0: return {read(kOpenApiSchema), read(kOpenApiInstance)};
    case 1: return {meta_schema_2020(), meta_schema_2020()};
    default: return {read(kReferenceChain), read(R"([1, 2, 3, {"x": "y"}])")};
  }
}

const char* case_name(int which) {
  switch (which) {
    case 0: return "openapi_object";
    case 1: return "meta_schema_2020_12";
    default: return "reference_chain";
  }
}

// Heap bytes in use (glibc's count of allocated chunks).
double heap_in_use() { return static_cast<double>(mallinfo2().uordblks); }

void BM_Compile(benchmark::State& state) {
  const Case c = make_case(static_cast<int>(state.range(0)));
  state.SetLabel(case_name(static_cast<int>(state.range(0))));
  const validator::ValidationOptions options;
  for (auto _ : state) {
    auto compiled = validator::compile_validator(options, c.schema);
    if (!compiled) {
      state.SkipWithError(compiled.error()->message().c_str());
      break;
    }
    benchmark::DoNotOptimize(compiled);
  }
  // What a compiled validator keeps: heap bytes in use while it lives, then after a validation and
  // an evaluation-shaped use (validate of every error path asks for absolute locations).
  const double before = heap_in_use();
  auto kept = validator::compile_validator(options, c.schema);
  if (kept) {
    state.counters["kept_bytes"] = heap_in_use() - before;
    benchmark::DoNotOptimize(kept->iter_errors(c.instance));
    state.counters["kept_bytes_after_use"] = heap_in_use() - before;
  }
}
BENCHMARK(BM_Compile)->DenseRange(0, 2);

enum class Operation { IsValid, Validate, Trace };

template <Operation Op>
void BM_Validate(benchmark::State& state) {
  const Case c = make_case(static_cast<int>(state.range(0)));
  state.SetLabel(case_name(static_cast<int>(state.range(0))));
  const validator::ValidationOptions options;
  auto compiled = validator::compile_validator(options, c.schema);
  if (!compiled) {
    state.SkipWithError(compiled.error()->message().c_str());
    return;
  }
  std::uint64_t events = 0;
  auto count = [&events](const validator::TraceEvent&) { ++events; };
  for (auto _ : state) {
    if constexpr (Op == Operation::IsValid) {
      benchmark::DoNotOptimize(compiled->is_valid(c.instance));
    } else if constexpr (Op == Operation::Validate) {
      benchmark::DoNotOptimize(compiled->validate(c.instance));
    } else {
      benchmark::DoNotOptimize(compiled->trace(c.instance, count));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  if constexpr (Op == Operation::Trace) {
    state.counters["events"] = benchmark::Counter(static_cast<double>(events) /
                                                  static_cast<double>(state.iterations()));
  }
}
BENCHMARK_TEMPLATE(BM_Validate, Operation::IsValid)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(BM_Validate, Operation::Validate)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(BM_Validate, Operation::Trace)->DenseRange(0, 2);

// ---- deep chains ----

// BM_DeepChain/<shape>/<depth>/<operation>: a schema whose "items" and "dependencies" are an anyOf
// of a reference to the whole schema and an array (the shape of the meta-schemas' members) against
// an instance nested <depth> levels through one of them, its innermost value invalid, so that every
// level fails its anyOf and the errors nest. A walk linear in the depth takes about twice as long
// for twice the depth.
constexpr std::string_view kRecursiveSchema = R"({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "type": "object",
  "properties": {
    "items": {"anyOf": [{"$ref": "#"}, {"type": "array"}]},
    "dependencies": {"type": "object", "additionalProperties": {"anyOf": [{"$ref": "#"}, {"type": "array"}]}},
    "leaf": {"minimum": 0}
  }
})";

struct DeepChain {
  std::string name;
  json::Value instance;
};

std::vector<DeepChain>& deep_chains() {
  static std::vector<DeepChain> all = [] {
    std::vector<DeepChain> found;
    const std::pair<const char*, std::string_view> shapes[] = {{"items", R"({"items":%})"},
                                                               {"dependencies", R"({"dependencies":{"a":%}})"}};
    for (const auto& [shape, wrap] : shapes) {
      for (const std::size_t depth : {250, 500, 1000, 2000, 4000}) {
        std::string text = R"({"leaf":-1})";
        const std::size_t hole = wrap.find('%');
        for (std::size_t level = 0; level < depth; ++level) {
          text = std::string(wrap.substr(0, hole)) + text + std::string(wrap.substr(hole + 1));
        }
        json::ReadOptions deep;
        deep.max_depth = 4 * depth;
        auto instance = json::read_json(text, deep);
        if (!instance) continue;
        found.push_back({std::string(shape) + "/" + std::to_string(depth), std::move(*instance)});
      }
    }
    return found;
  }();
  return all;
}

enum class ChainOperation { IsValid, Validate, IterErrors, Trace };

void BM_DeepChain(benchmark::State& state, const DeepChain* chain, ChainOperation op) {
  const validator::ValidationOptions options;
  auto compiled = validator::compile_validator(options, read(kRecursiveSchema));
  if (!compiled) {
    state.SkipWithError(compiled.error()->message().c_str());
    return;
  }
  std::uint64_t events = 0;
  auto count = [&events](const validator::TraceEvent&) { ++events; };
  bool valid = true;
  for (auto _ : state) {
    switch (op) {
      case ChainOperation::IsValid: valid = compiled->is_valid(chain->instance); break;
      case ChainOperation::Validate: valid = compiled->validate(chain->instance) == nullptr; break;
      case ChainOperation::IterErrors: valid = compiled->iter_errors(chain->instance).empty(); break;
      case ChainOperation::Trace: valid = compiled->trace(chain->instance, count); break;
    }
    benchmark::DoNotOptimize(valid);
  }
  state.counters["invalid"] = valid ? 0 : 1;
}

const bool deep_chains_registered = [] {
  for (const DeepChain& chain : deep_chains()) {
    for (auto [op, op_name] : {std::pair{ChainOperation::IsValid, "is_valid"},
                               std::pair{ChainOperation::Validate, "validate"},
                               std::pair{ChainOperation::IterErrors, "iter_errors"},
                               std::pair{ChainOperation::Trace, "trace"}}) {
      benchmark::RegisterBenchmark(("BM_DeepChain/" + chain.name + "/" + op_name).c_str(), BM_DeepChain,
                                   &chain, op)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// BM_RepeatedWork/<case>/<operation>: schemas whose branches and references apply one subschema to
// one value over and over. "anyof_diamond": definitions d0 ... d17, each an "anyOf" of two
// references to the next, the last {"type": "array"}, on [1] (2^18 applications of the last one
// when every way is walked). "trace_unbounded": the generated 2020-12 schema of
// ../shared/cases/validator-trace-unbounded.json on its 37-byte instance. "diamond_items": the
// diamond 24 links long whose last link checks the items, on [1]: no trace of a link can be given
// again (its events stand below the value), so the trace and the evaluation stop at their budget
// of steps. "diamond_items_failing": the same on [-1], which fails every way. "given_up" is 1 where
// they did (trace_answer undecided; the evaluation's root invalid).
struct RepeatedWork {
  std::string name;
  json::Value schema;
  json::Value instance;
};

std::string diamond_text(int links, std::string_view leaf) {
  std::string text = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < links; ++i) {
    const std::string next = "#/$defs/d" + std::to_string(i + 1);
    text += "\"d" + std::to_string(i) + R"(": {"anyOf": [{"$ref": ")" + next + R"("}, {"$ref": ")" + next + R"("}]}, )";
  }
  return text + "\"d" + std::to_string(links) + "\": " + std::string(leaf) + "}}";
}

const std::vector<RepeatedWork>& repeated_work() {
  static const std::vector<RepeatedWork> all = [] {
    std::vector<RepeatedWork> found;
    found.push_back({"anyof_diamond", read(diamond_text(17, R"({"type": "array"})")), read("[1]")});
#ifdef KESTROVA_SHARED_CASES_DIR
    std::ifstream in(std::string(KESTROVA_SHARED_CASES_DIR) + "/validator-trace-unbounded.json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (auto unbounded = json::read_json(text)) {
      found.push_back({"trace_unbounded", *unbounded->get("schema"), *unbounded->get("instance")});
    }
#endif
    found.push_back({"diamond_items", read(diamond_text(24, R"({"items": {"minimum": 0}})")), read("[1]")});
    // The same failing at the last link: is_valid walks every way to it (2^24) unless its budget
    // stops it.
    found.push_back({"diamond_items_failing", read(diamond_text(24, R"({"items": {"minimum": 0}})")), read("[-1]")});
    return found;
  }();
  return all;
}

enum class RepeatedOperation { IsValid, Trace, Evaluate };

// Whether the call ran past its budget of steps (the same source measures a build without one).
template <class Context>
bool budget_given_up(Context& context) {
  if constexpr (requires { context.evaluation_budget().given_up(); }) {
    return context.evaluation_budget().given_up();
  } else {
    return false;
  }
}

void BM_RepeatedWork(benchmark::State& state, const RepeatedWork* work, RepeatedOperation op) {
  const validator::ValidationOptions options;
  auto compiled = validator::compile_validator(options, work->schema);
  if (!compiled) {
    state.SkipWithError(compiled.error()->message().c_str());
    return;
  }
  std::uint64_t events = 0;
  auto count = [&events](const validator::TraceEvent&) { ++events; };
  bool valid = true;
  bool open = false;
  for (auto _ : state) {
    events = 0;
    switch (op) {
      case RepeatedOperation::IsValid: valid = compiled->is_valid(work->instance); break;
      case RepeatedOperation::Trace: {
        const validator::TraceAnswer answer = compiled->trace_answer(work->instance, count);
        valid = answer.valid;
        open = answer.undecided;
        break;
      }
      case RepeatedOperation::Evaluate: {
        validator::ValidationContext context;
        context.set_match_subject(work->instance);
        const validator::LazyLocation root;
        valid = validator::evaluate_schema_node(compiled->root(), work->instance, root, validator::Location(), nullptr,
                                                context)
                    .valid;
        open = budget_given_up(context);
        break;
      }
    }
    benchmark::DoNotOptimize(valid);
  }
  state.counters["valid"] = valid ? 1 : 0;
  if (op != RepeatedOperation::IsValid) state.counters["given_up"] = open ? 1 : 0;
}

const bool repeated_work_registered = [] {
  for (const RepeatedWork& work : repeated_work()) {
    for (auto [op, op_name] : {std::pair{RepeatedOperation::IsValid, "is_valid"},
                               std::pair{RepeatedOperation::Trace, "trace"},
                               std::pair{RepeatedOperation::Evaluate, "evaluate"}}) {
      benchmark::RegisterBenchmark(("BM_RepeatedWork/" + work.name + "/" + op_name).c_str(), BM_RepeatedWork, &work,
                                   op)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  return true;
}();

// BM_ReenteredRoot/<shape>/<depth>/<entry point>[/<configuration>]: a root that a reference applies
// to the value it is being applied to again, beside an unevaluated keyword (the recursion guard's
// open case: every entry point answers valid), on an instance nested <depth> levels. "items": the
// root re-entered through "$dynamicRef" from an "anyOf" branch and from an "allOf" target whose
// "unevaluatedItems" refers to the root, beside the root's own "unevaluatedItems"; "properties":
// the same with "unevaluatedProperties"; "recursive_ref": the same in 2019-09 through
// "$recursiveRef"; "if", "one_of", "not": the branch under those applicators. Every entry point is
// held to its budget of steps (EvaluationBudget): "given_up" is 1 where it stopped there, "valid"
// the answer. Without a configuration the row runs the default one (backtracking engine, keywords
// fused); depth 3 also runs in the other three.
constexpr std::string_view kDynamicAnchorDefs =
    R"("$defs": {"cy": {"$id": "https://ex.test/cy.json", "$dynamicAnchor": "dn1"},
                 "w": {"unevaluated": {"$ref": "#"}, "$dynamicRef": "https://ex.test/cy.json#dn1"}})";

struct ReenteredShape {
  const char* name;
  std::string schema;  // "unevaluated" stands for the keyword
  const char* keyword;
  bool properties;
};

std::string with_keyword(std::string text, std::string_view keyword) {
  for (std::size_t at = text.find("\"unevaluated\""); at != std::string::npos; at = text.find("\"unevaluated\"", at)) {
    text.replace(at + 1, std::string_view("unevaluated").size(), keyword);
    at += keyword.size() + 2;
  }
  return text;
}

std::vector<ReenteredShape> reentered_shapes() {
  const std::string branch = R"({"unevaluated": {"type": "integer"}, "$dynamicRef": "https://ex.test/cy.json#dn1"})";
  const std::string common = R"("allOf": [{"$ref": "#/$defs/w"}], "unevaluated": {"type": "integer"}, )" +
                             std::string(kDynamicAnchorDefs);
  return {
      {"items", R"({"$dynamicAnchor": "dn1", "anyOf": [)" + branch + "], " + common + "}", "unevaluatedItems", false},
      {"properties", R"({"$dynamicAnchor": "dn1", "anyOf": [)" + branch + "], " + common + "}", "unevaluatedProperties",
       true},
      {"recursive_ref",
       R"({"$schema": "https://json-schema.org/draft/2019-09/schema", "$recursiveAnchor": true,
           "anyOf": [{"unevaluated": {"type": "integer"}, "$recursiveRef": "#"}], "allOf": [{"$ref": "#/$defs/w"}],
           "unevaluated": {"type": "integer"},
           "$defs": {"w": {"unevaluated": {"$ref": "#"}, "$recursiveRef": "#"}}})",
       "unevaluatedItems", false},
      {"if", R"({"$dynamicAnchor": "dn1", "if": )" + branch + R"(, "then": {"$ref": "#/$defs/w"}, "else": {"$ref": "#/$defs/w"},
                "unevaluated": {"type": "integer"}, )" + std::string(kDynamicAnchorDefs) + "}",
       "unevaluatedItems", false},
      {"one_of", R"({"$dynamicAnchor": "dn1", "oneOf": [)" + branch + "], " + common + "}", "unevaluatedItems", false},
      {"not", R"({"$dynamicAnchor": "dn1", "not": {"not": )" + branch + "}, " + common + "}", "unevaluatedItems", false},
  };
}

// [[...[1]...]] or {"a": {"a": ... 1}}, `depth` levels.
std::string nested_instance(int depth, bool properties) {
  std::string text = "1";
  for (int level = 0; level < depth; ++level) text = properties ? R"({"a": )" + text + "}" : "[" + text + "]";
  return text;
}

struct ReenteredCase {
  std::string name;
  validator::ValidationOptions options;
  json::Value schema;
  json::Value instance;
};

enum class EntryPoint { IsValid, Validate, IterErrors, Trace, TraceAnswer, Evaluate };

// The entry point's answer, and whether it stopped at its budget (the same source measures a build
// whose is_valid, validate and iter_errors are not metered).
template <class Compiled>
std::pair<bool, bool> run_entry_point(const Compiled& compiled, const json::Value& instance, EntryPoint entry) {
  bool given_up = false;
  auto ignore = [](const validator::TraceEvent&) {};
  switch (entry) {
    case EntryPoint::IsValid:
      if constexpr (requires { compiled.is_valid(instance, &given_up); }) {
        const bool valid = compiled.is_valid(instance, &given_up);
        return {valid, given_up};
      } else {
        return {compiled.is_valid(instance), false};
      }
    case EntryPoint::Validate:
      if constexpr (requires { compiled.validate(instance, &given_up); }) {
        const bool valid = compiled.validate(instance, &given_up) == nullptr;
        return {valid, given_up};
      } else {
        return {compiled.validate(instance) == nullptr, false};
      }
    case EntryPoint::IterErrors:
      if constexpr (requires { compiled.iter_errors(instance, &given_up); }) {
        const bool valid = compiled.iter_errors(instance, &given_up).empty();
        return {valid, given_up};
      } else {
        return {compiled.iter_errors(instance).empty(), false};
      }
    case EntryPoint::Trace: {
      validator::ValidationContext context;
      context.set_match_subject(instance);
      const validator::LazyLocation root;
      const bool valid = validator::node_trace(compiled.root(), instance, root, validator::TraceCallback(ignore), context);
      return {valid, budget_given_up(context)};
    }
    case EntryPoint::TraceAnswer: {
      const validator::TraceAnswer answer = compiled.trace_answer(instance, ignore);
      return {answer.valid && !answer.undecided, answer.undecided};
    }
    case EntryPoint::Evaluate: {
      validator::ValidationContext context;
      context.set_match_subject(instance);
      const validator::LazyLocation root;
      const bool valid =
          validator::evaluate_schema_node(compiled.root(), instance, root, validator::Location(), nullptr, context).valid;
      return {valid, budget_given_up(context)};
    }
  }
  return {false, false};
}

void BM_ReenteredRoot(benchmark::State& state, const ReenteredCase* c, EntryPoint entry) {
  auto compiled = validator::compile_validator(c->options, c->schema);
  if (!compiled) {
    state.SkipWithError(compiled.error()->message().c_str());
    return;
  }
  std::pair<bool, bool> answer;
  for (auto _ : state) {
    answer = run_entry_point(*compiled, c->instance, entry);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["valid"] = answer.first ? 1 : 0;
  state.counters["given_up"] = answer.second ? 1 : 0;
}

const bool reentered_registered = [] {
  static std::vector<ReenteredCase> cases;
  const std::pair<const char*, std::pair<bool, bool>> configurations[] = {
      {"", {false, true}}, {"/backtracking_unfused", {false, false}}, {"/automaton_fused", {true, true}},
      {"/automaton_unfused", {true, false}}};
  for (const ReenteredShape& shape : reentered_shapes()) {
    const json::Value schema = read(with_keyword(shape.schema, shape.keyword));
    for (const int depth : {1, 2, 3, 4, 8}) {
      for (const auto& [config, settings] : configurations) {
        if (*config != '\0' && depth != 3) continue;
        validator::ValidationOptions options;
        if (settings.first) {
          options.pattern_options = validator::regex::AutomatonSettings{};
        } else {
          options.pattern_options = validator::regex::BacktrackingSettings{};
        }
        options.fuse_keywords = settings.second;
        cases.push_back({std::string(shape.name) + "/" + std::to_string(depth), options, schema,
                         read(nested_instance(depth, shape.properties))});
        cases.back().name += "|" + std::string(config);
      }
    }
  }
  for (const ReenteredCase& c : cases) {
    const std::size_t bar = c.name.find('|');
    for (auto [entry, entry_name] : {std::pair{EntryPoint::IsValid, "is_valid"}, std::pair{EntryPoint::Validate, "validate"},
                                     std::pair{EntryPoint::IterErrors, "iter_errors"}, std::pair{EntryPoint::Trace, "trace"},
                                     std::pair{EntryPoint::TraceAnswer, "trace_answer"},
                                     std::pair{EntryPoint::Evaluate, "evaluate"}}) {
      const std::string name =
          "BM_ReenteredRoot/" + c.name.substr(0, bar) + "/" + entry_name + c.name.substr(bar + 1);
      benchmark::RegisterBenchmark(name.c_str(), BM_ReenteredRoot, &c, entry)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  return true;
}();

#ifdef KESTROVA_VALIDATOR_CORPUS_DIR

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CorpusCase {
  std::string name;
  json::Value schema;
  std::vector<json::Value> instances;
};

void BM_Corpus(benchmark::State& state, const std::shared_ptr<const CorpusCase>& c, Operation op) {
  const validator::ValidationOptions options;
  auto compiled = validator::compile_validator(options, c->schema);
  if (!compiled) {
    state.SkipWithError(compiled.error()->message().c_str());
    return;
  }
  std::uint64_t valid = 0;
  std::uint64_t events = 0;
  auto count = [&events](const validator::TraceEvent&) { ++events; };
  for (auto _ : state) {
    valid = 0;
    events = 0;
    for (const json::Value& instance : c->instances) {
      bool ok = false;
      switch (op) {
        case Operation::IsValid: ok = compiled->is_valid(instance); break;
        case Operation::Validate: ok = compiled->validate(instance) == nullptr; break;
        case Operation::Trace: ok = compiled->trace(instance, count); break;
      }
      benchmark::DoNotOptimize(ok);
      valid += ok ? 1 : 0;
    }
  }
  const auto n = static_cast<double>(c->instances.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c->instances.size()));
  state.counters["per_instance"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["valid"] = static_cast<double>(valid);
  if (op == Operation::Trace) state.counters["events"] = static_cast<double>(events);
}

// Registers the corpus cases before the benchmark main runs; a missing or unreadable corpus
// registers nothing.
const bool corpus_registered = [] {
  namespace fs = std::filesystem;
  const fs::path root = KESTROVA_VALIDATOR_CORPUS_DIR;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return false;
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  for (const fs::path& dir : dirs) {
    auto c = std::make_shared<CorpusCase>();
    c->name = dir.filename().string();
    auto schema = json::read_json(read_file(dir / "schema.json"));
    if (!schema) continue;
    c->schema = std::move(*schema);
    std::ifstream lines(dir / "instances.jsonl", std::ios::binary);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      if (auto instance = json::read_json(line)) c->instances.push_back(std::move(*instance));
    }
    if (c->instances.empty()) continue;
    const std::shared_ptr<const CorpusCase> shared = c;
    for (auto [op, op_name] : {std::pair{Operation::IsValid, "is_valid"},
                               std::pair{Operation::Validate, "validate"},
                               std::pair{Operation::Trace, "trace"}}) {
      benchmark::RegisterBenchmark(("BM_Corpus/" + c->name + "/" + op_name).c_str(),
                                   [shared, op](benchmark::State& state) {
                                     BM_Corpus(state, shared, op);
                                   });
    }
  }
  return true;
}();

#endif

}  // namespace
