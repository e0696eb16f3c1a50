// "dependentRequired" and "dependentSchemas": when an object instance has a member of a trigger
// name, the whole object must also hold further names, or satisfy a subschema. Entries stand in
// the byte order of the trigger names; a triggered entry applies at the object's own location.
//
// Trace: each triggered entry's node is traced in full; a "dependentSchemas" entry then reports
// one event at its Location, while a "dependentRequired" entry reports through its required check
// only. The keyword's own event comes last: NotApplicable when nothing was triggered.
#pragma once

#include <string>
#include <vector>

#include "validator/compiler/compile_context.h"
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

struct DependentEntry {
  std::string name;
  SchemaNode node;
  std::uint32_t hash = 0;  // json::key_hash(name), for the lookup in instances
};

class DependentValidator final : public ObjectKeywordValidator {
 public:
  DependentValidator(std::vector<DependentEntry> entries, Location location, bool schemas) noexcept
      : entries_(std::move(entries)), location_(std::move(location)), schemas_(schemas) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  EvaluationResult evaluate(const json::Value& instance, const LazyLocation& location,
                            const EvaluationPathNode* path,
                            ValidationContext& context) const override;
  const Location& keyword_location() const override { return location_; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const std::vector<DependentEntry>& entries() const noexcept { return entries_; }

 private:
  std::vector<DependentEntry> entries_;
  Location location_;
  bool schemas_;  // dependentSchemas: one event per triggered entry
};

[[nodiscard]] CompileResult compile_dependent_required(const CompileContext& context,
                                                       const json::Value& parent,
                                                       const json::Value& value);
[[nodiscard]] CompileResult compile_dependent_schemas(const CompileContext& context,
                                                      const json::Value& parent,
                                                      const json::Value& value);

}  // namespace kestrova::validator::objects
