// Reading a JSON body: one JSON text in UTF-8, UTF-16 or UTF-32, told by a byte-order mark or the
// "charset" parameter of its media type. Shared by the body reading of its own media types and the
// JSON parts of multipart bodies.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "text/media_type.h"

namespace kestrova::openapi {

// The deepest nesting a JSON body may have ("[]" nests one level).
inline constexpr std::size_t kMaxJsonBodyDepth = 128;

// The body as exactly one JSON value. The encoding comes from a byte-order mark (UTF-8, UTF-32LE,
// UTF-32BE, UTF-16LE, UTF-16BE, tested in that order; the mark is dropped), else from a "charset"
// parameter naming UTF-16 or UTF-32 (UTF-16 and UTF-32 alone mean big-endian), else UTF-8. Nothing
// when the bytes are no text in that encoding or the text is not one JSON value.
[[nodiscard]] std::optional<json::Value> decode_json_body(std::string_view body, const text::MediaType& media_type);

}  // namespace kestrova::openapi
