// The JSON value every subsystem passes around: documents, schemas and instances.
//
// Object members are kept sorted by the bytes of their keys (unsigned byte order), so iteration, the
// writers and every list built from members come out in that order, whatever order the text had.
// A key appears once; when a reader meets a key twice the later member wins.
//
// Numbers are kept as their decimal text exactly as written (an "E" exponent marker is stored as
// "e"; nothing else is normalised): 1.50 stays 1.50, -0 stays -0, 1E5 becomes 1e5. Beside the text
// each number keeps one machine reading (NumberForm) made when it is created, which answers the
// common comparisons; exact numeric forms are made from the text only where that reading cannot.
// Member keys keep their key_hash beside their bytes, for lookups by a name hashed in advance.
//
// Values are plain C++ values: copying one copies it deeply, == compares structurally (numbers by
// their text). The one exception is a shared subtree (share_subtree): an array or object that
// stands inside an immutable SharedValue (json/shared_value.h) and is held by reference, so that
// many values hold one subtree without copying it. Reading looks through it: kind(), the const
// accessors and == see the subtree itself. Changing it makes it the value's own first: a non-const
// accessor copies one level (the array's elements or the object's members, each child array or
// object again held by reference), so an edit deep inside copies only the way down to it and never
// reaches the shared original. Copying a value copies such a reference, not the subtree. Addresses
// read through a reference lie inside its owner, so a walk that keeps addresses of values it then
// edits makes them its own first (own_subtrees).
//
// Copy and comparison recurse once per nesting level and go on on a deep stack (core/deep_stack.h)
// when the thread's runs low; the readers bound nesting (ReadOptions::max_depth and the YAML
// loader's limit), and every other producer of values from outside input must bound it the same way. Destruction recurses only a few levels: below them a
// value whose elements or members hold arrays or objects takes them apart on an explicit stack, so a
// deep value may be dropped on any thread, whatever its stack.
//
// A value is a tagged union of its kinds (the tag, kind_, beside storage for the largest), so that
// moving and dropping a scalar are a few inline instructions.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "core/keyed_hash.h"

namespace kestrova::json {

class Value;
struct Member;
class SharedValue;  // json/shared_value.h
class ValueBuilder;  // json/value_builder.h: how the readers build values in place

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

using Array = std::vector<Value>;

// The 32-bit hash of a member key (not keyed: it only speeds up equality, never picks a bucket
// that outside input could aim at). Declared names hashed with it compare with Key::hash().
[[nodiscard]] std::uint32_t key_hash(std::string_view text) noexcept;

// A member key: its bytes, their length and their key_hash, in 24 bytes. Keys of up to 16 bytes
// are stored inline; longer ones take one allocation. Reads as a std::string_view.
class Key {
 public:
  Key() noexcept { clear_inline(); }
  Key(std::string_view text) { assign_new(text); }                        // NOLINT: a key is text
  Key(const std::string& text) : Key(std::string_view(text)) {}            // NOLINT
  Key(const char* text) : Key(std::string_view(text)) {}                   // NOLINT
  // A short key's bytes, length and hash are copied as they lie.
  Key(const Key& other) : hash_(other.hash_), size_(other.size_), bytes_(other.bytes_) {
    if (size_ > kInline) [[unlikely]] assign_new(other.view(), other.hash_);
  }
  Key(Key&& other) noexcept : hash_(other.hash_), size_(other.size_), bytes_(other.bytes_) {
    other.clear_inline();
  }
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  Key& operator=(std::string_view text);
  ~Key() { release(); }

  [[nodiscard]] std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as its text
  operator std::string() const { return std::string(view()); }  // NOLINT: for std::string callers
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] const char* data() const noexcept {
    return size_ <= kInline ? bytes_.inline_bytes : bytes_.heap;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t length() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::uint32_t hash() const noexcept { return hash_; }
  [[nodiscard]] bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  [[nodiscard]] bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }

  // Hash, length, then bytes.
  [[nodiscard]] bool equals(std::string_view text, std::uint32_t text_hash) const noexcept {
    return hash_ == text_hash && size_ == text.size() && same_bytes(data(), text.data(), size_);
  }

  friend bool operator==(const Key& a, const Key& b) noexcept { return a.equals(b.view(), b.hash_); }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const Key& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Key& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  static constexpr std::size_t kInline = 16;
  // Up to 16 bytes two overlapping word compares cover every byte, without reading past either.
  static bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
    if (n >= 8) {
      if (n > 16) return std::memcmp(a, b, n) == 0;
      return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
             load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) {
      return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
             load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  template <class Word>
  static Word load(const char* p) noexcept {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  // key_hash of the empty text (key_hash's own steps for no bytes), so that a moved-from key, left
  // empty, costs no call.
  static constexpr std::uint32_t kEmptyHash = [] {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
  }();
  void clear_inline() noexcept {
    hash_ = kEmptyHash;
    size_ = 0;
  }
  void assign_new(std::string_view text);
  void assign_new(std::string_view text, std::uint32_t hash);
  void release() noexcept {
    if (size_ > kInline) delete[] bytes_.heap;
  }

  std::uint32_t hash_ = 0;
  std::uint32_t size_ = 0;
  union Bytes {
    char inline_bytes[kInline];
    char* heap;
  } bytes_;
};

std::ostream& operator<<(std::ostream& out, const Key& key);

// How a number's text reads as a machine number, worked out once when the number is made:
// Unsigned when the text reads as an unsigned 64-bit integer (digits with an optional leading
// "+"), else Signed when it reads as a signed one (a negative integer, or -0); Double when the
// text is a JSON number whose exact value a double holds (1.5, 2.5e-1, 1e3, 0.0); Nearest when it
// is a JSON number with a finite nearest double that is not its exact value (0.1, 1e-400 as 0);
// Other for the rest (an exponent beyond the double range, texts outside the JSON grammar).
enum class NumberForm : std::uint8_t { Unsigned, Signed, Double, Nearest, Other };

// A JSON number as its decimal text, with its machine reading beside it. Always holds text that
// matches the JSON number grammar when made through Value::number or the readers. Texts of up to
// 22 bytes are stored inline; longer ones take one allocation. 32 bytes.
class Number {
 public:
  Number() noexcept { set_empty(); }
  explicit Number(std::string_view text);
  Number(const Number& other) : Number(other.text()) {}
  Number(Number&& other) noexcept;
  Number& operator=(const Number& other);
  Number& operator=(Number&& other) noexcept;
  ~Number() { release(); }

  [[nodiscard]] std::string_view text() const noexcept {
    if (bytes_[kTag] == kHeapTag) {
      const char* heap = nullptr;
      std::uint64_t size = 0;
      std::memcpy(&heap, bytes_, sizeof heap);
      std::memcpy(&size, bytes_ + sizeof heap, sizeof size);
      return {heap, static_cast<std::size_t>(size)};
    }
    return {bytes_, static_cast<std::size_t>(static_cast<unsigned char>(bytes_[kTag]))};
  }
  [[nodiscard]] NumberForm form() const noexcept { return static_cast<NumberForm>(bytes_[kForm]); }
  // The reading of form(): as_f64 for Double and Nearest, the others for their own form only.
  [[nodiscard]] std::uint64_t as_u64() const noexcept { return reading_.u; }
  [[nodiscard]] std::int64_t as_i64() const noexcept { return reading_.i; }
  [[nodiscard]] double as_f64() const noexcept { return reading_.d; }

  friend bool operator==(const Number& a, const Number& b) noexcept { return a.text() == b.text(); }

 private:
  static constexpr std::size_t kInline = 22;
  static constexpr std::size_t kTag = 22;
  static constexpr std::size_t kForm = 23;
  static constexpr char kHeapTag = static_cast<char>(0xFF);

  void set_empty() noexcept {
    bytes_[kTag] = 0;
    bytes_[kForm] = static_cast<char>(NumberForm::Other);
    reading_.u = 0;
  }
  void release() noexcept {
    if (bytes_[kTag] == kHeapTag) {
      char* heap = nullptr;
      std::memcpy(&heap, bytes_, sizeof heap);
      delete[] heap;
    }
  }
  void assign_text(std::string_view text);

  char bytes_[24];
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
  } reading_;
};

// The machine reading of a number text (see NumberForm); `value` receives its bits.
[[nodiscard]] NumberForm read_number_form(std::string_view text, std::uint64_t& bits) noexcept;

class Object {
 public:
  // Defined below, where Member is complete.
  Object() noexcept;
  ~Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;

  // Builds an object from members in any order; of members with equal keys the last one wins.
  static Object from_members(std::vector<Member> members);
  // The same from members that are moved out of `members` (which it may reorder); the object's
  // storage holds exactly the members kept.
  static Object from_members(std::span<Member> members);

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;

  [[nodiscard]] const Value* find(std::string_view key) const noexcept;
  [[nodiscard]] Value* find(std::string_view key) noexcept;
  // The same, for a key whose key_hash is known: compares hash and length before bytes.
  [[nodiscard]] const Value* find(std::string_view key, std::uint32_t hash) const noexcept;
  [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // Sets the member, replacing a member of the same key. Returns the stored value.
  Value& insert_or_assign(std::string_view key, Value value);
  // Adds the member only when the key is absent; returns whether it was added.
  bool try_insert(std::string_view key, Value value);
  // Removes the member and returns its value, or nothing when the key is absent.
  std::optional<Value> take(std::string_view key);
  bool erase(std::string_view key);
  void clear() noexcept;
  void reserve(std::size_t n);

  [[nodiscard]] std::span<const Member> members() const noexcept;
  [[nodiscard]] std::span<Member> members() noexcept;
  [[nodiscard]] const Member* begin() const noexcept;
  [[nodiscard]] const Member* end() const noexcept;
  [[nodiscard]] Member* begin() noexcept;
  [[nodiscard]] Member* end() noexcept;

  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class Value;  // copies a shared object's members in order
  friend class ValueBuilder;

  [[nodiscard]] std::size_t lower_bound(std::string_view key) const noexcept;

  std::vector<Member> members_;
};

// A counted reference to an array or object inside a SharedValue: the owner keeps the subtree
// alive, the target is the subtree itself (never another reference). Only Value holds one.
class SharedSubtree {
 public:
  SharedSubtree(const SharedValue& owner, const Value& target) noexcept;  // takes a count on `owner`
  SharedSubtree(const SharedSubtree& other) noexcept;
  SharedSubtree(SharedSubtree&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), target_(other.target_) {}
  SharedSubtree& operator=(const SharedSubtree& other) noexcept;
  SharedSubtree& operator=(SharedSubtree&& other) noexcept;
  ~SharedSubtree();

  [[nodiscard]] const SharedValue& owner() const noexcept { return *owner_; }
  [[nodiscard]] const Value& target() const noexcept { return *target_; }

  // Never reached: a value compares what its reference designates (Value's ==).
  friend bool operator==(const SharedSubtree& a, const SharedSubtree& b) noexcept;

 private:
  const SharedValue* owner_;
  const Value* target_;
};

class Value {
 public:
  Value() noexcept = default;  // null
  Value(const Value& other) { construct_from(other); }
  Value(Value&& other) noexcept { construct_from(std::move(other)); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (kind_ == kNull) [[likely]] {  // the common case: a place filled once
      construct_from(std::move(other));
      return *this;
    }
    if (this == &other) return *this;
    if (kind_ >= kArray) {
      // `other` may lie inside what this value holds: that goes only once `other` is taken.
      Value old(std::move(*this));
      destroy_storage();
      construct_from(std::move(other));
      return *this;
    }
    destroy_storage();
    construct_from(std::move(other));
    return *this;
  }
  ~Value() {
    if (kind_ == kArray || kind_ == kObject) {
      release_nested();
    } else {
      destroy_storage();
    }
  }
  Value(Array array) noexcept : kind_(kArray) { new (&storage_.array) Array(std::move(array)); }
  Value(Object object) noexcept : kind_(kObject) { new (&storage_.object) Object(std::move(object)); }
  Value(Number number) noexcept : kind_(kNumber) { new (&storage_.number) Number(std::move(number)); }

  [[nodiscard]] static Value null() noexcept { return Value(); }
  [[nodiscard]] static Value boolean(bool b) noexcept {
    Value v;
    v.kind_ = kBool;
    v.storage_.boolean = b;
    return v;
  }
  [[nodiscard]] static Value string(std::string s) noexcept {
    Value v;
    new (&v.storage_.string) std::string(std::move(s));
    v.kind_ = kString;
    return v;
  }
  // A number from JSON number text ("E" becomes "e"); nothing when the text is not a JSON number.
  [[nodiscard]] static std::optional<Value> number(std::string_view text);
  [[nodiscard]] static Value integer(std::int64_t n);
  [[nodiscard]] static Value unsigned_integer(std::uint64_t n);

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(read().kind_); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::Bool; }
  [[nodiscard]] bool is_number() const noexcept { return kind() == Kind::Number; }
  [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::Object; }
  // Whether this value holds a shared subtree by reference (see share_subtree).
  [[nodiscard]] bool is_shared() const noexcept { return kind_ == kShared; }
  // The owner of the shared subtree this value holds by reference, or nullptr.
  [[nodiscard]] const SharedValue* shared_owner() const noexcept {
    return kind_ == kShared ? &storage_.shared.owner() : nullptr;
  }
  // The address of the array or object this value reads as, nullptr for any other kind. A shared
  // subtree never changes while its owner lives, so what is found in it may be remembered by this
  // address for as long as the owner is held.
  [[nodiscard]] const void* container_address() const noexcept {
    const Value& v = read();
    if (v.kind_ == kArray) return &v.storage_.array;
    return v.kind_ == kObject ? &v.storage_.object : nullptr;
  }

  // Accessors; calling one for another kind is a broken invariant (throws std::bad_variant_access).
  // The non-const ones make a shared subtree this value's own first.
  [[nodiscard]] bool as_bool() const { return read().checked(kBool).storage_.boolean; }
  [[nodiscard]] std::string_view number_text() const { return as_number().text(); }
  [[nodiscard]] const Number& as_number() const { return read().checked(kNumber).storage_.number; }
  [[nodiscard]] const std::string& as_string() const { return read().checked(kString).storage_.string; }
  [[nodiscard]] std::string& as_string() { return checked(kString).storage_.string; }
  [[nodiscard]] const Array& as_array() const { return read().checked(kArray).storage_.array; }
  [[nodiscard]] Array& as_array() {
    own();
    return checked(kArray).storage_.array;
  }
  [[nodiscard]] const Object& as_object() const { return read().checked(kObject).storage_.object; }
  [[nodiscard]] Object& as_object() {
    own();
    return checked(kObject).storage_.object;
  }

  // Pointers for "is it that kind, and if so give it to me" in one step. The non-const ones make a
  // shared subtree of that kind this value's own first.
  [[nodiscard]] const std::string* if_string() const noexcept {
    const Value& v = read();
    return v.kind_ == kString ? &v.storage_.string : nullptr;
  }
  [[nodiscard]] const Array* if_array() const noexcept {
    const Value& v = read();
    return v.kind_ == kArray ? &v.storage_.array : nullptr;
  }
  [[nodiscard]] Array* if_array() {
    if (is_shared() && read().kind_ == kArray) own();
    return kind_ == kArray ? &storage_.array : nullptr;
  }
  [[nodiscard]] const Object* if_object() const noexcept {
    const Value& v = read();
    return v.kind_ == kObject ? &v.storage_.object : nullptr;
  }
  [[nodiscard]] Object* if_object() {
    if (is_shared() && read().kind_ == kObject) own();
    return kind_ == kObject ? &storage_.object : nullptr;
  }
  [[nodiscard]] const Number* if_number() const noexcept {
    const Value& v = read();
    return v.kind_ == kNumber ? &v.storage_.number : nullptr;
  }

  // Member of an object by key; nothing for a missing key or a value that is not an object.
  [[nodiscard]] const Value* get(std::string_view key) const noexcept {
    const Object* object = if_object();
    return object ? object->find(key) : nullptr;
  }

  friend bool operator==(const Value& a, const Value& b);

  // A value holding `subtree`, an array or object inside `owner`, by reference (a shared subtree
  // of `subtree` is taken over as it is); any other value is copied.
  [[nodiscard]] static Value share_subtree(const SharedValue& owner, const Value& subtree);

 private:
  // What kind_ holds: the Kind of a value of its own, or kShared for a reference.
  static constexpr std::uint8_t kNull = 0;
  static constexpr std::uint8_t kBool = 1;
  static constexpr std::uint8_t kNumber = 2;
  static constexpr std::uint8_t kString = 3;
  static constexpr std::uint8_t kArray = 4;
  static constexpr std::uint8_t kObject = 5;
  static constexpr std::uint8_t kShared = 6;
  friend class ValueTeardown;  // value.cc
  friend class ValueBuilder;

  // What this value reads as: the subtree a shared reference designates, else the value itself.
  [[nodiscard]] const Value& read() const noexcept {
    if (kind_ != kShared) [[likely]] return *this;
    return storage_.shared.target();
  }
  // This value, when it holds `kind`.
  const Value& checked(std::uint8_t kind) const {
    if (kind_ != kind) [[unlikely]] wrong_kind();
    return *this;
  }
  Value& checked(std::uint8_t kind) {
    if (kind_ != kind) [[unlikely]] wrong_kind();
    return *this;
  }
  [[noreturn]] static void wrong_kind();
  // Makes a shared subtree this value's own, one level deep.
  void own() {
    if (kind_ == kShared) [[unlikely]] copy_shared_level();
  }
  void copy_shared_level();

  // Construction into empty storage (kind_ not yet set), and destruction of what the storage holds
  // (kind_ left as it was).
  void construct_from(Value&& other) noexcept {
    switch (other.kind_) {
      case kNull: break;
      case kBool: storage_.boolean = other.storage_.boolean; break;
      case kNumber: new (&storage_.number) Number(std::move(other.storage_.number)); break;
      case kString: new (&storage_.string) std::string(std::move(other.storage_.string)); break;
      case kArray: new (&storage_.array) Array(std::move(other.storage_.array)); break;
      case kObject: new (&storage_.object) Object(std::move(other.storage_.object)); break;
      default: new (&storage_.shared) SharedSubtree(std::move(other.storage_.shared)); break;
    }
    kind_ = other.kind_;
  }
  void construct_from(const Value& other);
  void destroy_storage() noexcept {
    switch (kind_) {
      case kNull:
      case kBool: break;
      case kNumber: storage_.number.~Number(); break;
      case kString: storage_.string.~basic_string(); break;
      case kArray: storage_.array.~Array(); break;
      case kObject: storage_.object.~Object(); break;
      default: storage_.shared.~SharedSubtree(); break;
    }
  }

  // How many levels of containers one drop takes apart by recursion before it keeps a stack.
  static constexpr unsigned kRecursiveReleaseLevels = 8;

  // Drops this array or object, leaving the value null: the arrays and objects nested in it first,
  // by recursion for kRecursiveReleaseLevels levels; below them every array and object nested in
  // one there is moved out onto a stack and dropped there, one level at a time, so that the
  // members' own destruction finds nothing left to recurse into.
  void release_nested() noexcept;
  void release_nested(unsigned level) noexcept;

  union Storage {
    Storage() noexcept {}  // NOLINT: the value constructs the member its kind_ names
    ~Storage() {}          // NOLINT: and destroys it
    bool boolean;
    Number number;
    std::string string;
    Array array;
    Object object;
    SharedSubtree shared;
  } storage_;
  std::uint8_t kind_ = kNull;
};

struct Member {
  Key key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Object::Object() noexcept = default;
inline Object::~Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline void Object::clear() noexcept { members_.clear(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline std::span<const Member> Object::members() const noexcept { return members_; }
inline std::span<Member> Object::members() noexcept { return members_; }
inline const Member* Object::begin() const noexcept { return members_.data(); }
inline const Member* Object::end() const noexcept { return members_.data() + members_.size(); }
inline Member* Object::begin() noexcept { return members_.data(); }
inline Member* Object::end() noexcept { return members_.data() + members_.size(); }

// Makes every shared subtree inside `value` the value's own (a copy of each), for walks that keep
// the addresses of the values they go on to change. Keeps an explicit stack.
void own_subtrees(Value& value);

// A hash of `value` under `keys` that agrees with ==: equal values hash alike (numbers by their
// text, object members in their order, shared subtrees read through). For tables of whole values.
[[nodiscard]] std::uint64_t hash_value(const Value& value, const core::HashKeys& keys);

}  // namespace kestrova::json

template <>
struct fmt::formatter<kestrova::json::Key> : fmt::formatter<std::string_view> {
  auto format(const kestrova::json::Key& key, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(key.view(), ctx);
  }
};
