// The JSON-Schema-Test-Suite's remote documents: http://localhost:1234/<path> served from the
// suite's remotes/ folder, for the runners that compile or canonicalise the suite's schemas.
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

namespace kestrova::test_support {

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
