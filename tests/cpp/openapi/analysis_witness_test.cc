// The schema analysis makes no claim that a recorded value disproves. Generated descriptions of
// every dialect the loader reads (OpenAPI 3.0, Swagger 2.0, and 3.1 under each JSON Schema draft
// through "jsonSchemaDialect") hold schemas with references beside other keywords, "nullable" and
// "x-nullable", every format the loader's validator knows, under "not", "oneOf", "anyOf", "allOf"
// and "if". Each request body is loaded as a user's load makes it, and a pool of values is traced
// through its own compiled validator into its own map: every claim the load made before any
// traffic (a place no value can satisfy, a keyword never satisfied, the body's root unsatisfiable:
// an entry that needs only its invalid side) must still have no satisfied count afterwards.
//
// The normal run loads a few hundred descriptions (a few thousand schemas);
// KESTROVA_WITNESS_DESCRIPTIONS=N loads N, and KESTROVA_WITNESS_SEED starts elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/tracer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "openapi/load/loader.h"

namespace kestrova::openapi {
namespace {

enum class Dialect : std::uint8_t { OpenApi30, Swagger20, Draft4, Draft6, Draft7, Draft201909, Draft202012 };

constexpr Dialect kDialects[] = {Dialect::OpenApi30, Dialect::Swagger20,   Dialect::Draft4,     Dialect::Draft6,
                                 Dialect::Draft7,    Dialect::Draft201909, Dialect::Draft202012};

std::string_view dialect_uri(Dialect dialect) {
  switch (dialect) {
    case Dialect::Draft4: return "http://json-schema.org/draft-04/schema#";
    case Dialect::Draft6: return "http://json-schema.org/draft-06/schema#";
    case Dialect::Draft7: return "http://json-schema.org/draft-07/schema#";
    case Dialect::Draft201909: return "https://json-schema.org/draft/2019-09/schema";
    default: return "https://json-schema.org/draft/2020-12/schema";
  }
}

// Every format the loader's validator checks (its own and the drafts' built-in ones), and a name
// it skips.
constexpr std::string_view kFormats[] = {
    "int32",         "int64",        "float",         "double",       "byte",        "binary",
    "password",      "uuid",         "uuid4",         "duration",     "idn-hostname", "iri",
    "iri-reference", "json-pointer", "relative-json-pointer", "uri-reference", "uri-template", "date",
    "date-time",     "time",         "email",         "idn-email",    "hostname",    "ipv4",
    "ipv6",          "uri",          "regex",         "unheard-of",
};

// Scalars the generated "enum" and "const" values are drawn from.
constexpr std::string_view kScalars[] = {"null", "true", "1", "2.5", "0", "3000000000", R"("a")", R"("")",
                                         R"("2020-01-01")", R"("a@b.co")", R"("550e8400-e29b-41d4-a716-446655440000")"};

// The values every body is tried with: every JSON type, the scalars above, a valid and an invalid
// text of each format, numbers at the edges of the number formats, and small arrays and objects of
// the one property name the generator uses.
constexpr std::string_view kCandidates[] = {
    "null", "true", "false", "0", "1", "-1", "2", "5", "10", "2.5", "-0.5", "1.0", "3000000000",
    "10000000000000000000", "1.00000000000000001", "9007199254740993", "1e400", "2147483648",
    R"("")", R"("a")", R"("b")", R"("ab")", R"("abc")", R"("abcdef")", R"("null")", R"("1")",
    R"("2020-01-01")", R"("2020-01-01T00:00:00Z")", R"("12:00:00Z")", R"("a@b.co")", R"("example.com")",
    R"("1.2.3.4")", R"("::1")", R"("http://a.b/c")", R"("/a")", R"("a/b")", R"("^a$")", R"("[")", R"("P1D")",
    R"("550e8400-e29b-41d4-a716-446655440000")", R"("550e8400-e29b-11d4-0716-446655440000")", R"("{a}")",
    R"("0/a")", R"("ex%ample")", R"("a b")",
    "[]", "[1]", R"(["a"])", "[null]", "[1,1]",
    "{}", R"({"a":1})", R"({"a":"a"})", R"({"a":null})", R"({"a":true})", R"({"a":{}})", R"({"a":[]})",
    R"({"b":1})", R"({"a":1,"b":2})",
};

class Generator {
 public:
  Generator(std::uint32_t seed, Dialect dialect) : random_(seed), dialect_(dialect) {}

  std::string description() {
    components_ = 2 + pick(2);
    // Component i refers only to later ones: no reference leads back to a schema being evaluated
    // on the same value, where the validator's answer is only where it stopped.
    std::string schemas;
    for (std::size_t i = 0; i < components_; ++i) {
      first_reachable_ = i + 1;
      schemas += (i ? "," : "") + std::string("\"C") + std::to_string(i) + "\":" + schema(2);
    }
    first_reachable_ = 0;
    std::string paths;
    const std::size_t bodies = 1 + pick(3);
    for (std::size_t i = 0; i < bodies; ++i) {
      const std::string body = schema(3);
      paths += (i ? "," : "") + std::string("\"/p") + std::to_string(i) + "\":{\"post\":{";
      if (dialect_ == Dialect::Swagger20) {
        paths += R"("parameters":[{"in":"body","name":"b","schema":)" + body + "}],";
      } else {
        paths += R"("requestBody":{"content":{"application/json":{"schema":)" + body + "}}},";
      }
      paths += R"("responses":{"200":{"description":"ok"}}}})";
    }
    if (dialect_ == Dialect::Swagger20) {
      return R"({"swagger":"2.0","info":{"title":"t","version":"1"},"consumes":["application/json"],"paths":{)" +
             paths + R"(},"definitions":{)" + schemas + "}}";
    }
    std::string head = dialect_ == Dialect::OpenApi30 ? R"({"openapi":"3.0.3",)" : R"({"openapi":"3.1.0",)";
    if (dialect_ != Dialect::OpenApi30) head += "\"jsonSchemaDialect\":\"" + std::string(dialect_uri(dialect_)) + "\",";
    return head + R"("info":{"title":"t","version":"1"},"paths":{)" + paths + R"(},"components":{"schemas":{)" +
           schemas + "}}}";
  }

 private:
  std::size_t pick(std::size_t count) { return static_cast<std::size_t>(random_() % count); }
  template <std::size_t N>
  std::string_view one_of(const std::string_view (&list)[N]) {
    return list[pick(N)];
  }
  [[nodiscard]] bool draft_at_least(Dialect dialect) const {
    if (dialect_ == Dialect::OpenApi30 || dialect_ == Dialect::Swagger20) return dialect == Dialect::Draft4;
    return static_cast<int>(dialect_) >= static_cast<int>(dialect);
  }

  std::string reference() {
    const std::string prefix = dialect_ == Dialect::Swagger20 ? "#/definitions/C" : "#/components/schemas/C";
    return "\"$ref\":\"" + prefix + std::to_string(first_reachable_ + pick(components_ - first_reachable_)) + "\"";
  }

  std::string scalar_list() {
    std::string out = "[" + std::string(one_of(kScalars));
    if (pick(2) == 0) out += "," + std::string(one_of(kScalars));
    return out + "]";
  }

  std::string type_member() {
    static constexpr std::string_view kTypes[] = {"string", "integer", "number", "boolean", "object", "array", "null"};
    const std::string_view type = one_of(kTypes);
    if (pick(4) == 0) return "\"type\":[\"" + std::string(type) + "\",\"null\"]";
    return "\"type\":\"" + std::string(type) + "\"";
  }

  std::string member(int depth) {
    const bool deeper = depth > 0;
    for (;;) {
      switch (pick(20)) {
        case 0:
        case 1: return type_member();
        case 2: return "\"enum\":" + scalar_list();
        case 3:
          if (!draft_at_least(Dialect::Draft6)) continue;
          return "\"const\":" + std::string(one_of(kScalars));
        case 4:
        case 5: return "\"format\":\"" + std::string(one_of(kFormats)) + "\"";
        case 6: {
          if (dialect_ == Dialect::Swagger20 && pick(2) == 0) continue;
          return std::string("\"nullable\":") + (pick(2) ? "true" : "false");
        }
        case 7: {
          if (dialect_ != Dialect::Swagger20 && dialect_ != Dialect::OpenApi30 && pick(2) == 0) continue;
          return std::string("\"x-nullable\":") + (pick(2) ? "true" : "false");
        }
        case 8:
        case 9:
          if (first_reachable_ >= components_) continue;
          return reference();
        case 10:
          if (!deeper) continue;
          return "\"not\":" + schema(depth - 1);
        case 11:
        case 12: {
          if (!deeper) continue;
          static constexpr std::string_view kCombinators[] = {"oneOf", "anyOf", "allOf"};
          return "\"" + std::string(one_of(kCombinators)) + "\":[" + schema(depth - 1) + "," + schema(depth - 1) + "]";
        }
        case 13: {
          if (!deeper || !draft_at_least(Dialect::Draft7)) continue;
          std::string out = "\"if\":" + schema(depth - 1) + ",\"then\":" + schema(depth - 1);
          if (pick(2) == 0) out += ",\"else\":" + schema(depth - 1);
          return out;
        }
        case 14: return "\"minimum\":" + std::to_string(pick(4)) + ",\"maximum\":" + std::to_string(pick(12));
        case 15: return "\"minLength\":" + std::to_string(pick(4)) + ",\"maxLength\":" + std::to_string(pick(40));
        case 16: {
          if (!deeper) continue;
          std::string out = "\"properties\":{\"a\":" + schema(depth - 1) + "}";
          if (pick(2) == 0) out += ",\"required\":[\"a\"]";
          return out;
        }
        case 17:
          if (!deeper) continue;
          return "\"items\":" + schema(depth - 1);
        case 18: return "\"pattern\":\"^a\"";
        default: return "\"additionalProperties\":false";
      }
    }
  }

  std::string schema(int depth) {
    std::string out = "{";
    const std::size_t count = 1 + pick(3);
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + member(depth);
    return out + "}";
  }

  std::mt19937 random_;
  Dialect dialect_;
  std::size_t components_ = 2;
  std::size_t first_reachable_ = 0;  // the first component a reference may name
};

std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

struct Tally {
  std::size_t descriptions = 0;
  std::size_t bodies = 0;
  std::size_t claims = 0;
  std::size_t unsatisfiable_roots = 0;
  std::size_t witnessed = 0;
  std::string report;
};

// Where a request body's schema stands in its description, as a JSON Pointer.
std::string body_pointer(std::string_view path, bool swagger) {
  std::string out = "/paths/~1" + std::string(path.substr(1)) + "/post/";
  return out + (swagger ? "parameters/0/schema" : "requestBody/content/application~1json/schema");
}

// A claim about a place of a body's map: the entry's key (a JSON Pointer inside the map's document:
// the body's own places, or the description's components that the body reaches), and whether the
// claim is about the place itself (every value fails it) or about one keyword (it never holds).
struct Claim {
  std::string path;
  std::string pointer;
  bool place = true;
};

// The claims of every request body of a loaded description; with `candidates`, the keyword claims
// are judged at once: each candidate is traced into the body's map, and a keyword booked satisfied
// disproves its claim.
void keyword_witnesses(CoverageState& state, const std::vector<json::Value>& candidates, std::vector<Claim>& places,
                       Tally& tally, const std::string& text) {
  for (auto it = state.operations.begin(); it != state.operations.end(); ++it) {
    const std::string& path = it->first;
    for (std::optional<OperationCoverage>& slot : it.value().slots) {
      if (!slot) continue;
      for (RequestPartCoverage& target : slot->targets) {
        if (!target.body || target.validator.validator == nullptr || !target.schema) continue;
        ++tally.bodies;
        const coverage::KeywordCoverageMap& before = *target.coverage.map;
        std::vector<std::string> keywords;
        for (std::uint32_t i = 0; i < before.entry_count(); ++i) {
          const coverage::CoverageEntry entry = before.entry(i);
          if (entry.needs != coverage::NeededSides::InvalidOnly) continue;
          if (entry.status == coverage::TargetStatus::Subschema) {
            places.push_back(Claim{path, std::string(before.key(i)), true});
            if (before.key(i).empty()) ++tally.unsatisfiable_roots;
          } else if (entry.status == coverage::TargetStatus::Keyword) {
            keywords.emplace_back(before.key(i));
          }
        }
        tally.claims += keywords.size();
        if (keywords.empty()) continue;
        for (const json::Value& candidate : candidates) {
          coverage::trace_value(target.coverage, target.schema->value(), candidate, *target.validator.validator, 1.0);
        }
        const coverage::KeywordCoverageMap& after = *target.coverage.map;
        for (const std::string& pointer : keywords) {
          const std::optional<std::uint32_t> index = after.find_entry(pointer);
          if (!index || after.entry(*index).satisfied == 0) continue;
          ++tally.witnessed;
          if (tally.report.size() < 20000) {
            tally.report += "keyword '" + pointer + "' satisfied in " + path + "\n  " + text + "\n";
          }
        }
      }
    }
  }
}

// Loads the description, judges its keyword claims, then judges every place claim with the
// validator the loader compiles for a body that refers to that place: the same description with
// one more operation per claim, whose body is a "$ref" to the place.
void check_description(const std::string& text, bool swagger, const std::vector<json::Value>& candidates,
                       Tally& tally) {
  auto document = json::read_json(text);
  ASSERT_TRUE(document.has_value()) << text;
  std::vector<Claim> places;
  {
    CoverageState state = load_description(*document, std::nullopt, std::nullopt);
    keyword_witnesses(state, candidates, places, tally, text);
  }
  ++tally.descriptions;
  tally.claims += places.size();
  if (places.empty()) return;
  json::Object& paths = document->as_object().find("paths")->as_object();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Claim& claim = places[i];
    // A component's place stands at its own pointer; a body's below the body.
    const bool component = claim.pointer.starts_with("/components/") || claim.pointer.starts_with("/definitions/");
    const std::string target = component ? claim.pointer : body_pointer(claim.path, swagger) + claim.pointer;
    const std::string reference = R"({"$ref":)" + json::to_compact(json::Value::string("#" + target)) + "}";
    const std::string operation =
        swagger ? R"({"post":{"parameters":[{"in":"body","name":"b","schema":)" + reference +
                      R"(}],"responses":{"200":{"description":"ok"}}}})"
                : R"({"post":{"requestBody":{"content":{"application/json":{"schema":)" + reference +
                      R"(}}},"responses":{"200":{"description":"ok"}}}})";
    paths.insert_or_assign("/w" + std::to_string(i), *json::read_json(operation));
  }
  const CoverageState judged = load_description(*document, std::nullopt, std::nullopt);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto found = judged.operations.find("/w" + std::to_string(i));
    ASSERT_NE(found, judged.operations.end());
    const RequestPartCoverage* body = nullptr;
    for (const std::optional<OperationCoverage>& slot : found->second.slots) {
      if (!slot) continue;
      for (const RequestPartCoverage& target : slot->targets) {
        if (target.body && target.validator.validator != nullptr) body = &target;
      }
    }
    if (body == nullptr) continue;  // the place does not compile on its own
    for (const json::Value& candidate : candidates) {
      if (!body->validator.validator->is_valid(candidate)) continue;
      ++tally.witnessed;
      if (tally.report.size() < 20000) {
        tally.report += "place '" + places[i].pointer + "' of " + places[i].path + " admits " +
                        json::to_compact(candidate) + "\n  " + text + "\n";
      }
      break;
    }
  }
}

TEST(AnalysisWitnesses, NoClaimOfTheLoadIsDisprovedByAValueItsValidatorBooksValid) {
  std::vector<json::Value> candidates;
  for (const std::string_view text : kCandidates) {
    auto value = json::read_json(text);
    ASSERT_TRUE(value.has_value()) << text;
    candidates.push_back(std::move(*value));
  }
  const std::size_t count = setting("KESTROVA_WITNESS_DESCRIPTIONS", 700);
  const std::size_t first = setting("KESTROVA_WITNESS_SEED", 20261216);
  Tally tally;
  for (std::size_t i = 0; i < count; ++i) {
    const Dialect dialect = kDialects[i % std::size(kDialects)];
    Generator generator(static_cast<std::uint32_t>(first + i), dialect);
    check_description(generator.description(), dialect == Dialect::Swagger20, candidates, tally);
    if (HasFatalFailure()) return;
  }
  std::cout << tally.descriptions << " descriptions, " << tally.bodies << " bodies, " << tally.claims
            << " claims (" << tally.unsatisfiable_roots << " unsatisfiable bodies), " << tally.witnessed
            << " witnessed\n";
  EXPECT_EQ(tally.witnessed, 0u) << tally.report;
  // The pool makes claims of every kind, so that the check means something.
  EXPECT_GT(tally.unsatisfiable_roots, count / 20);
}

}  // namespace
}  // namespace kestrova::openapi
