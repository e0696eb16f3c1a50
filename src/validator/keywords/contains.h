// "contains" with its modifiers "minContains" and "maxContains": how many items must match a
// subschema. One validator stands in the node under "contains" and reports the modifiers at their
// own Locations; they never get a validator of their own.
//
// The four members differ only in their bounds (a template over which bounds they hold), so the
// counting loops stop as soon as the answer is known: at the first match without bounds, when the
// count reaches the minimum, or when it passes the maximum. trace always walks every item, since
// coverage needs every keyword of the subschema traced on every item.
#pragma once

#include <cstdint>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/keywords/applicator.h"

namespace kestrova::validator::keywords {

// A modifier keyword's place: its Location and its absolute keyword location.
struct LimitSite {
  Location location;
  AbsoluteLocation absolute;
};

template <bool HasMin, bool HasMax>
class ContainsFamilyValidator final : public ApplicatorValidator {
 public:
  ContainsFamilyValidator(SchemaNode node, LimitSite min_site, LimitSite max_site,
                          std::uint64_t minimum, std::uint64_t maximum) noexcept
      : node_(std::move(node)),
        min_site_(std::move(min_site)),
        max_site_(std::move(max_site)),
        minimum_(minimum),
        maximum_(maximum) {}

  void iter_errors(const json::Value& instance, const LazyLocation& location,
                   const EvaluationPathNode* path, ValidationContext& context,
                   ErrorList& errors) const override;
  bool is_valid(const json::Value& instance, ValidationContext& context) const override;
  BoxedError validate(const json::Value& instance, const LazyLocation& location,
                      const EvaluationPathNode* path, ValidationContext& context) const override;
  const Location& keyword_location() const override { return node_.location(); }
  bool applies_to(const json::Value& instance) const override { return instance.is_array(); }
  bool trace(const json::Value& instance, const LazyLocation& location, TraceCallback callback,
             ValidationContext& context) const override;

 protected:
  EvaluationResult evaluate_at(const json::Value& instance, const LazyLocation& location,
                               const Location& instance_location, const EvaluationPathNode* path,
                               ValidationContext& context) const override;

 private:
  // Whether `count` matching items satisfy the bounds.
  [[nodiscard]] bool count_is_valid(std::uint64_t count) const noexcept;

  SchemaNode node_;
  LimitSite min_site_;  // unused unless HasMin
  LimitSite max_site_;  // unused unless HasMax
  std::uint64_t minimum_;
  std::uint64_t maximum_;
};

using ContainsAnyValidator = ContainsFamilyValidator<false, false>;
using ContainsAtLeastValidator = ContainsFamilyValidator<true, false>;
using ContainsAtMostValidator = ContainsFamilyValidator<false, true>;
using ContainsBetweenValidator = ContainsFamilyValidator<true, true>;

// The keyword compile function of "contains" (drafts 6 and later).
[[nodiscard]] CompileResult compile_contains(const CompileContext& context,
                                             const json::Value& parent, const json::Value& value);

}  // namespace kestrova::validator::keywords
