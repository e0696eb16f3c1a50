// "required": an object must hold every listed name. The same check serves "dependentRequired" and
// the name lists of "dependencies", each with its member's own Location.
//
// A list is reduced to its distinct names when it is compiled; every listed position keeps the
// slot of its distinct name, so trace still reports one event per listed position (at the
// Location of that index) while the member-count shortcuts and the walks count distinct names
// only. Without that reduction a list such as ["a", "a"] would fail an object holding "a" through
// the shortcut "fewer members than names".
//
// How the names are found depends on the count: one or two names are searched in the object
// (ordered-map search); three names are found by one walk over the members for objects of up to 6
// members; longer lists (up to 16 names) walk objects of at most twice as many members as names,
// with an early stop once every name is found, and search otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "validator/compiler/compile_context.h"
#include "validator/objects/property_table.h"

namespace kestrova::validator::objects {

// `location` joined with each index below `count`.
[[nodiscard]] std::vector<Location> listed_locations(const Location& location, std::size_t count);

class RequiredValidator final : public ObjectKeywordValidator {
 public:
  // `names` distinct; `item_slots[i]` is the slot in `names` of the name listed at index i.
  RequiredValidator(std::vector<FingerprintedName> names, std::vector<std::uint32_t> item_slots,
                    Location location)
      : names_(std::move(names)), item_slots_(std::move(item_slots)),
        location_(std::move(location)),
        item_locations_(listed_locations(location_, item_slots_.size())) {}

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

  [[nodiscard]] const std::vector<FingerprintedName>& names() const noexcept { return names_; }
  [[nodiscard]] std::size_t listed_count() const noexcept { return item_slots_.size(); }

 private:
  // Bit i set when distinct name i is present; only for at most 64 names.
  [[nodiscard]] std::uint64_t found_mask(const json::Object& object) const;
  template <class Missing>
  void for_each_missing(const json::Object& object, Missing&& missing) const;

  std::vector<FingerprintedName> names_;
  std::vector<std::uint32_t> item_slots_;
  Location location_;
  // The Location of each listed position (…/0, …/1, …), built once so that trace reports the
  // positions without building text per event.
  std::vector<Location> item_locations_;
};

// The check of a list value at `location`: a Type error expecting an array for another value, and
// one expecting a string for the first element that is not one. Never answers "no validator".
[[nodiscard]] CompileResult compile_required(const json::Value& value, const Location& location);

// The keyword compile function: no validator when a sibling validator checks the names (the
// properties validator takes two distinct names, the fused closed-object validator one).
[[nodiscard]] CompileResult compile_required_keyword(const CompileContext& context,
                                                     const json::Value& parent,
                                                     const json::Value& value);

// Whether "required" beside "properties" is taken over by the properties validator; both compile
// functions ask this so that the names are checked exactly once.
[[nodiscard]] bool properties_take_required(const CompileContext& context,
                                            const json::Object& parent);

// The node at `context`'s Location whose entries are `validators`, validator i at …/i.
[[nodiscard]] SchemaNode locate_list_items(const CompileContext& context,
                                           std::vector<BoxedValidator> validators);

}  // namespace kestrova::validator::objects
