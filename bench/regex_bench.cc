// How long a "pattern" keyword takes to decide one string of 1 MiB (or the size a row names) at
// record time: each case compiles {"type": "string", "pattern": P} with the options every measured
// schema gets (the loader's, so the backtracking settings with their step limit and memory limits)
// and traces one string built to make P work hard (a near miss). The goal: every case decided, or
// given up, in at most 50 ms per MiB of string.
//
// The counters say what the trace booked on the pattern ("outcome": 0 satisfied, 1 violated, 3 not
// evaluated, the match given up) and which engine ran it ("backtracks": 1 for the backtracking
// engine, 0 for the linear-time one). The cases: the classic exponential forms (now on the
// linear-time engine), the same with look-around or back-references (only the backtracking engine
// runs those: step limit), look-around patterns common in descriptions, forms whose automaton is
// exponential over random text (the linear-time engine's worst case: its lazily built automaton
// keeps meeting new states), back-references whose compared text grows with the string, a
// look-ahead that scans the rest of the string from every position, and the "regex" format over
// the same text; then unanchored searches of a literal and of a class pattern, on 1 KiB and 1 MiB,
// found at the very end or not at all; then counted repeats of large counts up to "$" over classes
// of characters of several bytes (on "a" of 256 KiB and 1 MiB, and on "é" repeated with a near
// miss or a match at the end), with a look-ahead beside one, and over an ASCII class past the
// linear-time engine's count.
//
// BM_RecordOneMebibyte/<case>: a recorded interaction whose body (or query) of about 1 MiB holds
// many short values that each make a pattern work hard, or many ordinary values: an array of
// strings under "items", a query array, member names under "patternProperties" and
// "propertyNames". The searches of one body share a budget sized by the body (regex/engines.h),
// so the goal is the same 50 ms per MiB however short the values. The counters: "values" searched,
// "not_evaluated" among them and the rest "decided" (as one trace of the same value under the
// loader's options books them; the ordinary cases must decide every value), "ms_per_MiB".
//
//     build/main/bench/regex_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "http/recorded.h"
#include "openapi/load/loader.h"
#include "openapi/load/openapi_options.h"
#include "openapi/model/state.h"
#include "openapi/record/recording.h"
#include "validator/compiler/driver.h"
#include "validator/node/keyword_validator.h"
#include "validator/regex/engines.h"
#include "validator/regex/translate.h"

namespace {

using namespace kestrova;

struct Case {
  std::string_view name;
  std::string_view pattern;  // empty: {"format": "regex"} instead
  std::string_view unit;     // repeated to 1 MiB
  std::string_view tail;     // then this
  bool shuffled = false;     // the characters of `unit` drawn at random instead of repeated
  std::size_t size = 1u << 20;  // bytes of `unit` before the tail
};

constexpr Case kCases[] = {
    {"nested_plus", "^(a+)+$", "a", "!"},
    {"name_words", "^(\\w+\\s?)*$", "ab ", "!"},
    {"alternation_overlap", "^(a|aa)+$", "a", "!"},
    {"pairs", "^(a|b|ab)*c$", "ab", "!c"},
    {"double_plus", "(x+x+)+y", "x", "zy"},
    {"email", "^([a-zA-Z0-9])(([\\-.]|[_]+)?([a-zA-Z0-9]+))*(@){1}[a-z0-9]+[.]{1}(([a-z]{2,3})|([a-z]{2,3}[.]{1}[a-z]{2,3}))$",
     "a", "!@a.com"},
    {"dot_star_twelve", "(.*a){12}x", "a", "!x"},
    {"lookahead_nested_plus", "^(?=a)(a+)+$", "a", "!"},
    {"lookahead_name_words", "(?=\\w)^(\\w+\\s?)*$", "ab ", "!"},
    {"backreference_words", "^(\\w+)\\s\\1*$", "a", "!"},
    {"backreference_repeat_256k", "^(a+)\\1+$", "a", "!", false, (1u << 18) - 1},
    {"backreference_repeat", "^(a+)\\1+$", "a", "!"},
    {"lookahead_scan_each_position", "(?=[\\s\\S]*x)y", "y", "!"},
    {"password", "^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$", "aB", "!"},
    {"no_double_dot", "^(?!.*\\.\\.)[a-z.]+$", "a.", "!"},
    {"tempered_dot", "^(?:(?!ab).)*$", "ac", "!"},
    {"unanchored_lookbehind", "(?<=a)b(?=c)", "ab", "!"},
    {"unanchored_lookahead_loop", "(?:a|a){0,12}(?=c)", "a", "!"},
    {"automaton_blowup_20", "(a|b)*a(a|b){20}c", "ab", "!", true},
    {"automaton_blowup_15", "[ab]*a[ab]{15}c", "ab", "!", true},
    {"counted_class_1000", "[ab]{0,1000}c", "ab", "!", true},
    {"regex_format", "", "(a+)+", ")"},
    // Unanchored searches of everyday patterns, on text they leave alone until its end.
    {"unanchored_literal_1k_miss", "foo", "lorem fo ipsum ", "!", false, 1u << 10},
    {"unanchored_literal_1k_match", "foo", "lorem fo ipsum ", "foo", false, 1u << 10},
    {"unanchored_literal_miss", "foo", "lorem fo ipsum ", "!"},
    {"unanchored_literal_match", "foo", "lorem fo ipsum ", "foo"},
    {"unanchored_class_1k_miss", "[0-9]{3}-[0-9]{4}", "call 555-123 ", "!", false, 1u << 10},
    {"unanchored_class_1k_match", "[0-9]{3}-[0-9]{4}", "call 555-123 ", "555-1234", false, 1u << 10},
    {"unanchored_class_miss", "[0-9]{3}-[0-9]{4}", "call 555-123 ", "!"},
    {"unanchored_class_match", "[0-9]{3}-[0-9]{4}", "call 555-123 ", "555-1234"},
    {"unanchored_class_plus_1k_miss", "[0-9]+", "lorem ipsum ", "!", false, 1u << 10},
    {"unanchored_class_plus_1k_match", "[0-9]+", "lorem ipsum ", "123", false, 1u << 10},
    {"unanchored_class_plus_miss", "[0-9]+", "lorem ipsum ", "!"},
    {"unanchored_class_plus_match", "[0-9]+", "lorem ipsum ", "123"},
    // Bounded matches that take many steps at a start position: late (the try as written runs out
    // of steps at the end) and at every position.
    {"unanchored_bounded_late_give_up", "(?:a|a){0,7}c", "b", "aaaaaaa!"},
    {"unanchored_bounded_steps_everywhere", "[a-z]{0,3}[a-y]{0,3}z", "abcd ", "!"},
    // Counted repeats of a large count over a class that takes characters of several bytes,
    // searched unanchored and ending in "$": text of such characters and a near miss at its end.
    {"counted_dot_65535_a_256k", ".{65535}$", "a", "", false, 1u << 18},
    {"counted_dot_65535_a", ".{65535}$", "a", ""},
    {"counted_dot_65535_end", ".{65535}$", "\u00e9", "\n!"},
    {"counted_dot_65535_end_match", ".{65535}$", "\u00e9", "!"},
    {"counted_dot_1000_end", ".{1000}$", "\u00e9", "\n!"},
    {"counted_not_x_1001_end", "[^x]{1,1001}$", "\u00e9", "x"},
    {"counted_not_x_1001_end_match", "[^x]{1,1001}$", "\u00e9", "!"},
    {"counted_letters_1000_end", "\\p{L}{1,1000}$", "\u00e9", "!"},
    {"counted_lookahead_1000_end", "(?=a)[a-z]{1000}$", "a", "!"},
    {"counted_ascii_65536_end", "[a-z]{1,65536}$", "a", "!"},
    {"counted_ascii_65536_end_2k", "[a-z]{1,65536}$", "a", "!", false, 2047},
};

std::string megabyte_of(const Case& c) {
  std::string text;
  text.reserve(c.size + c.tail.size());
  std::mt19937 random(7);
  while (text.size() < c.size) {
    if (c.shuffled) {
      text.push_back(c.unit[random() % c.unit.size()]);
    } else {
      text.append(c.unit);
    }
  }
  text.append(c.tail);
  return text;
}

void BM_DecideOneMebibyte(benchmark::State& state, const Case& c) {
  std::string text = R"({"type": "string", )";
  if (c.pattern.empty()) {
    text += R"("format": "regex"})";
  } else {
    text += R"("pattern": )" + json::to_compact(json::Value::string(std::string(c.pattern))) + "}";
  }
  const json::Value schema = *json::read_json(text);
  const validator::ValidationOptions options =
      openapi::openapi_validation_options(validator::referencing::Draft::Draft202012);
  auto compiled = validator::compile_validator(options, schema);
  if (!compiled) {
    state.SkipWithError("the schema does not compile");
    return;
  }
  const json::Value instance = json::Value::string(megabyte_of(c));
  const std::string keyword = c.pattern.empty() ? "/format" : "/pattern";
  int outcome = -1;
  auto callback = [&](const validator::TraceEvent& event) {
    if (event.keyword_location.text() == keyword) outcome = static_cast<int>(event.outcome);
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(compiled->trace(instance, callback));
  }
  state.counters["outcome"] = outcome;
  if (!c.pattern.empty()) {
    // Whether the pattern needs the backtracking engine (look-around, back-references), as the
    // engine itself answers.
    bool backtracks = false;
    if (const auto translated = validator::regex::translate_ecma_pattern(c.pattern)) {
      if (const auto built = validator::regex::build_backtracking_regex(translated->text(), {})) {
        backtracks = (*built)->backtracks();
      }
    }
    state.counters["backtracks"] = backtracks ? 1 : 0;
  }
}

// A recorded body or query of about 1 MiB of short values.
struct BodyCase {
  std::string_view name;
  std::string_view schema;  // of the body, or of the query parameter "q"
  std::string_view value;   // each value (a member name: the number of the value follows it)
  enum class Shape : std::uint8_t { Array, Query, Names } shape = Shape::Array;
};

constexpr BodyCase kBodyCases[] = {
    {"array_backreference_24", R"j({"type": "array", "items": {"type": "string", "pattern": "^((a)\\2?)+$"}})j",
     "aaaaaaaaaaaaaaaaaaaaaaa!"},
    {"array_lookahead_16", R"j({"type": "array", "items": {"type": "string", "pattern": "(a|a)*(?=c)"}})j",
     "aaaaaaaaaaaaaaaa"},
    {"query_array_backreference_24",
     R"j({"type": "array", "items": {"type": "string", "pattern": "^((a)\\2?)+$"}})j",
     "aaaaaaaaaaaaaaaaaaaaaaa!", BodyCase::Shape::Query},
    {"pattern_properties_backreference",
     R"j({"type": "object", "patternProperties": {"^((a)\\2?)+$": {"type": "integer"}}})j",
     "aaaaaaaaaaaaaaaaa!", BodyCase::Shape::Names},
    {"pattern_properties_closed_lookahead",
     R"j({"type": "object", "properties": {"id": {"type": "integer"}},
         "patternProperties": {"(a|a)*(?=c)": {"type": "integer"}}, "additionalProperties": false})j",
     "aaaaaaaaaaaaaaaa", BodyCase::Shape::Names},
    {"property_names_backreference",
     R"j({"type": "object", "propertyNames": {"pattern": "^((a)\\2?)+$"}})j", "aaaaaaaaaaaaaaaaa!",
     BodyCase::Shape::Names},
    // Ordinary look-around patterns on ordinary values: every value decided.
    {"array_password_rule",
     R"j({"type": "array", "items": {"type": "string", "pattern": "^(?=.*[A-Z])(?=.*\\d)(?=.*[a-z]).{8,}$"}})j",
     "correct-Horse-battery-staple-42"},
    {"array_tag_after_space", R"j({"type": "array", "items": {"type": "string", "pattern": "(?<=\\s|^)#\\w+"}})j",
     "a note with no tag in it at all, #"},
};

void BM_RecordOneMebibyte(benchmark::State& state, const BodyCase& c) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  std::string body;
  std::string query;
  std::size_t values = 0;
  switch (c.shape) {
    case BodyCase::Shape::Array:
      body = "[";
      while (body.size() < kSize) {
        if (values++ != 0) body += ',';
        body += json::to_compact(json::Value::string(std::string(c.value)));
      }
      body += ']';
      break;
    case BodyCase::Shape::Query:
      while (query.size() < kSize) {
        query += values++ == 0 ? "?q=" : "&q=";
        query += c.value;
      }
      break;
    case BodyCase::Shape::Names:
      body = "{";
      while (body.size() < kSize) {
        if (values != 0) body += ',';
        body += '"' + std::string(c.value) + std::to_string(values++) + "\":1";
      }
      body += '}';
      break;
  }
  const bool in_query = c.shape == BodyCase::Shape::Query;
  const std::string operation =
      in_query ? std::string(R"({"get": {"parameters": [{"name": "q", "in": "query", "schema": )") +
                     std::string(c.schema) + R"(}], "responses": {"204": {"description": "none"}}}})"
               : std::string(R"({"post": {"requestBody": {"content": {"application/json": {"schema": )") +
                     std::string(c.schema) + R"(}}}, "responses": {"204": {"description": "none"}}}})";
  const auto document = json::read_json(R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
      "paths": {"/b": )" + operation + "}}");
  if (!document) {
    state.SkipWithError("the description does not read");
    return;
  }
  openapi::CoverageState map = openapi::load_description(*document, std::nullopt, std::nullopt);
  http::HeaderMap headers;
  if (!in_query) headers.insert("Content-Type", "application/json");
  auto request = http::new_recorded_request(in_query ? http::Method::Get : http::Method::Post,
                                            "http://api.test/b" + query, headers,
                                            in_query ? std::nullopt : std::optional<std::string>(body));
  if (!request) {
    state.SkipWithError("the request does not read");
    return;
  }
  const http::Interaction interaction{std::move(*request), std::nullopt, 1.0e9};
  const std::vector<std::string> no_labels;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    openapi::record_interaction(map, interaction, no_labels);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (!map.unmatched.empty()) state.SkipWithError("the request was not matched");

  // What one trace of the same value books on the patterns: decided or not evaluated.
  const json::Value schema = *json::read_json(c.schema);
  auto compiled = validator::compile_validator(
      openapi::openapi_validation_options(validator::referencing::Draft::Draft202012), schema);
  json::Value instance;
  if (in_query) {
    json::Array items;
    for (std::size_t i = 0; i < values; ++i) items.push_back(json::Value::string(std::string(c.value)));
    instance = json::Value(std::move(items));
  } else {
    instance = *json::read_json(body);
  }
  // A given-up search is traced not evaluated on the "pattern" keyword, or on the subschema of
  // the "patternProperties" entry whose name match it was.
  std::uint64_t open = 0;
  auto callback = [&](const validator::TraceEvent& event) {
    if (event.outcome != validator::TraceOutcome::NotEvaluated) return;
    const std::string_view keyword = event.keyword_location.text();
    const std::size_t entry = keyword.find("/patternProperties/");
    if (keyword.ends_with("/pattern") ||
        (entry != std::string_view::npos && keyword.find('/', entry + 19) == std::string_view::npos)) {
      ++open;
    }
  };
  if (compiled) (void)compiled->trace(instance, callback);
  state.counters["values"] = static_cast<double>(values);
  state.counters["decided"] = static_cast<double>(values - std::min<std::uint64_t>(open, values));
  state.counters["not_evaluated"] = static_cast<double>(open);
  const double mebibytes = static_cast<double>(std::max(body.size(), query.size())) / static_cast<double>(kSize);
  state.counters["ms_per_MiB"] = seconds * 1e3 / static_cast<double>(state.iterations()) / mebibytes;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(("BM_DecideOneMebibyte/" + std::string(c.name)).c_str(), BM_DecideOneMebibyte, c)
        ->Unit(c.size < (1u << 20) ? benchmark::kNanosecond : benchmark::kMillisecond);
  }
  for (const BodyCase& c : kBodyCases) {
    benchmark::RegisterBenchmark(("BM_RecordOneMebibyte/" + std::string(c.name)).c_str(), BM_RecordOneMebibyte, c)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
