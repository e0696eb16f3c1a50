/*
 * Hands out the version text compiled in through the KESTROVA_VERSION macro.
 */
#include "reports/product.h"

#ifndef KESTROVA_VERSION
#error "the build passes the package version as KESTROVA_VERSION"
#endif

namespace kestrova::reports {

std::string_view product_version() noexcept { return KESTROVA_VERSION; }

}  // namespace kestrova::reports
