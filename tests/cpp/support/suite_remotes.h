// The JSON-Schema-Test-Suite for the runners that compile or canonicalise its schemas: its draft
// folders, and its remote documents (http://localhost:1234/<path> served from its remotes/ folder).
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"

namespace kestrova::test_support {

struct DraftFolder {
  std::string_view name;
  validator::referencing::Draft draft;
};

inline constexpr DraftFolder kSuiteDrafts[] = {
    {"draft4", validator::referencing::Draft::Draft4},
    {"draft6", validator::referencing::Draft::Draft6},
    {"draft7", validator::referencing::Draft::Draft7},
    {"draft2019-09", validator::referencing::Draft::Draft201909},
    {"draft2020-12", validator::referencing::Draft::Draft202012},
};

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RemotesRetriever final : public validator::Retriever {
 public:
  explicit RemotesRetriever(std::filesystem::path remotes) : remotes_(std::move(remotes)) {}

  core::Result<json::Value, validator::referencing::SourceError> retrieve(
      const text::UriReference& uri) const override {
    using validator::referencing::SourceError;
    constexpr std::string_view kPrefix = "http://localhost:1234/";
    const std::string_view text = uri.text_without_fragment();
    if (!text.starts_with(kPrefix)) {
      return core::fail(SourceError::plain("not served: " + std::string(text)));
    }
    const auto body = read_file(remotes_ / std::string(text.substr(kPrefix.size())));
    if (!body) return core::fail(SourceError::plain("no such remote: " + std::string(text)));
    auto value = json::read_json(*body);
    if (!value) return core::fail(SourceError::plain("remote is not JSON: " + std::string(text)));
    return std::move(*value);
  }

 private:
  std::filesystem::path remotes_;
};

}  // namespace kestrova::test_support
