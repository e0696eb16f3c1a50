/*
 * Compiles "additionalProperties" together with its siblings "properties" and "patternProperties",
 * and sometimes a one-name "required", into one validator that visits each member of an object
 * once. compile_additional_properties picks the regex engine, compile_fused gathers the compiled
 * pieces into FusedObjectParts, and make_shape_validator wraps them in a type made for that
 * combination of keywords. At validation time walk decides which subschemas take a member, while
 * is_valid, validate, iter_errors, evaluate and trace pass it callbacks that say what to do with
 * them. A bare "additionalProperties": false goes to ClosedObjectValidator instead, and a true
 * value yields no validator once its patterns have compiled.
 */
#include "validator/objects/fused_object.h"

#include <array>
#include <memory>
#include <type_traits>
#include <utility>

#include "validator/keywords/applicator.h"
#include "validator/keywords/value_errors.h"
#include "validator/keywords/type.h"
#include "validator/objects/properties.h"
#include "validator/regex/pattern_cache.h"

namespace kestrova::validator::objects {

namespace {

using keywords::report;
using referencing::Vocabulary;

// An absent tally means the keyword met no member of the object, which trace reports as not
// applicable rather than satisfied.
TraceOutcome tally_outcome(const std::optional<AllHold>& tally) {
  if (!tally) return TraceOutcome::NotApplicable;
  return tally->answer().outcome();
}

// Creates the tally on the first answer, so that its mere presence records that the keyword
// applied to some member; tally_outcome relies on this.
void fold(std::optional<AllHold>& tally, TraceAnswer held) {
  if (!tally) tally.emplace();
  tally->add(held);
}

// A valid result becomes invalid with the entry added; its children stay.
void add_error_entry(EvaluationResult& result, OutputEntry entry) {
  // Only the first entry moves the annotations. A second one, such as a missing name reported
  // after unexpected names, finds the result already invalid; moving again would overwrite the
  // dropped annotations with the emptied ones.
  if (result.valid) {
    result.valid = false;
    result.dropped_annotations = std::move(result.annotations);
    result.annotations = {};
  }
  result.errors.push_back(std::move(entry));
}

// These drafts have no vocabularies, so folded_required_name skips the vocabulary check for them.
bool before_2019(Draft draft) {
  return draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7;
}

// The engine is chosen by type at compile time, so build_pattern_list stays the same for both. A
// null result means the pattern did not compile, and the caller turns it into an error.
template <class Regex>
core::Ref<Regex> compile_engine_pattern(const CompileContext& context, std::string_view pattern) {
  if constexpr (std::is_same_v<Regex, regex::AutomatonRegex>) {
    return compile_pattern_automaton(context, pattern);
  } else {
    return compile_pattern_backtracking(context, pattern);
  }
}

// Keeps the patterns in the order of the schema object. Their positions in the list matter later:
// declared_matches refers to patterns by index. The first pattern or subschema that fails ends the
// build with its error.
template <class Regex>
core::Result<FusedPatternList<Regex>, BoxedCompileError> build_pattern_list(const CompileContext& context,
                                                                     const json::Object& keys) {
  const CompileContext keyword_context = context.child("patternProperties");
  FusedPatternList<Regex> list;
  list.reserve(keys.size());
  for (const json::Member& member : keys) {
    const CompileContext key_context = keyword_context.child(std::string_view(member.key));
    FusedPatternMatcher<Regex> matcher;
    // A pattern that reduces to a shape is matched by shape_matches without a regex engine; only
    // the others are compiled.
    if (std::optional<regex::PatternShape> shape = regex::prepare_pattern_shape(member.key)) {
      matcher = std::move(*shape);
    } else {
      core::Ref<Regex> compiled = compile_engine_pattern<Regex>(key_context, member.key);
      if (!compiled) {
        return core::fail(keywords::invalid_pattern_error(key_context.location(), member.key));
      }
      matcher = std::move(compiled);
    }
    // The subschema compiles after its pattern, so when both are bad the error is the pattern's.
    // Both use the context of the pattern's own key, which places errors under "patternProperties"
    // and that key.
    auto node = keywords::compile_child_schema(key_context, member.value);
    if (!node) return core::fail(std::move(node.error()));
    list.push_back(FusedPatternEntry<Regex>{std::move(matcher), std::move(*node)});
  }
  return list;
}

// The one name of a "required" that the closed properties validator checks, when it may.
std::optional<std::string> folded_required_name(const CompileContext& context,
                                                const json::Object& parent) {
  // Null at any step below means that "required" is not folded in, and the validator built here
  // then checks no required name.
  const json::Value* required = parent.find("required");
  if (required == nullptr) return std::nullopt;
  // From 2019-09 on, "required" belongs to the validation vocabulary. When a schema's dialect
  // leaves that out, enforcing the name here would reject objects the schema accepts.
  if (!before_2019(context.draft()) && !context.has_vocabulary(Vocabulary::Kind::Validation)) {
    return std::nullopt;
  }
  // A custom keyword registered as "required" replaces the built-in meaning, so the built-in check
  // must not run in its place.
  if (context.config().custom_keyword("required") != nullptr) return std::nullopt;
  const json::Array* items = required->if_array();
  // Only an array of exactly one string qualifies: ["id"] gives "id", while [], ["id", "name"] and
  // [1] give null.
  if (items == nullptr || items->size() != 1 || !(*items)[0].is_string()) return std::nullopt;
  return std::string((*items)[0].as_string());
}

// Regex and Shape are both template arguments, so each pair is a validator type of its own.
template <class Regex, FusedShape Shape>
BoxedValidator make_shape(FusedObjectParts<Regex> parts) {
  return BoxedValidator(std::make_unique<FusedShapeValidator<Regex, Shape>>(std::move(parts)));
}

// The validator of the shape's own type.
template <class Regex>
BoxedValidator make_shape_validator(FusedObjectParts<Regex> parts) {
  // Turns the shape found at run time into a template argument. The shape is read before a case
  // moves the parts away, and just one case runs.
  switch (fused_shape_of(parts)) {
    case FusedShape::PropertiesClosed:
      return make_shape<Regex, FusedShape::PropertiesClosed>(std::move(parts));
    case FusedShape::RequiredPropertiesClosed:
      return make_shape<Regex, FusedShape::RequiredPropertiesClosed>(std::move(parts));
    case FusedShape::PropertiesAdditional:
      return make_shape<Regex, FusedShape::PropertiesAdditional>(std::move(parts));
    case FusedShape::AdditionalSchema:
      return make_shape<Regex, FusedShape::AdditionalSchema>(std::move(parts));
    case FusedShape::PatternClosed:
      return make_shape<Regex, FusedShape::PatternClosed>(std::move(parts));
    case FusedShape::PatternAdditional:
      return make_shape<Regex, FusedShape::PatternAdditional>(std::move(parts));
    case FusedShape::PropertiesPatternClosed:
      return make_shape<Regex, FusedShape::PropertiesPatternClosed>(std::move(parts));
    case FusedShape::PropertiesPatternAdditional:
      return make_shape<Regex, FusedShape::PropertiesPatternAdditional>(std::move(parts));
  }
  // Reached only if the shape is none of the cases above.
  return nullptr;
}

// Returns null when no validator is needed, an error when a piece fails to compile, and the
// validator otherwise. The order of the steps decides which error is returned when several pieces
// are bad. `patterns`, when not null, must already be known to be an object;
// compile_additional_properties checks that, while `properties` is checked here.
template <class Regex>
CompileResult compile_fused(const CompileContext& context, const json::Object& parent,
                            const json::Value* properties, const json::Value* patterns,
                            const json::Value& value) {
  FusedObjectParts<Regex> parts;
  if (patterns != nullptr) {
    auto list = build_pattern_list<Regex>(context, patterns->as_object());
    if (!list) return core::fail(std::move(list.error()));
    parts.patterns = std::move(*list);
    parts.has_patterns = true;
    parts.patterns_location = join_location(context.location(), "patternProperties");
  }
  // True allows every leftover member, so there is nothing to check. This comes after the pattern
  // list is built, so a bad pattern or pattern subschema is still an error beside
  // "additionalProperties": true.
  if (value.is_bool() && value.as_bool()) return nullptr;
  // True has returned above, so a boolean here can only be false.
  const bool closed = value.is_bool();
  // With no sibling keywords there is no name that false could let through, so an object fails as
  // soon as it has a member.
  if (closed && properties == nullptr && patterns == nullptr) {
    return BoxedValidator(std::make_unique<ClosedObjectValidator>(
        join_location(context.location(), "additionalProperties")));
  }
  // The name is folded in only for a closed object with "properties" and no patterns. walk relies
  // on this: it notices the required name only among the declared ones.
  std::optional<std::string> required_name;
  if (closed && properties != nullptr && patterns == nullptr) {
    required_name = folded_required_name(context, parent);
  }
  // Must come before build_property_table, which is given properties->as_object().
  if (properties != nullptr && !properties->is_object()) {
    return core::fail(keywords::unexpected_type_error(
        patterns != nullptr ? join_location(context.location(), "properties") : context.location(),
        *properties));
  }
  const auto compile_additional = [&]() -> core::Result<SchemaNode, BoxedCompileError> {
    return keywords::compile_child_schema(context.child("additionalProperties"), value);
  };
  // With patterns the additional subschema compiles before the properties, without after them.
  if (!closed && patterns != nullptr) {
    auto node = compile_additional();
    if (!node) return core::fail(std::move(node.error()));
    parts.additional = std::move(*node);
  }
  if (properties != nullptr) {
    auto table = build_property_table(context, properties->as_object());
    if (!table) return core::fail(std::move(table.error()));
    parts.properties = std::move(*table);
    parts.properties_location = join_location(context.location(), "properties");
  }
  // The order shows only when both pieces are bad: the one compiled first supplies the error.
  if (!closed && patterns == nullptr) {
    auto node = compile_additional();
    if (!node) return core::fail(std::move(node.error()));
    parts.additional = std::move(*node);
  }
  // Only the closed form needs this location, for its own error and trace event. With a subschema,
  // trace takes the location from the node.
  if (closed) parts.additional_location = join_location(context.location(), "additionalProperties");
  // The item index is 0 because a folded "required" holds exactly one name. trace reports the item
  // and the keyword separately, hence the two locations.
  if (required_name) {
    parts.required_name.emplace(std::move(*required_name));
    parts.required_location = join_location(context.location(), "required");
    parts.required_item_location = join_location_index(parts.required_location, 0);
    parts.required_absolute = context.absolute_keyword_location(parts.required_location);
  }
  // Needs both the finished table and the finished pattern list, and their order must not change
  // afterwards, since the result refers to both by index.
  if (parts.properties && parts.has_patterns) {
    parts.declared_matches = build_declared_pattern_matches(*parts.properties, parts.patterns);
  }
  // Chooses how evaluate lists the leftover names. If every member is declared, "properties" alone
  // gives no annotation (WhenAny), whereas "properties" with "patternProperties" gives an empty
  // array (Always). Without either sibling every member is a leftover, so all names are listed. A
  // closed object has no names to annotate, as a leftover is an error there.
  if (closed) {
    parts.annotation = AdditionalAnnotation::None;
  } else if (properties == nullptr && patterns == nullptr) {
    parts.annotation = AdditionalAnnotation::AllNames;
  } else if (properties != nullptr && patterns != nullptr) {
    parts.annotation = AdditionalAnnotation::Always;
  } else {
    parts.annotation = AdditionalAnnotation::WhenAny;
  }
  // Only the pattern-only shapes add a separate annotation node for "patternProperties", and only
  // that node uses this absolute location.
  if (parts.has_patterns && !parts.properties) {
    parts.patterns_absolute = context.absolute_keyword_location(parts.patterns_location);
  }
  return make_shape_validator<Regex>(std::move(parts));
}

}  // namespace

// Gives a plain yes or no, so a caller cannot tell a match the engine gave up from a miss. That is
// why a traced walk calls regex::is_match itself for compiled patterns. The budget plays no part
// for a shape.
template <class Regex>
bool fused_matcher_matches(const FusedPatternMatcher<Regex>& matcher, std::string_view name,
                           regex::MatchBudget* budget) {
  if (const auto* shape = std::get_if<regex::PatternShape>(&matcher)) {
    return regex::shape_matches(*shape, name);
  }
  return regex::is_match(*std::get<core::Ref<Regex>>(matcher), name, budget).matched();
}

// Matches the declared names against the patterns once, at compile time, so that walk runs no
// regex for a declared member. Entry i lists, in ascending order, the indices of the patterns that
// match name i: with names "foo" and "bar" and patterns "^f" and "o$", the result is {0, 1} for
// "foo" and {} for "bar".
template <class Regex>
DeclaredPatternMatches build_declared_pattern_matches(const PropertyTable& table,
                                                      const FusedPatternList<Regex>& patterns) {
  DeclaredPatternMatches matches(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (fused_matcher_matches<Regex>(patterns[p].matcher, table.entries()[i].key.name)) {
        matches[i].push_back(static_cast<std::uint32_t>(p));
      }
    }
  }
  return matches;
}

// ---- FusedObjectValidator ----

template <class Regex>
template <class Apply, class Leftover, class GivenUp>
bool FusedObjectValidator<Regex>::walk(const json::Object& object, regex::MatchBudget* budget,
                                       bool& required_met, Apply&& apply, Leftover&& leftover,
                                       GivenUp&& given_up) const {
  // Each member goes to `apply` for its declared subschema and for each pattern that matches it,
  // and to `leftover` only when neither took it. A false from either callback ends the walk, and
  // walk returns false. kTraced is on only for a caller that passes `given_up`, as trace does; the
  // others pay nothing for that case.
  constexpr bool kTraced = !std::is_same_v<std::remove_cvref_t<GivenUp>, NoGivenUp>;
  const PropertyTable* table = parts_.properties ? &*parts_.properties : nullptr;
  // The required name is recognised by the address of its node, with no second name comparison. If
  // it is not declared, this stays null and required_met stays false, so the object fails with or
  // without the name. That is right, because a required name is folded only into a closed object,
  // which refuses undeclared names anyway.
  const SchemaNode* required =
      required_entry_ != kNoEntry ? &table->entries()[required_entry_].node : nullptr;
  for (const json::Member& member : object) {
    const SchemaNode* declared = table != nullptr ? table->find(member.key) : nullptr;
    if (declared != nullptr) {
      // Set before the value is checked: "required" asks only that the member is present, not that
      // its value is valid.
      if (declared == required) required_met = true;
      if (!apply(Role::Property, *declared, member)) return false;
      if (!parts_.has_patterns) continue;
      // The entry index of the node found: entries are contiguous, the node inside each.
      const std::size_t index = static_cast<std::size_t>(
          (reinterpret_cast<const char*>(declared) -
           reinterpret_cast<const char*>(&table->entries().front().node)) /
          static_cast<std::ptrdiff_t>(sizeof(PropertyEntry)));
      // Both addresses above point at the node inside an entry, so a distance of two entry sizes
      // gives index 2. The patterns apply in addition to the declared subschema, and a declared
      // member never counts as a leftover, even when no pattern matches it.
      for (const std::uint32_t p : parts_.declared_matches[index]) {
        if (!apply(Role::Pattern, parts_.patterns[p].node, member)) return false;
      }
      continue;
    }
    bool matched = false;
    bool open = false;
    // The loop goes on after a hit, because the subschema of every matching pattern applies to the
    // member.
    for (const FusedPatternEntry<Regex>& entry : parts_.patterns) {
      bool hit = false;
      if constexpr (kTraced) {
        // Only a compiled pattern can give up; a shape always answers yes or no.
        if (const auto* compiled = std::get_if<core::Ref<Regex>>(&entry.matcher)) {
          const regex::MatchOutcome::Kind kind = regex::is_match(**compiled, member.key, budget).kind;
          if (kind == regex::MatchOutcome::Kind::GivenUp) {
            open = true;
            // Reports this one pattern as undecided and goes on, since a later pattern may still
            // match for certain.
            given_up(&entry.node, member);
            continue;
          }
          hit = kind == regex::MatchOutcome::Kind::Match;
        } else {
          hit = fused_matcher_matches<Regex>(entry.matcher, member.key, budget);
        }
      } else {
        hit = fused_matcher_matches<Regex>(entry.matcher, member.key, budget);
      }
      if (!hit) continue;
      matched = true;
      if (!apply(Role::Pattern, entry.node, member)) return false;
    }
    // One certain match settles that the member is no leftover, even if another pattern gave up on
    // it.
    if (matched) continue;
    if constexpr (kTraced) {
      if (open) {
        // The null node says that no pattern matched for certain and at least one gave up. Whether
        // the member is a leftover is then open, so `leftover` must not see it.
        given_up(nullptr, member);
        continue;
      }
    }
    if (!leftover(member)) return false;
  }
  return true;
}

// The error sits at the object, not at a member. validate passes the one name it stopped at;
// iter_errors and evaluate pass all the leftover names together.
template <class Regex>
BoxedError FusedObjectValidator<Regex>::unexpected_error(const json::Value& instance,
                                                         const LazyLocation& location,
                                                         const EvaluationPathNode* path,
                                                         std::vector<std::string> names) const {
  return make_error(ValidationErrorKind::additional_properties(std::move(names)),
                    parts_.additional_location, instance, location, path);
}

// Requires a folded name, since required_name is dereferenced. evaluate asks for the error without
// the absolute location, validate and iter_errors with it.
template <class Regex>
BoxedError FusedObjectValidator<Regex>::missing_required_error(const json::Value& instance,
                                                               const LazyLocation& location,
                                                               const EvaluationPathNode* path,
                                                               bool with_absolute) const {
  return required_error(parts_.required_location, instance, location, path,
                        parts_.required_name->name,
                        with_absolute ? parts_.required_absolute : AbsoluteLocation{});
}

template <class Regex>
bool FusedObjectValidator<Regex>::is_valid(const json::Value& instance,
                                           ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  bool required_met = false;
  const auto leftover = [&](const json::Member& member) {
    // Without an additional subschema the object is closed, so a leftover member fails at once.
    return parts_.additional && node_is_valid(*parts_.additional, member.value, context);
  };
  if (!parts_.required_name) {
    return walk(
        *object, context.match_budget(), required_met,
        [&](Role, const SchemaNode& node, const json::Member& member) {
          return node_is_valid(node, member.value, context);
        },
        leftover);
  }
  // With a required name, the first four array or object values wait until the walk is over, so
  // that an undeclared name, the missing name or a failing scalar answers before nested values are
  // validated.
  constexpr std::size_t kDeferred = 4;
  // Take {"a": {}, "b": [], "c": 1} with "d" required and a, b and c declared: a and b are put
  // aside, c is checked, and the absent d answers false before a or b is entered. A fifth nested
  // value finds the array full and is checked on the spot. The pointers refer to the schema's
  // nodes and to the instance, which both outlast the call.
  std::array<std::pair<const SchemaNode*, const json::Value*>, kDeferred> deferred;
  std::size_t waiting = 0;
  const bool walked = walk(
      *object, context.match_budget(), required_met,
      [&](Role, const SchemaNode& node, const json::Member& member) {
        if (waiting < kDeferred && (member.value.is_array() || member.value.is_object())) {
          deferred[waiting++] = {&node, &member.value};
          return true;
        }
        return node_is_valid(node, member.value, context);
      },
      leftover);
  // The cheap answers come first. The waiting values must still be checked before true is
  // returned, because the walk accepted them unseen.
  if (!walked || !required_met) return false;
  for (std::size_t i = 0; i < waiting; ++i) {
    if (!node_is_valid(*deferred[i].first, *deferred[i].second, context)) return false;
  }
  return true;
}

template <class Regex>
BoxedError FusedObjectValidator<Regex>::validate(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  BoxedError error;
  bool required_met = false;
  // The result of the walk is not needed: it stops early exactly when `error` is set.
  walk(
      *object, context.match_budget(), required_met,
      [&](Role, const SchemaNode& node, const json::Member& member) {
        const LazyLocation child = location.push_property(member.key);
        error = node_validate(node, member.value, child, path, context);
        return error == nullptr;
      },
      [&](const json::Member& member) {
        if (parts_.additional) {
          const LazyLocation child = location.push_property(member.key);
          error = node_validate(*parts_.additional, member.value, child, path, context);
        } else {
          // The walk ends here, so the error names only the first unexpected member, even if more
          // follow.
          error = unexpected_error(instance, location, path, {member.key});
        }
        return error == nullptr;
      });
  if (error != nullptr) return error;
  // A missing name is reported only when no member failed, so a member's error takes precedence.
  if (parts_.required_name && !required_met) {
    return missing_required_error(instance, location, path, true);
  }
  return nullptr;
}

// The callbacks always return true, so the walk covers the whole object and no error hides
// another. Unexpected names are gathered on the way: undeclared x and y give one error naming
// both, placed after the errors of the members' values. A missing required name comes last.
template <class Regex>
void FusedObjectValidator<Regex>::iter_errors(const json::Value& instance,
                                              const LazyLocation& location,
                                              const EvaluationPathNode* path,
                                              ValidationContext& context,
                                              ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  std::vector<std::string> unexpected;
  bool required_met = false;
  walk(
      *object, context.match_budget(), required_met,
      [&](Role, const SchemaNode& node, const json::Member& member) {
        const LazyLocation child = location.push_property(member.key);
        node_iter_errors(node, member.value, child, path, context, errors);
        return true;
      },
      [&](const json::Member& member) {
        if (parts_.additional) {
          const LazyLocation child = location.push_property(member.key);
          node_iter_errors(*parts_.additional, member.value, child, path, context, errors);
        } else {
          unexpected.push_back(member.key);
        }
        return true;
      });
  if (!unexpected.empty()) {
    errors.push_back(unexpected_error(instance, location, path, std::move(unexpected)));
  }
  if (parts_.required_name && !required_met) {
    errors.push_back(missing_required_error(instance, location, path, true));
  }
}

template <class Regex>
EvaluationResult FusedObjectValidator<Regex>::evaluate(const json::Value& instance,
                                                       const LazyLocation& location,
                                                       const EvaluationPathNode* path,
                                                       ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return EvaluationResult::valid_result();
  // Collects the leftover names. They become the annotation when there is an additional subschema,
  // and the names in the error when the object is closed.
  std::vector<std::string> names;
  names.reserve(object->size());
  // The pattern-only shapes list the names the patterns took, once per matching pattern.
  const bool patterns_only = parts_.has_patterns && !parts_.properties;
  std::vector<std::string> matched;
  if (patterns_only) matched.reserve(object->size());
  ChildLinker children;
  bool required_met = false;
  // Links one child node for each subschema applied, so a member that is declared and also matches
  // a pattern gets two children.
  const auto push = [&](const SchemaNode& node, const json::Member& member) {
    const LazyLocation child = location.push_property(member.key);
    const Location child_location = member_instance_location(context, child);
    children.push(context.arena(),
                  evaluate_child_node(node, member.value, child, child_location, path, context));
  };
  walk(
      *object, context.match_budget(), required_met,
      [&](Role role, const SchemaNode& node, const json::Member& member) {
        if (patterns_only && role == Role::Pattern) matched.push_back(member.key);
        push(node, member);
        return true;
      },
      [&](const json::Member& member) {
        names.push_back(member.key);
        if (parts_.additional) push(*parts_.additional, member);
        return true;
      });
  // Added after the walk, so this node follows the children of the members. If no pattern matched
  // there is no node, rather than one with an empty list.
  if (!matched.empty()) {
    children.push(context.arena(),
                  patterns_annotation_node(location, path, context, std::move(matched)));
  }
  json::ValueRef annotation;
  switch (parts_.annotation) {
    case AdditionalAnnotation::None:
      break;
    case AdditionalAnnotation::AllNames: {
      std::vector<std::string> all;
      all.reserve(object->size());
      for (const json::Member& member : *object) all.push_back(member.key);
      annotation = names_to_json_array(std::move(all));
      break;
    }
    case AdditionalAnnotation::WhenAny:
      if (!names.empty()) annotation = names_to_json_array(names);
      break;
    case AdditionalAnnotation::Always:
      annotation = names_to_json_array(names);
      break;
  }
  // Only the children decide validity at this point. Unexpected names and a missing required name
  // are the object's own errors, and add_error_entry makes the result invalid for them below.
  EvaluationResult result = children.all_valid()
                                ? EvaluationResult::valid_result(std::move(annotation))
                                : EvaluationResult::invalid_result({}, std::move(annotation));
  children.finish(result);
  if (!parts_.additional && !names.empty()) {
    add_error_entry(result,
                    error_to_output_entry(*unexpected_error(instance, location, path,
                                                            std::move(names))));
  }
  if (parts_.required_name && !required_met) {
    add_error_entry(result, error_to_output_entry(
                                *missing_required_error(instance, location, path, false)));
  }
  return result;
}

// Builds the node that carries only the "patternProperties" annotation. It is valid even if a
// matched value failed, because such failures are in the children that evaluate pushed for the
// members.
template <class Regex>
EvaluationNode FusedObjectValidator<Regex>::patterns_annotation_node(
    const LazyLocation& location, const EvaluationPathNode* path, ValidationContext& context,
    std::vector<std::string> matched) const {
  EvaluationNode node;
  // Reached through a reference, the node's evaluation path runs through it, like its siblings'.
  node.evaluation_path = path != nullptr
                             ? evaluation_path_location(context, path, parts_.patterns_location)
                             : parts_.patterns_location;
  node.schema_location = parts_.patterns_absolute
                             ? Location::from_text(parts_.patterns_absolute->text())
                             : parts_.patterns_location;
  node.absolute_keyword_location = parts_.patterns_absolute;
  node.instance_location = materialize_location(location);
  node.annotations = names_to_json_array(std::move(matched));
  node.valid = true;
  return node;
}

template <class Regex>
bool FusedObjectValidator<Regex>::trace(const json::Value& instance, const LazyLocation& location,
                                        TraceCallback callback, ValidationContext& context) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    callback(TraceEvent{location, keyword_location(), TraceOutcome::NotApplicable});
    return true;
  }
  // One tally for each keyword, since the shared walk mixes their members while trace must report
  // each keyword by itself. A member both declared and matched by a pattern counts in two of them.
  std::optional<AllHold> properties_tally;
  std::optional<AllHold> patterns_tally;
  std::optional<AllHold> additional_tally;
  bool left_over = false;
  bool left_open = false;
  bool required_met = false;
  walk(
      *object, context.match_budget(), required_met,
      [&](Role role, const SchemaNode& node, const json::Member& member) {
        const LazyLocation child = location.push_property(member.key);
        const TraceAnswer held = node_trace_answer(node, member.value, child, callback, context);
        report(callback, child, node.location(), held);
        fold(role == Role::Property ? properties_tally : patterns_tally, held);
        return true;
      },
      [&](const json::Member& member) {
        if (parts_.additional) {
          const LazyLocation child = location.push_property(member.key);
          fold(additional_tally,
               node_trace_answer(*parts_.additional, member.value, child, callback, context));
        } else {
          left_over = true;
        }
        return true;
      },
      [&](const SchemaNode* node, const json::Member& member) {
        // A given-up match: whether the pattern's subschema, or else the additional one, applies
        // to the member is open; neither is traced for it.
        const LazyLocation child = location.push_property(member.key);
        // A node names the pattern that gave up. The null call follows only if no other pattern
        // matched, so a member with one given-up pattern and no match counts as open for the
        // patterns and then for "additionalProperties" too.
        if (node != nullptr) {
          report(callback, child, node->location(), TraceAnswer::open());
          fold(patterns_tally, TraceAnswer::open());
        } else if (parts_.additional) {
          fold(additional_tally, TraceAnswer::open());
        } else {
          left_open = true;
        }
      });
  AllHold all;
  // Reports the outcome of one keyword and folds it into the object's answer. Only a violated or
  // undecided keyword is added; satisfied and not applicable ones leave the answer as it is.
  const auto close = [&](const Location& keyword, TraceOutcome outcome) {
    callback(TraceEvent{location, keyword, outcome});
    if (outcome == TraceOutcome::Violated) all.add(TraceAnswer::decided(false));
    if (outcome == TraceOutcome::NotEvaluated) all.add(TraceAnswer::open());
  };
  if (parts_.properties) close(parts_.properties_location, tally_outcome(properties_tally));
  if (parts_.has_patterns) close(parts_.patterns_location, tally_outcome(patterns_tally));
  if (parts_.additional) {
    close(parts_.additional->location(), tally_outcome(additional_tally));
  } else {
    // A certain leftover outweighs an open one: if x is undeclared for certain and a pattern gave
    // up on y, the object is violated whatever y turns out to be.
    close(parts_.additional_location, left_over   ? TraceOutcome::Violated
                                      : left_open ? TraceOutcome::NotEvaluated
                                                  : TraceOutcome::Satisfied);
  }
  // The single item and the keyword share one outcome, as the keyword holds exactly when its only
  // name is present. The item is reported first.
  if (parts_.required_name) {
    const TraceOutcome outcome = required_met ? TraceOutcome::Satisfied : TraceOutcome::Violated;
    close(parts_.required_item_location, outcome);
    close(parts_.required_location, outcome);
  }
  return give_answer(context, all.answer());
}

// The template definitions live in this .cc, so other files can link only against the
// instantiations listed here. Another regex engine type would need its own line for the class and
// for both free functions.
template class FusedObjectValidator<regex::AutomatonRegex>;
template class FusedObjectValidator<regex::BacktrackingRegex>;
template bool fused_matcher_matches<regex::AutomatonRegex>(
    const FusedPatternMatcher<regex::AutomatonRegex>&, std::string_view, regex::MatchBudget*);
template bool fused_matcher_matches<regex::BacktrackingRegex>(
    const FusedPatternMatcher<regex::BacktrackingRegex>&, std::string_view, regex::MatchBudget*);
template DeclaredPatternMatches build_declared_pattern_matches<regex::AutomatonRegex>(
    const PropertyTable&, const FusedPatternList<regex::AutomatonRegex>&);
template DeclaredPatternMatches build_declared_pattern_matches<regex::BacktrackingRegex>(
    const PropertyTable&, const FusedPatternList<regex::BacktrackingRegex>&);

// ---- ClosedObjectValidator ----

bool ClosedObjectValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  // Values that are not objects hold, as the keyword says nothing about them.
  const json::Object* object = instance.if_object();
  return object == nullptr || object->empty();
}

BoxedError ClosedObjectValidator::validate(const json::Value& instance,
                                           const LazyLocation& location,
                                           const EvaluationPathNode* path,
                                           ValidationContext&) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr || object->empty()) return nullptr;
  // The first member's value, at the object's own location.
  return false_schema_error(location_, object->begin()->value, location, path);
}

void ClosedObjectValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                        const EvaluationPathNode* path,
                                        ValidationContext& context, ErrorList& errors) const {
  // Delegates to validate, so an object with several members still yields a single error.
  if (BoxedError error = validate(instance, location, path, context)) {
    errors.push_back(std::move(error));
  }
}

EvaluationResult ClosedObjectValidator::evaluate(const json::Value& instance,
                                                 const LazyLocation& location,
                                                 const EvaluationPathNode* path,
                                                 ValidationContext& context) const {
  if (BoxedError error = validate(instance, location, path, context)) {
    return EvaluationResult::invalid_result({error_to_output_entry(*error)});
  }
  return EvaluationResult::valid_result();
}

bool ClosedObjectValidator::trace(const json::Value& instance, const LazyLocation& location,
                                  TraceCallback callback, ValidationContext&) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  // An empty object is the only object that satisfies the keyword.
  return report(callback, location, location_, object->empty());
}

// ---- compile ----

CompileResult compile_additional_properties(const CompileContext& context,
                                            const json::Value& parent, const json::Value& value) {
  // The siblings are read from the enclosing schema object, so without one there is nothing to
  // build.
  const json::Object* holder = parent.if_object();
  if (holder == nullptr) return nullptr;
  const json::Value* properties = holder->find("properties");
  const json::Value* patterns = holder->find("patternProperties");
  // Checked before compile_fused, which calls as_object() on the patterns without looking at their
  // type.
  if (patterns != nullptr && !patterns->is_object()) {
    return core::fail(keywords::keyword_value_type_error(context.location(), "patternProperties",
                                                         *patterns, numbers::JsonType::Object));
  }
  // The configured engine matters only when there are patterns, since it decides which regex type
  // the pattern list holds.
  if (patterns != nullptr &&
      regex::engine_of(context.config().pattern_options()) == regex::PatternEngine::Backtracking) {
    return compile_fused<regex::BacktrackingRegex>(context, *holder, properties, patterns, value);
  }
  // Without patterns the engine plays no part; one instantiation serves.
  return compile_fused<regex::AutomatonRegex>(context, *holder, properties, patterns, value);
}

}  // namespace kestrova::validator::objects
