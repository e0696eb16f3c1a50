// Shared helpers of the loader tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "openapi/diagnostics.h"
#include "openapi/path_keys.h"
#include "openapi/state.h"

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
