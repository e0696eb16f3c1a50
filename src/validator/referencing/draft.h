// JSON Schema drafts: the one Draft enumeration, which draft a "$schema" text names, and which member
// names are keywords of a draft. Pure functions: no state, no allocation.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace kestrova::validator::referencing {

// Ordered: per-draft rules compare codes ("from Draft201909 on" is code 3 or higher). Unknown only
// arises from reading a "$schema" that names no draft, and the registry reads it like Draft202012.
enum class Draft : std::uint8_t {
  Draft4 = 0,
  Draft6 = 1,
  Draft7 = 2,
  Draft201909 = 3,
  Draft202012 = 4,
  Unknown = 5,
};

// The enumerator's name ("Draft4", ..., "Unknown").
[[nodiscard]] std::string_view draft_name(Draft draft) noexcept;

// The draft a "$schema" text names: the http or https meta-schema URI of a draft, with any number of
// trailing "#", compared byte for byte; Unknown for anything else.
[[nodiscard]] Draft draft_from_url(std::string_view url) noexcept;

// The draft a "$schema" or "jsonSchemaDialect" text names: the OpenAPI 3.1 and 3.2 dialects read as
// 2020-12, any other text as draft_from_url reads it. Trailing "#" characters are ignored.
[[nodiscard]] Draft draft_for_dialect_uri(std::string_view text) noexcept;

// The draft of a schema: draft_from_url of its "$schema" string member (Unknown included), or the
// default when it has none.
[[nodiscard]] Draft draft_of_schema(Draft default_draft, const json::Value& schema) noexcept;

// Whether a member name is a keyword of the draft (byte comparison, letter case matters).
[[nodiscard]] bool is_draft_keyword(Draft draft, std::string_view name) noexcept;

}  // namespace kestrova::validator::referencing
