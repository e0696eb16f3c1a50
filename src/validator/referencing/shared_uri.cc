/*
 * Builds the default base URI from a fixed text on the first call, thread-safely as a local
 * static; later calls return the same handle.
 */
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::referencing {

const SharedUriRef& default_base_uri() {
  static const SharedUriRef base = [] {
    constexpr std::string_view kText = "json-schema:///";
    auto parsed = text::parse_uri(kText);
    if (!parsed) core::raise_internal_error("Invalid URI: " + parsed.error().message());
    return make_shared_uri(text::OwnedUri(*parsed));
  }();
  return base;
}

}  // namespace kestrova::validator::referencing
