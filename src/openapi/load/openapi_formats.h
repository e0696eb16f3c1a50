// The format names OpenAPI descriptions use that JSON Schema leaves undefined ("int32", "int64",
// "double", "uuid4", "binary", ...) and the OpenAPI reading of a few it shares, as format checkers
// for the validator's registered-format hook.
//
// A checker answers two questions: `check` (is the instance valid) and `applies_to` (does the
// format constrain the instance at all, which decides between a trace outcome and NotApplicable).
// The text formats pass every non-string and apply to strings only; the number formats fail every
// non-number and apply to everything, so a string sent where an "int32" is documented is Violated.
//
// Integers are judged on the number's decimal text, never on a rounded double: a plain integer
// text is compared exactly with the range, and only a text with a fraction or an exponent (1e2,
// 100.0) is read as a double, which then must be integral and no larger than 2^53 in magnitude.
#pragma once

#include <span>
#include <string_view>

#include "core/ref.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

struct NamedFormat {
  std::string_view name;
  core::Ref<const validator::FormatChecker> checker;
};

// The seventeen formats, in the order they are registered. Built once per process; the checkers
// hold no state and serve every thread.
[[nodiscard]] std::span<const NamedFormat> openapi_formats();

// Whether a measured schema of `draft` compiles a check for the format `name`: one of the formats
// above or a built-in format of the draft. Any other name compiles to nothing.
[[nodiscard]] bool is_known_format(validator::referencing::Draft draft, std::string_view name) noexcept;

// The rules of the number formats over a JSON number's decimal text.
[[nodiscard]] bool is_int32_number_text(std::string_view text) noexcept;
[[nodiscard]] bool is_int64_number_text(std::string_view text) noexcept;
// The text reads as a finite binary64 value (no binary32 limit for "float" either).
[[nodiscard]] bool is_double_number_text(std::string_view text) noexcept;

// The hyphenated UUID form with version digit 4 and variant 8, 9, a or b (either case).
[[nodiscard]] bool is_uuid4_text(std::string_view text) noexcept;

}  // namespace kestrova::openapi
