// Errors of the meta-schema checks written out as one line with kind, payload and both locations,
// branch lists included: what the tests and the oracle compare.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/overloaded.h"
#include "json/writer.h"
#include "validator/node/error.h"

namespace kestrova::validator::testing {

// "<keyword>(<payload>) <keyword location> @<instance location>"; an anyOf error lists its
// branches as [a; b | c] (branches separated by "|").
inline std::string describe(const ValidationError& error) {
  std::string out(error.kind().output_keyword());
  out += '(';
  std::visit(core::Overloaded{
                 [&](const std::monostate&) {},
                 [&](const std::uint64_t& n) { out += std::to_string(n); },
                 [&](const std::string& text) { out += text; },
                 [&](const json::Value& value) {
                   out += value.is_array() ? "options" : json::to_compact(value);
                 },
                 [&](const ExpectedTypes& types) {
                   out += std::to_string(types.variant == ExpectedTypes::Variant::Single
                                             ? static_cast<unsigned>(types.single)
                                             : static_cast<unsigned>(types.multiple.bits()));
                 },
                 [&](const SubschemaErrors& branches) {
                   out += '[';
                   for (std::size_t i = 0; i < branches.size(); ++i) {
                     if (i > 0) out += " | ";
                     for (std::size_t j = 0; j < branches[i].size(); ++j) {
                       if (j > 0) out += "; ";
                       out += describe(*branches[i][j]);
                     }
                   }
                   out += ']';
                 },
                 [&](const auto&) { out += '?'; },
             },
             error.kind().payload());
  out += ") ";
  out += error.keyword_location().text();
  out += " @";
  out += error.instance_location().text();
  return out;
}

inline std::string describe(const BoxedError& error) {
  return error ? describe(*error) : std::string("valid");
}

inline std::string describe(const ErrorList& errors) {
  std::string out;
  for (const BoxedError& error : errors) {
    if (!out.empty()) out += " ;; ";
    out += describe(*error);
  }
  return out.empty() ? "valid" : out;
}

// The type errors of a value that is no schema under a root that runs `resources` vocabulary
// resources beside its own: one "type(66) /type" error each, joined as one branch list ("; ") or,
// with " ;; ", as the errors of a whole list.
inline std::string root_type_errors(int resources, const std::string& at,
                                    std::string_view separator = "; ") {
  std::string out;
  for (int i = 0; i < resources; ++i) {
    if (i > 0) out += separator;
    out += "type(66) /type @" + at;
  }
  return out;
}

}  // namespace kestrova::validator::testing
