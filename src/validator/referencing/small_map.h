// SmallMap: the registry's keyed map. Most registries hold one or two resources and most resources
// one or two anchors, so a map keeps up to two entries in place, in insertion order, and finds them
// with at most two text comparisons and no hashing. The third distinct key moves everything into a
// hash table keyed with fresh random keys; the map stays hashed from then on.
//
// The hash table keeps insertion order too, so walking a map gives the same order on every run
// whatever the hash keys are. A replaced value keeps its key's place.
//
// Keys are a URI (`SharedUriRef`, equal when they are the same handle or have the same text) or an
// owned name (`std::string`). Lookups take the text.
#pragma once

#include <tsl/ordered_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/keyed_hash.h"
#include "validator/referencing/shared_uri.h"

namespace kestrova::validator::referencing {

[[nodiscard]] inline std::string_view key_text(const SharedUriRef& key) noexcept { return key->text(); }
[[nodiscard]] inline std::string_view key_text(const std::string& key) noexcept { return key; }
[[nodiscard]] inline std::string_view key_text(std::string_view key) noexcept { return key; }
[[nodiscard]] inline std::string_view key_text(const text::OwnedUri& key) noexcept { return key.text(); }

// The hashing and equality of the registry's text-keyed tables; both accept a plain text too, so
// lookups need not make a key.
struct TextKeyHash {
  using is_transparent = void;
  core::HashKeys keys;

  template <class K>
  std::size_t operator()(const K& key) const noexcept {
    return static_cast<std::size_t>(core::keyed_hash(key_text(key), keys));
  }
};

struct TextKeyEqual {
  using is_transparent = void;

  [[nodiscard]] bool operator()(const SharedUriRef& a, const SharedUriRef& b) const noexcept {
    return same_uri_text(a, b);
  }
  template <class A, class B>
  [[nodiscard]] bool operator()(const A& a, const B& b) const noexcept {
    return key_text(a) == key_text(b);
  }
};

template <class Key, class Value>
class SmallMap {
 public:
  using Entry = std::pair<Key, Value>;
  using Table = tsl::ordered_map<Key, Value, TextKeyHash, TextKeyEqual>;

  SmallMap() = default;
  SmallMap(SmallMap&&) noexcept = default;
  SmallMap& operator=(SmallMap&&) noexcept = default;

  [[nodiscard]] std::size_t size() const noexcept { return table_ ? table_->size() : inline_size_; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] bool is_hashed() const noexcept { return table_ != nullptr; }

  [[nodiscard]] const Value* get(std::string_view key) const noexcept {
    if (table_) {
      const auto found = table_->find(key);
      return found == table_->end() ? nullptr : &found->second;
    }
    for (std::size_t i = 0; i < inline_size_; ++i) {
      if (key_text(inline_[i]->first) == key) return &inline_[i]->second;
    }
    return nullptr;
  }
  [[nodiscard]] Value* get(std::string_view key) noexcept {
    return const_cast<Value*>(std::as_const(*this).get(key));
  }

  // Stores key -> value. A key already present keeps its stored key and gets the new value; the
  // key handed in and the old value are released.
  void insert(Key key, Value value) {
    if (Value* slot = find_slot(key)) {
      *slot = std::move(value);
      return;
    }
    add(std::move(key), std::move(value));
  }

  // The value of `key`, a default-made value being inserted first when the key is absent. A key
  // already present keeps its stored key; the key handed in is released.
  Value& entry(Key key) {
    if (Value* slot = find_slot(key)) return *slot;
    return add(std::move(key), Value());
  }

  // Calls fn(key, value) for every entry, in insertion order.
  template <class Fn>
  void for_each(Fn&& fn) const {
    if (table_) {
      for (const auto& [key, value] : *table_) fn(key, value);
      return;
    }
    for (std::size_t i = 0; i < inline_size_; ++i) fn(inline_[i]->first, inline_[i]->second);
  }

 private:
  Value* find_slot(const Key& key) {
    if (table_) {
      auto found = table_->find(key);
      return found == table_->end() ? nullptr : &found.value();
    }
    for (std::size_t i = 0; i < inline_size_; ++i) {
      if (TextKeyEqual{}(inline_[i]->first, key)) return &inline_[i]->second;
    }
    return nullptr;
  }

  Value& add(Key key, Value value) {
    if (!table_ && inline_size_ < inline_.size()) {
      inline_[inline_size_].emplace(std::move(key), std::move(value));
      return inline_[inline_size_++]->second;
    }
    if (!table_) {
      // Room for three entries: four buckets.
      table_ = std::make_unique<Table>(4, TextKeyHash{core::process_hash_keys()});
      for (std::size_t i = 0; i < inline_size_; ++i) {
        table_->insert(std::move(*inline_[i]));
        inline_[i].reset();
      }
      inline_size_ = 0;
    }
    return table_->insert({std::move(key), std::move(value)}).first.value();
  }

  std::array<std::optional<Entry>, 2> inline_;
  std::uint8_t inline_size_ = 0;
  std::unique_ptr<Table> table_;
};

}  // namespace kestrova::validator::referencing
