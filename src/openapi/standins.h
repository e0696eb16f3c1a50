// A placeholder for the record of the schema compiler, which is still to come. The loader only
// stores it and hands it on; nothing here measures anything.
//
// Stand-in until the schema compiler exists: CompiledSchema keeps the prepared schema and its draft
// instead of a tree of keyword validators.
#pragma once

#include "json/shared_value.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

// Stand-in until the schema compiler exists.
struct CompiledSchema {
  json::ValueRef schema;
  validator::referencing::Draft draft = validator::referencing::Draft::Draft202012;
};

}  // namespace kestrova::openapi
