// The shared API descriptions as a corpus of schemas: reading a description file (JSON or YAML,
// gzip-compressed or not) and finding its schemas and their subschemas; and the odd values that the
// meta-schema oracle and benchmark put into schemas. Used by those two, among others.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/yaml.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/subresource.h"

namespace kestrova::testing {

inline std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A gzip-compressed file, through the system's gzip.
inline std::optional<std::string> read_gzip_file(const std::filesystem::path& path) {
  const std::string command = "gzip -dc '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  return pclose(pipe) == 0 ? std::optional(std::move(text)) : std::nullopt;
}

// A description file: ".gz" is decompressed first; ".yaml" and ".yml" are YAML, the rest JSON.
inline std::optional<json::Value> read_description(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::optional<std::string> text;
  if (name.ends_with(".gz")) {
    text = read_gzip_file(path);
    name.resize(name.size() - 3);
  } else {
    text = read_text_file(path);
  }
  if (!text) return std::nullopt;
  if (name.ends_with(".yaml") || name.ends_with(".yml")) {
    auto value = json::read_yaml(*text);
    if (value) return std::move(*value);
    return std::nullopt;
  }
  auto value = json::read_json(*text);
  if (value) return std::move(*value);
  return std::nullopt;
}

// "swagger 2.0", "openapi 3.0", "openapi 3.1", ... or empty for a file without a version.
inline std::string description_version(const json::Value& description) {
  if (const json::Value* swagger = description.get("swagger"); swagger && swagger->is_string()) {
    return "swagger " + swagger->as_string().substr(0, 3);
  }
  if (const json::Value* openapi = description.get("openapi"); openapi && openapi->is_string()) {
    return "openapi " + openapi->as_string().substr(0, 3);
  }
  return {};
}

// The schemas of a description: each member of the Swagger 2.0 "definitions" and of the OpenAPI
// "components"/"schemas", then every value of a "schema" member anywhere.
inline std::vector<const json::Value*> description_schemas(const json::Value& description) {
  std::vector<const json::Value*> out;
  if (const json::Value* definitions = description.get("definitions")) {
    if (const json::Object* members = definitions->if_object()) {
      for (const json::Member& member : *members) out.push_back(&member.value);
    }
  }
  if (const json::Value* components = description.get("components")) {
    if (const json::Value* schemas = components->get("schemas"); schemas && schemas->is_object()) {
      for (const json::Member& member : schemas->as_object()) out.push_back(&member.value);
    }
  }
  std::vector<const json::Value*> pending{&description};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (const json::Object* object = current->if_object()) {
      for (const json::Member& member : *object) {
        if (member.key.view() == "schema") out.push_back(&member.value);
        else pending.push_back(&member.value);
      }
    } else if (const json::Array* array = current->if_array()) {
      for (const json::Value& element : *array) pending.push_back(&element);
    }
  }
  return out;
}

// Each schema object inside `schema` (itself included), as the draft's walker finds them.
inline void collect_subschemas(validator::referencing::Draft draft, const json::Value& schema,
                               std::vector<json::Value>& out) {
  std::vector<const json::Value*> pending{&schema};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    out.push_back(*current);
    validator::referencing::SubresourceIterator iterator(*current, draft);
    while (const json::Value* child = iterator.next()) pending.push_back(child);
  }
}

// The values put into each member a meta-schema lists, to make schemas its check must refuse (or,
// for a few members, accept).
inline constexpr const char* kMetaMutationTexts[] = {"5",  "-1",      "1.5",  "1e2", "1e-1000001",
                                                     R"("(")", R"("a b")", R"("#x")", "[]", R"(["a","a"])",
                                                     "{}", "true",     R"("Integer")"};

}  // namespace kestrova::testing
