/*
 * Presets coverage entries for schemas whose instances are always strings, so that keywords no
 * string can violate need only their valid side. StringWalk does the work with two loops: walk
 * searches a schema for "propertyNames" and passes each schema found there to find, which marks
 * keywords and whole schemas in the map. Both loops draw on one step counter, so a long find also
 * shortens the walk that called it. Each free walking function builds its own StringWalk, so the
 * counter lasts for one call, whereas the set of visited nodes belongs to the caller.
 */
#include "openapi/load/string_targets.h"

#include <string_view>
#include <utility>
#include <vector>

#include "coverage/schema_classifiers.h"
#include "coverage/target_collection.h"
#include "openapi/model/schema_probes.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"

namespace kestrova::openapi {
namespace {

using coverage::KeywordCoverageMap;
using coverage::NeededSides;
using coverage::TargetStatus;

void mark_keyword(KeywordCoverageMap& map, const std::string& pointer) {
  map.assign_entry(pointer, TargetStatus::Keyword, NeededSides::ValidOnly);
}
void mark_schema(KeywordCoverageMap& map, const std::string& pointer) {
  map.assign_entry(pointer, TargetStatus::Subschema, NeededSides::ValidOnly);
}

// Appends the keyword as it stands, without escaping, so it suits fixed keywords only; member
// names go through coverage::child_pointer instead. child("/items", "type") gives "/items/type".
std::string child(const std::string& pointer, std::string_view keyword) {
  std::string out = pointer;
  out += '/';
  out += keyword;
  return out;
}
std::string element(const std::string& pointer, std::string_view keyword, std::size_t index) {
  return child(pointer, keyword) + '/' + std::to_string(index);
}

// Whether "type" is or lists "string".
bool type_allows_string(const json::Value& type) {
  if (type.is_string()) return type.as_string() == "string";
  if (const json::Array* names = type.if_array()) {
    for (const json::Value& name : *names) {
      if (name.is_string() && name.as_string() == "string") return true;
    }
  }
  return false;
}

// Every member is `named` or an annotation.
bool only_annotations_beside(const json::Object& object, std::string_view named) {
  for (const json::Member& member : object) {
    if (member.key != named && !coverage::is_annotation_keyword(member.key)) return false;
  }
  return true;
}

// The reference's pointer as written (the map key) and its target inside the root, looked up with
// the text percent-decoded.
struct Reference {
  std::string pointer;
  const json::Value* target = nullptr;
};
// Nothing means the node has no string "$ref"; a Reference with a null target means it has one
// that does not resolve. Callers must tell the two apart, because a node with a reference is not
// examined further even when its target is missing.
std::optional<Reference> follow_reference(const json::Value& root, const json::Value& node) {
  const json::Value* reference = node.get("$ref");
  if (reference == nullptr || !reference->is_string()) return std::nullopt;
  std::string_view text = reference->as_string();
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return Reference{std::string(text),
                   validator::referencing::resolve_pointer(root, text::percent_decode(text))};
}

// Whether every string satisfies the combinator K of `node`.
bool strings_always_satisfy(std::string_view keyword, const json::Array& branches) {
  if (keyword == "anyOf") {
    for (const json::Value& branch : branches) {
      if (accepts_any_string(branch)) return true;
    }
    return false;
  }
  std::size_t accepting = 0;
  for (const json::Value& branch : branches) {
    if (accepts_any_string(branch)) {
      ++accepting;
      continue;
    }
    if (branch.is_bool() && !branch.as_bool()) continue;
    const json::Object* object = branch.if_object();
    if (object == nullptr || object->empty()) return false;
    const json::Value* type = object->find("type");
    // A branch without "type", or with one that admits strings, might match some of them as well,
    // so the answer is no.
    if (type == nullptr || type_allows_string(*type)) return false;
  }
  return accepting == 1;
}

// One walk's explicit stack and step budget.
class StringWalk {
 public:
  StringWalk(const json::Value& root, KeywordCoverageMap& map) : root_(root), map_(map) {}

  // Tasks run last in, first out, so a task pushed beneath another waits until everything the
  // upper one queued is done. Only Visit tasks cost a step, and running out drops the tasks still
  // waiting, marks included.
  void find(const json::Value& node, std::string pointer, VisitedNodes& visited) {
    std::vector<Task> stack;
    stack.push_back({Task::Visit, &node, std::move(pointer), {}});
    while (!stack.empty()) {
      Task task = std::move(stack.back());
      stack.pop_back();
      switch (task.kind) {
        case Task::Visit:
          if (!take_step()) return;
          find_node(*task.node, std::move(task.pointer), visited, stack);
          break;
        // The target's visit is over by now, so the map shows whether it was marked as a schema
        // every string satisfies; only then is "$ref" marked too. The lookup key is the
        // reference's own text, the pointer its target was visited under.
        case Task::AfterReference: {
          const auto entry = map_.find_entry(task.reference);
          if (entry && map_.entry(*entry).status == TargetStatus::Subschema &&
              map_.entry(*entry).needs == NeededSides::ValidOnly) {
            mark_keyword(map_, child(task.pointer, "$ref"));
          }
          break;
        }
        case Task::MarkCombinator:
          mark_combinator(*task.node, task.pointer, task.reference);
          break;
      }
    }
  }

  void walk(const json::Value& node, std::string pointer, VisitedNodes& visited) {
    std::vector<std::pair<const json::Value*, std::string>> stack;
    stack.emplace_back(&node, std::move(pointer));
    while (!stack.empty()) {
      auto [current, at] = std::move(stack.back());
      stack.pop_back();
      // The step is spent before the visited check, so meeting a node again still counts against
      // the budget.
      if (!take_step()) return;
      const json::Object* object = current->if_object();
      if (!visited.insert(current).second || object == nullptr) continue;
      // Keywords beside a string "$ref" are not read, "propertyNames" included. Reference cycles
      // end at the visited check above.
      if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
        if (auto followed = follow_reference(root_, *current); followed && followed->target != nullptr) {
          stack.emplace_back(followed->target, std::move(followed->pointer));
        }
        continue;
      }
      if (const json::Value* names = object->find("propertyNames")) {
        // A separate set is needed because the walk may already have passed the same node as an
        // ordinary schema; with a shared set, find would skip it unmarked.
        VisitedNodes own;
        find(*names, child(at, "propertyNames"), own);
        // find does not report running out of steps, and with none left no child could be visited
        // anyway.
        if (exhausted()) return;
      }
      // Children in reverse, so that they are walked in the order listed.
      std::vector<std::pair<const json::Value*, std::string>> children;
      for (std::string_view keyword : {"properties", "patternProperties"}) {
        if (const json::Value* members = object->find(keyword); members != nullptr && members->is_object()) {
          for (const json::Member& member : members->as_object()) {
            children.emplace_back(&member.value, coverage::child_pointer(child(at, keyword), member.key));
          }
        }
      }
      if (const json::Value* additional = object->find("additionalProperties");
          additional != nullptr && additional->is_object()) {
        children.emplace_back(additional, child(at, "additionalProperties"));
      }
      // Queued whatever its shape; a value that is not an object is dropped when popped, so an
      // array of schemas is not entered.
      if (const json::Value* items = object->find("items")) children.emplace_back(items, child(at, "items"));
      for (std::string_view keyword : {"anyOf", "oneOf", "allOf"}) {
        if (const json::Value* branches = object->find(keyword); branches != nullptr && branches->is_array()) {
          const json::Array& list = branches->as_array();
          for (std::size_t i = 0; i < list.size(); ++i) children.emplace_back(&list[i], element(at, keyword, i));
        }
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
  }

 private:
  struct Task {
    enum Kind { Visit, AfterReference, MarkCombinator } kind;
    // Null for AfterReference, which needs only the two strings.
    const json::Value* node;
    std::string pointer;
    std::string reference;  // AfterReference: the reference's pointer; MarkCombinator: the keyword
  };

  // The counter stops at the limit, 1048576, so the equality test is enough both here and in
  // exhausted.
  bool take_step() {
    if (steps_ == kMaxStringWalkSteps) return false;
    ++steps_;
    return true;
  }
  [[nodiscard]] bool exhausted() const noexcept { return steps_ == kMaxStringWalkSteps; }

  void find_node(const json::Value& node, std::string pointer, VisitedNodes& visited, std::vector<Task>& stack) {
    const json::Object* object = node.if_object();
    if (!visited.insert(&node).second || object == nullptr) return;
    if (auto followed = follow_reference(root_, node)) {
      if (followed->target == nullptr) return;
      // Pushed first so that it pops last, after the target and all that the target queued.
      stack.push_back({Task::AfterReference, nullptr, std::move(pointer), followed->pointer});
      stack.push_back({Task::Visit, followed->target, followed->pointer, {}});
      return;
    }
    // A list counts too: with ["string", "null"] a string still satisfies "type". The node itself
    // is marked only when nothing but annotations stands beside "type", since a sibling such as
    // "maxLength" can reject some strings.
    if (const json::Value* type = object->find("type"); type != nullptr && type_allows_string(*type)) {
      mark_keyword(map_, child(pointer, "type"));
      if (only_annotations_beside(*object, "type")) mark_schema(map_, pointer);
    }
    // Pushed in reverse: items, then anyOf (marks, branches), oneOf (marks, branches), allOf.
    std::vector<Task> later;
    if (const json::Value* items = object->find("items")) later.push_back({Task::Visit, items, child(pointer, "items"), {}});
    for (std::string_view keyword : {"anyOf", "oneOf", "allOf"}) {
      const json::Value* branches = object->find(keyword);
      if (branches == nullptr || !branches->is_array()) continue;
      // "allOf" gets no mark of its own, though its branches are still visited.
      if (keyword != "allOf") later.push_back({Task::MarkCombinator, &node, pointer, std::string(keyword)});
      const json::Array& list = branches->as_array();
      for (std::size_t i = 0; i < list.size(); ++i) {
        later.push_back({Task::Visit, &list[i], element(pointer, keyword, i), {}});
      }
    }
    for (auto it = later.rbegin(); it != later.rend(); ++it) stack.push_back(std::move(*it));
  }

  // The unchecked accesses rely on find_node, which queues this task only for an object whose
  // keyword holds an array. The decision reads the schema and not the map, so it can run before
  // the branches are visited.
  void mark_combinator(const json::Value& node, const std::string& pointer, std::string_view keyword) {
    const json::Object& object = node.as_object();
    const json::Array& branches = object.find(keyword)->as_array();
    if (!strings_always_satisfy(keyword, branches)) return;
    mark_keyword(map_, child(pointer, keyword));
    if (only_annotations_beside(object, keyword)) mark_schema(map_, pointer);
  }

  const json::Value& root_;
  KeywordCoverageMap& map_;
  std::size_t steps_ = 0;
};

}  // namespace

// Strings pass a "type" that names them, so the other keywords decide. "type" is therefore erased
// from a copy and the rest is tested against every instance; left in, it would make the test fail
// on numbers.
bool accepts_any_string(const json::Value& schema) {
  const json::Object* object = schema.if_object();
  const json::Value* type = object != nullptr ? object->find("type") : nullptr;
  if (type == nullptr) return coverage::accepts_every_instance(schema);
  if (!type_allows_string(*type)) return false;
  if (only_annotations_beside(*object, "type")) return true;
  json::Object rest = *object;
  rest.erase("type");
  return coverage::accepts_every_instance(json::Value(std::move(rest)));
}

bool add_binary_string_targets(const json::Value& schema, KeywordCoverageMap& map) {
  if (!is_binary_string_schema(schema)) return false;
  mark_schema(map, "");
  mark_keyword(map, "/type");
  mark_keyword(map, "/format");
  return true;
}

// Only the plain string "file" qualifies; a list that contains it does not.
bool add_file_type_targets(const json::Value& schema, KeywordCoverageMap& map) {
  const json::Value* type = schema.get("type");
  if (type == nullptr || !type->is_string() || type->as_string() != "file") return false;
  mark_schema(map, "");
  mark_keyword(map, "/type");
  return true;
}

void mark_property_name_targets(const json::Value& schema, KeywordCoverageMap& map, coverage::LoadAnalysis* load) {
  // Most schemas name no "propertyNames" anywhere, and then the walk marks nothing.
  if (!coverage::has_member_named(schema, "propertyNames", load != nullptr ? &load->walks() : nullptr)) return;
  VisitedNodes visited;
  walk_schema_pointers(schema, schema, map, std::string(), visited);
}

// Starts with a full step budget but honours the caller's set, so nodes already in it are skipped.
void walk_schema_pointers(const json::Value& root, const json::Value& node, KeywordCoverageMap& map,
                          std::string pointer, VisitedNodes& visited) {
  StringWalk(root, map).walk(node, std::move(pointer), visited);
}

// Pass a set that walk_schema_pointers has not filled, or the nodes it passed stay unmarked.
void find_string_schemas(const json::Value& root, const json::Value& node, KeywordCoverageMap& map,
                         std::string pointer, VisitedNodes& visited) {
  StringWalk(root, map).find(node, std::move(pointer), visited);
}

}  // namespace kestrova::openapi
