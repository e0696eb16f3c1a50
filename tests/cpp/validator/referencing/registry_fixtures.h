// Helpers for the registry tests: JSON from text, URIs as the registry makes them, an in-memory
// retriever that counts its calls, and a builder that keeps the documents it borrows alive.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"

namespace kestrova::validator::referencing::testing {

inline json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

inline text::OwnedUri owned_uri(std::string_view text) {
  auto uri = absolute_uri(text);
  EXPECT_TRUE(uri.has_value()) << text;
  return uri ? std::move(*uri) : text::OwnedUri();
}

inline SharedUriRef shared_uri(std::string_view text) { return make_shared_uri(owned_uri(text)); }

// Serves documents from memory by exact URI text and remembers what it was asked for.
class MemoryRetriever final : public Retriever {
 public:
  explicit MemoryRetriever(std::map<std::string, std::string> documents) : documents_(std::move(documents)) {}

  core::Result<json::Value, SourceError> retrieve(const text::UriReference& uri) const override {
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(uri.text());
    }
    const auto found = documents_.find(std::string(uri.text()));
    if (found == documents_.end()) return core::fail(SourceError::plain("not served: " + std::string(uri.text())));
    return parse(found->second);
  }

  [[nodiscard]] std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::map<std::string, std::string> documents_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> requests_;
};

// Options whose documents live as long as the builder.
class RegistryBuilder {
 public:
  RegistryBuilder() : options_(new_registry_options()) {}
  explicit RegistryBuilder(const Registry& parent) : options_(new_registry_options_with(parent)) {}

  // Borrowed, read under the options' draft or the document's "$schema".
  RegistryBuilder& add(std::string_view uri, std::string_view json) { return add(uri, parse(json)); }
  RegistryBuilder& add(std::string_view uri, json::Value document) {
    const json::Value& value = documents_.emplace_back(std::move(document));
    options_.resources.insert_or_assign(owned_uri(uri), ResourceInput(ResourceInput::BorrowedValue{&value}));
    return *this;
  }
  RegistryBuilder& add_resource(std::string_view uri, std::string_view json, Draft draft) {
    const json::Value& value = documents_.emplace_back(parse(json));
    insert_resource(options_.resources, owned_uri(uri), value, draft);
    return *this;
  }
  // Owned by the registry: registered as located entries.
  RegistryBuilder& add_owned(std::string_view uri, std::string_view json) {
    options_.resources.insert_or_assign(owned_uri(uri), ResourceInput(ResourceInput::OwnedValue{parse(json)}));
    return *this;
  }
  RegistryBuilder& add_owned(std::string_view uri, json::Value value) {
    options_.resources.insert_or_assign(owned_uri(uri), ResourceInput(ResourceInput::OwnedValue{std::move(value)}));
    return *this;
  }
  RegistryBuilder& draft(Draft draft) {
    options_.draft = draft;
    return *this;
  }
  RegistryBuilder& serve(std::map<std::string, std::string> documents) {
    retriever_ = core::make_ref<MemoryRetriever>(std::move(documents));
    options_.retriever = retriever_;
    return *this;
  }

  [[nodiscard]] core::Result<Registry, ReferenceError> build() {
    return build_registry(std::exchange(options_, new_registry_options()));
  }
  [[nodiscard]] std::vector<std::string> requests() const {
    return retriever_ ? retriever_->requests() : std::vector<std::string>{};
  }

 private:
  RegistryOptions options_;
  std::deque<json::Value> documents_;
  core::Ref<MemoryRetriever> retriever_;
};

}  // namespace kestrova::validator::referencing::testing
