#include "json/value.h"

#include <algorithm>

#include "json/number_text.h"

namespace kestrova::json {

Object Object::from_members(std::vector<Member> members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of equal keys, keep the last: walk backwards and drop earlier duplicates.
  Object object;
  object.members_.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    object.members_.push_back(std::move(members[i]));
  }
  return object;
}

std::size_t Object::lower_bound(std::string_view key) const noexcept {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
  return static_cast<std::size_t>(it - members_.begin());
}

const Value* Object::find(std::string_view key) const noexcept {
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) return &members_[i].value;
  return nullptr;
}

Value* Object::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Object::insert_or_assign(std::string key, Value value) {
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) {
    members_[i].value = std::move(value);
    return members_[i].value;
  }
  auto it = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(i),
                            Member{std::move(key), std::move(value)});
  return it->value;
}

bool Object::try_insert(std::string key, Value value) {
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) return false;
  members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(i),
                  Member{std::move(key), std::move(value)});
  return true;
}

std::optional<Value> Object::take(std::string_view key) {
  std::size_t i = lower_bound(key);
  if (i >= members_.size() || members_[i].key != key) return std::nullopt;
  Value value = std::move(members_[i].value);
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
  return value;
}

bool Object::erase(std::string_view key) { return take(key).has_value(); }

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

std::optional<Value> Value::number(std::string_view text) {
  if (!is_json_number_text(text)) return std::nullopt;
  return Value(Number{stored_number_text(text)});
}

Value Value::integer(std::int64_t n) { return Value(Number{std::to_string(n)}); }

Value Value::unsigned_integer(std::uint64_t n) { return Value(Number{std::to_string(n)}); }

std::string_view kind_name(Kind kind) noexcept {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "null";
}

}  // namespace kestrova::json
