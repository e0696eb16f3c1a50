/*
 * Keeps a compressed bitmap for each label and hands out label ids. LabelBitmap allocates its
 * Roaring only when one is needed for writing, and its const reads take a null pointer as the
 * empty set. intern_label uses a name's position in the table as its id, which holds because
 * entries are only appended here.
 */
#include "openapi/model/labels.h"

#include <limits>
#include <memory>
#include <utility>

#include <roaring/roaring.hh>

#include "core/internal_error.h"
#include "coverage/keyword_map.h"

namespace kestrova::openapi {
namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The special members are defined here because unique_ptr needs the complete Roaring type to
// destroy it, and the header only declares that type.
LabelBitmap::LabelBitmap() noexcept = default;
LabelBitmap::~LabelBitmap() = default;
LabelBitmap::LabelBitmap(const LabelBitmap& other)
    : bits_(other.bits_ ? std::make_unique<Roaring>(*other.bits_) : nullptr) {}
LabelBitmap& LabelBitmap::operator=(const LabelBitmap& other) {
  if (this != &other) bits_ = other.bits_ ? std::make_unique<Roaring>(*other.bits_) : nullptr;
  return *this;
}
LabelBitmap::LabelBitmap(LabelBitmap&& other) noexcept = default;
LabelBitmap& LabelBitmap::operator=(LabelBitmap&& other) noexcept = default;
LabelBitmap::LabelBitmap(Roaring&& bits) : bits_(std::make_unique<Roaring>(std::move(bits))) {}

LabelBitmap LabelBitmap::of(std::initializer_list<std::uint32_t> values) {
  LabelBitmap bitmap;
  bitmap.add_many(std::span<const std::uint32_t>(values.begin(), values.size()));
  return bitmap;
}

void LabelBitmap::add(std::uint32_t value) { bits().add(value); }

void LabelBitmap::add_many(std::span<const std::uint32_t> values) {
  if (!values.empty()) bits().addMany(values.size(), values.data());
}

LabelBitmap& LabelBitmap::operator|=(const LabelBitmap& other) {
  if (other.bits_) bits() |= *other.bits_;
  return *this;
}

bool LabelBitmap::contains(std::uint32_t value) const noexcept { return bits_ && bits_->contains(value); }

std::uint64_t LabelBitmap::cardinality() const noexcept { return bits_ ? bits_->cardinality() : 0; }

// Allocates on demand, so even a caller that only reads through a non-const object creates the
// bitmap.
Roaring& LabelBitmap::bits() {
  if (!bits_) bits_ = std::make_unique<Roaring>();
  return *bits_;
}

const Roaring& LabelBitmap::bits() const noexcept {
  static const Roaring empty;
  return bits_ ? *bits_ : empty;
}

std::optional<std::uint32_t> intern_label(LabelTable& table, std::string_view name) {
  LabelTable::Labels& labels = table.labels;
  // A suite that uses one label is the common case: compare with it instead of hashing the name.
  if (labels.size() == 1) {
    // A sole entry has id 0; a different name falls through to the insertion and gets 1.
    if (labels.begin()->first == name) return 0;
  } else if (!labels.empty()) {
    if (auto found = labels.find(name); found != labels.end()) {
      return static_cast<std::uint32_t>(found - labels.begin());
    }
  }
  // Known names have already returned, so a full table refuses only new ones.
  if (labels.size() >= kMaxLabels) {
    table.label_overflow = coverage::saturating_add(table.label_overflow, 1);
    return std::nullopt;
  }
  core::check_invariant(labels.size() <= kMaxId, "label capacity fits in u32");
  // The size before insertion is the new entry's position: with two labels present, the third gets
  // id 2.
  const auto id = static_cast<std::uint32_t>(labels.size());
  labels.try_emplace(std::string(name));
  return id;
}

}  // namespace kestrova::openapi
