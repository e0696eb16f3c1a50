#include "validator/regex/class_sequence.h"

#include "core/ascii.h"

namespace kestrova::validator::regex {

std::optional<ClassSequence> ClassSequence::of(const Node& root) {
  if (root.kind != NodeKind::Concat || root.children.size() < 2) return std::nullopt;
  const std::vector<Node>& parts = root.children;
  const auto is_assertion = [](const Node& node, AssertionKind kind) {
    return node.kind == NodeKind::Assertion && node.assertion == kind;
  };
  if (!is_assertion(parts.front(), AssertionKind::StartText) ||
      !is_assertion(parts.back(), AssertionKind::EndText)) {
    return std::nullopt;
  }
  std::vector<Item> items;
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const Node* atom = &parts[i];
    Item item;
    item.min = 1;
    item.max = 1;
    if (atom->kind == NodeKind::Repetition) {
      if (atom->children.size() != 1) return std::nullopt;
      item.min = atom->min;
      item.max = atom->max ? *atom->max : kUnbounded;
      if (item.max < item.min) return std::nullopt;
      atom = &atom->children.front();
    }
    if (atom->kind == NodeKind::Literal) {
      if (atom->code_point >= 0x80) return std::nullopt;
      item.set.add(atom->code_point);
    } else if (atom->kind == NodeKind::Class) {
      // Only the ASCII part counts: a text with any other character goes to the engine.
      for (const CodePointRange& range : atom->set.ranges()) {
        for (char32_t c = range.first; c <= range.last && c < 0x80; ++c) item.set.add(c);
      }
    } else {
      return std::nullopt;
    }
    items.push_back(item);
  }
  // An item taking a varying count shares no character with any item that may come right after it:
  // the next one, and past it while the items may take nothing.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].min == items[i].max) continue;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (items[i].set.shares_with(items[j].set)) return std::nullopt;
      if (items[j].min != 0) break;
    }
  }
  ClassSequence sequence;
  for (const Item& item : items) {
    if (item.min == item.max && item.min <= kSpelledOut) {
      if (sequence.steps_.empty() || !sequence.steps_.back().fixed) {
        sequence.steps_.push_back(
            Step{true, static_cast<std::uint32_t>(sequence.positions_.size()), 0});
      }
      sequence.positions_.insert(sequence.positions_.end(), item.min, item.set);
      sequence.steps_.back().count += item.min;
    } else {
      sequence.steps_.push_back(Step{false, static_cast<std::uint32_t>(sequence.items_.size()), 0});
      sequence.items_.push_back(item);
    }
  }
  return sequence;
}

std::optional<bool> ClassSequence::match(std::string_view text) const noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  bool taken = true;
  for (const Step& step : steps_) {
    if (step.fixed) {
      // Every position is read before the one test (a byte from 0x80 on fails it).
      if (static_cast<std::size_t>(end - p) < step.count) {
        taken = false;
        break;
      }
      const ByteSet* sets = positions_.data() + step.first;
      bool admitted = true;
      for (std::uint32_t i = 0; i < step.count; ++i) admitted &= sets[i].admits(p[i]);
      if (!admitted) {
        taken = false;
        break;
      }
      p += step.count;
      continue;
    }
    // A byte from 0x80 on stops the item, and the check after the loop finds it.
    const Item& item = items_[step.first];
    std::uint32_t count = 0;
    while (count < item.max && p != end && item.set.admits(*p)) {
      ++p;
      ++count;
    }
    if (count < item.min) {
      taken = false;
      break;
    }
  }
  if (taken && p == end) return true;
  // No match, for a text the engine would take as ASCII (the bytes before `p` are).
  if (!core::all_ascii(std::string_view(reinterpret_cast<const char*>(p),
                                  static_cast<std::size_t>(end - p)))) {
    return std::nullopt;
  }
  return false;
}

}  // namespace kestrova::validator::regex
