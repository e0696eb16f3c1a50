// Ref<T>: a shared handle to immutable data with an intrusive atomic reference count. One allocation
// per shared object (the count lives inside it), and copying a handle is one relaxed increment.
//
// T either derives from RefCounted<T> or provides ref()/unref() with the same meaning. Objects are
// made with make_ref<T>(...). A Ref is never null unless it was default-constructed or moved from;
// code that needs an optional handle says so with a default-constructed Ref and checks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace kestrova::core {

template <class Derived>
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void ref() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

  void unref() const noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete static_cast<const Derived*>(this);
    }
  }

  [[nodiscard]] std::uint32_t use_count() const noexcept {
    return count_.load(std::memory_order_relaxed);
  }

  // The caller holds the only handle. Acquire pairs with the release of other holders' unref, so
  // whatever they did with the object happens before the caller changes it (copy-on-write).
  [[nodiscard]] bool is_unique() const noexcept {
    return count_.load(std::memory_order_acquire) == 1;
  }

 protected:
  ~RefCounted() = default;

 private:
  mutable std::atomic<std::uint32_t> count_{1};
};

template <class T>
class Ref {
 public:
  Ref() noexcept = default;

  // Takes over the count the object was created with; see make_ref.
  static Ref adopt(T* object) noexcept {
    Ref handle;
    handle.object_ = object;
    return handle;
  }

  Ref(const Ref& other) noexcept : object_(other.object_) {
    if (object_) object_->ref();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) noexcept : object_(other.get()) {
    if (object_) object_->ref();
  }

  Ref& operator=(const Ref& other) noexcept {
    Ref(other).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    Ref(std::move(other)).swap(*this);
    return *this;
  }
  ~Ref() {
    if (object_) object_->unref();
  }

  void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

  [[nodiscard]] T* get() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

template <class T, class... Args>
[[nodiscard]] Ref<T> make_ref(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace kestrova::core
