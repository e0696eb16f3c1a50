/*
 * Keeps the spending limits and lookup tables that one canonicalisation works with, and builds,
 * compares and reports on the options and errors around it. A context starts from caller options
 * with its limits lowered to theirs; steps then ask it for units before working and settle for a
 * wider answer when refused. Results are looked up by node address first and stored after the
 * work, while pairs under way are entered before it and left afterwards. Two open-addressed tables
 * back the pair and divisor lookups; both rely on free slots to end a probe.
 */
#include "validator/canonical/model/context.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/overloaded.h"
#include "json/writer.h"
#include "validator/numbers/equality.h"

namespace kestrova::validator::canonical {

CanonicalContext::CanonicalContext(regex::PatternOptions options, bool asserts, Draft of_draft)
    : pattern_options(std::move(options)), format_asserts(asserts), draft(of_draft) {}

// The budget is tested before the bytes, so a context that has run out of units does not set
// outgrew_bytes. A refusal at the byte limit takes no unit.
bool CanonicalContext::spend_intersection() {
  if (intersection_budget == 0) {
    inexact = true;
    return false;
  }
  // UINT64_MAX stands for no limit and skips the interner query. The comparison is strict:
  // building exactly byte_limit bytes is still allowed.
  if (byte_limit != UINT64_MAX && interner.built_bytes() > byte_limit) {
    outgrew_bytes = true;
    inexact = true;
    return false;
  }
  --intersection_budget;
  return true;
}

// The first unit goes through spend_intersection, so a large step obeys the byte limit too; the
// remaining steps - 1 are taken here. Zero steps succeed even on a spent budget.
bool CanonicalContext::spend_steps(std::uint64_t steps) {
  if (steps == 0) return true;
  if (!spend_intersection()) return false;
  // One unit is already gone, hence steps - 1. With 5 units left, a request for 5 compares 4 < 4
  // and succeeds, leaving 0; a request for 7 compares 4 < 6, drains the budget and fails.
  if (intersection_budget < steps - 1) {
    intersection_budget = 0;
    inexact = true;
    return false;
  }
  intersection_budget -= steps - 1;
  return true;
}

// Unlike the step budget, a refusal here leaves inexact alone and keeps the remaining units, so a
// smaller request can still succeed.
bool CanonicalContext::spend_cases(std::uint64_t parts) {
  if (parts > case_budget) {
    outgrew_cases = true;
    return false;
  }
  case_budget -= parts;
  return true;
}

// Probes linearly from the key's low bits, wrapping by the mask, which needs a power-of-two size.
// The loop has no other bound: it ends because insert keeps at least half the slots empty.
bool DivisorMissTable::contains(std::uint64_t key) const noexcept {
  if (slots_.empty()) return false;
  // 0 marks an empty slot, so key 0 shares the entry of key 1. insert must apply the same mapping
  // or the key would not be found.
  key = key == 0 ? 1 : key;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = key & mask;; at = (at + 1) & mask) {
    if (slots_[at] == key) return true;
    if (slots_[at] == 0) return false;
  }
}

void DivisorMissTable::insert(std::uint64_t key) {
  key = key == 0 ? 1 : key;
  // Grows before probing, so even a key already present can trigger it. The first insert makes 64
  // slots; with 32 keys stored, the next gives 2 * 33 = 66 > 64 and doubles to 128.
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    // The recursive inserts count every kept key again. They cannot grow the table a second time,
    // since the old keys fill at most a quarter of the new slots.
    size_ = 0;
    for (const std::uint64_t kept : old) {
      if (kept != 0) insert(kept);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = key & mask;; at = (at + 1) & mask) {
    if (slots_[at] == key) return;
    if (slots_[at] == 0) {
      slots_[at] = key;
      ++size_;
      return;
    }
  }
}

// The low hash bits choose the starting slot and the high 32 bits are the tag, which rejects most
// other keys without reading their entry. The returned pointer lasts only until the next
// insertion, which may move the entries.
const PairMemoEntry* PairMemoTable::find(const SchemaData* left, const SchemaData* right) const noexcept {
  if (slots_.empty()) return nullptr;
  const std::uint64_t hash = key_hash(left, right);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot.index == 0) return nullptr;
    if (slot.tag != tag) continue;
    const PairMemoEntry& entry = entries_[slot.index - 1];
    // Equal tags do not prove equal keys, so both addresses decide. Order matters: (a, b) and (b,
    // a) are different keys.
    if (entry.left.get() == left && entry.right.get() == right) return &entry;
  }
}

void PairMemoTable::insert_or_assign(PairMemoEntry entry) {
  if (const PairMemoEntry* found = find(entry.left.get(), entry.right.get())) {
    // Only the answer and its flag change; the key stays, so the slot and its tag remain right.
    PairMemoEntry& present = const_cast<PairMemoEntry&>(*found);
    present.result = std::move(entry.result);
    present.inexact = entry.inexact;
    return;
  }
  // Must come before the move below, which empties the entry's nodes that the hash is read from.
  const std::uint64_t hash = key_hash(entry.left.get(), entry.right.get());
  entries_.push_back(std::move(entry));
  // The new entry is already in entries_, so grow places it along with the rest; placing it again
  // would give it two slots. Slot indexes start at 1, so the new size is the new entry's index.
  if (entries_.size() * 2 > slots_.size()) {
    grow();
  } else {
    place(static_cast<std::uint32_t>(entries_.size()), hash);
  }
}

// Does not look for duplicates; the caller has established that the key is absent and that a slot
// is free.
void PairMemoTable::place(std::uint32_t index, std::uint64_t hash) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].index != 0) at = (at + 1) & mask;
  slots_[at] = Slot{index, static_cast<std::uint32_t>(hash >> 32)};
}

void PairMemoTable::grow() {
  std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  while (entries_.size() * 2 > capacity) capacity *= 2;
  slots_.assign(capacity, Slot{});
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Slots keep only half of each hash, so the full one is computed again from the nodes that the
    // entries hold.
    place(static_cast<std::uint32_t>(i + 1), key_hash(entries_[i].left.get(), entries_[i].right.get()));
  }
}

const PairMemoEntry* CanonicalContext::find_pair(const Schema& left, const Schema& right) const {
  return pair_memo_.find(left.get(), right.get());
}

void CanonicalContext::remember_pair(const Schema& left, const Schema& right, Schema result,
                                     bool was_inexact) {
  pair_memo_.insert_or_assign(PairMemoEntry{left, right, std::move(result), was_inexact});
}

// A null pointer means the pair is not in progress; a pointer to a null node means it is, with
// nothing exact to stand for it. Callers must tell the two apart.
const Schema* CanonicalContext::pair_in_progress(const Schema& left, const Schema& right) const {
  if (pairs_in_progress_.empty()) return nullptr;
  const auto found = pairs_in_progress_.find({left.get(), right.get()});
  return found == pairs_in_progress_.end() ? nullptr : &found->second;
}

// Entering a pair again replaces its tie rather than nesting, so a single leave_pair removes it.
void CanonicalContext::enter_pair(const Schema& left, const Schema& right, Schema tie) {
  pairs_in_progress_.insert_or_assign({left.get(), right.get()}, std::move(tie));
}

void CanonicalContext::leave_pair(const Schema& left, const Schema& right) noexcept {
  pairs_in_progress_.erase({left.get(), right.get()});
}

const UnevaluableMemoEntry* CanonicalContext::find_unevaluable(const Schema& node) const {
  const auto found = unevaluable_memo_.find(node.get());
  return found == unevaluable_memo_.end() ? nullptr : &found->second;
}

void CanonicalContext::remember_unevaluable(
    const Schema& node, std::shared_ptr<const std::set<std::string, std::less<>>> names) {
  if (unevaluable_memo_.size() >= kUnevaluableMemoLimit) return;
  // An entry already stored for the node is kept and the new names are dropped. The entry holds
  // the node, which keeps its address from being reused.
  unevaluable_memo_.try_emplace(node.get(), UnevaluableMemoEntry{node, std::move(names)});
}

// Nothing means the walk's answer is not stored, which differs from a stored false.
std::optional<bool> CanonicalContext::find_undefined_reference(const Schema& node) const {
  const auto found = undefined_memo_.find(node.get());
  if (found == undefined_memo_.end()) return std::nullopt;
  return found->second.reaches;
}

void CanonicalContext::remember_undefined_reference(const Schema& node, bool reaches) {
  if (undefined_memo_.size() >= kUnevaluableMemoLimit) return;
  undefined_memo_.try_emplace(node.get(), UndefinedReferenceMemoEntry{node, reaches});
}

CanonicalContext new_canonical_context(regex::PatternOptions options, bool format_asserts,
                                       Draft draft) {
  return CanonicalContext(std::move(options), format_asserts, draft);
}

CanonicalContext context_from_options(const CanonicalOptions& options) {
  CanonicalContext context =
      new_canonical_context(options.pattern_options, options.format_asserts, options.draft);
  context.pattern_cache = options.pattern_cache;
  context.nullable_types = options.nullable_types;
  // Has no effect without nullable_types, so the flag is cleared then.
  context.null_text_counts = options.nullable_types && options.null_text_counts;
  context.openapi_formats = options.openapi_formats;
  // Options can lower the budget but not raise it: 500 gives 500, while the default UINT64_MAX
  // leaves 1,000,000.
  context.intersection_budget = std::min(context.intersection_budget, options.step_budget);
  // Bytes the interner already counts are added, so the budget covers only what is built from here
  // on. Unlimited is left out, as adding to it could wrap round to a tiny limit.
  if (options.byte_budget != UINT64_MAX) context.byte_limit = context.interner.built_bytes() + options.byte_budget;
  return context;
}

// Reports the first difference found, so later ones stay unmentioned.
std::optional<OperandMismatch> compare_canonical_options(const CanonicalOptions& first,
                                                        const CanonicalOptions& second) {
  if (first.draft != second.draft) {
    return OperandMismatch{OperandMismatch::Drafts{first.draft, second.draft}};
  }
  if (first.format_asserts != second.format_asserts || first.openapi_formats != second.openapi_formats) {
    return OperandMismatch{OperandMismatch::FormatAssertion{}};
  }
  if (regex::engine_of(first.pattern_options) != regex::engine_of(second.pattern_options)) {
    return OperandMismatch{OperandMismatch::PatternEngines{}};
  }
  // Registries compare by address: two separate ones with equal contents still count as a
  // mismatch.
  if (first.resources != second.resources) {
    return OperandMismatch{OperandMismatch::ExternalResource{}};
  }
  // Identity is tried first, which spares the deep comparison and accepts two absent documents.
  // One absent document never matches a present one.
  const bool same_root =
      first.document == second.document ||
      (first.document != nullptr && second.document != nullptr &&
       numbers::deep_equal_values(*first.document, *second.document));
  if (!same_root) return OperandMismatch{OperandMismatch::RootDocument{}};
  return std::nullopt;
}

std::string operand_mismatch_message(const OperandMismatch& mismatch) {
  // std::visit needs a branch for every alternative and one common return type, hence the explicit
  // std::string around the literals.
  return std::visit(
      core::Overloaded{
          [](const OperandMismatch::Drafts& drafts) {
            return fmt::format("operands canonicalized under {} and {}",
                               referencing::draft_name(drafts.first),
                               referencing::draft_name(drafts.second));
          },
          [](const OperandMismatch::FormatAssertion&) {
            return std::string("operands disagree on whether `format` asserts");
          },
          [](const OperandMismatch::PatternEngines&) {
            return std::string("operands canonicalized with different pattern engines");
          },
          [](const OperandMismatch::ExternalResource&) {
            return std::string("operands resolve one external resource to different schemas");
          },
          [](const OperandMismatch::RootDocument&) {
            return std::string("operands read `#` in different documents");
          },
      },
      mismatch.reason);
}

CanonicalError CanonicalError::invalid_schema(const json::Value& value) {
  // The value is written out at once, so the error does not depend on its lifetime.
  return CanonicalError(InvalidSchema{json::to_compact(value)});
}

std::string CanonicalError::message() const {
  return std::visit(
      core::Overloaded{
          [](const InvalidSchema& e) {
            return "schema must be a boolean or object, got: " + e.value_json;
          },
          [](const MissingPointer& e) { return "no value at pointer: " + e.pointer; },
          [](const ReferenceFailure& e) { return e.error.message(); },
          [](const SchemaValidation& e) {
            // The pointer can be null by type, so it is checked before being dereferenced.
            core::check_invariant(e.error != nullptr, "a validation error is present");
            return "schema validation failed: " + e.error->message();
          },
          [](const InvalidPattern& e) { return "invalid regular expression: " + e.message; },
          [](const Mismatch& e) { return operand_mismatch_message(e.mismatch); },
          [](const UnsupportedOperand&) {
            return std::string("operand is not supported in canonical form");
          },
          [](const UnsupportedResult&) {
            return std::string("result is not supported in canonical form");
          },
      },
      value_);
}

}  // namespace kestrova::validator::canonical
