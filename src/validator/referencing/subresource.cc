// The subschema keyword table has one row per keyword and one column per draft (Unknown reads like
// 2020-12). The walk keeps an explicit stack, so a document's depth is limited only by memory, and
// one pointer buffer that is cut back to the parent's length and extended for each entry; only the
// pointers of recorded anchors are copied out of it.
#include "validator/referencing/subresource.h"

#include <array>
#include <charconv>
#include <utility>

#include "validator/referencing/pointer.h"
#include "validator/referencing/resource.h"

namespace kestrova::validator::referencing {
namespace {

using enum SubschemaShape;

// A column value that means "no subschema keyword under this draft".
constexpr std::optional<SubschemaShape> kNone = std::nullopt;

struct KeywordRow {
  std::string_view keyword;
  // Draft4, Draft6, Draft7, Draft201909, Draft202012.
  std::array<std::optional<SubschemaShape>, 5> shapes;
  bool definitions = false;  // its subschemas apply only where a reference names them
};

constexpr KeywordRow kKeywordTable[] = {
    {"$defs", {Object, kNone, kNone, Object, Object}, true},
    {"definitions", {Object, Object, Object, Object, Object}, true},
    {"properties", {Object, Object, Object, Object, Object}},
    {"patternProperties", {Object, Object, Object, Object, Object}},
    {"dependentSchemas", {Object, kNone, kNone, Object, Object}},
    {"dependencies", {ObjectOfObjects, ObjectOfObjects, ObjectOfObjects, ObjectOfObjects, kNone}},
    {"allOf", {Array, Array, Array, Array, Array}},
    {"anyOf", {Array, Array, Array, Array, Array}},
    {"oneOf", {Array, Array, Array, Array, Array}},
    {"prefixItems", {Array, kNone, kNone, kNone, Array}},
    {"items", {ArrayOrOne, ArrayOrOne, ArrayOrOne, ArrayOrOne, One}},
    {"additionalItems", {OneIfObject, One, One, One, kNone}},
    {"additionalProperties", {OneIfObject, One, One, One, One}},
    {"not", {One, One, One, One, One}},
    {"if", {One, kNone, One, One, One}},
    {"then", {One, kNone, One, One, One}},
    {"else", {One, kNone, One, One, One}},
    {"contains", {One, One, One, One, One}},
    {"propertyNames", {One, One, One, One, One}},
    {"contentSchema", {One, kNone, kNone, One, One}},
    {"unevaluatedItems", {One, kNone, kNone, One, One}},
    {"unevaluatedProperties", {One, kNone, kNone, One, One}},
};

std::size_t draft_column(Draft draft) noexcept {
  return draft == Draft::Unknown ? 4 : static_cast<std::size_t>(draft);
}

// The wider of two shapes of one keyword: one takes in one if object, array or one takes in array
// and one. Any other pair (a row that mixes the object shapes with the others) stops the build.
constexpr SubschemaShape wider(SubschemaShape a, SubschemaShape b) {
  if (a == b) return a;
  const auto pair = [&](SubschemaShape x, SubschemaShape y) { return (a == x && b == y) || (a == y && b == x); };
  if (pair(One, OneIfObject)) return One;
  if (pair(ArrayOrOne, Array) || pair(ArrayOrOne, One) || pair(Array, One)) return ArrayOrOne;
  throw "a keyword holds subschemas in shapes that do not widen into one";
}

// The shapes of every draft of one keyword merged into one.
constexpr std::optional<SubschemaShape> widest_shape(std::string_view keyword) {
  for (const KeywordRow& row : kKeywordTable) {
    if (row.keyword != keyword) continue;
    std::optional<SubschemaShape> widest;
    for (const std::optional<SubschemaShape>& shape : row.shapes) {
      if (shape) widest = widest ? wider(*widest, *shape) : *shape;
    }
    return widest;
  }
  return std::nullopt;
}

// Each row's widest shape, in the table's order.
constexpr auto kWidestShapes = [] {
  std::array<std::optional<SubschemaShape>, std::size(kKeywordTable)> widest{};
  for (std::size_t i = 0; i < std::size(kKeywordTable); ++i) widest[i] = widest_shape(kKeywordTable[i].keyword);
  return widest;
}();

static_assert(widest_shape("items") == ArrayOrOne && widest_shape("additionalProperties") == One &&
              widest_shape("additionalItems") == One && widest_shape("dependencies") == ObjectOfObjects &&
              widest_shape("$ref") == std::nullopt);

// Whether the value of a keyword of this shape is an array whose elements are the subschemas; that
// decides whether a step carries an index.
bool holds_elements(SubschemaShape shape, const json::Value& value) noexcept {
  return (shape == Array || shape == ArrayOrOne) && value.is_array();
}

}  // namespace

std::optional<SubschemaShape> subschema_shape(Draft draft, std::string_view keyword) noexcept {
  for (const KeywordRow& row : kKeywordTable) {
    if (row.keyword == keyword) return row.shapes[draft_column(draft)];
  }
  return std::nullopt;
}

std::optional<SubschemaShape> subschema_shape_in_any_draft(std::string_view keyword) noexcept {
  for (std::size_t i = 0; i < std::size(kKeywordTable); ++i) {
    if (kKeywordTable[i].keyword == keyword) return kWidestShapes[i];
  }
  return std::nullopt;
}

bool holds_definitions(std::string_view keyword) noexcept {
  for (const KeywordRow& row : kKeywordTable) {
    if (row.keyword == keyword) return row.definitions;
  }
  return false;
}

SubschemaSequence subresource_keywords(Draft draft, std::string_view keyword,
                                       const json::Value& value) noexcept {
  if (draft == Draft::Draft201909 && keyword == "dependencies") return SubschemaSequence();
  const std::optional<SubschemaShape> shape = subschema_shape(draft, keyword);
  return shape ? SubschemaSequence(*shape, value) : SubschemaSequence();
}

SubschemaSequence::SubschemaSequence(SubschemaShape shape, const json::Value& value) noexcept {
  switch (shape) {
    case One:
      single_ = &value;
      break;
    case OneIfObject:
      if (value.is_object()) single_ = &value;
      break;
    case Array:
    case ArrayOrOne:
      if (const json::Array* array = value.if_array()) {
        elements_ = array->data();
        size_ = array->size();
      } else if (shape == ArrayOrOne) {
        single_ = &value;
      }
      break;
    case Object:
    case ObjectOfObjects:
      if (const json::Object* object = value.if_object()) {
        members_ = object->begin();
        size_ = object->size();
        objects_only_ = shape == ObjectOfObjects;
      }
      break;
  }
}

const json::Value* SubschemaSequence::next() noexcept {
  if (single_ != nullptr) return std::exchange(single_, nullptr);
  while (position_ < size_) {
    const std::size_t at = position_++;
    if (elements_ != nullptr) return &elements_[at];
    const json::Value& value = members_[at].value;
    if (!objects_only_ || value.is_object()) return &value;
  }
  return nullptr;
}

SubresourceIterator::SubresourceIterator(const json::Value& schema, Draft draft) noexcept : draft_(draft) {
  if (const json::Object* object = schema.if_object()) {
    member_ = object->begin();
    end_ = object->end();
  }
}

const json::Value* SubresourceIterator::next() noexcept {
  while (true) {
    if (const json::Value* subschema = current_.next()) return subschema;
    if (member_ == end_) return nullptr;
    const json::Member& member = *member_++;
    current_ = subresource_keywords(draft_, member.key, member.value);
  }
}

void PathStep::append_to(std::string& pointer) const {
  if (kind == Kind::Root) return;
  pointer.push_back('/');
  push_pointer_token(pointer, keyword);
  if (kind == Kind::KeywordAndIndex) {
    char digits[20];
    const auto written = std::to_chars(digits, digits + sizeof digits, index);
    pointer.push_back('/');
    pointer.append(digits, written.ptr);
  } else if (kind == Kind::KeywordAndMember) {
    pointer.push_back('/');
    push_pointer_token(pointer, member);
  }
}

void walk_subresources(Draft parent_draft, const json::Value& parent,
                       std::vector<SubresourceEntry>& stack, std::size_t parent_length) {
  const json::Object* object = parent.if_object();
  if (object == nullptr) return;
  const auto push = [&](const json::Value& subschema, PathStep step) {
    const Draft draft = draft_of_schema(parent_draft, subschema);
    if (resource_id(draft, subschema)) return;  // a resource of its own: not this walk's business
    stack.push_back(SubresourceEntry{&subschema, parent_length, draft, step});
  };
  for (const json::Member& member : *object) {
    const auto shape = subschema_shape(parent_draft, member.key);
    if (!shape) continue;
    const json::Value& value = member.value;
    if (holds_elements(*shape, value)) {
      const json::Array& elements = value.as_array();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        push(elements[i], PathStep{PathStep::Kind::KeywordAndIndex, member.key, i, {}});
      }
    } else if (*shape == Object || *shape == ObjectOfObjects) {
      if (const json::Object* members = value.if_object()) {
        for (const json::Member& inner : *members) {
          if (*shape == ObjectOfObjects && !inner.value.is_object()) continue;
          push(inner.value, PathStep{PathStep::Kind::KeywordAndMember, member.key, 0, inner.key});
        }
      }
    } else if (*shape != Array && (*shape != OneIfObject || value.is_object())) {
      push(value, PathStep{PathStep::Kind::Keyword, member.key, 0, {}});
    }
  }
}

std::vector<AnchorPointer> index_subresources(const json::Value& document, Draft draft) {
  std::vector<AnchorPointer> anchors;
  std::vector<SubresourceEntry> stack;
  stack.push_back(SubresourceEntry{&document, 0, draft, PathStep{}});
  std::string pointer;
  while (!stack.empty()) {
    const SubresourceEntry entry = stack.back();
    stack.pop_back();
    pointer.resize(entry.parent_length);
    entry.step.append_to(pointer);
    for (const Anchor& anchor : collect_anchors(entry.draft, *entry.value)) {
      anchors.push_back(AnchorPointer{anchor.name(), pointer});
    }
    if (entry.value->is_object()) walk_subresources(entry.draft, *entry.value, stack, pointer.size());
  }
  return anchors;
}

}  // namespace kestrova::validator::referencing
