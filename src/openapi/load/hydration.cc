// Hydration driver: the walk over the schema and everything it reaches, the classification of
// "$ref" texts, and the copying of targets.
//
// How it works. A stack of walk items starts with the schema itself. Each item is a value borrowed
// from a source document (the schema's own document, or a file read through the loader) together
// with its position in the hydrated schema, kept as a step in a list of parent links so that a
// position becomes pointer text only when a rewrite or a copy needs it. Every "$ref" the walk meets
// is classified; a target is copied into a mirror of its document (for the schema's own document at
// the very position it has there, so the reference texts keep resolving; for a file into a partial
// copy of that file) and queued for walking in turn. A target is copied and walked once, keyed by its
// document and pointer, which is what ends cycles. The walk reads only the source documents, never
// the copies; the schema itself is changed only once the walk has ended, in a fixed order: the copies
// of the own document are merged into the schema, fragments inside identified components and
// plain-name anchors become pointers, and the file copies are placed with their references rewritten.
//
// Sharing. A place of a document is copied once per load (LoadContext::hydrated_copies) and every
// hydrated schema that reaches it holds that copy by reference (json::Value::share_subtree): the
// schemas of many operations that reach the same components hold one copy of them. What later
// changes a hydrated schema (the finishing steps here, the preparation for the compile) makes the
// part it changes the schema's own first, so neither the copy nor another schema sees the change.
//
// Limits. Every walk keeps an explicit stack, so nesting costs memory, never call depth. Targets
// nested in other targets are copied once each; a budget of copied values (kMaxHydratedValues, for
// a whole load when the load hydrates) bounds the total so that a small description cannot ask for
// an unbounded amount of copying, neither in one schema nor over many operations. A shared copy is
// paid for by every schema that takes it, as if each had copied it, so the budget bounds what the
// load's schemas hold whether or not their parts are shared.
#include "openapi/load/hydration.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "json/shared_value.h"
#include "openapi/load/hydration_state.h"
#include "openapi/load/references.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/resource.h"

namespace kestrova::openapi {
namespace hydration {
namespace {

using validator::referencing::Draft;

// The number of values in `value`, itself included.
std::size_t count_values(const json::Value& value) {
  std::size_t count = 0;
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    ++count;
    const json::Value* current = pending.back();
    pending.pop_back();
    if (const json::Array* array = current->if_array()) {
      for (const json::Value& element : *array) pending.push_back(&element);
    } else if (const json::Object* object = current->if_object()) {
      for (const json::Member& member : *object) pending.push_back(&member.value);
    }
  }
  return count;
}

// The load's one copy of `target` (a value of a source document), paid from the budget as a copy
// of its values; nothing, with the budget left as it was, when they do not fit.
const json::SharedValue* take_copy(HydrationState& state, const json::Value& target, HydratedCopy& entry) {
  if (!entry.copy) entry.values = count_values(target);
  if (entry.values > state.budget->remaining) return nullptr;
  state.budget->remaining -= entry.values;
  if (!entry.copy) entry.copy = json::make_shared_value(target);
  return entry.copy.get();
}

// An array index token: decimal digits without sign or leading zero, below the array's length.
std::optional<std::size_t> array_index(std::string_view token, std::size_t length) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stopping as soon as the index reaches the length also keeps it from overflowing.
    index = index * 10 + static_cast<std::size_t>(c - '0');
    if (index >= length) return std::nullopt;
  }
  return index;
}

// The value at `pointer` in `source`, or nullptr when there is none. With a `slot` (the mirror of
// `source`), the way down to it is made in the mirror as well and `slot` is left at its place.
// The levels of a pointer that index arrays (bit i for the i-th token) and its number of tokens.
struct PlaceShape {
  std::uint64_t array_levels = 0;
  std::size_t depth = 0;
};

const json::Value* mirror_place(const json::Value* current, json::Value*& slot, std::string_view pointer,
                                PlaceShape* shape = nullptr) {
  if (pointer.empty()) return current;
  if (pointer.front() != '/') return nullptr;
  std::size_t start = 1;
  for (std::size_t level = 0;; ++level) {
    if (shape != nullptr) {
      shape->depth = level + 1;
      if (level < 64 && current->is_array()) shape->array_levels |= std::uint64_t{1} << level;
    }
    const std::size_t end = pointer.find('/', start);
    const auto token = validator::referencing::unescape_pointer_token(
        pointer.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (const json::Array* array = current->if_array()) {
      const auto index = array_index(token.view(), array->size());
      if (!index) return nullptr;
      current = &(*array)[*index];
      if (slot != nullptr) {
        if (!slot->is_array()) *slot = json::Value(json::Array());
        json::Array& mirror = slot->as_array();
        // Elements before the target are padded so that the copy keeps its index.
        while (mirror.size() <= *index) mirror.emplace_back(json::Object());
        slot = &mirror[*index];
      }
    } else if (const json::Object* object = current->if_object()) {
      const json::Value* member = object->find(token.view());
      if (member == nullptr) return nullptr;
      current = member;
      if (slot != nullptr) {
        if (!slot->is_object()) *slot = json::Value(json::Object());
        json::Object& mirror = slot->as_object();
        json::Value* mirrored = mirror.find(token.view());
        if (mirrored == nullptr) mirrored = &mirror.insert_or_assign(std::string(token.view()), json::Value());
        slot = mirrored;
      }
    } else {
      return nullptr;
    }
    if (end == std::string::npos) return current;
    start = end + 1;
  }
}

// The place of `pointer` in the mirror of the own document (an object), made as far as it is not
// there yet; `array_levels` tells which levels index arrays. Copies are placed in mirror order, so a
// new member of an object mostly comes after the last one.
json::Value* mirror_slot(json::Value& mirror, std::string_view pointer, std::uint64_t array_levels) {
  json::Value* slot = &mirror;
  if (pointer.empty()) return slot;
  std::size_t start = 1;
  for (std::size_t level = 0;; ++level) {
    const std::size_t end = pointer.find('/', start);
    const auto token = validator::referencing::unescape_pointer_token(
        pointer.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if ((array_levels >> level & 1) != 0) {
      // The index was checked against the document when the copy was taken.
      std::size_t index = 0;
      for (char c : token.view()) index = index * 10 + static_cast<std::size_t>(c - '0');
      if (!slot->is_array()) *slot = json::Value(json::Array());
      json::Array& elements = slot->as_array();
      // Elements before the target are padded so that the copy keeps its index.
      while (elements.size() <= index) elements.emplace_back(json::Object());
      slot = &elements[index];
    } else {
      if (!slot->is_object()) *slot = json::Value(json::Object());
      json::Object& members = slot->as_object();
      const std::span<json::Member> held = members.members();
      if (!held.empty() && held.back().key.view() == token.view()) {
        slot = &held.back().value;
      } else if (held.empty() || held.back().key.view() < token.view()) {
        slot = &members.insert_or_assign(token.view(), json::Value());
      } else {
        json::Value* mirrored = members.find(token.view());
        slot = mirrored != nullptr ? mirrored : &members.insert_or_assign(token.view(), json::Value());
      }
    }
    if (end == std::string::npos) return slot;
    start = end + 1;
  }
}

// Puts `copy` at its place `slot` of a mirror.
void place_copy(json::Value& slot, const json::SharedValue& copy) {
  const json::Value& copied = copy.value();
  if (copied.is_object() && slot.is_object() && !slot.as_object().empty()) {
    // Copies of places inside this one are there already; its own members replace theirs.
    json::Object& mirror = slot.as_object();
    for (const json::Member& member : copied.as_object()) {
      mirror.insert_or_assign(member.key, json::Value::share_subtree(copy, member.value));
    }
  } else {
    slot = json::Value::share_subtree(copy, copied);
  }
}

// The length of the beginning `a` and `b` share, up to `limit`.
std::size_t common_length(std::string_view a, std::string_view b, std::size_t limit) noexcept {
  const std::size_t n = std::min({a.size(), b.size(), limit});
  // The pointers of one schema share long beginnings: they are compared a word at a time.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Orders pointers as their places are ordered in a mirror (a token before the longer tokens it
// begins), so that placing them in this order appends to each mirror object. Escaped tokens may
// come out of order, which only costs an insertion.
bool mirror_order(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  const std::size_t i = common_length(a, b, n);
  if (i == n) return a.size() < b.size();
  if (a[i] == '/') return true;
  if (b[i] == '/') return false;
  return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
}

// The mirror of the own document holding the walk's copies of its places. Each copy holds what
// the document holds at its place, so the mirror is the same whatever order they are placed in.
json::Value local_mirror(HydrationState& state) {
  // Sorted by the eight bytes that follow the beginning all the pointers share ('/' lowest), and
  // by the whole pointers where those agree: integers compare faster than long common texts.
  const std::vector<HydrationState::LocalCopy>& places = state.local_copies;
  std::size_t shared = places.empty() ? 0 : places.front().pointer.size();
  for (const HydrationState::LocalCopy& place : places) {
    shared = common_length(places.front().pointer, place.pointer, shared);
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  order.reserve(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string& pointer = places[i].pointer;
    std::uint64_t key = 0;
    for (std::size_t at = shared; at < shared + 8; ++at) {
      const auto byte = at < pointer.size() ? static_cast<unsigned char>(pointer[at]) : 0;
      key = key << 8 | (byte == '/' ? 0 : byte);
    }
    order.emplace_back(key, static_cast<std::uint32_t>(i));
  }
  std::ranges::sort(order, [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return mirror_order(places[a.second].pointer, places[b.second].pointer);
  });
  json::Value mirror = json::Value(json::Object());
  for (const auto& [key, index] : order) {
    const HydrationState::LocalCopy& place = places[index];
    json::Value* slot = &mirror;
    if (place.deep) {
      mirror_place(state.record->root, slot, place.pointer);
    } else {
      slot = mirror_slot(mirror, place.pointer, place.array_levels);
    }
    place_copy(*slot, *place.copy);
  }
  return mirror;
}

Outcome follow_reference(HydrationState& state, const WalkItem& item, std::string_view text);

WalkItem child_item(const WalkItem& parent, const json::Value& value, std::size_t step) {
  WalkItem child{parent.source, parent.in_identified_resource, parent.resource_step, &value, step, false};
  child.outline = parent.outline;
  return child;
}

WalkItem mark(WalkItem::Kind kind, HydrationOutline* outline, std::uint32_t position, std::uint32_t end = 0) {
  WalkItem item;
  item.kind = kind;
  item.outline = outline;
  item.position = position;
  item.end = end;
  return item;
}

// Follows the outline's references from `item.position` up to `item.end` as the walk of its place
// would: a reference that queues its target stops the run, with the rest of its part above the
// target and what follows the part below it.
Outcome replay(HydrationState& state, const WalkItem& item) {
  std::vector<HydrationOutline::Reference>& references = item.outline->references;
  for (std::uint32_t position = item.position; position < item.end; ++position) {
    HydrationOutline::Reference& reference = references[position];
    const std::size_t height = state.stack.size();
    if (Outcome copied = copy_and_queue(state, kLocalSource, reference.pointer, reference.text, &reference); !copied) {
      return copied;
    }
    if (state.stack.size() == height) continue;
    std::vector<WalkItem> queued(state.stack.begin() + static_cast<std::ptrdiff_t>(height), state.stack.end());
    state.stack.resize(height);
    if (reference.end < item.end) state.stack.push_back(mark(WalkItem::Kind::Replay, item.outline, reference.end, item.end));
    state.stack.insert(state.stack.end(), queued.begin(), queued.end());
    if (position + 1 < reference.end) {
      state.stack.push_back(mark(WalkItem::Kind::Replay, item.outline, position + 1, reference.end));
    }
    return {};
  }
  return {};
}

// A reference met by a walk that writes an outline: kept when it is a fragment ("#/..."), which
// is followed as it would be, and otherwise the outline is one that cannot be replayed.
Outcome follow_outlined_reference(HydrationState& state, const WalkItem& item, std::string_view text) {
  HydrationOutline& outline = *item.outline;
  if (!outline.replayable || text.size() < 2 || text[0] != '#' || text[1] != '/') {
    outline.replayable = false;
    return follow_reference(state, item, text);
  }
  auto pointer = text::percent_decode_utf8(text.substr(1));
  if (!pointer) {
    outline.replayable = false;
    return core::fail(DiagnosticDetail(InvalidPercentEncoding{std::string(text)}));
  }
  const auto position = static_cast<std::uint32_t>(outline.references.size());
  outline.references.push_back(HydrationOutline::Reference{*pointer, std::string(text), 0});
  if (Outcome copied = copy_and_queue(state, kLocalSource, std::move(*pointer), text, &outline.references.back());
      !copied) {
    return copied;
  }
  state.stack.push_back(mark(WalkItem::Kind::EndOfReferencePart, &outline, position));
  return {};
}

Outcome follow_reference(HydrationState& state, const WalkItem& item, std::string_view text) {
  const bool local = item.source == kLocalSource;
  const auto unsupported = [&] { return core::fail(DiagnosticDetail(UnsupportedSchemaReference{std::string(text)})); };
  if (text.empty()) {
    if (state.loader != nullptr) return follow_file_reference(state, item, text);
    return unsupported();
  }
  if (text.front() == '#') {
    if (!local) return follow_fragment_in_file(state, item, text);
    if (text.size() == 1) return unsupported();
    if (text[1] != '/') return follow_plain_name(state, text);
    auto pointer = text::percent_decode_utf8(text.substr(1));
    if (!pointer) return core::fail(DiagnosticDetail(InvalidPercentEncoding{std::string(text)}));
    return copy_and_queue(state, kLocalSource, std::move(*pointer), text);
  }
  if (state.loader == nullptr || text::has_uri_scheme(text)) return unsupported();
  return follow_file_reference(state, item, text);
}

Outcome walk(HydrationState& state) {
  while (!state.stack.empty()) {
    WalkItem item = state.stack.back();
    state.stack.pop_back();
    switch (item.kind) {
      case WalkItem::Kind::Walk: break;
      case WalkItem::Kind::Replay:
        if (Outcome replayed = replay(state, item); !replayed) return replayed;
        continue;
      case WalkItem::Kind::EndOfReferencePart:
        item.outline->references[item.position].end = static_cast<std::uint32_t>(item.outline->references.size());
        continue;
      case WalkItem::Kind::EndOfOutline:
        item.outline->recording = false;
        item.outline->complete = true;
        continue;
    }
    const json::Value& value = *item.value;

    if (const json::Array* array = value.if_array()) {
      for (std::size_t i = 0; i < array->size(); ++i) {
        const json::Value& element = (*array)[i];
        if (!element.is_array() && !element.is_object()) continue;
        state.steps.push_back(PathStep{PathStep::Kind::Index, item.step, {}, i, {}});
        state.stack.push_back(child_item(item, element, state.steps.size() - 1));
      }
      continue;
    }
    const json::Object* object = value.if_object();
    if (object == nullptr) continue;

    if (item.value != state.schema && !item.is_file_root) {
      const Draft draft = validator::referencing::draft_of_schema(state.record->draft, value);
      if (validator::referencing::resource_id(draft, value)) {
        // An identified object of the own document keeps its references relative to itself; the
        // copy that holds it keeps it as written (identified components are rewritten at the end).
        if (item.source == kLocalSource) continue;
        item.in_identified_resource = true;
        item.resource_step = item.step;
      }
    }

    if (const json::Value* reference = object->find("$ref"); reference != nullptr && reference->is_string()) {
      Outcome followed = item.outline != nullptr ? follow_outlined_reference(state, item, reference->as_string())
                                                 : follow_reference(state, item, reference->as_string());
      if (!followed) return followed;
    }

    for (const json::Member& member : *object) {
      if (!member.value.is_array() && !member.value.is_object()) continue;
      state.steps.push_back(PathStep{PathStep::Kind::Key, item.step, member.key, 0, {}});
      state.stack.push_back(child_item(item, member.value, state.steps.size() - 1));
    }
  }
  return {};
}

bool in_reference_encode_set(unsigned char byte) noexcept {
  switch (byte) {
    case '"':
    case '#':
    case '%':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return byte <= 0x20 || byte >= 0x7F;
  }
}

}  // namespace

std::string step_pointer(const std::vector<PathStep>& steps, std::size_t step) {
  std::vector<std::size_t> chain;
  while (steps[step].kind != PathStep::Kind::Root) {
    chain.push_back(step);
    step = steps[step].parent;
  }
  std::string pointer = steps[step].prefix;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const PathStep& current = steps[*it];
    pointer.push_back('/');
    if (current.kind == PathStep::Kind::Key) {
      validator::referencing::push_pointer_token(pointer, current.key);
    } else {
      pointer += std::to_string(current.index);
    }
  }
  return pointer;
}

std::string fragment_reference(std::string_view pointer) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(pointer.size() + 1);
  out.push_back('#');
  for (char c : pointer) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_reference_encode_set(byte)) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Outcome copy_and_queue(HydrationState& state, SourceId source, std::string pointer, std::string_view missing_text,
                       HydrationOutline::Reference* known) {
  if (source != kLocalSource && !state.visited_targets.insert(TargetKey{source, pointer}).second) return {};
  const auto missing = [&] {
    return core::fail(DiagnosticDetail(UnresolvableSchemaReference{std::string(missing_text)}));
  };

  const json::Value* current = nullptr;
  json::Value* slot = nullptr;
  std::string prefix;
  if (source == kLocalSource) {
    // Copies of the own document are merged into the schema by member name, which needs an object.
    if (!state.schema->is_object() || state.record->root == nullptr) return missing();
    current = state.record->root;
  } else {
    const ReferencedFile& file = state.referenced_files[source - 1];
    current = file.document;
    slot = &state.file_definitions[file.name];
    prefix = file.pointer_prefix;
  }

  PlaceShape shape;
  if (known != nullptr && known->target != nullptr) {
    current = known->target;
    shape.array_levels = known->array_levels;
  } else {
    current = mirror_place(current, slot, pointer, &shape);
    if (current == nullptr) return missing();
    if (known != nullptr && shape.depth <= 64) {
      known->target = current;
      known->array_levels = shape.array_levels;
    }
  }
  HydratedCopy& entry = (*state.copies)[current];
  if (source == kLocalSource) {
    if (entry.taken_by == state.serial) return {};
    entry.taken_by = state.serial;
  }
  const json::SharedValue* copy = take_copy(state, *current, entry);
  if (copy == nullptr) return missing();
  if (slot != nullptr) place_copy(*slot, *copy);

  HydrationOutline* written = nullptr;
  if (source == kLocalSource && state.outlines != nullptr) {
    // A place of the own document is walked the same way by every hydration of the load: the
    // first walk writes its outline, later ones replay it.
    HydrationOutline& outline = (*state.outlines)[current];
    if (outline.complete && outline.draft == state.record->draft) {
      if (outline.replayable) {
        // A replayed place is not walked: it needs no step of its own.
        state.stack.push_back(mark(WalkItem::Kind::Replay, &outline, 0,
                                   static_cast<std::uint32_t>(outline.references.size())));
        state.local_copies.push_back(
            HydrationState::LocalCopy{std::move(pointer), copy, shape.array_levels, shape.depth > 64});
        return {};
      }
    } else if (!outline.complete && !outline.recording) {
      outline.recording = true;
      outline.draft = state.record->draft;
      state.writing.push_back(&outline);
      state.stack.push_back(mark(WalkItem::Kind::EndOfOutline, &outline, 0));
      written = &outline;
    }
  }

  const bool is_file_root = source != kLocalSource && pointer.empty();
  prefix += pointer;
  state.steps.push_back(PathStep{PathStep::Kind::Root, 0, {}, 0, std::move(prefix)});
  WalkItem item{source, false, 0, current, state.steps.size() - 1, is_file_root};
  item.outline = written;
  if (slot == nullptr) {
    state.local_copies.push_back(
        HydrationState::LocalCopy{std::move(pointer), copy, shape.array_levels, shape.depth > 64});
  }
  state.stack.push_back(item);
  return {};
}

core::Result<json::Value, DiagnosticDetail> hydrate_with_budget(json::Value schema, DocumentRecord& document,
                                                                const ReferenceLoader* loader, HydrationBudget& budget,
                                                                HydratedCopies& copies, const EnteredFile* entered,
                                                                HydrationOutlines* outlines) {
  static std::atomic<std::uint64_t> hydrations{0};
  HydrationState state;
  state.serial = hydrations.fetch_add(1, std::memory_order_relaxed) + 1;
  state.outlines = outlines;
  state.schema = &schema;
  state.record = &document;
  state.loader = loader;
  state.budget = &budget;
  state.copies = &copies;
  state.steps.reserve(32);
  state.stack.reserve(32);
  state.steps.push_back(PathStep{});
  SourceId source = kLocalSource;
  if (entered != nullptr && loader != nullptr) {
    source = static_cast<SourceId>(add_referenced_file(state, entered->path, *entered->document) + 1);
  }
  state.stack.push_back(WalkItem{source, false, 0, &schema, 0, false});
  if (Outcome walked = walk(state); !walked) {
    // Outlines whose walk did not end are written again by a later walk.
    for (HydrationOutline* outline : state.writing) {
      if (!outline->complete) *outline = HydrationOutline{};
    }
    return core::fail(std::move(walked.error()));
  }

  if (!state.visited_targets.empty() || !state.local_copies.empty()) {
    if (json::Object* object = schema.if_object()) {
      json::Value mirror = local_mirror(state);
      for (json::Member& copy : mirror.as_object()) {
        object->insert_or_assign(std::move(copy.key), std::move(copy.value));
      }
    }
    const json::Value* components = validator::referencing::resolve_pointer(schema, "/components/schemas");
    if (components != nullptr && components->is_object()) rewrite_identified_components(schema, document);
  }
  if (!state.anchor_rewrites.empty()) apply_anchor_rewrites(schema, state);
  if (!state.file_definitions.empty()) place_file_definitions(schema, state);
  return schema;
}

core::Result<json::Value, DiagnosticDetail> hydrate_with_budget(json::Value schema, DocumentRecord& document,
                                                                const ReferenceLoader* loader, std::size_t budget) {
  HydrationBudget own;
  own.remaining = budget;
  HydratedCopies copies;
  return hydrate_with_budget(std::move(schema), document, loader, own, copies);
}

}  // namespace hydration

core::Result<json::Value, DiagnosticDetail> hydrate_schema(json::Value schema, DocumentRecord& document,
                                                           const ReferenceLoader* loader) {
  return hydration::hydrate_with_budget(std::move(schema), document, loader, kMaxHydratedValues);
}

core::Result<json::Value, DiagnosticDetail> hydrate_in_document(LoadContext& context, json::Value schema,
                                                                const LoadedDocument* entered) {
  if (!context.base_directory) {
    return hydration::hydrate_with_budget(std::move(schema), context.document, nullptr, context.hydration_budget,
                                          context.hydrated_copies, nullptr, &context.hydration_outlines);
  }

  ReferenceLoader loader;
  loader.load = [&context](const std::filesystem::path& path,
                           std::string_view reference) -> core::Result<const json::Value*, DiagnosticDetail> {
    auto loaded = load_external_document(context, path, reference);
    if (!loaded) return core::fail(std::move(loaded.error()));
    // The load's document cache keeps the file alive after this handle is gone.
    return &(*loaded)->root;
  };
  loader.base_directory = *context.base_directory;
  loader.referrer_directory =
      entered != nullptr ? entered->directory.value_or(std::filesystem::path()) : *context.base_directory;
  if (context.version == DescriptionVersion::Swagger20) {
    loader.definitions_path = {"definitions"};
  } else {
    loader.definitions_path = {"components", "schemas"};
  }

  if (entered != nullptr) {
    // The load's cache names the file; a document it does not hold is hydrated as a document of
    // its own.
    const auto cached = std::ranges::find_if(context.documents, [&](const auto& named) { return named.second.get() == entered; });
    if (cached != context.documents.end()) {
      const hydration::EnteredFile file{cached->first, &entered->root};
      return hydration::hydrate_with_budget(std::move(schema), context.document, &loader, context.hydration_budget,
                                            context.hydrated_copies, &file, &context.hydration_outlines);
    }
    // Its places are shared within this call only: the document may go before the load ends.
    DocumentRecord record{&entered->root, std::nullopt, context.document.draft};
    HydratedCopies own_copies;
    return hydration::hydrate_with_budget(std::move(schema), record, &loader, context.hydration_budget, own_copies);
  }
  return hydration::hydrate_with_budget(std::move(schema), context.document, &loader, context.hydration_budget,
                                        context.hydrated_copies, nullptr, &context.hydration_outlines);
}

core::Result<json::Value, DiagnosticDetail> hydrate_parameter_schema(LoadContext& context, json::Value schema) {
  const DocumentHandle entered = current_document_handle(context);
  return hydrate_in_document(context, std::move(schema), entered.get());
}

}  // namespace kestrova::openapi
