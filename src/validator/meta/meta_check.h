// The meta-schema check of a schema document: whether it is a valid schema of its draft, answered
// with the first error found.
//
// Drafts 4, 6, 7 and 2019-09 are checked by the generated validators of draft4_meta.h,
// draft6_meta.h, draft7_meta.h and draft201909_meta.h, a draft 2020-12 document (and one of an
// unknown draft) by that of draft202012_meta.h.
//
// A subschema that declares another draft through "$schema" and carries an identifier of its own
// is set aside: the document is checked with that subschema replaced by an empty object, and only
// when it passes is each set-aside subschema checked on its own against its own draft, in document
// order. The returned error's instance location is always the full pointer from the document root,
// also for an error inside a set-aside subschema (branch errors of an anyOf error included).
#pragma once

#include <vector>

#include "json/value.h"
#include "validator/compiler/driver.h"
#include "validator/node/error.h"
#include "validator/node/location.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::meta {

// Nothing when the document is a valid schema of `draft` (Unknown is read as 2020-12), else the
// first error, owning its instance.
[[nodiscard]] BoxedError validate_against_meta_schema(referencing::Draft draft,
                                                      const json::Value& document);

// The validator of one document against the meta-schema of `draft`, its error borrowing the
// document.
using MetaDocumentValidator = BoxedError (*)(const json::Value& document);
[[nodiscard]] MetaDocumentValidator meta_document_validator(referencing::Draft draft);

// The general validator compiled from the draft's embedded meta-schema (Unknown as 2020-12), once
// per process. It checks draft 2019-09 until its generated validator exists,
// and is the reference the generated ones are compared with.
[[nodiscard]] const Validator& general_meta_schema_validator(referencing::Draft draft);

// ---- the steps of the check, for tests ----

// Whether a "$schema" key stands anywhere below the root (the root's own does not count), in a
// subschema position or not.
[[nodiscard]] bool has_nested_schema_keyword(const json::Value& document);

// A subschema of the caller's document that declares a draft other than the document's.
struct ForeignSubschema {
  const json::Value* value = nullptr;
  referencing::Draft draft = referencing::Draft::Unknown;
};
// The subschemas below `document` to set aside, in document order.
[[nodiscard]] std::vector<ForeignSubschema> collect_foreign_draft_resources(
    referencing::Draft document_draft, const json::Value& document);

// One set-aside subschema: its pointer from the document root, its draft and the subschema.
struct ForeignDraftResource {
  Location location;
  referencing::Draft draft = referencing::Draft::Unknown;
  const json::Value* value = nullptr;
};
// A copy of `document` with each foreign subschema (by identity) replaced by an empty object; the
// replaced ones are appended to `resources` in document order.
[[nodiscard]] json::Value prepare_meta_document(const json::Value& document,
                                                const std::vector<ForeignSubschema>& foreign,
                                                std::vector<ForeignDraftResource>& resources);

}  // namespace kestrova::validator::meta
