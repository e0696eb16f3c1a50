// A compiled schema as every measured target holds it: the validator, shared and immutable, and the
// notes of the "pattern" keywords the preparation had to take out before the schema would compile
// (schema preparation, openapi/load/schema_preparation.h, makes them).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/value.h"
#include "validator/compiler/driver.h"

namespace kestrova::openapi {

// One pattern removed so that the schema would compile: a "pattern" keyword, or a
// "patternProperties" entry with its subschema.
struct PatternNote {
  std::string location;  // JSON Pointer of the removed member: ".../pattern" or ".../patternProperties/{key}"
  json::Value pattern;   // the removed value (the entry's subschema for a "patternProperties" key)

  friend bool operator==(const PatternNote&, const PatternNote&) = default;
};

// A compiled schema with the notes of the patterns taken out of it, in removal order. The
// validator is immutable and shared by everything that measures with it.
struct PreparedValidator {
  std::shared_ptr<const validator::Validator> validator;
  std::vector<PatternNote> removed_patterns;
};

}  // namespace kestrova::openapi
