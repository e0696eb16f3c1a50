// Reading an XML body into the JSON value its schema describes, guided by the schema's XmlHints.
//
// The encoding comes from a byte-order mark, else from the XML declaration's "encoding" label (a
// WHATWG Encoding Standard label), else UTF-8; malformed bytes fail, nothing is replaced. The
// document must hold at most one root element; white space, comments, processing instructions and
// (before the root) declarations may surround it. A document type declaration is accepted but never
// interpreted: no entity is expanded, a reference to one fails, nothing is fetched. Start tags nest
// at most kMaxXmlDepth deep.
//
// Elements become values thus: attributes and child elements become members (named by their
// property names, through the hints' renames), repeated children become arrays, a wrapped element
// becomes the array of its children, text becomes a string, number, boolean or null by the types
// the hints give, an element without content the empty value of its types (or null for xsi:nil).
// Conversion keeps an explicit stack, so deep documents never deepen the call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/value.h"
#include "openapi/model/xml_hints.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

inline constexpr std::size_t kMaxXmlDepth = 128;

inline constexpr std::string_view kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum class XmlBodyErrorKind : std::uint8_t {
  Malformed,            // the reader's errors, unknown entities, bad references
  UnsupportedEncoding,  // the declaration names a label no encoding has
  Undecodable,          // the bytes are malformed in the chosen encoding
  UnexpectedEof,        // the input ends inside an element
  UnexpectedContent,    // top-level content other than one root element and what may surround it
  TooDeep,              // a start tag nested deeper than kMaxXmlDepth
};

struct XmlBodyError {
  XmlBodyErrorKind kind = XmlBodyErrorKind::Malformed;
  std::string detail;  // the reader's message, the entity name or the label; may be empty
};

[[nodiscard]] core::Result<json::Value, XmlBodyError> parse_xml_body(const XmlHints& hints, std::string_view body);

// One text read by a type set. With types: null for "null" (any case) when null is admitted;
// true for "true"/"1" and false for "false"/"0" when booleans are; a 64-bit integer in canonical
// form when integers are and strings are not; a finite double in the one double form when numbers
// are and strings are not; else the string. Without types: true/false (any case), a 64-bit integer,
// a finite double, else the string. The text is never trimmed.
[[nodiscard]] json::Value xml_text_to_value(std::string_view text, validator::numbers::JsonTypeSet types);

}  // namespace kestrova::openapi
