// Preparing a schema of the description for measuring, and compiling it.
//
// The schema is edited in place so that it describes what a recorded value may really look like:
// OpenAPI's "xml" hints go, properties that cannot occur in this direction go (readOnly ones from
// requests and parameters, writeOnly ones from responses), and "nullable" becomes a "null" in
// "type" for the compile. It is then compiled with the OpenAPI validation options. When the schema
// is refused because of a pattern (the meta-schema check names the location of a "pattern" it
// rejects, the compile that of a pattern its engine refuses), that "pattern" keyword or
// "patternProperties" entry is taken out and the compile tried again; every other refusal is
// retried until five attempts have failed. On success the widened types and the removed patterns
// are put back, so the caller keeps the schema as written minus "xml" and the hidden properties;
// the removed patterns travel with the validator as notes.
//
// Only schema positions count as schemas: the member values of "properties" and the other maps of
// subschemas, the entries of "allOf" and the other lists, the single subschemas ("not", "items",
// ...) and the targets of local "$ref"s. Example, default, enum and const values, and a property
// that happens to be named "properties" or "pattern", are never read as keywords.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/keyed_hash.h"
#include "core/result.h"
#include "json/shared_value.h"
#include "json/value.h"
#include "openapi/model/prepared_validator.h"
#include "validator/compiler/driver.h"
#include "validator/compiler/node_cache.h"
#include "validator/node/compile_error.h"
#include "validator/node/error.h"
#include "validator/referencing/draft.h"

namespace kestrova::openapi {

// One widened "type", held until it is put back.
struct TypeRecord {
  std::string pointer;  // of the schema object whose "type" changed; empty for the root
  json::Value type_before;
};

// Failures other than a removable "pattern" end the compile once this many attempts have failed.
inline constexpr unsigned kMaxFailedAttempts = 5;

// The compile's widened form of each shared subtree (json/value.h) the load's schemas hold, keyed by
// the subtree's address and whether it is reached as a map of named subschemas: a schema takes the
// subtree's widened form, made once for the load, instead of copying the way down to every
// "nullable" object inside it. Each entry holds the subtree, so the address stays its own; the
// widened form is none when nothing inside widens.
struct WidenedSubtrees {
  struct Entry {
    json::Value original;
    json::ValueRef widened;
  };
  std::unordered_map<const void*, Entry> schemas;
  std::unordered_map<const void*, Entry> name_maps;
};

// The validators compiled so far in one load, keyed by the draft, the body flag, the hidden marker
// when it hid some property, and the caller's identity of the schema: targets of different builders
// whose schemas prepare alike share one compile. Failures are not kept. Beside them, the compiled
// reference targets the load's compiles share (validator/compiler/node_cache.h), one cache per
// draft and body flag (the options of a compile follow from those two alone); only first attempts
// store into them. The load owns both and compiles on one thread, so neither is locked.
// Beside them, which of the member names that preparation edits ("xml", "readOnly", "writeOnly")
// each shared subtree of the load's schemas holds anywhere, keyed by the subtree's address (the
// entry holds the subtree): a schema that holds none of its marker and no "xml" is prepared already.
struct ValidatorCache {
  std::unordered_map<std::string, PreparedValidator, core::KeyedTextHash, std::equal_to<>> validators;
  std::map<std::pair<validator::referencing::Draft, bool>, std::shared_ptr<validator::CompiledNodeCache>> nodes;
  WidenedSubtrees widened;
  struct EditedNames {
    json::Value held;
    std::uint8_t names = 0;  // bits of kEditedNames
  };
  std::unordered_map<const void*, EditedNames> edited_names;
};

// `hidden_marker` is "readOnly" for parameters and request bodies, "writeOnly" for responses;
// `body_schema` is false for parameters, whose text "null" then counts as null. `draft` is never
// Unknown. On failure the error of the last attempt is returned and the removed patterns stay
// removed from `schema`. Given a cache and an identity (equal identities promise equal schemas, as
// the load's schema text as written and the document it is hydrated in do), a schema that prepares
// as one compiled before takes that validator and its notes; `schema` ends the same either way.
[[nodiscard]] core::Result<PreparedValidator, validator::SchemaFailure> compile_openapi_schema(
    json::Value& schema, validator::referencing::Draft draft, std::string_view hidden_marker, bool body_schema,
    ValidatorCache* cache = nullptr, std::string_view identity = {});

// One compile of the prepared schema, as the retry loop calls it.
using CompileAttempt =
    std::function<core::Result<validator::Validator, validator::SchemaFailure>(const json::Value& schema)>;

// compile_openapi_schema with the compile itself supplied by the caller.
[[nodiscard]] core::Result<PreparedValidator, validator::SchemaFailure> prepare_and_compile(
    json::Value& schema, std::string_view hidden_marker, const CompileAttempt& attempt);

// Removes "xml" from the schema and from the subschemas OpenAPI lets carry it.
void strip_xml_members(json::Value& value);

// Removes from every "properties" map the properties whose schema has `marker` set to true, and
// their names from the "required" beside it.
// Answers whether some schema object had properties marked so.
bool remove_properties(json::Value& value, std::string_view marker);

// Adds "null" to the "type" of every object with "nullable" (else "x-nullable") true, recording
// the old value. `pointer` holds the value's pointer on entry and again on return.
void widen_nullable_types(json::Value& value, std::string& pointer, std::vector<TypeRecord>& records);
void restore_nullable_types(json::Value& schema, std::vector<TypeRecord> records);

// A copy of `value` with the types widened as widen_nullable_types widens them, whose shared
// subtrees come widened from `memo` (made there at their first use).
[[nodiscard]] json::Value widened_copy(const json::Value& value, WidenedSubtrees& memo);

// Removes the "pattern" member a failure's instance location names, when the location ends in
// "/pattern" and the object holding it stands at a schema position; nothing otherwise.
[[nodiscard]] std::optional<PatternNote> remove_failing_pattern(json::Value& schema,
                                                                std::string_view instance_location);

// Removes what an error about a refused pattern (the "regex" format) names by its location in the
// schema (the compile's keyword location, the meta-schema check's instance location): a "pattern"
// member holding the `refused` text, or the "patternProperties" entry whose key that text is,
// together with the entry's subschema; nothing when the location names neither at a schema
// position.
[[nodiscard]] std::optional<PatternNote> remove_uncompilable_pattern(json::Value& schema, std::string_view location,
                                                                     const json::Value& refused);

}  // namespace kestrova::openapi
