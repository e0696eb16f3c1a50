// Stand-in: the batch import records the operation hits of the named operation and logs batches
// for undocumented operations as unmatched; per-interaction parameter, body and response tracing,
// label hits and the keyword events come with the full import. Until then the result is always
// empty.
#include "openapi/dravinquolet_import.h"

#include "coverage/keyword_map.h"
#include "openapi/path_keys.h"
#include "openapi/recording.h"

namespace kestrova::openapi {

std::vector<KeywordEvent> import_dravinquolet_interactions(CoverageState& state, http::Method method,
                                                           std::string_view path,
                                                           std::span<const http::Interaction> interactions,
                                                           std::span<const std::string> label_names, bool events) {
  (void)intern_interaction_labels(state, label_names);
  (void)events;
  const core::MaybeOwnedText key = prefix_base_path(state, path);
  const std::optional<std::size_t> item_index = find_path_item(state.operations, key.view());
  OperationCoverage* operation = nullptr;
  if (item_index) {
    PathItem& item = (state.operations.begin() + static_cast<std::ptrdiff_t>(*item_index)).value();
    operation = operation_slot(item, method);
  }
  if (operation == nullptr) {
    const UnmatchedReason reason = item_index ? UnmatchedReason::MethodNotDocumented : UnmatchedReason::NoMatchingPath;
    for (const http::Interaction& interaction : interactions) {
      state.unmatched.log(method, interaction.request.url.host(), key.view(), reason, 1, interaction.timestamp, false);
    }
    return {};
  }
  for (const http::Interaction& interaction : interactions) {
    if (operation->hits == 0) operation->first_hit = interaction.timestamp;
    operation->hits = coverage::saturating_add(operation->hits, 1);
  }
  return {};
}

}  // namespace kestrova::openapi
