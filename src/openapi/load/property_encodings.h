// The per-property decoding of form and multipart bodies: how recording reads each field or part,
// from the media type's "encoding" and the property's schema.
#pragma once

#include "core/result.h"
#include "json/value.h"
#include "openapi/model/coverage_records.h"
#include "openapi/model/diagnostics.h"

namespace kestrova::openapi {

// How each property of a form body is written: style and explode from the encoding entry of its
// name (form and exploded without one), the types and the digit hint from its schema. A style
// outside the four names, or an "explode" that is no boolean, fails the whole body.
[[nodiscard]] core::Result<PropertyDecodings, DiagnosticDetail> collect_property_encoding_styles(
    const json::Value& schema, const json::Value* encoding);

}  // namespace kestrova::openapi
