/*
 * Turns the text of a schema reference into the URI and pointer of its target, and finds where the
 * objects that carry an identifier sit inside a document. A reference is first resolved against
 * the current base through the registry; the result is then rewritten to one canonical spelling,
 * and its fragment is decoded into a Location. Answers and document indexes are kept in the
 * SharedCompileState, so a later question in the same build is a lookup.
 */
#include "validator/compiler/reference_locations.h"

#include <string>
#include <vector>

#include "core/internal_error.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"
#include "text/uri.h"
#include "validator/referencing/lookup.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator {

namespace {

// The bytes a fragment keeps as they are: RFC 3986's pchar without its escapes, "/" and "?".
constexpr text::ByteSet kFragmentCharacters = text::ByteSet()
                                                  .with_range('a', 'z')
                                                  .with_range('A', 'Z')
                                                  .with_range('0', '9')
                                                  .with("-._~!$&'()*+,;=:@/?");
// The complement takes in "%", so a percent sign decoded from "%25" is escaped again and the
// rebuilt fragment still decodes to the same pointer.
constexpr text::ByteSet kEscapedInFragment = kFragmentCharacters.complement();

bool declares_resource_or_anchor(const json::Object& object) {
  return object.contains("$anchor") || object.contains("$dynamicAnchor") || object.contains("$id") ||
         object.contains("id");
}

}  // namespace

Location relative_location(const CompileContext& context) {
  const std::string_view text = context.location().text();
  // The offset may equal the size, which leaves an empty relative text; anything larger would make
  // substr throw.
  core::check_invariant(context.resource_base() <= text.size(),
                        "location must start with resource_base");
  if (context.resource_base() == 0) return context.location();
  return Location::from_text(text.substr(context.resource_base()));
}

core::Result<ResolvedReference, referencing::ReferenceError> resolve_reference_uri(
    const CompileContext& context, std::string_view reference) {
  SharedCompileState& state = context.shared();
  const SharedUriRef& base = context.resolver().base_uri();
  if (const auto outer = state.resolved_references.find(base.get());
      outer != state.resolved_references.end()) {
    if (const auto inner = outer->second.references.find(reference);
        inner != outer->second.references.end()) {
      return inner->second;
    }
  }
  auto resolved = referencing::resolve_uri_cached(context.resolver().registry(), *base, reference);
  // A failure is returned without being stored, so the same text is resolved anew when it is asked
  // for again.
  if (!resolved) return core::fail(std::move(resolved.error()));
  ResolvedReference answer{target_uri(*resolved), fragment_pointer_location(**resolved)};
  auto outer = state.resolved_references.find(base.get());
  if (outer == state.resolved_references.end()) {
    using References = decltype(SharedCompileState::ResolvedByBase::references);
    // The map key is a bare address, so the entry is given the base handle as well: the address
    // must not come to belong to another URI while the entry stands.
    outer = state.resolved_references
                .try_emplace(base.get(), SharedCompileState::ResolvedByBase{base, References(&state.arena)})
                .first;
  }
  // The text is copied into the arena because `reference` is only a view of the caller's
  // characters.
  outer->second.references.insert_or_assign(std::pmr::string(reference, &state.arena), answer);
  return answer;
}

SharedUriRef target_uri(const SharedUriRef& uri) {
  const std::string_view text = uri->text();
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return uri;
  const std::string_view fragment = text.substr(hash + 1);
  std::string canonical;
  if (fragment.empty()) {
    // The "#" goes too, so "s.json#" and "s.json" become one target.
    canonical = text.substr(0, hash);
  } else if (fragment.front() == '/' && fragment.find('%') != std::string_view::npos) {
    const std::string pointer = text::percent_decode(fragment);
    // Bytes that are no UTF-8 name no member: the lookup reports them, under the text as written.
    if (!text::is_valid_utf8(pointer)) return uri;
    canonical = text.substr(0, hash + 1);
    // Decoding and encoding again leaves one spelling: "#/a%2Fb" becomes "#/a/b", while "#/a%20b"
    // comes out as it went in, since a space has to stay escaped.
    text::append_percent_encoded(canonical, pointer, kEscapedInFragment);
    if (canonical == text) return uri;
  } else {
    // Anchor names, and pointers without an escape, keep their text and their handle.
    return uri;
  }
  const auto parsed = text::parse_uri(canonical);
  // The canonical text of a URI is a URI; should it not parse, the text as written still names
  // the target, only apart from its other spellings.
  if (!parsed) return uri;
  return referencing::make_shared_uri(text::OwnedUri(*parsed));
}

Location fragment_pointer_location(const referencing::SharedUri& uri) {
  const std::string_view text = uri.text();
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return empty_location();
  const std::string_view fragment = text.substr(hash + 1);
  // An anchor such as "#node" gives the same empty Location as a missing fragment, so this result
  // alone does not tell the two apart.
  if (fragment.empty() || fragment.front() != '/') return empty_location();
  return Location::from_text(text::percent_decode(fragment));
}

std::unordered_map<const json::Value*, Location> index_resource_locations(
    const json::Value& document) {
  // The keys are addresses inside `document`, so the index holds only while the document stays
  // alive and in place.
  std::unordered_map<const json::Value*, Location> index;
  // An explicit stack: documents come from outside and may nest deeper than the call stack allows.
  // Each frame carries its own pointer text; children are pushed in reverse so that they are
  // visited in document order.
  struct Frame {
    const json::Value* value;
    std::string pointer;
  };
  std::vector<Frame> stack;
  stack.push_back({&document, std::string()});
  while (!stack.empty()) {
    // The frame is moved out before the pop because the pushes below may reallocate the stack,
    // which would leave a reference into it dangling.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (const json::Array* items = frame.value->if_array()) {
      for (std::size_t i = items->size(); i-- > 0;) {
        stack.push_back({&(*items)[i], frame.pointer + "/" + std::to_string(i)});
      }
    } else if (const json::Object* object = frame.value->if_object()) {
      // The walk knows no keywords, so an object under "enum" or "const" that happens to have an
      // "id" member is indexed as well.
      if (declares_resource_or_anchor(*object)) {
        index.emplace(frame.value, Location::from_text(frame.pointer));
      }
      const auto members = object->members();
      for (std::size_t i = members.size(); i-- > 0;) {
        std::string pointer = frame.pointer;
        pointer.push_back('/');
        referencing::push_pointer_token(pointer, members[i].key);
        stack.push_back({&members[i].value, std::move(pointer)});
      }
    }
  }
  return index;
}

std::optional<Location> find_resource_location(SharedCompileState& state,
                                               const json::Value& document,
                                               const json::Value& object) {
  auto found = state.resource_locations.find(&document);
  if (found == state.resource_locations.end()) {
    found = state.resource_locations.emplace(&document, index_resource_locations(document)).first;
  }
  const auto entry = found->second.find(&object);
  // The answer is empty both for an object that declares no identifier and for one that is not
  // part of `document`.
  if (entry == found->second.end()) return std::nullopt;
  return entry->second;
}

BoxedCompileError reference_compile_error(referencing::ReferenceError error) {
  // No instance is being validated during a build, hence the null value and the empty instance
  // location.
  return make_compile_error(ValidationErrorKind::referencing(std::move(error)), json::Value::null(),
                            empty_location());
}

}  // namespace kestrova::validator
