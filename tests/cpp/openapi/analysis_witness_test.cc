// The schema analysis makes no claim that a recorded value disproves. Generated descriptions of
// every dialect the loader reads (OpenAPI 3.0, Swagger 2.0, and 3.1 under each JSON Schema draft
// through "jsonSchemaDialect") hold schemas with references beside other keywords, "nullable" and
// "x-nullable", every format the loader's validator knows, under "not", "oneOf", "anyOf", "allOf"
// and "if", as request bodies and as parameters (query, header, path and cookie; Swagger 2.0's of
// the plain keywords a parameter takes), whose validator counts the text "null" as null where a
// null flag is false. Each is loaded as a user's load makes it, and a pool of values is traced
// through its own compiled validator into its own map: every claim the load made before any
// traffic (a place no value can satisfy, a keyword never satisfied, the root unsatisfiable: an
// entry that needs only its invalid side) must still have no satisfied count afterwards; a place is
// judged by the validator of a body, or of a parameter, that refers to it.
//
// The normal run loads a few hundred descriptions (a few thousand schemas);
// KESTROVA_WITNESS_DESCRIPTIONS=N loads N, and KESTROVA_WITNESS_SEED starts elsewhere.
#include <gtest/gtest.h>

#include <cctype>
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
                                         R"("null")", R"("2020-01-01")", R"("a@b.co")",
                                         R"("550e8400-e29b-41d4-a716-446655440000")"};

// Where a generated parameter stands (Swagger 2.0's are query parameters).
constexpr std::string_view kLocations[] = {"query", "header", "path", "cookie"};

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
      // One parameter "q" beside each body: in the path's template when it is a path parameter.
      const std::string_view location = dialect_ == Dialect::Swagger20 ? "query" : one_of(kLocations);
      std::string parameter = R"({"in":")" + std::string(location) + R"(","name":"q",)";
      if (location == "path") parameter += R"("required":true,)";
      parameter += (dialect_ == Dialect::Swagger20 ? swagger_parameter_members() : "\"schema\":" + schema(3)) + "}";
      paths += (i ? "," : "") + std::string("\"/p") + std::to_string(i) + (location == "path" ? "/{q}" : "") +
               "\":{\"post\":{";
      if (dialect_ == Dialect::Swagger20) {
        paths += R"("parameters":[{"in":"body","name":"b","schema":)" + body + "}," + parameter + "],";
      } else {
        paths += R"("parameters":[)" + parameter + R"(],"requestBody":{"content":{"application/json":{"schema":)" +
                 body + "}}},";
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

  // The members of a Swagger 2.0 parameter that is no body: a type and the plain keywords beside it.
  std::string swagger_parameter_members() {
    static constexpr std::string_view kTypes[] = {"string", "integer", "number", "boolean"};
    std::string out = "\"type\":\"" + std::string(one_of(kTypes)) + "\"";
    const std::size_t count = pick(3);
    for (std::size_t i = 0; i < count; ++i) {
      switch (pick(6)) {
        case 0: out += ",\"enum\":" + scalar_list(); break;
        case 1: out += ",\"format\":\"" + std::string(one_of(kFormats)) + "\""; break;
        case 2: out += std::string(",\"x-nullable\":") + (pick(2) ? "true" : "false"); break;
        case 3: out += ",\"minLength\":" + std::to_string(pick(5)) + ",\"maxLength\":" + std::to_string(pick(6)); break;
        case 4: out += ",\"minimum\":" + std::to_string(pick(4)) + ",\"maximum\":" + std::to_string(pick(12)); break;
        default: out += ",\"pattern\":\"^[a-n]+$\""; break;
      }
    }
    return out;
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
  std::size_t parameters = 0;
  std::size_t claims = 0;
  std::size_t unsatisfiable_roots = 0;
  std::size_t unsatisfiable_parameters = 0;
  std::size_t witnessed = 0;
  std::string report;
};

// A path of the description as a token of a JSON Pointer.
std::string path_token(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Where an operation's request body schema, or its parameter's, stands in its description, as a
// JSON Pointer (Swagger 2.0's parameter has no schema of its own: its places are not referred to).
std::string body_pointer(std::string_view path, bool swagger) {
  std::string out = "/paths/" + path_token(path) + "/post/";
  return out + (swagger ? "parameters/0/schema" : "requestBody/content/application~1json/schema");
}
// A JSON Pointer as a URI fragment: what a fragment may not hold percent-encoded (a path's "{q}").
std::string fragment(std::string_view pointer) {
  static constexpr std::string_view kKept = "-._~/!$&'()*+,;=:@";
  std::string out;
  for (const char c : pointer) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}
std::string parameter_pointer(std::string_view path) { return "/paths/" + path_token(path) + "/post/parameters/0/schema"; }

// A claim about a place of a body's or a parameter's map: the entry's key (a JSON Pointer inside the
// map's document: the target's own places, or the description's components that it reaches).
struct Claim {
  std::string path;
  std::string pointer;
  bool parameter = false;
};

// Whether some candidate is valid for the target's validator; the first such is reported.
bool admits_some(const RequestPartCoverage& target, const std::vector<json::Value>& candidates, const std::string& what,
                 Tally& tally, const std::string& text) {
  for (const json::Value& candidate : candidates) {
    if (!target.validator.validator->is_valid(candidate)) continue;
    ++tally.witnessed;
    if (tally.report.size() < 20000) tally.report += what + " admits " + json::to_compact(candidate) + "\n  " + text + "\n";
    return true;
  }
  return false;
}

// The claims of every request body and parameter of a loaded description; with `candidates`, the
// keyword claims are judged at once: each candidate is traced into the target's map, and a keyword
// booked satisfied disproves its claim. So is a Swagger 2.0 parameter's claim on its root, with its
// own validator; its other places are not judged.
void keyword_witnesses(CoverageState& state, const std::vector<json::Value>& candidates, std::vector<Claim>& places,
                       Tally& tally, const std::string& text, bool swagger) {
  for (auto it = state.operations.begin(); it != state.operations.end(); ++it) {
    const std::string& path = it->first;
    for (std::optional<OperationCoverage>& slot : it.value().slots) {
      if (!slot) continue;
      for (RequestPartCoverage& target : slot->targets) {
        if (target.validator.validator == nullptr || !target.schema) continue;
        const bool parameter = !target.body.has_value();
        ++(parameter ? tally.parameters : tally.bodies);
        const coverage::KeywordCoverageMap& before = *target.coverage.map;
        std::vector<std::string> keywords;
        for (std::uint32_t i = 0; i < before.entry_count(); ++i) {
          const coverage::CoverageEntry entry = before.entry(i);
          if (entry.needs != coverage::NeededSides::InvalidOnly) continue;
          if (entry.status == coverage::TargetStatus::Subschema) {
            if (before.key(i).empty()) ++(parameter ? tally.unsatisfiable_parameters : tally.unsatisfiable_roots);
            if (parameter && swagger) {
              if (before.key(i).empty()) {
                ++tally.claims;
                (void)admits_some(target, candidates, "parameter of " + path, tally, text);
              }
              continue;
            }
            places.push_back(Claim{path, std::string(before.key(i)), parameter});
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
// validator the loader compiles for a target of the claim's kind that refers to that place: the
// same description with one more operation per claim, whose body (or query parameter) is a "$ref"
// to the place.
void check_description(const std::string& text, bool swagger, const std::vector<json::Value>& candidates,
                       Tally& tally) {
  auto document = json::read_json(text);
  ASSERT_TRUE(document.has_value()) << text;
  std::vector<Claim> places;
  {
    CoverageState state = load_description(*document, std::nullopt, std::nullopt);
    keyword_witnesses(state, candidates, places, tally, text, swagger);
  }
  ++tally.descriptions;
  tally.claims += places.size();
  if (places.empty()) return;
  json::Object& paths = document->as_object().find("paths")->as_object();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Claim& claim = places[i];
    // A component's place stands at its own pointer; a target's below the target's schema.
    const bool component = claim.pointer.starts_with("/components/") || claim.pointer.starts_with("/definitions/");
    const std::string own = claim.parameter ? parameter_pointer(claim.path) : body_pointer(claim.path, swagger);
    const std::string target = component ? claim.pointer : own + claim.pointer;
    const std::string reference = R"({"$ref":)" + json::to_compact(json::Value::string("#" + fragment(target))) + "}";
    std::string operation;
    if (claim.parameter) {
      operation = R"({"post":{"parameters":[{"in":"query","name":"w","schema":)" + reference +
                  R"(}],"responses":{"200":{"description":"ok"}}}})";
    } else if (swagger) {
      operation = R"({"post":{"parameters":[{"in":"body","name":"b","schema":)" + reference +
                  R"(}],"responses":{"200":{"description":"ok"}}}})";
    } else {
      operation = R"({"post":{"requestBody":{"content":{"application/json":{"schema":)" + reference +
                  R"(}}},"responses":{"200":{"description":"ok"}}}})";
    }
    paths.insert_or_assign("/w" + std::to_string(i), *json::read_json(operation));
  }
  const CoverageState judged = load_description(*document, std::nullopt, std::nullopt);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto found = judged.operations.find("/w" + std::to_string(i));
    ASSERT_NE(found, judged.operations.end());
    const RequestPartCoverage* judge = nullptr;
    for (const std::optional<OperationCoverage>& slot : found->second.slots) {
      if (!slot) continue;
      for (const RequestPartCoverage& target : slot->targets) {
        if (target.body.has_value() != places[i].parameter && target.validator.validator != nullptr) judge = &target;
      }
    }
    if (judge == nullptr) continue;  // the place does not compile on its own
    (void)admits_some(*judge, candidates,
                      std::string(places[i].parameter ? "parameter" : "body") + " place '" + places[i].pointer +
                          "' of " + places[i].path,
                      tally, text);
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
  std::cout << tally.descriptions << " descriptions, " << tally.bodies << " bodies, " << tally.parameters
            << " parameters, " << tally.claims << " claims (" << tally.unsatisfiable_roots << " unsatisfiable bodies, "
            << tally.unsatisfiable_parameters << " unsatisfiable parameters), " << tally.witnessed << " witnessed\n";
  EXPECT_EQ(tally.witnessed, 0u) << tally.report;
  // The pool makes claims of every kind, so that the check means something.
  EXPECT_GT(tally.unsatisfiable_roots, count / 20);
  EXPECT_GT(tally.unsatisfiable_parameters, count / 20);
}

// Whether the target's map claims that no value satisfies its root.
bool root_claimed(const RequestPartCoverage& target) {
  const coverage::KeywordCoverageMap& map = *target.coverage.map;
  const std::optional<std::uint32_t> root = map.find_entry("");
  if (!root) return false;
  const coverage::CoverageEntry entry = map.entry(*root);
  return entry.needs == coverage::NeededSides::InvalidOnly && entry.status == coverage::TargetStatus::Subschema;
}

// A parameter's validator counts the text "null" as null where "nullable" or "x-nullable" is false,
// so a schema that admits only what such a flag refuses admits the string "null" as a parameter: no
// claim for the parameter, wherever it stands, while a request body of the same schema (whose
// validator refuses JSON null alone) keeps its claim.
TEST(AnalysisWitnesses, AParametersNullTextIsReadAsItsValidatorReadsIt) {
  struct Shape {
    std::string_view schema;
    bool openapi30;  // also read under OpenAPI 3.0 (no "if", no keyword beside "$ref")
  };
  const Shape shapes[] = {
      {R"({"type":"string","not":{"nullable":false}})", true},
      {R"({"type":"string","not":{"x-nullable":false}})", true},
      {R"({"oneOf":[{"type":"string"},{"type":"string","nullable":false}]})", true},
      {R"({"type":"string","allOf":[{"$ref":"#/components/schemas/Refused"}]})", true},
      {R"({"type":"string","if":{"nullable":false},"then":false})", false},
      {R"({"type":"string","not":{"$ref":"#/components/schemas/Any","nullable":false}})", false},
  };
  for (const Shape& shape : shapes) {
    for (const std::string_view version : {"3.0.3", "3.1.0"}) {
      if (!shape.openapi30 && version == "3.0.3") continue;
      for (const std::string_view location : kLocations) {
        const std::string path = location == "path" ? "/p/{q}" : "/p";
        const std::string text =
            R"({"openapi":")" + std::string(version) + R"(","info":{"title":"t","version":"1"},"paths":{")" + path +
            R"(":{"post":{"parameters":[{"in":")" + std::string(location) + R"(","name":"q","required":true,"schema":)" +
            std::string(shape.schema) + R"(}],"requestBody":{"content":{"application/json":{"schema":)" +
            std::string(shape.schema) +
            R"(}}},"responses":{"200":{"description":"ok"}}}}},"components":{"schemas":{"Any":{},)"
            R"("Refused":{"not":{"nullable":false}}}}})";
        const auto document = json::read_json(text);
        ASSERT_TRUE(document.has_value()) << text;
        const CoverageState state = load_description(*document, std::nullopt, std::nullopt);
        const RequestPartCoverage* parameter = nullptr;
        const RequestPartCoverage* body = nullptr;
        for (const auto& [key, operation] : state.operations) {
          for (const std::optional<OperationCoverage>& slot : operation.slots) {
            if (!slot) continue;
            for (const RequestPartCoverage& target : slot->targets) {
              if (target.validator.validator == nullptr) continue;
              (target.body ? body : parameter) = &target;
            }
          }
        }
        ASSERT_NE(parameter, nullptr) << text;
        ASSERT_NE(body, nullptr) << text;
        EXPECT_TRUE(parameter->validator.validator->is_valid(json::Value::string("null"))) << text;
        EXPECT_FALSE(root_claimed(*parameter)) << text;
        EXPECT_TRUE(root_claimed(*body)) << text;
      }
    }
  }
}

}  // namespace
}  // namespace kestrova::openapi
