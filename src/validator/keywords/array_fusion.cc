/*
 * Decides whether the array keywords of a schema object can share one validator, and builds that
 * validator. The check has to come first: compile_fused_array does not repeat it, and
 * array_limit_record relies on limits already found acceptable. Building picks either a typed
 * check or a compiled node for the items, then fills one shared ArrayChecks record that both the
 * validator and the caller hold.
 */
#include "validator/keywords/array_fusion.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "validator/keywords/applicator.h"
#include "validator/keywords/fused_array.h"
#include "validator/keywords/size_limits.h"
#include "validator/keywords/typed_items.h"
#include "validator/numbers/readings.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::keywords {

namespace {

using referencing::Vocabulary;

// Empty text is refused here, since the loop alone would let it through. A sign, point or exponent
// also fails, so "10" passes but "+10", "1.0" and "1e1" do not.
bool all_digits(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An absent limit does not stand in the way of fusion. A present one does when a custom keyword
// has taken over its name, because the fused validator would bypass that keyword.
bool limit_fuses(const CompileContext& context, const json::Object& object,
                 std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr) return true;
  if (context.config().custom_keyword(name) != nullptr) return false;
  return keywords::array_limit_is_acceptable(context.draft(), *value);
}

// Integer and IntegerDraft4 stay apart because they are checked differently, one by value and the
// other by spelling. The final return covers a value outside the enumerators.
keywords::ItemsCheckKind check_kind(keywords::ItemType type) noexcept {
  using keywords::ItemsCheckKind;
  switch (type) {
    case keywords::ItemType::Number: return ItemsCheckKind::Number;
    case keywords::ItemType::String: return ItemsCheckKind::String;
    case keywords::ItemType::Boolean: return ItemsCheckKind::Boolean;
    case keywords::ItemType::Integer: return ItemsCheckKind::IntegerByValue;
    case keywords::ItemType::IntegerDraft4: return ItemsCheckKind::IntegerBySpelling;
  }
  return ItemsCheckKind::Node;
}

}  // namespace

bool array_fusion_applies(const CompileContext& context, const json::Value& schema) {
  if (!context.config().fuse_array_keywords()) return false;
  const json::Object* object = schema.if_object();
  if (object == nullptr) return false;
  const json::Value* items = object->find("items");
  // `items` may be an object or false. True and the array form are left to the separate keywords.
  if (items == nullptr || !(items->is_object() || (items->is_bool() && !items->as_bool()))) {
    return false;
  }
  const json::Value* type = object->find("type");
  // Only the plain string counts; a list such as ["array"] does not fuse.
  if (type == nullptr || !type->is_string() || type->as_string() != "array") return false;
  const Draft draft = context.draft();
  // For these drafts both vocabularies must be active, since the fused keywords are spread over
  // the two. Other drafts skip this test.
  if ((draft == Draft::Draft201909 || draft == Draft::Draft202012 || draft == Draft::Unknown) &&
      !(context.has_vocabulary(Vocabulary::Kind::Validation) &&
        context.has_vocabulary(Vocabulary::Kind::Applicator))) {
    return false;
  }
  for (const std::string_view other :
       {"prefixItems", "additionalItems", "contains", "unevaluatedItems", "uniqueItems"}) {
    if (object->find(other) != nullptr) return false;
  }
  const CompileConfig& config = context.config();
  if (config.custom_keyword("type") != nullptr || config.custom_keyword("items") != nullptr) {
    return false;
  }
  return limit_fuses(context, *object, "minItems") && limit_fuses(context, *object, "maxItems");
}

// Tries the cheapest reading first. Under draft 4, "3" passes but "3.0" stops at the draft test;
// under a later draft "3.0" equals its truncation and passes, while "2.5" and "-1" fail the last
// line.
bool array_limit_is_acceptable(Draft draft, const json::Value& value) {
  const json::Number* number = value.if_number();
  if (number == nullptr) return false;
  const std::string_view text = number->text();
  if (all_digits(text)) return true;
  if (text.starts_with('+') && numbers::read_u64(text)) return true;
  if (draft == Draft::Draft4) return false;
  const std::optional<double> x = numbers::read_finite_f64(text);
  return x && *x >= 0 && std::trunc(*x) == *x;
}

std::optional<ArrayChecks::Limit> array_limit_record(const CompileContext& context,
                                                     const json::Value& schema,
                                                     std::string_view name) {
  const json::Value* value = schema.get(name);
  if (value == nullptr) return std::nullopt;
  // Acceptable limits always read; digits beyond 64 bits and huge floats saturate.
  const std::uint64_t limit =
      read_size_limit(*value, context.draft()).value_or(std::numeric_limits<std::uint64_t>::max());
  return ArrayChecks::Limit{keyword_record(context, join_location(context.location(), name)),
                            limit};
}

core::Result<FusedArray, BoxedCompileError> compile_fused_array(const CompileContext& context,
                                                         const json::Value& schema,
                                                         const json::Value& items) {
  ItemsCheckKind kind = ItemsCheckKind::Node;
  BoxedValidator typed;
  std::optional<SchemaNode> node;
  // Exactly one of `typed` and `node` gets filled. A recognised primitive type needs no compiled
  // node, and otherwise `kind` stays Node and the subschema is compiled under "items".
  if (const std::optional<ItemType> type = classify_items_schema(context, items)) {
    kind = check_kind(*type);
    typed = typed_items_validator(context, *type);
  } else {
    auto compiled = compile_child_schema(context.child("items"), items);
    if (!compiled) return core::fail(std::move(compiled.error()));
    node = std::move(*compiled);
  }

  auto checks = core::make_ref<ArrayChecks>();
  // The records hold once-cells, so they are built in place rather than assigned.
  checks->type.location = join_location(context.location(), "type");
  checks->type.lazy_absolute = context.lazy_absolute_location();
  if (auto limit = array_limit_record(context, schema, "minItems")) {
    checks->min_items.emplace(std::move(*limit));
  }
  if (auto limit = array_limit_record(context, schema, "maxItems")) {
    checks->max_items.emplace(std::move(*limit));
  }
  // A missing limit becomes the bound that can't fail, 0 below and the largest 64-bit value above,
  // so the validator can compare without asking whether a limit exists.
  const std::uint64_t minimum = checks->min_items ? checks->min_items->limit : 0;
  const std::uint64_t maximum =
      checks->max_items ? checks->max_items->limit : std::numeric_limits<std::uint64_t>::max();
  core::Ref<ArrayChecks> shared = checks;
  // Braced initialisers are evaluated left to right, so the validator is built from `shared`
  // before the last member moves it away. Swapping the two would hand the validator an emptied
  // reference.
  FusedArray fused{std::make_unique<FusedArrayValidator>(kind, std::move(typed), std::move(node),
                                                         shared, minimum, maximum),
                   std::move(shared)};
  return fused;
}

}  // namespace kestrova::validator::keywords
