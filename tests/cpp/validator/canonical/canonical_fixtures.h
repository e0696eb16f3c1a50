// A schema document held in a registry, with the context and resolver the canonical parse steps
// work in, for the tests of the parse steps that read JSON and follow references.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/writer.h"
#include "validator/canonical/model/context.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/registry_fixtures.h"
#include "validator/referencing/resolver.h"

namespace kestrova::validator::canonical::testing {

inline json::Value parse_json(std::string_view text) { return referencing::testing::parse(text); }

inline constexpr std::string_view kRootUri = "http://x.test/root.json";

class CanonicalDocument {
 public:
  // The root document at kRootUri and further documents, all read under `draft` unless they name
  // another in "$schema".
  explicit CanonicalDocument(
      std::string_view root, Draft draft = Draft::Draft202012,
      std::initializer_list<std::pair<std::string_view, std::string_view>> others = {})
      : CanonicalDocument(Made{parse_json(root)}, draft, others) {}
  // A root made in code (deeper than a reader of text nests, say).
  struct Made {
    json::Value root;
  };
  explicit CanonicalDocument(
      Made made, Draft draft = Draft::Draft202012,
      std::initializer_list<std::pair<std::string_view, std::string_view>> others = {})
      : context_(new_canonical_context(regex::BacktrackingSettings{}, false, draft)) {
    builder_.draft(draft).add(kRootUri, std::move(made.root));
    for (const auto& [uri, text] : others) {
      builder_.add_resource(uri, text, referencing::draft_of_schema(draft, parse_json(text)));
    }
    auto built = builder_.build();
    if (!built) {
      ADD_FAILURE() << built.error().message();
      return;
    }
    registry_.emplace(std::move(*built));
    resolver_.emplace(*registry_, referencing::testing::shared_uri(kRootUri));
    auto found = referencing::lookup_reference(*resolver_, "#");
    if (!found) {
      ADD_FAILURE() << found.error().message();
      return;
    }
    root_ = found->contents;
  }

  [[nodiscard]] bool ok() const { return root_ != nullptr; }
  [[nodiscard]] const json::Value& root() const { return *root_; }
  [[nodiscard]] const json::Object& root_object() const { return root_->as_object(); }
  [[nodiscard]] const referencing::Resolver& resolver() const { return *resolver_; }
  [[nodiscard]] const referencing::Registry& registry() const { return *registry_; }
  [[nodiscard]] CanonicalContext& context() { return context_; }

 private:
  referencing::testing::RegistryBuilder builder_;
  std::optional<referencing::Registry> registry_;
  std::optional<referencing::Resolver> resolver_;
  const json::Value* root_ = nullptr;
  CanonicalContext context_;
};

// `inner` as the one "allOf" element of an object, `depth` times over (built without recursion).
inline json::Value nest_in_all_of(json::Value inner, int depth) {
  for (int i = 0; i < depth; ++i) {
    json::Array branches;
    branches.push_back(std::move(inner));
    json::Object wrapper;
    wrapper.insert_or_assign("allOf", json::Value(std::move(branches)));
    inner = json::Value(std::move(wrapper));
  }
  return inner;
}

// A cause map written out: one line per pointer, each cause as `'pointer'[keywords]`, several as
// `{...}`, none located as "none".
inline std::string cause_map_text(const CauseMap& map) {
  const auto location = [](const CauseLocation& cause) {
    std::string out = "'" + cause.pointer + "'[";
    for (std::size_t i = 0; i < cause.keywords.size(); ++i) out += (i ? "," : "") + cause.keywords[i];
    return out + "]";
  };
  std::string out;
  for (const auto& [pointer, cause] : map) {
    out += "'" + pointer + "': ";
    if (const auto* one = std::get_if<CauseLocation>(&cause)) {
      out += location(*one);
    } else if (const auto* several = std::get_if<std::vector<CauseLocation>>(&cause)) {
      out += "{";
      for (const CauseLocation& each : *several) out += location(each) + " ";
      out += "}";
    } else {
      out += "none";
    }
    out += "\n";
  }
  return out;
}

}  // namespace kestrova::validator::canonical::testing
