#include "coverage/target_collection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/keyed_hash.h"
#include "coverage/pattern_tests.h"
#include "json/shared_value.h"
#include "json/writer.h"
#include "text/percent.h"
#include "validator/numbers/json_type.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

using json::Value;
using validator::numbers::JsonType;

constexpr std::uint8_t kEveryType = 127;

// One step of a reference target's walk as the shared lists keep it. Its texts live in the lists'
// arena, as the steps themselves do once the walk is recorded.
struct WalkStep {
  enum class Kind : std::uint8_t { Entry, Reference, Dialect };
  Kind kind = Kind::Entry;
  TargetStatus status = TargetStatus::Keyword;
  // Entry: the needs as walked; a `Subschema` entry that needs both sides is checked against the
  // analysis' unsatisfiable places of the map that replays it.
  NeededSides needs = NeededSides::Both;
  Draft draft = Draft::Draft202012;  // Dialect: the draft in force at the node
  std::string_view pointer;          // Reference: the member's pointer; Dialect: the node's
  std::string_view text;             // Reference: the reference text; Dialect: the schema URI
  std::uint32_t key = kNoEntryId;    // Entry: its id in the load's key table
};
using RecordedWalk = std::span<const WalkStep>;


// One step of the walk. Tasks run in the order recursion would have run them: a node expands into
// its members (pushed last-first so that they run in key order) above its own entry, and a member
// expands into its descents above its own entry.
struct Task {
  enum class Kind : std::uint8_t { Node, Member, Emit, Replay } kind = Kind::Node;
  const Value* value = nullptr;  // Node: the schema; Member: the member's value
  std::string_view key;          // Member: the keyword
  Draft draft = Draft::Draft202012;
  std::string pointer;  // Node: its pointer; Member: the member's pointer (K); Emit: the entry's
  TargetStatus status = TargetStatus::Keyword;
  NeededSides needs = NeededSides::Both;
  const RecordedWalk* recorded = nullptr;  // Replay: the list, from step `position` on
  std::size_t position = 0;
};

bool is_one_of(std::string_view key, std::initializer_list<std::string_view> names) noexcept {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// A number written as the unsigned integer 0 ("0", "+0", "00"; not "0.0" or "-0").
bool reads_as_unsigned_zero(const Value& value) {
  if (!value.is_number()) return false;
  std::string_view text = value.number_text();
  if (text.starts_with('+')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

// A "type" array naming every JSON type (number brings integer).
bool type_array_names_every_type(const json::Array& names) {
  std::uint8_t flags = 0;
  for (const Value& name : names) {
    if (!name.is_string()) continue;
    if (const auto type = validator::numbers::parse_json_type(name.as_string())) {
      flags |= static_cast<std::uint8_t>(*type);
    }
  }
  if ((flags & static_cast<std::uint8_t>(JsonType::Number)) != 0) {
    flags |= static_cast<std::uint8_t>(JsonType::Integer);
  }
  return flags == kEveryType;
}

// The address of what a shared subtree designates, the start of the keys that tell such subtrees
// apart.
std::string subtree_address(const Value& subtree) {
  const auto address = reinterpret_cast<std::uintptr_t>(subtree.container_address());
  return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

// A table from texts to values for the lists, with open addressing: each slot keeps its text's hash
// (so that growing never reads a text again and a probe compares a text only where the hashes
// agree), and the texts live in the lists' arena.
template <class Mapped>
class ArenaTextMap {
 public:
  explicit ArenaTextMap(std::pmr::memory_resource* arena) : arena_(arena) {}

  [[nodiscard]] static std::uint64_t hash_of(std::string_view text) noexcept {
    return core::keyed_hash(text, core::process_hash_keys());
  }
  // The value under `text` (whose hash_of is `hash`), or nullptr.
  [[nodiscard]] Mapped* find(std::string_view text, std::uint64_t hash) noexcept {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.text == nullptr) return nullptr;
      if (slot.hash == hash && std::string_view(slot.text, slot.size) == text) return &slot.value;
    }
  }
  // Puts `value` under `text`, which has none yet.
  Mapped& add(std::string_view text, std::uint64_t hash, Mapped value) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    char* copy = static_cast<char*>(arena_->allocate(std::max<std::size_t>(text.size(), 1), 1));
    std::copy(text.begin(), text.end(), copy);
    Slot& slot = free_slot(hash);
    slot = Slot{hash, copy, text.size(), std::move(value)};
    ++count_;
    return slot.value;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const char* text = nullptr;  // nullptr: the slot is free
    std::size_t size = 0;
    Mapped value{};
  };
  Slot& free_slot(std::uint64_t hash) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at].text != nullptr) at = (at + 1) & mask;
    return slots_[at];
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    for (Slot& slot : old) {
      if (slot.text != nullptr) free_slot(slot.hash) = std::move(slot);
    }
  }

  std::pmr::memory_resource* arena_;
  std::vector<Slot> slots_;  // a power of two, at most three quarters full
  std::size_t count_ = 0;
};

}  // namespace

// The lists are built once per load, only grow, and go together when the load ends: their keys and
// recorded walks live in one arena, so that a long chain of targets (a million small pieces) is
// freed by the handful of blocks it filled, and the pieces of one walk lie together.
struct SharedTargetWalks::Lists {
  std::pmr::monotonic_buffer_resource arena;  // first, so that it outlives everything kept in it
  // Keyed by the draft, the target's pointer (behind its length) and its compact text.
  ArenaTextMap<const RecordedWalk*> walks{&arena};
  // The same walks for targets that are shared subtrees (json::Value::share_subtree), keyed by the
  // subtree's address, the draft and the pointer: one subtree is one text, so its key text need not
  // be written again. The owners are pinned, so no address is reused while the lists live.
  ArenaTextMap<const RecordedWalk*> by_subtree{&arena};
  std::vector<json::ValueRef> pinned;
  // has_member_named's answers for shared subtrees: address and name.
  ArenaTextMap<bool> member_scans{&arena};
  // Whether a reference target that is a shared subtree accepts every instance, when the answer is
  // the subtree's own (no reference followed from it): by the address of what it designates.
  std::pmr::unordered_map<const void*, bool> accepts{&arena};
  // A copy of `text` in the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(arena.allocate(text.size(), 1));
    std::copy(text.begin(), text.end(), copy);
    return {copy, text.size()};
  }
  // The steps of a recorded walk, moved into the arena.
  const RecordedWalk* keep(const std::vector<WalkStep>& steps) {
    std::pmr::polymorphic_allocator<> allocator(&arena);
    WalkStep* copy = steps.empty() ? nullptr : allocator.allocate_object<WalkStep>(steps.size());
    std::uninitialized_copy(steps.begin(), steps.end(), copy);
    return allocator.new_object<RecordedWalk>(copy, steps.size());
  }
  std::string key;  // the key being looked up
  std::string subtree_key;  // the same for a shared subtree's walk
  std::string scan_key;     // the same for a shared subtree's member scan
  // The steps of the walk being recorded and the task stack of its walk, kept between recordings
  // so that recording a target allocates nothing once they have grown.
  std::vector<WalkStep> recording;
  std::vector<Task> recording_stack;
  std::vector<std::string> recording_spare;
  KeyTable* keys = nullptr;  // the load's key table, which recorded walks write their keys into
  std::size_t recorded = 0;
  std::size_t replayed = 0;
};

SharedTargetWalks::SharedTargetWalks(const SharedKeyTable& keys) : lists_(std::make_unique<Lists>()) {
  lists_->keys = &keys.table();
}
SharedTargetWalks::~SharedTargetWalks() = default;
std::size_t SharedTargetWalks::recorded() const noexcept { return lists_->recorded; }
std::size_t SharedTargetWalks::replayed() const noexcept { return lists_->replayed; }

namespace {

class TargetWalk {
 public:
  TargetWalk(const Value& root, const UnsatisfiablePointers& unsatisfiable, TargetWalkContext& context,
             KeywordCoverageMap& map, std::vector<WalkStep>* recording = nullptr,
             SharedTargetWalks::Lists* record_lists = nullptr)
      : root_(root), unsatisfiable_(unsatisfiable), context_(context), map_(map), recording_(recording),
        record_lists_(record_lists),
        shared_(recording == nullptr && context.shared != nullptr ? &context.shared->lists() : nullptr),
        stack_(record_lists != nullptr ? record_lists->recording_stack : own_stack_),
        spare_(record_lists != nullptr ? record_lists->recording_spare : own_spare_) {}

  void run(const Value& node, Draft draft, std::string_view pointer) {
    push_node(node, draft, std::string(pointer));
    while (!stack_.empty()) {
      Task task = std::move(stack_.back());
      stack_.pop_back();
      switch (task.kind) {
        case Task::Kind::Node: visit_node(task); break;
        case Task::Kind::Member: visit_member(task); break;
        case Task::Kind::Emit:
          if (recording_ != nullptr) {
            recording_->push_back(WalkStep{WalkStep::Kind::Entry, task.status, task.needs, {}, {}, {},
                                           record_lists_->keys->intern(task.pointer)});
          } else {
            map_.insert_entry(task.pointer, task.status, task.needs);
          }
          break;
        case Task::Kind::Replay: replay(*task.recorded, task.position); break;
      }
      recycle(std::move(task.pointer));
    }
  }

 private:
  void push_node(const Value& node, Draft draft, std::string pointer) {
    stack_.push_back(Task{Task::Kind::Node, &node, {}, draft, std::move(pointer)});
  }
  // Descending walks the value under the draft its own "$schema" names, else the one in effect.
  void push_descent(const Value& value, Draft draft, std::string pointer) {
    push_node(value, validator::referencing::draft_of_schema(draft, value), std::move(pointer));
  }
  void push_emit(std::string pointer, TargetStatus status, NeededSides needs) {
    stack_.push_back(Task{Task::Kind::Emit, nullptr, {}, Draft::Draft202012, std::move(pointer), status, needs});
  }
  void push_keyword(std::string pointer, NeededSides needs) {
    push_emit(std::move(pointer), TargetStatus::Keyword, needs);
  }
  // Each element, so that element 0 runs first.
  void push_descents(const json::Array& elements, Draft draft, const std::string& pointer) {
    for (std::size_t i = elements.size(); i-- > 0;) push_descent(elements[i], draft, element_of(pointer, i));
  }

  // The pointers of the tasks are built in strings that finished tasks gave back, so that a walk
  // allocates for its longest pointers once rather than for every pointer it meets.
  std::string spare() {
    if (spare_.empty()) return {};
    std::string text = std::move(spare_.back());
    spare_.pop_back();
    text.clear();
    return text;
  }
  void recycle(std::string&& text) {
    if (text.capacity() > kInlinePointer && spare_.size() < kSparePointers) spare_.push_back(std::move(text));
  }
  std::string copy_of(std::string_view pointer) {
    std::string text = spare();
    text.assign(pointer);
    return text;
  }
  std::string child_of(std::string_view parent, std::string_view key) {
    std::string text = spare();
    text.append(parent);
    text.push_back('/');
    validator::referencing::push_pointer_token(text, key);
    return text;
  }
  std::string element_of(std::string_view parent, std::size_t index) {
    std::array<char, 20> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), index).ptr;
    std::string text = spare();
    text.append(parent);
    text.push_back('/');
    text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    return text;
  }

  void visit_node(const Task& task) {
    const Value& node = *task.value;
    if (auto record = detect_node_dialect(node, task.draft, task.pointer)) {
      if (recording_ != nullptr) {
        recording_->push_back(WalkStep{WalkStep::Kind::Dialect, {}, {}, record->draft,
                                       record_lists_->keep(record->pointer), record_lists_->keep(record->schema_uri),
                                       {}});
      } else {
        keep_dialect(std::move(*record));
      }
    }
    NeededSides own = NeededSides::Both;
    if (accepts_every_instance(node)) {
      own = NeededSides::ValidOnly;
    } else if (rejects_every_instance(node, task.draft) || (recording_ == nullptr && unsatisfiable_.contains(task.pointer))) {
      own = NeededSides::InvalidOnly;
    }
    push_emit(copy_of(task.pointer), TargetStatus::Subschema, own);
    const json::Object* object = node.if_object();
    if (object == nullptr) return;
    const bool reference_only = (task.draft == Draft::Draft4 || task.draft == Draft::Draft6 ||
                                 task.draft == Draft::Draft7) &&
                                object->contains("$ref");
    const auto members = object->members();
    for (std::size_t i = members.size(); i-- > 0;) {
      const json::Member& member = members[i];
      if (reference_only && member.key != "$ref") continue;
      if (!keyword_in_draft(task.draft, member.key)) continue;
      stack_.push_back(Task{Task::Kind::Member, &member.value, member.key, task.draft,
                            child_of(task.pointer, member.key)});
    }
  }

  // Where the member's own entry is the last use of its pointer, the entry takes the text over.
  void visit_member(Task& task) {
    const Value& value = *task.value;
    const std::string_view key = task.key;
    const std::string& at = task.pointer;
    const Draft draft = task.draft;
    const json::Array* array = value.if_array();
    const auto last = [&task] { return std::move(task.pointer); };

    if (is_one_of(key, {"if", "then", "else", "contains", "propertyNames"})) {
      push_descent(value, draft, last());
    } else if (key == "not") {
      const bool trivial = (value.is_bool() && value.as_bool()) || (value.is_object() && value.as_object().empty());
      if (trivial) {
        push_keyword(last(), NeededSides::InvalidOnly);
      } else {
        push_descent(value, draft, last());
      }
    } else if (key == "allOf" || key == "anyOf" || key == "oneOf") {
      if (array == nullptr) return push_keyword(last(), NeededSides::Both);
      bool valid_only = false;
      if (key == "allOf") {
        valid_only = array->size() == 1 || std::all_of(array->begin(), array->end(), accepts_every_instance);
      } else if (key == "anyOf") {
        valid_only = std::any_of(array->begin(), array->end(), accepts_every_instance) ||
                     branches_cover_every_type(*array);
      }
      push_keyword(copy_of(at), valid_only ? NeededSides::ValidOnly : NeededSides::Both);
      push_descents(*array, draft, at);
    } else if (key == "items") {
      if (array == nullptr) return push_descent(value, draft, last());
      push_keyword(copy_of(at), NeededSides::Both);
      push_descents(*array, draft, at);
    } else if (key == "prefixItems") {
      push_keyword(copy_of(at), NeededSides::Both);
      if (array != nullptr) push_descents(*array, draft, at);
    } else if (is_one_of(key, {"additionalProperties", "additionalItems", "unevaluatedProperties",
                               "unevaluatedItems"})) {
      if (!accepts_every_instance(value)) return push_descent(value, draft, last());
      push_keyword(copy_of(at), NeededSides::ValidOnly);
      if (value.is_object() && !value.as_object().empty()) push_descent(value, draft, last());
    } else if (key == "properties" || key == "patternProperties") {
      const json::Object* members = value.if_object();
      if (members == nullptr) return push_keyword(last(), NeededSides::Both);
      const bool valid_only = std::all_of(members->begin(), members->end(),
                                          [](const json::Member& m) { return accepts_every_instance(m.value); });
      push_keyword(copy_of(at), valid_only ? NeededSides::ValidOnly : NeededSides::Both);
      const auto list = members->members();
      for (std::size_t i = list.size(); i-- > 0;) push_descent(list[i].value, draft, child_of(at, list[i].key));
    } else if (is_one_of(key, {"dependencies", "dependentSchemas", "dependentRequired"})) {
      push_keyword(copy_of(at), NeededSides::Both);
      const json::Object* members = value.if_object();
      if (members == nullptr) return;
      const auto list = members->members();
      for (std::size_t i = list.size(); i-- > 0;) {
        std::string named = child_of(at, list[i].key);
        if (const json::Array* names = list[i].value.if_array()) {
          push_emit(named, TargetStatus::Element, NeededSides::Both);
          for (std::size_t j = names->size(); j-- > 0;) {
            push_emit(element_of(named, j), TargetStatus::Element, NeededSides::Both);
          }
        } else {
          push_descent(list[i].value, draft, std::move(named));
        }
      }
    } else if (key == "enum" || key == "type" || key == "required") {
      if (array == nullptr) return push_keyword(last(), NeededSides::Both);
      const bool every_type = key == "type" && type_array_names_every_type(*array);
      push_keyword(copy_of(at), every_type ? NeededSides::ValidOnly : NeededSides::Both);
      const NeededSides element_needs = key == "required" ? NeededSides::Both : NeededSides::ValidOnly;
      for (std::size_t i = array->size(); i-- > 0;) {
        push_emit(element_of(at, i), TargetStatus::Element, element_needs);
      }
    } else if (key == "$ref" || key == "$dynamicRef") {
      visit_reference(value, last());
    } else if (key == "format") {
      const bool lenient = value.is_string() && is_one_of(value.as_string(), {"password", "binary", "byte"});
      push_keyword(last(), lenient ? NeededSides::ValidOnly : NeededSides::Both);
    } else if (key == "pattern") {
      NeededSides needs = NeededSides::Both;
      if (value.is_string()) {
        const PatternStrings strings = pattern_strings(value.as_string());
        if (strings == PatternStrings::Every) {
          needs = NeededSides::ValidOnly;
        } else if (strings == PatternStrings::None) {
          needs = NeededSides::InvalidOnly;
        }
      }
      push_keyword(last(), needs);
    } else if (is_one_of(key, {"minLength", "minItems", "minProperties"})) {
      push_keyword(last(), reads_as_unsigned_zero(value) ? NeededSides::ValidOnly : NeededSides::Both);
    } else if (is_one_of(key, {"uniqueItems", "exclusiveMaximum", "exclusiveMinimum"})) {
      const bool off = value.is_bool() && !value.as_bool();
      push_keyword(last(), off ? NeededSides::ValidOnly : NeededSides::Both);
    } else if (key == "nullable" || key == "x-nullable") {
      const bool on = value.is_bool() && value.as_bool();
      push_keyword(last(), on ? NeededSides::ValidOnly : NeededSides::Both);
    } else if (is_one_of(key, {"const", "multipleOf", "maximum", "minimum", "maxLength", "maxItems",
                               "maxProperties", "minContains", "maxContains", "$recursiveRef"})) {
      push_keyword(last(), NeededSides::Both);
    } else if (key == "contentEncoding" || key == "contentMediaType") {
      if (draft == Draft::Draft6 || draft == Draft::Draft7) {
        push_keyword(last(), NeededSides::Both);
      } else {
        push_emit(last(), TargetStatus::NotMeasured, NeededSides::InvalidOnly);
      }
    } else if (key == "contentSchema") {
      push_emit(last(), TargetStatus::NotMeasured, NeededSides::InvalidOnly);
    } else if (key == "examples") {
      if (draft == Draft::Draft4 || array == nullptr) return;
      for (std::size_t i = array->size(); i-- > 0;) {
        push_emit(element_of(at, i), TargetStatus::ExampleData, NeededSides::Both);
      }
    } else if (key == "example" || key == "default") {
      push_emit(last(), TargetStatus::ExampleData, NeededSides::Both);
    }
    // Any other key is an annotation: no entry, no descent.
  }

  void keep_dialect(DialectRecord record) {
    const bool known = std::any_of(context_.dialect_records.begin(), context_.dialect_records.end(),
                                   [&](const DialectRecord& held) { return held.pointer == record.pointer; });
    if (!known) context_.dialect_records.push_back(std::move(record));
  }

  // A recorded walk leaves its references open: where they lead depends on the document that
  // replays it.
  void visit_reference(const Value& value, std::string at) {
    if (!value.is_string()) return push_keyword(std::move(at), NeededSides::Both);
    if (recording_ != nullptr) {
      recording_->push_back(WalkStep{WalkStep::Kind::Reference, {}, {}, {}, record_lists_->keep(at),
                                     record_lists_->keep(value.as_string()), {}});
      return;
    }
    follow_reference(value.as_string(), std::move(at));
  }

  // The target's entries come before the reference's own; a target is walked once per map, under
  // the document's draft.
  void follow_reference(std::string_view reference, std::string at) {
    std::optional<LocatedSchema> target = locate_reference_target(root_, reference, context_.document_draft);
    if (!target) return push_keyword(std::move(at), NeededSides::Both);
    NeededSides needs = NeededSides::Both;
    if (reference_target_accepts(target->value)) {
      needs = NeededSides::ValidOnly;
    } else if (rejects_every_instance(*target->value, context_.document_draft)) {
      needs = NeededSides::InvalidOnly;
    }
    push_keyword(std::move(at), needs);
    if (context_.walked_targets.insert(target->value)) push_target(*target->value, std::move(target->pointer));
  }

  // Walks a reference target, through the load's shared walks when they are open.
  void push_target(const Value& target, std::string pointer) {
    if (shared_ == nullptr) return push_node(target, context_.document_draft, std::move(pointer));
    const json::SharedValue* owner = target.shared_owner();
    std::string& subtree_key = shared_->subtree_key;
    std::uint64_t subtree_hash = 0;
    const RecordedWalk* walk = nullptr;
    if (owner != nullptr) {
      subtree_key = subtree_address(target);
      subtree_key.push_back(static_cast<char>(context_.document_draft));
      subtree_key += pointer;
      subtree_hash = shared_->by_subtree.hash_of(subtree_key);
      if (const RecordedWalk* const* found = shared_->by_subtree.find(subtree_key, subtree_hash)) walk = *found;
    }
    if (walk == nullptr) {
      std::string& key = shared_->key;
      key.clear();
      key.push_back(static_cast<char>(context_.document_draft));
      key += std::to_string(pointer.size());
      key.push_back(':');
      key += pointer;
      json::append_compact(key, target);
      const std::uint64_t hash = shared_->walks.hash_of(key);
      if (const RecordedWalk* const* found = shared_->walks.find(key, hash)) {
        walk = *found;
      } else {
        std::vector<WalkStep>& recorded = shared_->recording;
        recorded.clear();
        TargetWalk(root_, unsatisfiable_, context_, map_, &recorded, shared_).run(target, context_.document_draft, pointer);
        ++shared_->recorded;
        walk = shared_->walks.add(key, hash, shared_->keep(recorded));
      }
      if (owner != nullptr) {
        owner->ref();
        shared_->pinned.push_back(json::ValueRef::adopt(owner));
        shared_->by_subtree.add(subtree_key, subtree_hash, walk);
      }
    }
    ++shared_->replayed;
    stack_.push_back(Task{Task::Kind::Replay, nullptr, {}, Draft::Draft202012, {}, TargetStatus::Keyword,
                          NeededSides::Both, walk, 0});
  }

  // Replays a recorded walk from `position` up to its next reference, which is followed as this
  // map's own walk would follow it, with the rest of the list waiting below.
  void replay(const RecordedWalk& walk, std::size_t position) {
    for (; position < walk.size(); ++position) {
      const WalkStep& step = walk[position];
      switch (step.kind) {
        case WalkStep::Kind::Entry: {
          const KeyTable& table = *shared_->keys;
          NeededSides needs = step.needs;
          if (step.status == TargetStatus::Subschema && needs == NeededSides::Both && !unsatisfiable_.empty() &&
              unsatisfiable_.contains(table.text(step.key))) {
            needs = NeededSides::InvalidOnly;
          }
          map_.insert_entry_by_id(table, step.key, step.status, needs);
          break;
        }
        case WalkStep::Kind::Dialect:
          keep_dialect(DialectRecord{std::string(step.pointer), std::string(step.text), step.draft});
          break;
        case WalkStep::Kind::Reference:
          stack_.push_back(Task{Task::Kind::Replay, nullptr, {}, Draft::Draft202012, {}, TargetStatus::Keyword,
                                NeededSides::Both, &walk, position + 1});
          follow_reference(step.text, copy_of(step.pointer));
          return;
      }
    }
  }

  // The resolved accepts-everything answer of a reference target, memoised. A target that is
  // nothing but a "$ref" answers as the schema its chain of such references ends at, so the chain
  // is followed once and every link memoised with that answer: a long chain of references costs
  // one pass instead of one pass per link.
  bool reference_target_accepts(const Value* target) {
    if (auto memo = context_.accepts_memo.find(target); memo != context_.accepts_memo.end()) return memo->second;
    context_.scratch_visited.clear();
    std::vector<const Value*> chain;
    const Value* at = target;
    bool answer = false;
    while (true) {
      if (auto memo = context_.accepts_memo.find(at); memo != context_.accepts_memo.end()) {
        answer = memo->second;
        break;
      }
      if (!context_.scratch_visited.insert(at).second) break;  // a cycle of bare references
      chain.push_back(at);
      const Value* next = bare_reference_target(*at);
      if (next == nullptr) {
        answer = target_accepts(*at);
        break;
      }
      at = next;
    }
    for (const Value* link : chain) context_.accepts_memo.emplace(link, answer);
    return answer;
  }

  // The accepts-everything answer of a target that is not a bare reference; one that is a shared
  // subtree and answers without looking outside itself is answered once for the load.
  bool target_accepts(const Value& target) {
    const json::SharedValue* owner = shared_ != nullptr ? target.shared_owner() : nullptr;
    // A shared subtree is an array or an object; the value holding it may stand anywhere.
    const void* designated = nullptr;
    if (owner != nullptr) {
      designated = target.container_address();
      if (auto found = shared_->accepts.find(designated); found != shared_->accepts.end()) return found->second;
    }
    bool read_root = false;
    const bool answer =
        accepts_every_instance_resolved(target, root_, context_.scratch_visited, &read_root, &context_.accepts_memo);
    if (owner != nullptr && !read_root) {
      owner->ref();
      shared_->pinned.push_back(json::ValueRef::adopt(owner));
      shared_->accepts.emplace(designated, answer);
    }
    return answer;
  }

  // The local target of an object whose only member is a "$ref" string, or nullptr.
  const Value* bare_reference_target(const Value& node) const {
    const json::Object* object = node.if_object();
    if (object == nullptr || object->size() != 1) return nullptr;
    const Value* reference = object->find("$ref");
    if (reference == nullptr || !reference->is_string()) return nullptr;
    std::string_view text = reference->as_string();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const std::optional<std::string> pointer = text::percent_decode_utf8(text);
    return pointer ? validator::referencing::resolve_pointer(root_, *pointer) : nullptr;
  }

  const Value& root_;
  const UnsatisfiablePointers& unsatisfiable_;
  TargetWalkContext& context_;
  KeywordCoverageMap& map_;
  std::vector<WalkStep>* recording_;   // set while a target's walk is recorded instead of inserted
  SharedTargetWalks::Lists* record_lists_;  // the lists whose key table and arena a recorded walk uses
  SharedTargetWalks::Lists* shared_;   // the load's shared walks, when open
  std::vector<Task> own_stack_;
  std::vector<Task>& stack_;  // a recording walk's is its lists', which it leaves empty
  std::vector<std::string> own_spare_;
  std::vector<std::string>& spare_;  // strings given back by finished tasks; a recording walk's are its lists'
  static constexpr std::size_t kInlinePointer = 15;  // what a string holds without allocating
  static constexpr std::size_t kSparePointers = 64;
};

}  // namespace

namespace {

// A scan of `value` for a member named `name`, on an explicit stack; with the load's lists, each
// shared subtree met is answered from them or scanned alone (without them) and remembered.
bool scan_for_member(const Value& value, std::string_view name, SharedTargetWalks::Lists* lists);

}  // namespace

bool has_member_named(const json::Value& value, std::string_view name, SharedTargetWalks* walks) {
  return scan_for_member(value, name, walks != nullptr ? &walks->lists() : nullptr);
}

namespace {

bool scan_for_member(const Value& value, std::string_view name, SharedTargetWalks::Lists* lists) {
  std::vector<const Value*> stack{&value};
  while (!stack.empty()) {
    const Value* at = stack.back();
    stack.pop_back();
    if (lists != nullptr) {
      if (const json::SharedValue* owner = at->shared_owner()) {
        std::string& key = lists->scan_key;
        key = subtree_address(*at);
        key += name;
        const std::uint64_t hash = lists->member_scans.hash_of(key);
        const bool* found = lists->member_scans.find(key, hash);
        if (found == nullptr) {
          found = &lists->member_scans.add(key, hash, scan_for_member(*at, name, nullptr));
          owner->ref();
          lists->pinned.push_back(json::ValueRef::adopt(owner));
        }
        if (*found) return true;
        continue;
      }
    }
    if (const json::Object* object = at->if_object()) {
      for (const json::Member& member : *object) {
        if (member.key == name) return true;
        if (member.value.is_object() || member.value.is_array()) stack.push_back(&member.value);
      }
    } else if (const json::Array* elements = at->if_array()) {
      for (const Value& element : *elements) {
        if (element.is_object() || element.is_array()) stack.push_back(&element);
      }
    }
  }
  return false;
}

std::size_t node_slot(const json::Value* node) noexcept {
  // Values are at least 8-byte aligned; the multiply spreads the rest over the high half.
  return static_cast<std::size_t>(((reinterpret_cast<std::uintptr_t>(node) >> 3) * 0x9e3779b97f4a7c15ULL) >> 32);
}

}  // namespace

bool NodeSet::insert(const json::Value* node) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = node_slot(node) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == node) return false;
    if (slots_[at] == nullptr) {
      slots_[at] = node;
      ++count_;
      return true;
    }
  }
}

void NodeSet::grow() {
  std::vector<const json::Value*> old(std::max<std::size_t>(16, slots_.size() * 2), nullptr);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const json::Value* node : old) {
    if (node == nullptr) continue;
    std::size_t at = node_slot(node) & mask;
    while (slots_[at] != nullptr) at = (at + 1) & mask;
    slots_[at] = node;
  }
}

TargetWalkContext new_builder_scratch(SharedTargetWalks* walks) {
  TargetWalkContext context;
  context.shared = walks;
  return context;
}

void collect_coverage_targets(const json::Value& root, const json::Value& node, Draft draft,
                              const UnsatisfiablePointers& unsatisfiable, TargetWalkContext& context,
                              std::string_view pointer, KeywordCoverageMap& map) {
  TargetWalk(root, unsatisfiable, context, map).run(node, draft, pointer);
}

}  // namespace kestrova::coverage
