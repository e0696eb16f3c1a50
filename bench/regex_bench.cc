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
// linear-time engine's count; then a class run inside a look-ahead or a capture on one run of
// letters of 64 KiB and 256 KiB, which a search runs again from every start position.
//
// BM_RecordOneMebibyte/<case>: a recorded interaction whose body (or query) of about 1 MiB holds
// many short values that each make a pattern work hard, or many ordinary values: an array of
// strings under "items", a query array, member names under "patternProperties" and
// "propertyNames". The searches of one body share a budget sized by the body (regex/engines.h),
// so a hostile body (nested quantifiers, back-references over near misses) costs a bounded time per
// MiB however short the values (README: about 1.5 s at most), while ordinary patterns that scan on
// from every start position decide every value of a body of ordinary ones. The counters: "values"
// searched, "not_evaluated" among them and the rest "decided" (as one trace of the same value under
// the loader's options books them; the ordinary cases must decide every value), "ms_per_MiB".
//
// BM_CompileLargePattern/<case>, BM_LoadLargePattern/<case>: the longest patterns README names (a
// mebibyte of literals, an alternation of 160,000 words, and 2 MiB of literals, the length bound),
// each compiled as {"type": "string", "pattern": P} with the loader's options (Compile), and loaded
// as the items of a request body in a description (Load: the whole load, its schema analysis and
// coverage targets included, as the module's from_dict does after converting the dictionary).
// README's figures are those of Compile; Load shows that the load does nothing of it twice.
//
// BM_RealPatterns: every pattern of the shared descriptions (and, where KESTROVA_PATTERN_MODELS
// names a folder, of the API models below it: every "pattern" member of a JSON file, gzip-compressed
// or not, such as botocore's service models) against a fixed set of everyday texts (identifiers,
// names, addresses, dates, paths, ARNs, near misses of each), each pattern compiled as
// {"type": "string", "pattern": P} with the loader's options and checked with `is_valid` (one
// validation call, with its own match budget, per check). "ns_per_check" is the time of one check;
// with KESTROVA_SLOWEST_PAIRS=N the bench also prints the N slowest (pattern, text) pairs.
//
//     build/main/bench/regex_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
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
#include "support/description_corpus.h"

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
    // A class run inside a look-ahead or a capture, run again from every start position: the
    // metered run counts each run, so these stop within the bound on pattern work (given up).
    {"lookahead_class_run_64k", "(?=[a-z]+\\d)", "a", "", false, 1u << 16},
    {"lookahead_class_run_256k", "(?=[a-z]+\\d)", "a", "", false, 1u << 18},
    {"lookahead_word_run_64k", "(?=\\w+\\s)\\w", "a", "", false, 1u << 16},
    {"lookahead_word_run_256k", "(?=\\w+\\s)\\w", "a", "", false, 1u << 18},
    {"capture_word_run_64k", "(\\w+)\\s\\1$", "a", "", false, 1u << 16},
    {"capture_word_run_256k", "(\\w+)\\s\\1$", "a", "", false, 1u << 18},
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
    // Ordinary patterns that scan on from every start position, on ordinary values: every value
    // decided (README: they decide within the body's share).
    {"array_contains_digit_20", R"j({"type": "array", "items": {"type": "string", "pattern": "(?=.*\\d)"}})j",
     "qwertzuiopasdfghjklY"},
    {"array_user_before_at_64", R"j({"type": "array", "items": {"type": "string", "pattern": "(?=[^@]+@)"}})j",
     "user.name.012603009375673343488535530976125803938471625340918273"},
    {"array_email_rule_dotted_words_140",
     R"j({"type": "array", "items": {"type": "string", "pattern":
         "(?=.{0,80}$)[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?"}})j",
     "quick.dog.quick.elit.amet.quick.quick.lorem.consectetur.adipiscing.ipsum.quick.quick.lazy.over.sed.amet."
     "lazy.do.dog.brown.dolor.@example.com"},
    {"array_role_arn_words_256",
     R"j({"type": "array", "items": {"type": "string", "pattern":
         "(^$|(?!.*\\/aws-service-role\\/.*)arn:aws:iam:[A-Za-z0-9_\\/.-]{0,63}:[A-Za-z0-9_\\/.-]{0,63}:[A-Za-z0-9][A-Za-z0-9:_\\/+=,@.-]{0,1023})"}})j",
     "tempor tempor quick ipsum dog consectetur tempor tempor quick ipsum dog consectetur tempor tempor quick "
     "ipsum dog consectetur tempor tempor quick ipsum dog consectetur tempor tempor quick ipsum dog consectetur "
     "tempor tempor quick ipsum dog consectetur te"},
    // Hostile bodies: nested quantifiers and back-references over near misses, which the budget
    // gives up (README's bound per MiB).
    {"array_nested_quantifier_lookahead_24", R"j({"type": "array", "items": {"type": "string", "pattern": "(?=(a+)+$)"}})j",
     "aaaaaaaaaaaaaaaaaaaaaaa!"},
    {"array_nested_quantifier_backreference_8", R"j({"type": "array", "items": {"type": "string", "pattern": "^(a+)+\\1$"}})j",
     "aaaaaaa!"},
    {"array_starred_backreference_24", R"j({"type": "array", "items": {"type": "string", "pattern": "(a*)*\\1$"}})j",
     "aaaaaaaaaaaaaaaaaaaaaaa!"},
    // A near miss of look-aheads at the start of the text, which the linear-time engine decides in
    // parts: every value decided.
    {"array_near_miss_256",
     R"j({"type": "array", "items": {"type": "string", "pattern": "^(?!d-)([\\da-zA-Z]+)([-]*[\\da-zA-Z])*$"}})j",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"},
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

// The longest patterns README names.
struct LargePattern {
  std::string_view name;
  std::string (*make)();
};

const LargePattern kLargePatterns[] = {
    {"mebibyte_of_literals", [] { return std::string(std::size_t{1} << 20, 'a'); }},
    {"alternation_of_160000_words",
     [] {
       std::string pattern = "^(?:";
       for (int i = 0; i < 160'000; ++i) {
         if (i != 0) pattern += '|';
         pattern += 'w' + std::to_string(i);
       }
       return pattern + ")$";
     }},
    {"two_mebibytes_of_literals", [] { return std::string(validator::regex::kMaxPatternBytes, 'a'); }},
};

void BM_CompileLargePattern(benchmark::State& state, const LargePattern& c) {
  const json::Value schema = *json::read_json(R"({"type": "string", "pattern": )" +
                                              json::to_compact(json::Value::string(c.make())) + "}");
  const validator::ValidationOptions options =
      openapi::openapi_validation_options(validator::referencing::Draft::Draft202012);
  bool compiled = false;
  for (auto _ : state) compiled = validator::compile_validator(options, schema).has_value();
  if (!compiled) state.SkipWithError("the schema does not compile");
}

void BM_LoadLargePattern(benchmark::State& state, const LargePattern& c) {
  const auto document = json::read_json(
      R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/b": {"post": {"requestBody":
      {"content": {"application/json": {"schema": {"type": "array", "items": {"type": "string", "pattern": )" +
      json::to_compact(json::Value::string(c.make())) + R"(}}}}}, "responses": {"204": {"description": "none"}}}}}})");
  if (!document) {
    state.SkipWithError("the description does not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(openapi::load_description(*document, std::nullopt, std::nullopt));
}

// Everyday texts: what real values look like, and near misses of them.
constexpr std::string_view kEverydayTexts[] = {
    "", "a", "0", "-", "abc", "ABC", "hello world", "Hello, World!", "foo_bar", "foo-bar-baz",
    "12345", "-42", "3.14159", "1e10", "0x1F", "true", "null", "N/A",
    "john.doe@example.com", "first.last+tag@sub.example.org", "not an email@", "user@localhost",
    "2024-01-15", "2024-13-45", "2024-01-15T10:30:00Z", "2024-01-15T10:30:00.123+02:00", "10:30",
    "25:61", "Mon, 15 Jan 2024 10:30:00 GMT",
    "https://api.example.com/v1/users?id=42", "http://localhost:8080/", "ftp://files.example.org/a.txt",
    "/v1/customers", "/v1/customers/cus_123/sources", "v1/charges", "../etc/passwd", "C:\\Windows\\System32",
    "550e8400-e29b-41d4-a716-446655440000", "550e8400-e29b-41d4-a716-44665544000", "d41d8cd98f00b204e9800998ecf8427e",
    "cus_J5a1b2C3d4E5f6", "sk_test_4eC39HqLyjWDarjtT1zdp7dc", "tunnel_0123456789abcdef0123456789abcdef",
    "arn:aws:iam::123456789012:role/service-role", "arn:aws:s3:::my-bucket/path/to/object.json",
    "arn:aws:lambda:us-east-1:123456789012:function:my-function:$LATEST", "arn:aws-cn:ec2:cn-north-1:12345678901:instance/i-0abc",
    "arn:aws:partnercentral:us-east-1::catalog/AWS/engagement/e-1234567890abc",
    "i-0123456789abcdef0", "sg-0a1b2c3d", "vpc-12345678", "ami-0ff8a91507f77f867", "us-east-1", "eu-west-3a",
    "192.168.1.1", "256.1.1.1", "10.0.0.0/16", "2001:db8::1", "example.com", "my-bucket.s3.amazonaws.com",
    "+1 (555) 123-4567", "+33612345678", "SW1A 1AA", "90210-1234", "FR7630006000011234567890189",
    "4242424242424242", "AbCdEfGhIj", "ZGF0YQ==", "#ff00aa", "#FFF", "v1.2.3", "1.2.3-beta.1+build.5",
    "Ünïcödé nämé", "\u00e9t\u00e9 \u65e5\u672c\u8a9e",
    "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog again.",
    "line one\nline two\r\nline three", "\ttabbed\tvalue ", "  padded  ",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!",
    "0123456789012345678901234567890123456789",
    "projects/my-project/locations/us-central1/instances/my-instance-1",
};

// The patterns of the shared descriptions and of the JSON files below KESTROVA_PATTERN_MODELS.
void collect_patterns(const json::Value& value, std::set<std::string>& out) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.as_object()) {
      if (key == "pattern" && member.is_string()) out.emplace(member.as_string());
      if (key == "patternProperties" && member.is_object()) {
        for (const auto& [name, ignored] : member.as_object()) out.emplace(name);
      }
      collect_patterns(member, out);
    }
  } else if (value.is_array()) {
    for (const json::Value& item : value.as_array()) collect_patterns(item, out);
  }
}

std::vector<std::string> real_patterns() {
  std::set<std::string> found;
  auto read_folder = [&](const std::filesystem::path& folder, bool deep) {
    if (!std::filesystem::is_directory(folder)) return;
    auto read = [&](const std::filesystem::directory_entry& entry) {
      if (!entry.is_regular_file()) return;
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".json") && !name.ends_with(".json.gz") && !name.ends_with(".yaml") &&
          !name.ends_with(".yaml.gz")) {
        return;
      }
      if (const auto document = testing::read_description(entry.path())) collect_patterns(*document, found);
    };
    if (deep) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) read(entry);
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) read(entry);
    }
  };
  read_folder(std::filesystem::path(KESTROVA_DATA_DIR) / "descriptions", false);
  if (const char* models = std::getenv("KESTROVA_PATTERN_MODELS")) read_folder(models, true);
  return {found.begin(), found.end()};
}

void BM_RealPatterns(benchmark::State& state) {
  struct Compiled {
    std::string pattern;
    std::unique_ptr<validator::Validator> validator;
  };
  const validator::ValidationOptions options =
      openapi::openapi_validation_options(validator::referencing::Draft::Draft202012);
  std::vector<Compiled> compiled;
  for (const std::string& pattern : real_patterns()) {
    const json::Value schema = *json::read_json(R"({"type": "string", "pattern": )" +
                                                json::to_compact(json::Value::string(pattern)) + "}");
    if (auto validator = validator::compile_validator(options, schema)) {
      compiled.push_back({pattern, std::make_unique<validator::Validator>(std::move(*validator))});
    }
  }
  std::vector<json::Value> texts;
  for (const std::string_view text : kEverydayTexts) texts.push_back(json::Value::string(std::string(text)));
  std::size_t matched = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    matched = 0;
    for (const Compiled& c : compiled) {
      for (const json::Value& text : texts) matched += c.validator->is_valid(text) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matched);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double checks = static_cast<double>(compiled.size() * texts.size());
  state.counters["patterns"] = static_cast<double>(compiled.size());
  state.counters["texts"] = static_cast<double>(texts.size());
  state.counters["matched"] = static_cast<double>(matched);
  state.counters["ns_per_check"] = seconds * 1e9 / static_cast<double>(state.iterations()) / checks;
  if (const char* slowest = std::getenv("KESTROVA_SLOWEST_PAIRS")) {
    // Each pair timed alone, best of 20 runs.
    std::vector<std::tuple<double, std::string, std::string>> pairs;
    for (const Compiled& c : compiled) {
      for (const json::Value& text : texts) {
        double best = 1e30;
        for (int run = 0; run < 20; ++run) {
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(c.validator->is_valid(text));
          best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        }
        pairs.emplace_back(best, c.pattern, std::string(text.as_string()));
      }
    }
    const std::size_t shown = std::min<std::size_t>(pairs.size(), std::strtoul(slowest, nullptr, 10));
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(shown), pairs.end(),
                      [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    for (std::size_t i = 0; i < shown; ++i) {
      std::printf("%10.0f ns  %s  on  %s\n", std::get<0>(pairs[i]),
                  json::to_compact(json::Value::string(std::get<1>(pairs[i]))).c_str(),
                  json::to_compact(json::Value::string(std::get<2>(pairs[i]))).c_str());
    }
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_RealPatterns", BM_RealPatterns)->Unit(benchmark::kMillisecond);
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(("BM_DecideOneMebibyte/" + std::string(c.name)).c_str(), BM_DecideOneMebibyte, c)
        ->Unit(c.size < (1u << 20) ? benchmark::kNanosecond : benchmark::kMillisecond);
  }
  for (const BodyCase& c : kBodyCases) {
    benchmark::RegisterBenchmark(("BM_RecordOneMebibyte/" + std::string(c.name)).c_str(), BM_RecordOneMebibyte, c)
        ->Unit(benchmark::kMillisecond);
  }
  for (const LargePattern& c : kLargePatterns) {
    benchmark::RegisterBenchmark(("BM_CompileLargePattern/" + std::string(c.name)).c_str(), BM_CompileLargePattern, c)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_LoadLargePattern/" + std::string(c.name)).c_str(), BM_LoadLargePattern, c)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
