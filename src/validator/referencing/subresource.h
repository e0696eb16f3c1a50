// Where a schema object holds further schemas. Which keywords hold subschemas, and in which shape,
// depends on the draft; the table behind `subschema_shape` is the one place that knows it, and every
// walk over subschemas of this system follows it:
//
// - `SubresourceIterator` yields every subschema directly inside one schema object, lazily;
// - `walk_subresources` is one step of a depth-first walk with an explicit stack that carries JSON
//   Pointers, leaving out subschemas that are resources of their own;
// - `index_subresources` runs that walk over a whole document and lists, for every anchor of its
//   root resource, the pointer of the schema object that declares it.
//
// A subschema is read under the draft its own "$schema" names, else under its parent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "validator/referencing/draft.h"

namespace kestrova::validator::referencing {

// How a keyword's value holds subschemas.
enum class SubschemaShape : std::uint8_t {
  One,              // the value itself, whatever its type
  OneIfObject,      // the value when it is an object
  Array,            // each element of an array value
  Object,           // each member value of an object value, in key order
  ArrayOrOne,       // each element of an array value, else the value itself
  ObjectOfObjects,  // each member value of an object value that is itself an object
};

// The shape in which `keyword` holds subschemas under `draft`, for the walks that carry pointers
// (`walk_subresources`, the registry's resource walks and the resolver's walk of a fragment's
// segments); nothing when it holds none.
[[nodiscard]] std::optional<SubschemaShape> subschema_shape(Draft draft, std::string_view keyword) noexcept;

// The widest shape in which `keyword` holds subschemas under some draft (one rather than one if
// object, array or one rather than array or one), for walks that read a schema whatever its draft
// and must not pass by what any draft reads as a subschema: the schema analysis' scans, the
// schema preparation of the loader, the coverage side's report lines. Nothing for a keyword that
// holds no subschemas under any draft.
[[nodiscard]] std::optional<SubschemaShape> subschema_shape_in_any_draft(std::string_view keyword) noexcept;

// Whether `keyword` holds definitions: subschemas that apply only where a reference names them
// ("$defs", "definitions"), not where they stand.
[[nodiscard]] bool holds_definitions(std::string_view keyword) noexcept;

// Whether a value of this shape holds its subschemas by member name (an object of subschemas).
[[nodiscard]] constexpr bool holds_named_subschemas(SubschemaShape shape) noexcept {
  return shape == SubschemaShape::Object || shape == SubschemaShape::ObjectOfObjects;
}

// The subschemas one member (keyword, value) of a schema object holds, in order.
class SubschemaSequence {
 public:
  SubschemaSequence() = default;
  SubschemaSequence(SubschemaShape shape, const json::Value& value) noexcept;

  // The next subschema, or nullptr when the sequence is done.
  [[nodiscard]] const json::Value* next() noexcept;

 private:
  const json::Value* single_ = nullptr;
  const json::Value* elements_ = nullptr;  // array elements
  const json::Member* members_ = nullptr;  // object members
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  bool objects_only_ = false;
};

// The subschemas one member (keyword, value) of a schema object holds under `draft`, as
// `SubresourceIterator` sees them: like `subschema_shape`, except that under Draft201909
// "dependencies" holds none.
[[nodiscard]] SubschemaSequence subresource_keywords(Draft draft, std::string_view keyword,
                                                     const json::Value& value) noexcept;

// Every subschema directly inside one schema object: members in ascending key order, each member's
// subschemas in its shape's order. Subschemas that declare an identifier are yielded too. Carries no
// pointer and no draft; a non-object value yields nothing.
class SubresourceIterator {
 public:
  SubresourceIterator(const json::Value& schema, Draft draft) noexcept;

  // The next subschema, or nullptr once every member is done (and on every later call).
  [[nodiscard]] const json::Value* next() noexcept;

 private:
  const json::Member* member_ = nullptr;
  const json::Member* end_ = nullptr;
  Draft draft_;
  SubschemaSequence current_;
};

// The iterator's next subschema, or nullptr once it is done.
[[nodiscard]] inline const json::Value* next_subresource(SubresourceIterator& iterator) noexcept {
  return iterator.next();
}

// How a subschema's pointer extends its parent's.
struct PathStep {
  enum class Kind : std::uint8_t { Root, Keyword, KeywordAndIndex, KeywordAndMember };

  Kind kind = Kind::Root;
  std::string_view keyword;  // borrowed from the document
  std::uint64_t index = 0;
  std::string_view member;   // borrowed from the document

  // Appends the step to `pointer`, escaping names.
  void append_to(std::string& pointer) const;
};

// One entry of the walk stack.
struct SubresourceEntry {
  const json::Value* value = nullptr;  // borrowed from the document
  std::size_t parent_length = 0;       // bytes of the parent's pointer text
  Draft draft = Draft::Draft202012;
  PathStep step;
};

// Pushes onto `stack` every subschema of `parent` that is not a resource of its own, each with its
// draft (the child draft rule) and its step, in key order and then shape order; a stack that is
// popped from the back therefore visits siblings last-first.
void walk_subresources(Draft parent_draft, const json::Value& parent,
                       std::vector<SubresourceEntry>& stack, std::size_t parent_length);

// One anchor of a document's root resource and the pointer of the schema object declaring it.
struct AnchorPointer {
  std::string_view name;  // borrowed from the document
  std::string pointer;

  friend bool operator==(const AnchorPointer&, const AnchorPointer&) = default;
};

// Every anchor of the root resource of `document` (read under `draft`), duplicates included, in
// visiting order. The root itself is always visited, whatever identifier it declares.
[[nodiscard]] std::vector<AnchorPointer> index_subresources(const json::Value& document, Draft draft);

}  // namespace kestrova::validator::referencing
