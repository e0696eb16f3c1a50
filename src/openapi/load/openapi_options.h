// The validation options every measured schema is compiled with: OpenAPI's formats asserted, no
// document ever fetched, patterns compiled under the backtracking settings with the default step
// limit (so that no match runs for long: one past it is given up), and the OpenAPI keywords taught
// to the validator through its custom-keyword hook.
//
// "nullable" and "x-nullable" decide whether a null instance is allowed; for parameters the text
// "null" counts as null too, since parameter values arrive as text. "example", "default" and
// "examples" never make an instance invalid: they are annotation-only keywords whose trace still
// says whether a recorded value equalled the documented one, so coverage can show it.
#pragma once

#include <string_view>

#include "core/ref.h"
#include "validator/node/error.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

// Unknown is refused as a broken invariant: every caller knows its schema's draft.
[[nodiscard]] validator::ValidationOptions openapi_validation_options(validator::referencing::Draft draft);

// Each replaces an entry of the same name.
validator::ValidationOptions& register_format(validator::ValidationOptions& options, std::string_view name,
                                              core::Ref<const validator::FormatChecker> checker);
validator::ValidationOptions& register_keyword(validator::ValidationOptions& options, std::string_view name,
                                               core::Ref<const validator::KeywordFactory> factory);
validator::ValidationOptions& register_nullable_keyword(validator::ValidationOptions& options,
                                                        std::string_view name, bool null_text_counts);

// A Custom error with the message and nothing else; the validator fills in the instance, the
// locations and the keyword name.
[[nodiscard]] validator::BoxedError new_custom_error(std::string_view message);

}  // namespace kestrova::openapi
