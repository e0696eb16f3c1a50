// The default tables behind "contentEncoding" and "contentMediaType": which encoding names and media
// types the validator knows when the options add nothing of their own, and what checking and
// decoding a string under each means.
//
// Encodings are the five RFC 4648 codecs with their strict decoders (padding required, alphabet
// exact). "base16" alone is forgiving about letter case: a text that does not decode is upper-cased
// and tried once more. The one media type, "application/json", checks that the text is one complete
// JSON document. Both tables are built once per process on first use and never change.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include "validator/node/error.h"
#include "validator/node/options.h"

namespace kestrova::validator::keywords {

using ContentEncodingTable = std::unordered_map<std::string, ContentEncoding>;
using ContentMediaTypeTable = std::unordered_map<std::string, ContentCheck>;

[[nodiscard]] const ContentEncodingTable& default_content_encodings();
[[nodiscard]] const ContentMediaTypeTable& default_content_media_types();

// The error for decoded bytes that are not UTF-8, at empty locations with JSON null as instance.
[[nodiscard]] BoxedError utf8_error(std::string bytes);

}  // namespace kestrova::validator::keywords
