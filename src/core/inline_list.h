// A list with inline room for its first few elements.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace kestrova::core {

// A list whose first `N` elements live inside the object; later ones go to the heap. Elements are
// only appended.
template <class T, std::size_t N>
class InlineList {
 public:
  template <class U>
  void push_back(U&& value) {
    if (size_ < N) {
      inline_[size_] = std::forward<U>(value);
    } else {
      more_.emplace_back(std::forward<U>(value));
    }
    ++size_;
  }
  // Empties the list; the inline elements are reset to T{} so they release what they hold.
  void clear() {
    for (std::size_t i = 0; i < size_ && i < N; ++i) inline_[i] = T{};
    more_.clear();
    size_ = 0;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const T& operator[](std::size_t index) const noexcept {
    return index < N ? inline_[index] : more_[index - N];
  }

  class Iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const InlineList* list, std::size_t index) : list_(list), index_(index) {}
    const T& operator*() const noexcept { return (*list_)[index_]; }
    const T* operator->() const noexcept { return &(*list_)[index_]; }
    Iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const InlineList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  [[nodiscard]] Iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] Iterator end() const noexcept { return {this, size_}; }

  [[nodiscard]] bool contains(const T& value) const {
    for (const T& element : *this) {
      if (element == value) return true;
    }
    return false;
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> more_;
  std::size_t size_ = 0;
};

}  // namespace kestrova::core
