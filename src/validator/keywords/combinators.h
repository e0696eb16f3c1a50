// "allOf", "anyOf" and "oneOf": a list of subschemas combined by all, at least one and exactly one.
//
// An array of one subschema gets a form of its own without the list loop. anyOf and oneOf over
// three or more subschemas may carry a preselection (see preselection.h) through which is_valid,
// validate, iter_errors and (oneOf) evaluate ask only the one subschema an object instance can
// match; trace never consults it, so coverage always sees every subschema.
//
// Trace order of the list forms: for each subschema, its keywords' events and then one event at
// the subschema's Location; last the keyword's own event. The single forms report one event
// (allOf at the subschema's Location, anyOf at the keyword's) except oneOf, which reports both.
#pragma once

#include <optional>

#include "validator/keywords/applicator.h"
#include "validator/keywords/preselection.h"

namespace kestrova::validator::keywords {

// The subschema serves as the keyword: its Location (…/allOf/0) is the keyword location.
class SingleAllOfValidator final : public ApplicatorValidator {
 public:
  explicit SingleAllOfValidator(SchemaNode node) noexcept : node_(std::move(node)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return node_.location(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  SchemaNode node_;
};

class AllOfValidator final : public ApplicatorValidator {
 public:
  AllOfValidator(SchemaNodes nodes, Location location) noexcept
      : nodes_(std::move(nodes)), location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return location_; }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  SchemaNodes nodes_;
  Location location_;
};

// What anyOf and oneOf share: a keyword Location and the one-error iter_errors.
class BranchingValidator : public ApplicatorValidator {
 public:
  explicit BranchingValidator(Location location) noexcept : location_(std::move(location)) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const final;
  const Location& keyword_location() const final { return location_; }

 protected:
  Location location_;
};

class SingleAnyOfValidator final : public BranchingValidator {
 public:
  SingleAnyOfValidator(SchemaNode node, Location location) noexcept
      : BranchingValidator(std::move(location)), node_(std::move(node)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  SchemaNode node_;
};

// The list form; with a preselection, the preselected form.
class AnyOfValidator : public BranchingValidator {
 public:
  AnyOfValidator(SchemaNodes nodes, Location location) noexcept
      : BranchingValidator(std::move(location)), nodes_(std::move(nodes)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const final;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const final;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const final;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const final;
  // Whether some subschema accepts the instance.
  [[nodiscard]] virtual bool any_valid(const json::Value& instance,
                                       ValidationContext& context) const;
  [[nodiscard]] bool scan_any_valid(const json::Value& instance, ValidationContext& context) const;

  SchemaNodes nodes_;
};

class PreselectedAnyOfValidator final : public AnyOfValidator {
 public:
  PreselectedAnyOfValidator(SchemaNodes nodes, SubschemaPreselection preselection,
                            Location location)
      : AnyOfValidator(std::move(nodes), std::move(location)),
        preselection_(std::move(preselection)) {}

  [[nodiscard]] const SubschemaPreselection& preselection() const noexcept { return preselection_; }

 protected:
  bool any_valid(const json::Value& instance, ValidationContext& context) const override;

 private:
  SubschemaPreselection preselection_;
};

class SingleOneOfValidator final : public BranchingValidator {
 public:
  SingleOneOfValidator(SchemaNode node, Location location) noexcept
      : BranchingValidator(std::move(location)), node_(std::move(node)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  SchemaNode node_;
};

// What the two scans of oneOf found: the first valid subschema, and whether a second one exists.
struct OneOfScan {
  std::optional<std::size_t> first;
  bool second = false;
};

class OneOfValidator : public BranchingValidator {
 public:
  OneOfValidator(SchemaNodes nodes, Location location) noexcept
      : BranchingValidator(std::move(location)), nodes_(std::move(nodes)) {}

  bool is_valid(const json::Value& instance, ValidationContext& context) const final;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const final;
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const final;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const final;
  [[nodiscard]] virtual OneOfScan scan(const json::Value& instance,
                                       ValidationContext& context) const;
  [[nodiscard]] OneOfScan scan_all(const json::Value& instance, ValidationContext& context) const;

  SchemaNodes nodes_;
};

class PreselectedOneOfValidator final : public OneOfValidator {
 public:
  PreselectedOneOfValidator(SchemaNodes nodes, SubschemaPreselection preselection,
                            Location location)
      : OneOfValidator(std::move(nodes), std::move(location)),
        preselection_(std::move(preselection)) {}

  [[nodiscard]] const SubschemaPreselection& preselection() const noexcept { return preselection_; }

 protected:
  OneOfScan scan(const json::Value& instance, ValidationContext& context) const override;

 private:
  SubschemaPreselection preselection_;
};

// ---- compile ----

[[nodiscard]] CompileResult compile_all_of(const CompileContext& context, const json::Value& parent,
                                           const json::Value& value);
[[nodiscard]] CompileResult compile_any_of(const CompileContext& context, const json::Value& parent,
                                           const json::Value& value);
// "oneOf" of exactly one element in its single form; everything else through compile_one_of.
[[nodiscard]] CompileResult compile_one_of_keyword(const CompileContext& context,
                                                   const json::Value& parent,
                                                   const json::Value& value);
[[nodiscard]] CompileResult compile_one_of(const CompileContext& context, const json::Value& value);

}  // namespace kestrova::validator::keywords
