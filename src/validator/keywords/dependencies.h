// "dependencies" (drafts 4 to 7, and later drafts while the applicator vocabulary is on): when an
// object instance has a member of a given name, the whole instance must also satisfy that
// member's requirement, either a list of further names it must have or a subschema.
//
// Entries stand in the byte order of the names. Trace: each applied requirement is traced in full;
// a subschema entry then reports one event at its Location (…/dependencies/name), while a list of
// names reports through its own "required" check only. The keyword's own event comes last and is
// NotApplicable when no entry applied.
#pragma once

#include <string>
#include <vector>

#include "validator/keywords/applicator.h"
#include "validator/keywords/leaf.h"

namespace kestrova::validator::keywords {

struct DependencyEntry {
  std::string property;
  SchemaNode requirement;
  bool is_property_list = false;
};

class DependenciesValidator final : public ApplicatorValidator {
 public:
  DependenciesValidator(std::vector<DependencyEntry> entries, Location location) noexcept
      : entries_(std::move(entries)), location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return location_; }
  bool applies_to(const json::Value& instance) const override {
    return applies_to_objects(instance);
  }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

  [[nodiscard]] const std::vector<DependencyEntry>& entries() const noexcept { return entries_; }

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  std::vector<DependencyEntry> entries_;
  Location location_;
};

[[nodiscard]] CompileResult compile_dependencies(const CompileContext& context,
                                                 const json::Value& parent,
                                                 const json::Value& value);

}  // namespace kestrova::validator::keywords
