// Recording as the recorders drive it: 1,000,000 interactions per iteration, each routed to one of
// 1,000 literal path keys with no parameters, no labels and no query, into one map. The counters:
// ns_per_interaction, the CPU time of one record_interaction call, and allocations_per_interaction,
// counted by this binary's operator new (the goal is 0).
//
// BM_RecordPatternChecks: a loaded description whose one operation takes a JSON body of 100
// string properties, each with a "pattern" (a dozen shapes common in descriptions: identifiers,
// codes, dates, e-mail addresses, versions, slugs; anchored and not), and a body whose every value
// matches; 2,000 such interactions per iteration, ns_per_interaction as above.
//
// BM_RecordPetList: one large response body of many objects behind references (below).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "http/recorded.h"
#include "json/reader.h"
#include "json/writer.h"
#include "openapi/load/loader.h"
#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "openapi/record/recording.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// GCC pairs these with the library's operator new and warns; both are this file's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using kestrova::openapi::CoverageState;

constexpr int kOperations = 1000;
constexpr int kInteractions = 1'000'000;

std::string literal_path(int i) {
  static const char* const kWords[] = {"customers", "invoices", "orders", "products", "shipments",
                                       "accounts",  "payments", "refunds", "webhooks", "events"};
  return "/v1/" + std::string(kWords[i % 10]) + "/" + std::to_string(i / 10) + "/summary";
}

double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void BM_RecordLiteralInteractions(benchmark::State& state) {
  CoverageState map = kestrova::openapi::new_coverage_state(kOperations, std::nullopt, std::nullopt);
  for (int i = 0; i < kOperations; ++i) {
    (void)kestrova::openapi::add_operation_slot(kestrova::openapi::insert_path_item(map, literal_path(i)),
                                                kestrova::http::Method::Get);
  }
  std::vector<kestrova::http::Interaction> interactions;
  for (int i = 0; i < kOperations; ++i) {
    auto request = kestrova::http::new_recorded_request(kestrova::http::Method::Get,
                                                        "http://api.test" + literal_path((i * 7919) % kOperations),
                                                        {}, std::nullopt);
    if (!request) std::abort();
    interactions.push_back({std::move(*request), std::nullopt, 1.0e9 + i});
  }
  const std::vector<std::string> no_labels;

  double cpu_ns = 0;
  std::uint64_t allocated = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const double start = thread_cpu_ns();
    for (int i = 0; i < kInteractions; ++i) {
      kestrova::openapi::record_interaction(map, interactions[static_cast<std::size_t>(i % kOperations)], no_labels);
    }
    cpu_ns += thread_cpu_ns() - start;
    allocated += allocations.load(std::memory_order_relaxed) - before;
  }
  if (!map.unmatched.empty()) std::abort();
  const double recorded = static_cast<double>(state.iterations()) * kInteractions;
  state.counters["ns_per_interaction"] = cpu_ns / recorded;
  state.counters["allocations_per_interaction"] = static_cast<double>(allocated) / recorded;
  state.SetItemsProcessed(static_cast<std::int64_t>(recorded));
}
BENCHMARK(BM_RecordLiteralInteractions)->Unit(benchmark::kMillisecond);

struct PatternShape {
  std::string_view pattern;
  std::string_view value;
};

constexpr PatternShape kPatternShapes[] = {
    {"^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$", "0f8fad5b-d9cb-469f-a165-70867728950e"},
    {"^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$", "jane.doe+shop@example.co.uk"},
    {"^\\+?[0-9 ()-]{7,20}$", "+44 (20) 7946-0958"},
    {"^[A-Z]{3}-[0-9]{4,6}$", "SKU-12345"},
    {"^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?$", "2.14.0-rc.1"},
    {"^[a-z0-9]+(?:-[a-z0-9]+)*$", "winter-sale-2026"},
    {"^\\d{4}-\\d{2}-\\d{2}$", "2026-12-16"},
    {"^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$", "GB82WEST12345698765432"},
    {"^(https?)://[^\\s/$.?#].[^\\s]*$", "https://api.example.com/v1/orders?page=2"},
    {"[a-z]+", "Order 42 shipped"},
    {"^\\w+( \\w+)*$", "Small wooden table with drawers"},
    {"^#?([a-fA-F0-9]{6}|[a-fA-F0-9]{3})$", "#1e90ff"},
};
constexpr int kPatternProperties = 100;
constexpr int kPatternInteractions = 2000;

void BM_RecordPatternChecks(benchmark::State& state) {
  std::string properties;
  std::string body = "{";
  for (int i = 0; i < kPatternProperties; ++i) {
    const PatternShape& shape = kPatternShapes[static_cast<std::size_t>(i) % std::size(kPatternShapes)];
    const std::string name = "\"p" + std::to_string(i) + "\"";
    if (i > 0) {
      properties += ",";
      body += ",";
    }
    properties += name + ": {\"type\": \"string\", \"pattern\": " +
                  kestrova::json::to_compact(kestrova::json::Value::string(std::string(shape.pattern))) + "}";
    body += name + ": " + kestrova::json::to_compact(kestrova::json::Value::string(std::string(shape.value)));
  }
  body += "}";
  const std::string description = R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
    "paths": {"/items": {"post": {"requestBody": {"required": true, "content": {"application/json":
      {"schema": {"type": "object", "properties": {)" + properties + R"(}}}}},
      "responses": {"201": {"description": "made"}}}}}})";
  const auto document = kestrova::json::read_json(description);
  if (!document) std::abort();
  CoverageState map = kestrova::openapi::load_description(*document, std::nullopt, std::nullopt);
  kestrova::http::HeaderMap headers;
  headers.insert("Content-Type", "application/json");
  auto request = kestrova::http::new_recorded_request(kestrova::http::Method::Post, "http://api.test/items",
                                                      headers, body);
  if (!request) std::abort();
  const kestrova::http::Interaction interaction{std::move(*request), std::nullopt, 1.0e9};
  const std::vector<std::string> no_labels;

  double cpu_ns = 0;
  for (auto _ : state) {
    const double start = thread_cpu_ns();
    for (int i = 0; i < kPatternInteractions; ++i) {
      kestrova::openapi::record_interaction(map, interaction, no_labels);
    }
    cpu_ns += thread_cpu_ns() - start;
  }
  if (!map.unmatched.empty()) std::abort();
  const double recorded = static_cast<double>(state.iterations()) * kPatternInteractions;
  state.counters["ns_per_interaction"] = cpu_ns / recorded;
  state.SetItemsProcessed(static_cast<std::int64_t>(recorded));
}
BENCHMARK(BM_RecordPatternChecks)->Unit(benchmark::kMillisecond);

// BM_RecordPetList/<pets>/<refs|inlined>: a list endpoint's response as the module records it
// (prepared away from the lock, then booked): a 3.1 description whose response body is
// {"type": "array", "items": {"$ref": "#/components/schemas/Pet"}}, Pet reaching Category, Tag,
// Person and Address behind "$ref"s ("anyOf", "pattern", "format", "enum" among their keywords),
// or the same schema with every "$ref" written out ("inlined"); a body of <pets> realistic pets.
// ns_per_pet is the CPU time of one recording per pet: flat across the sizes when recording is
// linear in the body's size, and the same with and without references.
constexpr std::string_view kPetComponents = R"({
  "Pet": {"type": "object", "required": ["id", "name"], "properties": {
    "id": {"type": "integer", "minimum": 1},
    "name": {"type": "string", "minLength": 1, "maxLength": 64},
    "nickname": {"anyOf": [{"type": "string", "pattern": "^[A-Za-z][A-Za-z -]*$"}, {"type": "null"}]},
    "category": {"$ref": "#/components/schemas/Category"},
    "tags": {"type": "array", "items": {"$ref": "#/components/schemas/Tag"}},
    "status": {"type": "string", "enum": ["available", "pending", "sold"]},
    "owner": {"$ref": "#/components/schemas/Person"}}},
  "Category": {"type": "object", "properties": {"id": {"type": "integer"}, "name": {"type": "string"}}},
  "Tag": {"type": "object", "properties": {"id": {"type": "integer"}, "name": {"type": "string", "pattern": "^[a-z-]+$"}}},
  "Person": {"type": "object", "properties": {"name": {"type": "string"}, "email": {"type": "string", "format": "email"},
    "address": {"$ref": "#/components/schemas/Address"}}},
  "Address": {"type": "object", "properties": {"street": {"type": "string"}, "city": {"type": "string"},
    "zip": {"type": "string", "pattern": "^[0-9]{5}$"}, "country": {"enum": ["DE", "FR", "GB", "US"]}}}
})";

// The components with every "$ref" replaced by its target (the targets hold no cycle).
kestrova::json::Value inlined(const kestrova::json::Value& value, const kestrova::json::Value& components) {
  if (const kestrova::json::Object* members = value.if_object()) {
    if (const kestrova::json::Value* ref = value.get("$ref")) {
      const std::string& text = ref->as_string();
      return inlined(*components.get(text.substr(text.rfind('/') + 1)), components);
    }
    kestrova::json::Object copy;
    for (const kestrova::json::Member& member : *members) copy.insert_or_assign(member.key, inlined(member.value, components));
    return kestrova::json::Value(std::move(copy));
  }
  if (const kestrova::json::Array* items = value.if_array()) {
    kestrova::json::Array copy;
    for (const kestrova::json::Value& item : *items) copy.push_back(inlined(item, components));
    return kestrova::json::Value(std::move(copy));
  }
  return value;
}

// About 150 bytes a pet, so that 200,000 pets stay within the 32 MiB a body is read up to.
std::string pet_list(int pets) {
  static const char* const kStatuses[] = {"available", "pending", "sold"};
  static const char* const kCountries[] = {"DE", "FR", "GB", "US"};
  std::string body = "[";
  for (int i = 0; i < pets; ++i) {
    if (i > 0) body += ",";
    const std::string n = std::to_string(i + 1);
    body += R"({"id":)" + n + R"(,"name":"p)" + n + "\"";
    if (i % 4 == 0) body += i % 8 == 0 ? R"(,"nickname":null)" : R"(,"nickname":"Rex")";
    body += R"(,"category":{"id":)" + std::to_string(i % 7) + (i % 4 == 1 ? R"(},"tags":[{"name":"good"}],"status":")" : R"(},"tags":[],"status":")") +
            kStatuses[i % 3] + R"(","owner":{"email":"a)" + n + R"(@x.io","address":{"zip":"53111","country":")" +
            kCountries[i % 4] + R"("}}})";
  }
  return body + "]";
}

void BM_RecordPetList(benchmark::State& state) {
  const int pets = static_cast<int>(state.range(0));
  const bool references = state.range(1) == 1;
  const auto components = kestrova::json::read_json(kPetComponents);
  if (!components) std::abort();
  kestrova::json::Value body_schema = *kestrova::json::read_json(R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}})");
  if (!references) body_schema = inlined(body_schema, *components);
  const std::string description = R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
    "paths": {"/pets": {"get": {"responses": {"200": {"description": "the pets", "content": {"application/json":
      {"schema": )" + kestrova::json::to_compact(body_schema) + R"(}}}}}}},
    "components": {"schemas": )" + std::string(kPetComponents) + "}}";
  const auto document = kestrova::json::read_json(description);
  if (!document) std::abort();
  CoverageState map = kestrova::openapi::load_description(*document, std::nullopt, std::nullopt);
  auto request = kestrova::http::new_recorded_request(kestrova::http::Method::Get, "http://api.test/pets", {}, std::nullopt);
  if (!request) std::abort();
  kestrova::http::HeaderMap headers;
  headers.insert("Content-Type", "application/json");
  const std::string body = pet_list(pets);
  kestrova::http::RecordedResponse response{200, std::move(headers), body, 0.01f};
  const kestrova::http::Interaction interaction{std::move(*request), std::move(response), 1.0e9};
  const std::vector<std::string> no_labels;

  double cpu_ns = 0;
  for (auto _ : state) {
    const double start = thread_cpu_ns();
    const kestrova::openapi::PreparedInteraction prepared = kestrova::openapi::prepare_interaction(map, interaction);
    kestrova::openapi::record_interaction(map, interaction, no_labels, &prepared);
    cpu_ns += thread_cpu_ns() - start;
  }
  if (!map.unmatched.empty()) std::abort();
  const double recorded = static_cast<double>(state.iterations());
  state.counters["ms_per_record"] = cpu_ns / recorded / 1e6;
  state.counters["ns_per_pet"] = cpu_ns / recorded / pets;
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_RecordPetList)
    ->ArgsProduct({{10000, 30000, 100000, 200000}, {1, 0}})
    ->ArgNames({"pets", "refs"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
