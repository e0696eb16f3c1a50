// A root compile context over one schema document, so that a keyword's compile function can be
// called by itself with the schema object that holds the keyword.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "validator/compiler/compile_context.h"
#include "validator/node/options.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::testing {

// Builds what a compile function needs from one schema text: the document is parsed, put into a
// registry, and the registry then gives the resolver and the vocabularies for the context. The
// context is declared last, so it is destroyed before the schema, state and registry that were
// handed to its constructor.
class RootContext {
 public:
  explicit RootContext(std::string_view schema_text, Draft draft = Draft::Draft202012,
                       ValidationOptions options = {})
      : schema_(std::make_unique<json::Value>(parse(schema_text))),
        options_(std::move(options)),
        state_(16) {
    // Both the registry settings and the preparation get the same draft as the context, so
    // subschemas are not registered under one draft and compiled under another.
    auto settings = referencing::new_registry_options();
    settings.draft = draft;
    auto prepared = prepare_registry(std::move(settings), "json-schema:///", *schema_, draft);
    EXPECT_TRUE(prepared.has_value());
    auto registry = referencing::build_registry(std::move(*prepared));
    EXPECT_TRUE(registry.has_value()) << schema_text;
    registry_.emplace(std::move(*registry));
    auto base = resolve_base_uri(std::nullopt, std::nullopt);
    const CompileConfig config(options_);
    context_.emplace(config, Resolver(*registry_, root_uri_lookup(*registry_, *base)),
                     referencing::detect_vocabularies(*registry_, draft, *schema_),
                     empty_location(), empty_location(), *schema_, state_, 0, draft);
  }

  [[nodiscard]] const CompileContext& context() const { return *context_; }
  [[nodiscard]] const json::Value& schema() const { return *schema_; }
  // The value of the root's member `name`.
  [[nodiscard]] const json::Value& member(std::string_view name) const {
    // The name must be a direct member of the root; nested values have to be reached from the
    // returned one.
    const json::Value* value = schema_->get(name);
    EXPECT_NE(value, nullptr) << name;
    return *value;
  }

 private:
  std::unique_ptr<json::Value> schema_;
  ValidationOptions options_;
  SharedCompileState state_;
  // Optional because it can be built only in the constructor's body, once preparation has
  // succeeded, and before the context.
  std::optional<referencing::Registry> registry_;
  std::optional<CompileContext> context_;
};

}  // namespace kestrova::validator::testing
