// The debug text of the canonical model's types, for the texts of internal errors only: a record
// as its type name and its fields in braces ("IntegerLeaf { bounds: ..., ... }"), a wrapper or a
// variant with payload as its name and the payload in parentheses ("Const(1)"), a variant without
// payload as its bare name ("True"), a list in square brackets, and a node as
// "Schema(SchemaData { kind: ..., hash: ... })".
#pragma once

#include <string>

#include "validator/canonical/model/schema.h"

namespace kestrova::validator::canonical {

[[nodiscard]] std::string debug_text(const SchemaKind& kind);

}  // namespace kestrova::validator::canonical
