#include "coverage/analysis/description_canonicalisation.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/internal_error.h"
#include "core/keyed_hash.h"
#include "coverage/analysis/plain_satisfiable.h"
#include "coverage/analysis/schema_keys.h"
#include "json/shared_value.h"
#include "json/writer.h"
#include "text/percent.h"
#include "validator/canonical/canonicalize/canonicalize.h"
#include "validator/canonical/parse/schema_object_rules.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {

namespace canonical = validator::canonical;
namespace referencing = validator::referencing;

std::optional<AnalysisAnswer> analyse_schema_combined(const json::Value& schema, Draft draft,
                                                      DescriptionCanonicalisation& shared) {
  core::check_invariant(draft != Draft::Unknown, "the combined analysis needs a known draft");
  if (!schema.is_object()) return std::nullopt;
  if (validator::BoxedError error = validator::meta::validate_against_meta_schema(draft, schema)) {
    return AnalysisAnswer(meta_schema_failure(*error));
  }
  // A schema the combined calls answer for identifies no resource anywhere: its base URI is the
  // default one and its registry cannot fail.
  std::optional<UnsatisfiableMap> found = shared.causes_of(schema);
  if (!found) return std::nullopt;
  return AnalysisAnswer(std::move(*found));
}

// ---- The description's combined canonicalisation.

namespace {

// Where the combined document keeps its copies of the measured schemas; its root's "properties"
// name them by "$ref".
constexpr std::string_view kMeasuredKey = "x-kestrova-measured";

// The pointer a local reference names ("#/..." percent-decoded); nothing for any other reference,
// the root included.
std::optional<std::string> local_reference(const json::Value& reference) {
  if (!reference.is_string()) return std::nullopt;
  const std::string_view text = reference.as_string();
  if (!text.starts_with("#/")) return std::nullopt;
  return text::percent_decode_utf8(text.substr(1));
}

std::string_view first_token(std::string_view pointer) {
  const std::string_view rest = pointer.substr(1);
  return rest.substr(0, rest.find('/'));
}

// The local references of one schema through the positions the canonicalisation evaluates under
// `draft`, not following them (siblings of a reference are read from 2019-09 on; definitions only
// through references; members the draft does not read, not at all). False when some position
// identifies a resource, refers dynamically, refers to anything but a pointer below the root, or
// holds a member the canonicalisation gives no node for (found before a call rather than by the
// call stopping at it, such as a boolean exclusive bound after draft 4).
bool scan_references(const json::Value& schema, Draft draft, std::vector<std::string>& out) {
  std::vector<const json::Value*> pending{&schema};
  while (!pending.empty()) {
    const json::Object* object = pending.back()->if_object();
    pending.pop_back();
    if (object == nullptr) continue;
    if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
      std::optional<std::string> pointer = local_reference(*reference);
      if (!pointer) return false;
      out.push_back(std::move(*pointer));
      if (draft != Draft::Draft201909 && draft != Draft::Draft202012) continue;
    }
    for (const json::Member& member : *object) {
      const std::string_view key = member.key.view();
      if (is_identifying(key, draft, member.value)) return false;
      const canonical::MemberRule rule = canonical::member_rule(key, member.value, draft, false);
      if (rule == canonical::MemberRule::NoNode) return false;
      // Only what the parse reads: a member the draft does not know (such as "dependentSchemas"
      // under draft 7) leads its call nowhere, however another member's call reads the places its
      // references name.
      if (rule != canonical::MemberRule::Read) continue;
      const std::optional<referencing::SubschemaShape> shape = walked_shape(key);
      if (!shape || referencing::holds_definitions(key)) continue;  // definitions: only through references
      referencing::SubschemaSequence subschemas(*shape, member.value);
      while (const json::Value* subschema = subschemas.next()) pending.push_back(subschema);
    }
  }
  return true;
}

// The address of a shared subtree's array or object, as a number (json::Value::container_address):
// arrays and objects are aligned, so the lowest bit is free for a flag.
std::uintptr_t subtree_address(const json::Value& subtree) {
  return reinterpret_cast<std::uintptr_t>(subtree.container_address());
}

// What the checks of one description's measured schemas found in shared subtrees, which the
// schemas of many operations hold alike (the load's copies of the places they reach).
struct SubtreeMemo : PinnedOwners {
  // A reached place's copy that is a shared subtree, by its address and the place's pointer: whether
  // it equals the description's place and lets its references be read, and those references.
  struct Copy {
    bool usable = false;
    std::vector<std::string> targets;
  };
  // (Copies at one address are nearly always reached by one pointer. A deque, so that the texts of
  // an entry stay where they are while later entries are added: walks hold views of them.)
  std::unordered_map<std::uintptr_t, std::deque<std::pair<std::string, Copy>>> copies;
  // Whether a shared subtree holds an identifier, by address with the lowest bit telling whether
  // its members name subschemas.
  std::unordered_map<std::uintptr_t, bool> identifiers;
};

bool holds_identifiers_from(const json::Value& document, bool document_names, Draft draft, SubtreeMemo* memo);

// Whether some member of `document` identifies a resource or names a dialect, outside the values of
// examples, defaults, enumerations and extensions (which no registry reads). With a memo, each shared
// subtree met is answered from it or scanned once and remembered.
bool holds_identifiers(const json::Value& document, Draft draft, SubtreeMemo* memo = nullptr) {
  return holds_identifiers_from(document, false, draft, memo);
}

bool holds_identifiers_from(const json::Value& document, bool document_names, Draft draft, SubtreeMemo* memo) {
  // Each value, and whether its members are names of subschemas rather than keywords.
  std::vector<std::pair<const json::Value*, bool>> pending{{&document, document_names}};
  while (!pending.empty()) {
    const auto [value, names] = pending.back();
    pending.pop_back();
    if (memo != nullptr) {
      if (const json::SharedValue* owner = value->shared_owner()) {
        static_assert(alignof(json::Object) > 1 && alignof(json::Array) > 1);
        const std::uintptr_t key = subtree_address(*value) | (names ? 1U : 0U);
        auto found = memo->identifiers.find(key);
        if (found == memo->identifiers.end()) {
          found = memo->identifiers.emplace(key, holds_identifiers_from(*value, names, draft, nullptr)).first;
          memo->pin(*owner);
        }
        if (found->second) return true;
        continue;
      }
    }
    if (const json::Array* array = value->if_array()) {
      for (const json::Value& element : *array) pending.emplace_back(&element, false);
    } else if (const json::Object* object = value->if_object()) {
      for (const json::Member& member : *object) {
        const std::string_view key = member.key.view();
        if (!names) {
          if (is_identifying(key, draft, member.value)) return true;
          if (holds_no_measured_schema(key)) continue;
        }
        pending.emplace_back(&member.value, !names && names_subschemas(key));
      }
    }
  }
  return false;
}

// Whether a schema object identifies a resource by its own members.
bool identifies_resource(const json::Object& object, Draft draft) {
  if (object.empty()) return false;
  // Members are in byte order: "$id" and "$schema" are there only when no member's name starts
  // after '$', and "id" identifies only under draft 4.
  const std::string_view first = object.begin()->key.view();
  if (!first.empty() && static_cast<unsigned char>(first.front()) > '$') {
    if (draft != Draft::Draft4) return false;
    const json::Value* value = object.find("id");
    return value != nullptr && is_identifying("id", draft, *value);
  }
  for (const std::string_view key : {"$id", "id", "$schema"}) {
    if (const json::Value* value = object.find(key); value != nullptr && is_identifying(key, draft, *value)) return true;
  }
  return false;
}

// Whether each place of a document reaches a reference cycle, or something the combined call
// cannot stand in for: places are pointers, their edges the references `scan_references` finds.
class ReferenceClosure {
 public:
  ReferenceClosure(const json::Value& document, Draft draft) : document_(document), draft_(draft) {}

  struct Reach {
    bool cyclic = false;
    bool unsupported = false;
  };

  // Visits everything `pointer` reaches (depth first, on a stack of its own). `value` is the value at
  // `pointer` when the caller has it already, with `inside` telling whether a schema object on the
  // way to it identifies a resource (as `identifies` answers), so that the pointer is not followed.
  Reach reach(const std::string& pointer, const json::Value* value = nullptr, bool inside = false) {
    const std::size_t start = node(pointer);
    if (value != nullptr && nodes_[start].state == kNew) {
      nodes_[start].value = value;
      nodes_[start].inside = inside;
    }
    if (nodes_[start].state != kDone) {
      std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
      nodes_[start].state = kOpen;
      read_edges(start);
      while (!stack.empty()) {
        auto& [current, next] = stack.back();
        if (next < nodes_[current].edges.size()) {
          const std::size_t target = nodes_[current].edges[next++];
          Node& reached = nodes_[target];
          if (reached.state == kOpen) {
            nodes_[current].reach.cyclic = true;
          } else if (reached.state == kDone) {
            merge(nodes_[current].reach, reached.reach);
          } else {
            reached.state = kOpen;
            stack.emplace_back(target, 0);
            read_edges(target);
          }
          continue;
        }
        const std::size_t finished = current;
        nodes_[finished].state = kDone;
        stack.pop_back();
        if (!stack.empty()) merge(nodes_[stack.back().first].reach, nodes_[finished].reach);
      }
    }
    return nodes_[start].reach;
  }

  // The first tokens of every place referred to so far.
  [[nodiscard]] const std::set<std::string, std::less<>>& containers() const { return containers_; }

 private:
  static constexpr std::uint8_t kNew = 0, kOpen = 1, kDone = 2;
  struct Node {
    std::vector<std::size_t> edges;
    Reach reach;
    std::uint8_t state = kNew;
    const json::Value* value = nullptr;  // when known before the visit, with `inside`
    bool inside = false;
  };

  static void merge(Reach& into, const Reach& from) {
    into.cyclic = into.cyclic || from.cyclic;
    into.unsupported = into.unsupported || from.unsupported;
  }

  // The node of `pointer`, made on first sight (its references are read when it is first visited).
  std::size_t node(const std::string& pointer) {
    if (auto found = index_.find(pointer); found != index_.end()) return found->second;
    const std::size_t id = nodes_.size();
    index_.emplace(pointer, id);
    nodes_.emplace_back();
    pointers_.push_back(pointer);
    return id;
  }

  // Reads the references of a node that is about to be visited.
  void read_edges(std::size_t id) {
    bool inside = nodes_[id].inside;
    const json::Value* value = nodes_[id].value;
    // (The pointer is read in place until `node` below may grow the list it stands in.)
    if (value == nullptr) value = resolve_noting_resources(pointers_[id], inside);
    std::vector<std::string> targets;
    if (value == nullptr || pointers_[id].empty() || inside || !scan_references(*value, draft_, targets)) {
      nodes_[id].reach.unsupported = true;
      return;
    }
    std::vector<std::size_t> edges;
    edges.reserve(targets.size());
    for (const std::string& target : targets) {
      if (target.empty()) {
        nodes_[id].reach.unsupported = true;
        continue;
      }
      containers_.emplace(first_token(target));
      edges.push_back(node(target));
    }
    nodes_[id].edges = std::move(edges);
  }

  // The value at `pointer`, or nullptr; `inside` tells whether a schema object on the way to it (below
  // the root, above the value) identifies a resource (its references would resolve against another
  // base). The pointer is followed once, a token at a time.
  const json::Value* resolve_noting_resources(std::string_view pointer, bool& inside) {
    inside = false;
    if (pointer.empty() || pointer.front() != '/') return referencing::resolve_pointer(document_, pointer);
    const json::Value* current = &document_;
    for (std::size_t cut = 0; cut != std::string_view::npos;) {
      if (cut != 0 && !inside) {
        if (const json::Object* object = current->if_object()) inside = identifies(*object);
      }
      const std::size_t next = pointer.find('/', cut + 1);
      current = referencing::resolve_pointer(*current, pointer.substr(cut, next == std::string_view::npos ? next : next - cut));
      if (current == nullptr) return nullptr;
      cut = next;
    }
    return current;
  }

  // Whether a schema object of the document identifies a resource, remembered by its address: the
  // ways to many places pass through the same objects.
  bool identifies(const json::Object& object) {
    const auto [found, added] = identifies_.try_emplace(&object, false);
    if (added) found->second = identifies_resource(object, draft_);
    return found->second;
  }

  const json::Value& document_;
  Draft draft_;
  std::unordered_map<const json::Object*, bool> identifies_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Node> nodes_;
  std::vector<std::string> pointers_;
  std::set<std::string, std::less<>> containers_;
};

// A cause whose location lies below `from` moved below `to`.
std::string moved_pointer(std::string_view pointer, std::string_view from, std::string_view to) {
  if (!pointer_at_or_below(pointer, from)) return std::string(pointer);
  std::string out(to);
  out += pointer.substr(from.size());
  return out;
}

CauseList moved_causes(const CauseList& causes, std::string_view from, std::string_view to) {
  CauseList out = causes;
  if (auto* one = std::get_if<CauseSite>(&out)) one->pointer = moved_pointer(one->pointer, from, to);
  if (auto* several = std::get_if<std::vector<CauseSite>>(&out)) {
    for (CauseSite& site : *several) site.pointer = moved_pointer(site.pointer, from, to);
  }
  return out;
}

// One value met by a walk of a document that keeps the way back to the root rather than pointers.
struct WalkStep {
  const json::Value* value;
  std::size_t parent;    // index of the parent's step; the root's own
  std::string_view key;  // the member name, or empty with `index` for an element
  std::size_t index = 0;
  bool element = false;
};

// The JSON Pointer of `steps[at]`; `way` is scratch.
std::string step_pointer(const std::vector<WalkStep>& steps, std::size_t at, std::vector<std::size_t>& way) {
  way.clear();
  std::size_t size = 0;
  for (std::size_t step = at; step != 0; step = steps[step].parent) {
    way.push_back(step);
    size += 1 + (steps[step].element ? 20 : steps[step].key.size());
  }
  std::string out;
  out.reserve(size);
  for (auto step = way.rbegin(); step != way.rend(); ++step) {
    out += '/';
    if (steps[*step].element) {
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, steps[*step].index);
      out.append(digits, written.ptr);
    } else {
      referencing::push_pointer_token(out, steps[*step].key);
    }
  }
  return out;
}
std::string step_pointer(const std::vector<WalkStep>& steps, std::size_t at) {
  std::vector<std::size_t> way;
  return step_pointer(steps, at, way);
}

// The JSON Pointers of `targets` (by identity, each once, no two alike) inside `document`, in no
// particular order; those that lie elsewhere have none. One walk, which stops once all are found.
std::vector<std::string> pointers_of(const json::Value& document, std::span<const json::Value* const> targets) {
  std::vector<std::string> out;
  if (targets.empty()) return out;
  std::unordered_set<const json::Value*> wanted(targets.begin(), targets.end());
  std::vector<WalkStep> steps{{&document, 0, {}}};
  std::vector<std::size_t> pending{0};
  while (!pending.empty() && !wanted.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    const json::Value* value = steps[at].value;
    if (wanted.erase(value) != 0) out.push_back(step_pointer(steps, at));
    if (const json::Array* array = value->if_array()) {
      for (std::size_t index = 0; index < array->size(); ++index) {
        pending.push_back(steps.size());
        steps.push_back(WalkStep{&(*array)[index], at, {}, index, true});
      }
    } else if (const json::Object* object = value->if_object()) {
      for (const json::Member& member : *object) {
        pending.push_back(steps.size());
        steps.push_back(WalkStep{&member.value, at, member.key.view()});
      }
    }
  }
  return out;
}

}  // namespace

struct DescriptionCanonicalisation::State {
  const json::Value& description;
  Draft draft;
  AnalysisSettings settings;
  bool leave_plain_out = false;
  bool prepared = false;
  std::size_t answered = 0;
  std::size_t calls = 0;

  SubtreeMemo subtrees;
  const core::HashKeys keys = core::process_hash_keys();
  // The local references of the description's places that stopped calls were traced through, by
  // the place's pointer (see members_reaching).
  std::unordered_map<std::string, std::vector<std::string>> place_references;

  // One measured schema of the description: where it stands, and once its group has run, the
  // combined answer and the pointer its copy has there.
  struct Place {
    std::string pointer;
    const json::Value* value = nullptr;
    bool cyclic = false;
    std::shared_ptr<const UnsatisfiableMap> causes;  // none: its group could not answer
    std::string copy;
    bool run = false;
  };
  std::vector<Place> places;
  // The hash of each place's schema (members_hash) -> its index (the first of equal schemas).
  std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
  std::vector<std::string> containers;

  State(const json::Value& d, Draft dr) : description(d), draft(dr) {}

  // A hash of the members of `object` that `skip` does not name, agreeing with their equality.
  std::uint64_t members_hash(const json::Object& object, const json::Object* skip) const {
    std::uint64_t hash = 0;
    for (const json::Member& member : object) {
      if (skip != nullptr && skip->contains(member.key.view())) continue;
      hash = core::hash_mix(hash, core::keyed_hash(member.key.view(), keys));
      hash = core::hash_mix(hash, json::hash_value(member.value, keys));
    }
    return hash;
  }
  // The place whose schema has exactly the members of `object` that `skip` does not name.
  std::optional<std::size_t> find_place(std::uint64_t hash, const json::Object& object, const json::Object* skip) const {
    const auto [first, last] = by_hash.equal_range(hash);
    for (auto candidate = first; candidate != last; ++candidate) {
      const json::Object& held = places[candidate->second].value->as_object();
      auto next = held.begin();
      bool same = true;
      for (const json::Member& member : object) {
        if (skip != nullptr && skip->contains(member.key.view())) continue;
        if (next == held.end() || next->key.view() != member.key.view() || !(next->value == member.value)) {
          same = false;
          break;
        }
        ++next;
      }
      if (same && next == held.end()) return candidate->second;
    }
    return std::nullopt;
  }

  void prepare();
  // The places that reach a cycle, in groups that share no place they reach: one group's call never
  // reads another's. Per place, its group's number (places free of cycles keep none); made once.
  std::vector<std::size_t> cyclic_group;
  bool cyclic_grouped = false;
  void group_cyclic_places();
  // Whether `copy`, the copy a measured schema holds of the description's place at `pointer`,
  // equals that place and lets its references be read; if so, they are appended to `targets`.
  // The targets are appended as views of texts the memo holds, or, for a copy the memo does not
  // hold, of texts kept in `kept`.
  bool usable_copy(const json::Value& copy, std::string_view pointer, std::vector<std::string_view>& targets,
                   std::deque<std::string>& kept);
  void run_group(std::vector<std::size_t> group);
  // What one combined call leaves to others: the members (places, ascending) to leave out when its
  // parse stopped at a value they reach, or the slots of the members to call again on their own.
  struct CallRest {
    std::vector<std::size_t> spoiling;
    std::vector<std::size_t> apart;
  };
  // One combined call over the members of `group` at `slots` (their copies' indexes in `combined`),
  // settled or not as the group is free of cycles (`settled`).
  CallRest run_call(json::Value& combined, const DocumentRegistry& registry, const std::vector<std::size_t>& group,
                    const std::vector<std::size_t>& slots, bool settled);
  std::vector<std::size_t> members_reaching(const json::Value& combined, std::span<const json::Value* const> values,
                                            const std::vector<std::size_t>& group,
                                            const std::vector<std::size_t>& slots);
};

void DescriptionCanonicalisation::State::prepare() {
  prepared = true;
  const json::Object* root = description.if_object();
  if (root == nullptr || root->contains(kMeasuredKey) || root->contains("properties")) return;
  // Every "schema" member value, by pointer. Arrays and objects only are walked, each keeping the
  // way back to the root; a pointer is written for the schemas found alone.
  std::vector<WalkStep> steps{{&description, 0, {}}};
  std::vector<std::size_t> pending{0};
  std::vector<std::size_t> schemas;
  const auto is_container = [](const json::Value& value) { return value.is_array() || value.is_object(); };
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    const json::Value* value = steps[at].value;
    if (const json::Array* array = value->if_array()) {
      for (std::size_t index = 0; index < array->size(); ++index) {
        if (!is_container((*array)[index])) continue;
        pending.push_back(steps.size());
        steps.push_back(WalkStep{&(*array)[index], at, {}, index, true});
      }
      continue;
    }
    const json::Object* object = value->if_object();
    if (object == nullptr) continue;
    // "/components" is the root's member of that name.
    const bool at_components = at != 0 && steps[at].parent == 0 && !steps[at].element && steps[at].key == "components";
    for (const json::Member& member : *object) {
      const std::string_view key = member.key.view();
      if (holds_no_measured_schema(key)) continue;
      if (at == 0 && key == "definitions") continue;
      if (at_components && key == "schemas") continue;
      if (key == "schema") {
        if (member.value.is_object()) {
          schemas.push_back(steps.size());
          steps.push_back(WalkStep{&member.value, at, key});
        }
      } else if (is_container(member.value)) {
        pending.push_back(steps.size());
        steps.push_back(WalkStep{&member.value, at, key});
      }
    }
  }
  ReferenceClosure closure(description, draft);
  // Each schema with its pointer and whether a schema object on the way to it identifies a resource.
  struct Found {
    const json::Value* value;
    std::string pointer;
    bool inside = false;
  };
  std::vector<Found> found;
  found.reserve(schemas.size());
  // Per step: 0 not known yet, 1 no object from it up to the root's child identifies, 2 one does.
  std::vector<std::uint8_t> identified(steps.size(), 0);
  identified[0] = 1;
  std::vector<std::size_t> way;
  for (const std::size_t schema : schemas) {
    way.clear();
    std::size_t step = steps[schema].parent;
    for (; identified[step] == 0; step = steps[step].parent) way.push_back(step);
    std::uint8_t known = identified[step];
    for (auto at = way.rbegin(); at != way.rend(); ++at) {
      const json::Object* object = steps[*at].value->if_object();
      if (known == 1 && object != nullptr && identifies_resource(*object, draft)) known = 2;
      identified[*at] = known;
    }
    const std::size_t parent = steps[schema].parent;
    found.push_back(Found{steps[schema].value, step_pointer(steps, schema, way), identified[parent] == 2});
  }
  // Sorted by pointer, so that the groups do not depend on the walk's order.
  std::ranges::sort(found, {}, [](const Found& entry) -> std::string_view { return entry.pointer; });

  PlainPlaceFacts plain;
  std::unordered_multimap<std::uint64_t, const json::Value*> proven_plain;  // by members_hash
  for (auto& [value, pointer, inside] : found) {
    // A schema holding a member named as a top-level member of the description cannot be told from
    // the copies a self-contained schema carries.
    if (std::ranges::any_of(value->as_object(), [&](const json::Member& m) { return root->contains(m.key.view()); })) {
      continue;
    }
    // Equal schemas (operations repeat theirs) are one place, and one proof.
    const std::uint64_t hash = members_hash(value->as_object(), nullptr);
    if (find_place(hash, value->as_object(), nullptr)) continue;
    if (leave_plain_out) {
      const auto [first, last] = proven_plain.equal_range(hash);
      if (std::any_of(first, last, [&](const auto& entry) { return *entry.second == *value; })) continue;
      if (plainly_satisfiable_within(description, *value, draft, plain)) {
        proven_plain.emplace(hash, value);
        continue;
      }
    }
    const ReferenceClosure::Reach reach = closure.reach(pointer, value, inside);
    if (reach.unsupported) continue;
    by_hash.emplace(hash, places.size());
    places.push_back(Place{std::move(pointer), value, reach.cyclic, nullptr, {}, false});
  }
  // References to places that do not exist left their schemas out; the rest name top-level members
  // other than "properties" and the copies' own key, which the description lacks.
  for (const std::string& container : closure.containers()) {
    if (root->contains(container)) containers.push_back(container);
  }
}

// The calls over `group`. A call whose parse stopped at a value that gave no node names the members
// that reach that value: they are left to calls of their own and the rest run again (one member the
// parse cannot model leaves the whole document without a node). When the answer cannot stand for
// the calls of its members for any other reason, they are all left to calls of their own: splitting
// the group blindly to find the members that spoil it costs more than their own calls (measured on
// OpenAI's description: 19 calls in halves, slower than one). The calls of one group share their
// document and its registry: every member keeps its copy at its slot, and a call after the first
// only names fewer of them from the root.
// Places and the pointers they reach are joined along every reference (each pointer's references
// read once, as members_reaching reads them); the places joined so fall in one group.
void DescriptionCanonicalisation::State::group_cyclic_places() {
  cyclic_grouped = true;
  std::vector<std::size_t> parent;
  const auto find = [&](std::size_t at) {
    while (parent[at] != at) at = parent[at] = parent[parent[at]];
    return at;
  };
  const auto join = [&](std::size_t a, std::size_t b) { parent[find(a)] = find(b); };
  std::unordered_map<std::string, std::size_t> ids;  // pointer -> node (after the places' own)
  parent.resize(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) parent[i] = i;
  std::vector<std::string> pending;
  const auto node_of = [&](const std::string& pointer) {
    const auto [found, added] = ids.try_emplace(pointer, parent.size());
    if (added) {
      parent.push_back(parent.size());
      pending.push_back(pointer);
    }
    return found->second;
  };
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!places[i].cyclic) continue;
    std::vector<std::string> targets;
    static_cast<void>(scan_references(*places[i].value, draft, targets));
    for (const std::string& target : targets) join(i, node_of(target));
  }
  while (!pending.empty()) {
    const std::string pointer = std::move(pending.back());
    pending.pop_back();
    auto node = place_references.find(pointer);
    if (node == place_references.end()) {
      node = place_references.try_emplace(pointer).first;
      if (const json::Value* place = referencing::resolve_pointer(description, pointer)) {
        static_cast<void>(scan_references(*place, draft, node->second));
      }
    }
    const std::size_t from = ids.at(pointer);
    for (const std::string& target : node->second) join(from, node_of(target));
  }
  cyclic_group.assign(places.size(), 0);
  for (std::size_t i = 0; i < places.size(); ++i) cyclic_group[i] = find(i);
}

void DescriptionCanonicalisation::State::run_group(std::vector<std::size_t> group) {
  for (const std::size_t index : group) places[index].run = true;
  if (group.empty()) return;
  json::Object document;
  json::Array copies;
  copies.reserve(group.size());
  for (const std::size_t index : group) copies.push_back(*places[index].value);
  for (const std::string& container : containers) {
    if (const json::Value* value = description.get(container)) document.insert_or_assign(container, *value);
  }
  document.insert_or_assign(kMeasuredKey, json::Value(std::move(copies)));
  document.insert_or_assign("properties", json::Value(json::Object()));
  json::Value combined(std::move(document));
  const DocumentRegistry registry(combined, draft);
  std::vector<std::size_t> slots(group.size());
  for (std::size_t slot = 0; slot < slots.size(); ++slot) slots[slot] = slot;
  bool settled = !places[group.front()].cyclic;
  while (!slots.empty()) {
    CallRest rest = run_call(combined, registry, group, slots, settled);
    if (!rest.apart.empty()) {
      // Members that reach no cycle beside members that do: the call was not settled, and their own
      // calls would be, so they are answered by a settled call of their own (once: a member that a
      // settled call cannot answer is analysed alone).
      slots = std::move(rest.apart);
      settled = true;
      continue;
    }
    if (rest.spoiling.empty()) return;
    std::erase_if(slots, [&](std::size_t slot) { return std::ranges::binary_search(rest.spoiling, group[slot]); });
  }
}

DescriptionCanonicalisation::State::CallRest DescriptionCanonicalisation::State::run_call(
    json::Value& combined, const DocumentRegistry& registry, const std::vector<std::size_t>& group,
    const std::vector<std::size_t>& slots, bool settled) {
  ++calls;
  // The root names the members of this call, each by a reference to its copy.
  std::vector<json::Member> properties;  // made into one object at once: inserting one by one is quadratic
  properties.reserve(slots.size());
  for (const std::size_t slot : slots) {
    json::Object reference;
    std::string target = "#/";
    target += kMeasuredKey;
    target += '/';
    target += std::to_string(slot);
    reference.insert_or_assign("$ref", json::Value::string(std::move(target)));
    properties.push_back(json::Member{"m" + std::to_string(slot), json::Value(std::move(reference))});
  }
  *combined.as_object().find("properties") = json::Value(json::Object::from_members(std::move(properties)));

  canonical::CanonicalStats stats;
  AnalysisAnswer answer = registry.canonicalize(&stats, settings, DocumentRegistry::Call::Combined);
  auto* map = std::get_if<UnsatisfiableMap>(&answer);
  if (map != nullptr && !stats.analysed && !stats.parse_inexact && !stats.parse_out_of_budget &&
      stats.unparsed != nullptr) {
    return CallRest{members_reaching(combined, std::span(&stats.unparsed, 1), group, slots), {}};
  }
  // Each member's own call would answer exactly: nothing ran out, went inexact or lay past the
  // nesting limit (which the members that reach it say for themselves), and a group free of cycles
  // was settled as each member alone would be.
  const bool exact = map != nullptr && stats.analysed && !stats.parse_inexact && !stats.parse_out_of_budget &&
                     !stats.settling_spent && stats.settling != canonical::CanonicalStats::Settling::Abandoned;
  if (!exact) return {};
  if (settled && stats.settling != canonical::CanonicalStats::Settling::Done) return {};
  // A member that reaches a negation which met a definition on a cycle still being parsed may be
  // answered less exactly here than by its own call, whose parse starts at the member: it gets no
  // answer here, and so is analysed alone (within its own share of the load's budget).
  const std::vector<std::size_t> alone = members_reaching(combined, stats.negations_missing, group, slots);
  const auto answered_alone = [&](std::size_t slot) { return std::ranges::binary_search(alone, group[slot]); };
  // A member whose node reaches no cycle would be settled by its own call, while this one was not:
  // its causes come from a call without the members that reach one.
  CallRest rest;
  for (const std::string& name : stats.properties_clear_of_cycles) {
    if (!name.starts_with('m')) continue;
    const std::size_t slot = std::strtoull(name.c_str() + 1, nullptr, 10);
    if (std::ranges::binary_search(slots, slot) && !answered_alone(slot)) rest.apart.push_back(slot);
  }
  std::ranges::sort(rest.apart);
  if (rest.apart.size() == slots.size()) return {};
  // No member takes this call's answer: the ones apart run again without the ones analysed alone.
  if (rest.apart.size() + alone.size() == slots.size()) return rest;
  auto shared = std::make_shared<const UnsatisfiableMap>(std::move(*map));
  for (const std::size_t slot : slots) {
    if (std::ranges::binary_search(rest.apart, slot) || answered_alone(slot)) continue;
    Place& place = places[group[slot]];
    place.causes = shared;
    place.copy = "/";
    place.copy += kMeasuredKey;
    place.copy += '/';
    place.copy += std::to_string(slot);
  }
  return rest;
}

// The members of `group` at `slots` (places, ascending) whose combined copy holds `value` or that reach
// a place of `combined` holding it; nothing when `value` lies elsewhere (the root's own members).
std::vector<std::size_t> DescriptionCanonicalisation::State::members_reaching(
    const json::Value& combined, std::span<const json::Value* const> values, const std::vector<std::size_t>& group,
    const std::vector<std::size_t>& slots) {
  std::vector<std::size_t> out;
  // The values that lie outside the members' copies (in the description's containers).
  std::vector<std::string> elsewhere;
  std::string copies = "/";
  copies += kMeasuredKey;
  for (std::string& pointer : pointers_of(combined, values)) {
    if (pointer.empty()) continue;
    // Inside a member's copy, or at the root's reference to it ("/properties/m<slot>").
    bool inside = false;
    for (const auto& [prefix, name] : {std::pair<std::string_view, std::string_view>{copies, ""},
                                       std::pair<std::string_view, std::string_view>{"/properties", "m"}}) {
      if (!pointer_at_or_below(pointer, prefix) || pointer.size() == prefix.size()) continue;
      inside = true;
      const std::string_view token = first_token(std::string_view(pointer).substr(prefix.size()));
      if (!token.starts_with(name)) break;
      const std::string slot_text(token.substr(name.size()));
      const std::size_t slot = std::strtoull(slot_text.c_str(), nullptr, 10);
      if (std::ranges::binary_search(slots, slot)) out.push_back(group[slot]);
      break;
    }
    if (!inside) elsewhere.push_back(std::move(pointer));
  }
  if (elsewhere.empty()) {
    std::ranges::sort(out);
    out.erase(std::ranges::unique(out).begin(), out.end());
    return out;
  }
  // A place reached holds a value when it is the value or one of the value's ancestors. The places
  // the members reach are read once each (not once per member that reaches them): which of them hold
  // a value, then which reach one that does, back along the references.
  std::vector<std::vector<std::string>> member_targets(slots.size());
  std::vector<std::uint8_t> member_read(slots.size(), 0);
  std::vector<std::string> pending;
  for (std::size_t at = 0; at < slots.size(); ++at) {
    if (!scan_references(*places[group[slots[at]]].value, draft, member_targets[at])) continue;
    member_read[at] = 1;
    pending.insert(pending.end(), member_targets[at].begin(), member_targets[at].end());
  }
  // Each place reached -> the places its references name (as far as they could be read; read once
  // per description and kept for later stopped calls).
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> holding;
  std::unordered_map<std::string_view, std::vector<std::string_view>> named_by;
  while (!pending.empty()) {
    std::string target = std::move(pending.back());
    pending.pop_back();
    if (target.empty()) continue;
    auto node = place_references.find(target);
    if (node == place_references.end()) {
      node = place_references.try_emplace(std::move(target)).first;
      if (const json::Value* place = referencing::resolve_pointer(description, node->first)) {
        static_cast<void>(scan_references(*place, draft, node->second));
      }
    }
    if (!seen.insert(node->first).second) continue;
    if (std::ranges::any_of(elsewhere, [&](const std::string& pointer) { return pointer_at_or_below(pointer, node->first); })) {
      holding.push_back(node->first);
      continue;
    }
    for (const std::string& named : node->second) named_by[named].push_back(node->first);
    pending.insert(pending.end(), node->second.begin(), node->second.end());
  }
  std::unordered_set<std::string_view> reaching(holding.begin(), holding.end());
  std::vector<std::string_view> back = holding;
  while (!back.empty()) {
    const std::string_view at = back.back();
    back.pop_back();
    const auto found = named_by.find(at);
    if (found == named_by.end()) continue;
    for (const std::string_view from : found->second) {
      if (reaching.insert(from).second) back.push_back(from);
    }
  }
  for (std::size_t at = 0; at < slots.size(); ++at) {
    if (member_read[at] == 0) continue;
    if (std::ranges::any_of(member_targets[at],
                            [&](const std::string& target) { return !target.empty() && reaching.contains(target); })) {
      out.push_back(group[slots[at]]);
    }
  }
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

bool DescriptionCanonicalisation::State::usable_copy(const json::Value& copy, std::string_view pointer,
                                                     std::vector<std::string_view>& targets,
                                                     std::deque<std::string>& kept) {
  const json::SharedValue* owner = copy.shared_owner();
  std::deque<std::pair<std::string, SubtreeMemo::Copy>>* at_address = nullptr;
  if (owner != nullptr) {
    at_address = &subtrees.copies[subtree_address(copy)];
    for (const auto& [reached, found] : *at_address) {
      if (reached != pointer) continue;
      if (!found.usable) return false;
      targets.insert(targets.end(), found.targets.begin(), found.targets.end());
      return true;
    }
  }
  const json::Value* original = referencing::resolve_pointer(description, pointer);
  SubtreeMemo::Copy checked;
  checked.usable = original != nullptr && copy == *original && scan_references(copy, draft, checked.targets);
  if (!checked.usable) checked.targets.clear();
  const bool usable = checked.usable;
  if (owner != nullptr) {
    subtrees.pin(*owner);
    const SubtreeMemo::Copy& stored = at_address->emplace_back(std::string(pointer), std::move(checked)).second;
    if (usable) targets.insert(targets.end(), stored.targets.begin(), stored.targets.end());
  } else if (usable) {
    for (std::string& target : checked.targets) targets.push_back(kept.emplace_back(std::move(target)));
  }
  return usable;
}

DescriptionCanonicalisation::DescriptionCanonicalisation(const json::Value& description, Draft draft, Plain plain,
                                                         AnalysisSettings settings)
    : state_(std::make_unique<State>(description, draft)) {
  state_->leave_plain_out = plain == Plain::LeaveOut;
  state_->settings = settings;
}
DescriptionCanonicalisation::~DescriptionCanonicalisation() = default;

std::size_t DescriptionCanonicalisation::answered() const noexcept { return state_->answered; }
std::size_t DescriptionCanonicalisation::calls() const noexcept { return state_->calls; }

std::optional<UnsatisfiableMap> DescriptionCanonicalisation::causes_of(const json::Value& schema) {
  State& state = *state_;
  const json::Object* object = schema.if_object();
  if (object == nullptr) return std::nullopt;
  if (!state.prepared) state.prepare();
  if (state.places.empty()) return std::nullopt;
  const json::Object& top = state.description.as_object();

  // The place whose schema is the schema's own members alone; the copies beside them.
  std::vector<std::string_view> copied;
  for (const json::Member& member : *object) {
    if (top.contains(member.key.view())) copied.push_back(member.key.view());
  }
  const std::optional<std::size_t> found = state.find_place(state.members_hash(*object, &top), *object, &top);
  if (!found) return std::nullopt;
  State::Place& place = state.places[*found];
  if (!place.run) {
    // Places free of cycles are one call; those that reach a cycle, one call per group that shares
    // what it reaches.
    if (place.cyclic && !state.cyclic_grouped) state.group_cyclic_places();
    std::vector<std::size_t> group;
    for (std::size_t index = 0; index < state.places.size(); ++index) {
      const State::Place& other = state.places[index];
      if (other.run || other.cyclic != place.cyclic) continue;
      if (place.cyclic && state.cyclic_group[index] != state.cyclic_group[*found]) continue;
      group.push_back(index);
    }
    state.run_group(group);
  }
  if (place.causes == nullptr || holds_identifiers(schema, state.draft, &state.subtrees)) return std::nullopt;

  // The places the schema reaches, each a copy of the description's own.
  std::deque<std::string> kept;
  std::vector<std::string> own_targets;
  if (!scan_references(schema, state.draft, own_targets)) return std::nullopt;
  std::vector<std::string_view> targets(own_targets.begin(), own_targets.end());
  // (Taken in any order below: a cause moves to the same pointer under whichever place holds it.)
  std::unordered_set<std::string_view> reached;
  while (!targets.empty()) {
    const std::string_view pointer = targets.back();
    targets.pop_back();
    if (pointer.empty() || reached.contains(pointer)) continue;
    if (std::ranges::find(copied, first_token(pointer)) == copied.end()) return std::nullopt;
    const json::Value* copy = referencing::resolve_pointer(schema, pointer);
    if (copy == nullptr || !state.usable_copy(*copy, pointer, targets, kept)) return std::nullopt;
    reached.insert(pointer);
  }

  const UnsatisfiableMap& combined = *place.causes;
  UnsatisfiableMap out;
  const auto take_below = [&](std::string_view prefix, std::string_view moved_to) {
    for (auto entry = combined.lower_bound(prefix);
         entry != combined.end() && pointer_at_or_below(entry->first, prefix); ++entry) {
      out.try_emplace(moved_pointer(entry->first, prefix, moved_to), moved_causes(entry->second, place.copy, ""));
    }
  };
  take_below(place.copy, "");
  for (const std::string_view pointer : reached) take_below(pointer, pointer);
  ++state.answered;
  return out;
}

}  // namespace kestrova::coverage
