// The recording hot path: one ~1 KB order body traced through a schema of about 30 keywords with
// the coverage tracer booking every event, next to plain is_valid and to a trace whose callback
// does nothing, on the same value. The map holds an entry for every location the trace reports
// (and for the elements of every "enum" and "type" array), as a built map would.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

#include "coverage/keyword_map.h"
#include "coverage/tracer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "validator/compiler/driver.h"
#include "validator/node/options.h"
#include "validator/referencing/pointer.h"

namespace {

using namespace kestrova;

// Two details here matter to the helpers below. A property called "items" sits beside the keyword
// "items", and arrays stand under "enum" (four values for status) and under "type" (two for note),
// which map_for books element by element.
constexpr std::string_view kOrderSchema = R"({
  "type": "object",
  "required": ["id", "name", "status", "items"],
  "additionalProperties": false,
  "properties": {
    "id": {"type": "integer", "minimum": 1},
    "name": {"type": "string", "minLength": 1, "maxLength": 80},
    "status": {"enum": ["pending", "paid", "shipped", "cancelled"]},
    "email": {"type": "string", "pattern": "^[^@]+@[^@]+$"},
    "total": {"type": "number", "exclusiveMinimum": 0, "multipleOf": 0.01},
    "tags": {"type": "array", "uniqueItems": true, "items": {"type": "string", "maxLength": 16}},
    "items": {"type": "array", "minItems": 1, "items": {
      "type": "object", "required": ["sku", "quantity"],
      "properties": {
        "sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]{4}$"},
        "quantity": {"type": "integer", "minimum": 1, "maximum": 100},
        "note": {"type": ["string", "null"]}
      }
    }}
  }
})";

// Twelve line items, with SKUs ABC-1000 to ABC-1011 and quantities 1 to 12, so both stay inside
// the schema's pattern and bounds. The note is null for i = 0, 3, 6 and 9 and a string for the
// other eight, so both types the schema allows for it occur.
std::string order_body() {
  std::string body = R"({"id": 4711, "name": "Order for the spring campaign", "status": "paid",
    "email": "buyer@example.com", "total": 1234.56, "tags": ["spring", "priority", "gift"], "items": [)";
  for (int i = 0; i < 12; ++i) {
    if (i > 0) body += ", ";
    body += R"({"sku": "ABC-)" + std::to_string(1000 + i) + R"(", "quantity": )" + std::to_string(i + 1) +
            R"(, "note": )" + (i % 3 == 0 ? std::string("null") : R"("handle with care")") + "}";
  }
  body += "]}";
  return body;
}

// fixture() fills this by position, so the order of the members matters. The handle starts empty
// and the count at zero because both are computed from the members before them.
struct Fixture {
  json::Value schema;
  json::Value instance;
  validator::Validator validator;
  coverage::KeywordMapHandle handle;
  std::size_t keyword_count = 0;
};

// Every location the trace of `instance` reports, and the elements of its "enum" and "type" arrays.
coverage::KeywordCoverageMap map_for(const Fixture& fixture) {
  std::unordered_set<std::string> seen;
  coverage::KeywordCoverageMap map;
  auto collect = [&](const validator::TraceEvent& event) {
    const std::string key(event.keyword_location.text());
    // The line items share one subschema, so its locations come up again for each of them; only
    // the first report of a location adds entries.
    if (!seen.insert(key).second) return;
    const json::Value* value = validator::referencing::resolve_pointer(fixture.schema, key);
    // The suffix alone does not settle it: "type" is mostly a plain string here, and a property
    // could itself be named "type". Only a location that resolves to an array is split:
    // "/properties/status/enum" gives "/properties/status/enum/0" to "/3", then its own entry
    // below.
    const bool array_keyword = (key.ends_with("/enum") || key.ends_with("/type")) && value && value->is_array();
    if (array_keyword) {
      for (std::size_t i = 0; i < value->as_array().size(); ++i) {
        map.insert_entry(key + "/" + std::to_string(i), coverage::TargetStatus::Element,
                         coverage::NeededSides::ValidOnly);
      }
    }
    map.insert_entry(key, coverage::TargetStatus::Keyword, coverage::NeededSides::Both);
  };
  (void)fixture.validator.trace(fixture.instance, collect);
  // The empty pointer is the schema's root, entered as a subschema and not as a keyword.
  map.insert_entry("", coverage::TargetStatus::Subschema, coverage::NeededSides::Both);
  return map;
}

// Counts the members of each schema object reached through "properties" and "items", with an
// explicit stack. For kOrderSchema that is 32: 4 at the root, 14 directly in its six plain
// properties other than the line items, 2 in the tag schema, and 12 for the line items.
std::size_t count_keywords(const json::Value& schema) {
  std::size_t count = 0;
  std::vector<const json::Value*> stack = {&schema};
  while (!stack.empty()) {
    const json::Value* node = stack.back();
    stack.pop_back();
    const json::Object* object = node->if_object();
    if (object == nullptr) continue;
    for (const json::Member& member : *object) {
      ++count;
      if (member.key == "properties") {
        // The property schemas are pushed directly, so property names are not counted and the
        // property named "items" is not taken for the keyword. The value of "properties" must be
        // an object.
        for (const json::Member& property : member.value.as_object()) stack.push_back(&property.value);
      } else if (member.key == "items") {
        stack.push_back(&member.value);
      }
    }
  }
  return count;
}

// Built on the first call and then shared by the three benchmarks, so parsing and compiling stay
// out of their timed loops. The results are dereferenced unchecked: an edit to either text must
// leave it readable and the schema compilable.
Fixture& fixture() {
  static Fixture made = [] {
    json::Value schema = *json::read_json(kOrderSchema);
    json::Value instance = *json::read_json(order_body());
    const validator::ValidationOptions options = validator::new_validation_options();
    validator::Validator compiled = *validator::compile_validator(options, schema);
    Fixture f{std::move(schema), std::move(instance), std::move(compiled), {}, 0};
    // map_for runs the validator over the instance, so the map can be made only once both are in
    // place in f.
    f.handle.map = coverage::SharedKeywordMap(map_for(f));
    f.keyword_count = count_keywords(f.schema);
    return f;
  }();
  return made;
}

void set_counters(benchmark::State& state, const Fixture& f) {
  // The size is that of the compact form, without the spaces and line break order_body writes.
  state.counters["body_bytes"] = static_cast<double>(json::to_compact(f.instance).size());
  state.counters["keywords"] = static_cast<double>(f.keyword_count);
}

void BM_IsValid(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.validator.is_valid(f.instance));
  set_counters(state, f);
}
BENCHMARK(BM_IsValid);

void BM_TraceWithoutBooking(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t events = 0;
  auto count = [&events](const validator::TraceEvent&) { ++events; };
  for (auto _ : state) benchmark::DoNotOptimize(f.validator.trace(f.instance, count));
  set_counters(state, f);
  // The total over the whole loop is divided by the iterations, which gives the events of one
  // trace.
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TraceWithoutBooking);

void BM_TraceValueWithBooking(benchmark::State& state) {
  // Not const, unlike in the other two: booking goes through the shared handle, whose map stays in
  // the static fixture from one run of this function to the next.
  Fixture& f = fixture();
  // Each pass gets a later time than the one before, starting again from 1.0 whenever the function
  // is run.
  double time = 1.0;
  for (auto _ : state) {
    coverage::trace_value(f.handle, f.schema, f.instance, f.validator, time);
    time += 1.0;
  }
  set_counters(state, f);
  // Includes the array elements and the root, so it is not comparable with "keywords".
  state.counters["entries"] = static_cast<double>(f.handle.map->entry_count());
}
BENCHMARK(BM_TraceValueWithBooking);

}  // namespace
