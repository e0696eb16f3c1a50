// The absolute keyword location of a keyword: the URI of the schema resource with the keyword's
// pointer as fragment, held as the referencing layer's shared URI. Only its text is read here, so
// it is kept unparsed. A default-constructed handle means "none".
#pragma once

#include <string>
#include <utility>

#include "core/ref.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator {

using SharedUri = referencing::SharedUri;
using AbsoluteLocation = core::Ref<const SharedUri>;

[[nodiscard]] inline AbsoluteLocation make_absolute_location(std::string text) {
  return AbsoluteLocation::adopt(new SharedUri(std::move(text)));
}

}  // namespace kestrova::validator
