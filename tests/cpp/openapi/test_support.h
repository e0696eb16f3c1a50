// Shared helpers of the loader tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "coverage/keyword_map.h"
#include "http/recorded.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "openapi/model/diagnostics.h"
#include "openapi/model/path_keys.h"
#include "openapi/model/state.h"
#include "openapi/record/values/value_coercion.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi::testing {

inline json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// The description location of the reference fixtures; the file itself need not exist.
inline std::string fixture_description() {
  return std::string(KESTROVA_TEST_DIR) + "/fixtures/refs/api/api.yaml";
}

// A path of a hand-made table and the methods of its operation slots.
struct Route {
  std::string_view path;
  std::vector<http::Method> methods;
};

// A state whose table holds the routes in order (filed as the loader files them), with empty
// operation slots, the given base path and servers.
inline CoverageState state_with(std::vector<Route> routes, std::optional<std::string_view> base_path = std::nullopt,
                                std::vector<ServerEntry> servers = {}) {
  CoverageState state = new_coverage_state(routes.size(), base_path, std::nullopt);
  for (const Route& route : routes) {
    PathItem& item = insert_path_item(state, route.path);
    for (http::Method method : route.methods) EXPECT_NE(add_operation_slot(item, method), nullptr);
  }
  state.servers = std::move(servers);
  return state;
}

// A request as an interaction without a response.
inline http::Interaction request_interaction(http::Method method, std::string_view url,
                                             std::vector<std::pair<std::string, std::string>> headers = {},
                                             std::optional<std::string> body = std::nullopt, double time = 1.0) {
  http::HeaderMap map;
  for (auto& [name, value] : headers) map.insert(std::move(name), std::move(value));
  auto request = http::new_recorded_request(method, url, std::move(map), std::move(body));
  EXPECT_TRUE(request) << url;
  return http::Interaction{std::move(*request), std::nullopt, time};
}

// The target named `name` of the `method` operation at path key `key`.
inline RequestPartCoverage& target_named(CoverageState& state, std::string_view key, http::Method method,
                                         std::string_view name) {
  const auto index = find_path_item(state.operations, key);
  EXPECT_TRUE(index) << key;
  OperationCoverage* slot =
      operation_for_method((state.operations.begin() + static_cast<std::ptrdiff_t>(*index)).value(), method);
  EXPECT_NE(slot, nullptr);
  for (RequestPartCoverage& part : slot->targets) {
    if (part.name == name) return part;
  }
  ADD_FAILURE() << "no target " << name;
  return slot->targets.front();
}

// "satisfied/violated" of the keyword entry at `pointer` in a target's map.
inline std::string entry_counts(const RequestPartCoverage& part, std::string_view pointer) {
  const coverage::KeywordCoverageMap& map = part.coverage.map.get();
  const auto index = map.find_entry(pointer);
  if (!index) return "no entry " + std::string(pointer);
  const coverage::CoverageEntry& entry = map.entry(*index);
  return std::to_string(entry.satisfied) + "/" + std::to_string(entry.violated);
}

// JSON type bits as JsonTypeSet takes them, and coercion options for a set of them.
namespace type_bits {
constexpr std::uint8_t kNull = 1, kBool = 2, kInt = 4, kNum = 8, kStr = 16, kArr = 32, kObj = 64;
}  // namespace type_bits

inline CoercionOptions typed(std::uint8_t types, bool digit_strings = false) {
  CoercionOptions options;
  options.types = validator::numbers::JsonTypeSet(types);
  options.digit_strings = digit_strings;
  return options;
}

}  // namespace kestrova::openapi::testing

namespace kestrova::openapi {

// Readable failure output: the detail's kind number and its texts.
inline void PrintTo(const DiagnosticDetail& detail, std::ostream* out) {
  *out << "detail " << detail.index();
  std::visit(
      [&](const auto& fields) {
        if constexpr (requires { fields.reference; }) *out << " reference=" << fields.reference;
        if constexpr (requires { fields.key; }) *out << " key=" << fields.key;
        if constexpr (requires { fields.field; }) *out << " field=" << fields.field;
        if constexpr (requires { fields.value; }) *out << " value=" << fields.value;
      },
      detail);
}

inline void PrintTo(const Diagnostic& diagnostic, std::ostream* out) {
  *out << "{subject " << (diagnostic.subject ? static_cast<int>(diagnostic.subject->index()) : -1) << ", ";
  PrintTo(diagnostic.detail, out);
  *out << "}";
}

}  // namespace kestrova::openapi
