// The JSON-Schema-Test-Suite for the runners that compile or canonicalise its schemas: its draft
// folders, and its remote documents (http://localhost:1234/<path> served from its remotes/ folder).
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "support/description_corpus.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"

namespace kestrova::test_support {

// Ties a suite folder's name to the draft its schemas are compiled under. The name is a view, so
// its text must outlive the entry, as a string literal does.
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

// The JSON files directly inside one of the suite's folders, in name order.
inline std::vector<std::filesystem::path> suite_files(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  // A missing folder gives an empty list, where directory_iterator would throw; a caller that
  // needs cases has to check for that.
  if (!std::filesystem::is_directory(directory)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order, so sorting keeps runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// Resolves remote references from a local folder, without a network. Every failure it detects is
// returned as a SourceError naming the URI.
class RemotesRetriever final : public validator::Retriever {
 public:
  explicit RemotesRetriever(std::filesystem::path remotes) : remotes_(std::move(remotes)) {}

  core::Result<json::Value, validator::referencing::SourceError> retrieve(
      const text::UriReference& uri) const override {
    using validator::referencing::SourceError;
    constexpr std::string_view kPrefix = "http://localhost:1234/";
    // A fragment points inside a document, so it plays no part in finding the file.
    const std::string_view text = uri.text_without_fragment();
    if (!text.starts_with(kPrefix)) {
      return core::fail(SourceError::plain("not served: " + std::string(text)));
    }
    // The prefix must keep its final slash: the rest is then a relative path, such as
    // draft7/a.json, appended to remotes_. With a leading slash, operator/ would discard remotes_.
    const auto body = kestrova::testing::read_text_file(remotes_ / std::string(text.substr(kPrefix.size())));
    if (!body) return core::fail(SourceError::plain("no such remote: " + std::string(text)));
    auto value = json::read_json(*body);
    if (!value) return core::fail(SourceError::plain("remote is not JSON: " + std::string(text)));
    return std::move(*value);
  }

 private:
  std::filesystem::path remotes_;
};

}  // namespace kestrova::test_support
