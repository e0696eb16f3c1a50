/*
 * Turns style and format names into enum codes by their position in fixed tables. Each public
 * function hands its table to `pick`, which compares exactly and yields an index, and casts that
 * index to its enum. A miss travels back as an error that carries the text, the field name and the
 * allowed names.
 */
#include "openapi/model/parameter_styles.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::openapi {
namespace {

// The position is the code: "pipeDelimited" gives 2. The order in each table must therefore match
// the enum's values, and a reordering would still compile.
constexpr std::array<std::string_view, 4> kQueryStyles = {"form", "spaceDelimited", "pipeDelimited",
                                                          "deepObject"};
constexpr std::array<std::string_view, 3> kPathStyles = {"simple", "label", "matrix"};
// "multi" has to stay last, because the items variant leaves it out by searching only the first
// four names.
constexpr std::array<std::string_view, 5> kCollectionFormats = {"csv", "ssv", "tsv", "pipes", "multi"};

template <std::size_t N>
std::vector<std::string_view> as_list(const std::array<std::string_view, N>& names, std::size_t count = N) {
  return std::vector<std::string_view>(names.begin(), names.begin() + count);
}

// The index of `text` in the first `count` names, or the UnexpectedValue detail listing them.
template <std::size_t N>
core::Result<std::size_t, DiagnosticDetail> pick(std::string_view text, std::string_view field,
                                                 const std::array<std::string_view, N>& names,
                                                 std::size_t count = N) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == text) return i;
  }
  // The rejected text is copied, while the allowed names are views of string literals, which live
  // as long as the program.
  return core::fail(DiagnosticDetail(UnexpectedValue{std::string(text), field, as_list(names, count)}));
}

}  // namespace

core::Result<QueryStyle, DiagnosticDetail> query_style_name(std::string_view text) {
  auto index = pick(text, "style", kQueryStyles);
  if (!index) return core::fail(std::move(index.error()));
  return static_cast<QueryStyle>(*index);
}

core::Result<PathStyle, DiagnosticDetail> path_style_name(std::string_view text) {
  auto index = pick(text, "style", kPathStyles);
  if (!index) return core::fail(std::move(index.error()));
  return static_cast<PathStyle>(*index);
}

core::Result<CollectionFormat, DiagnosticDetail> collection_format_name(std::string_view text) {
  auto index = pick(text, "collectionFormat", kCollectionFormats);
  if (!index) return core::fail(std::move(index.error()));
  return static_cast<CollectionFormat>(*index);
}

core::Result<CollectionFormat, DiagnosticDetail> parse_items_collection_format(std::string_view text) {
  // The limit applies to the search and to the error alike, so "multi" fails here with a list of
  // csv, ssv, tsv and pipes.
  auto index = pick(text, "collectionFormat", kCollectionFormats, 4);
  if (!index) return core::fail(std::move(index.error()));
  return static_cast<CollectionFormat>(*index);
}

}  // namespace kestrova::openapi
