// The JSON value every subsystem passes around: documents, schemas and instances.
//
// Object members are kept sorted by the bytes of their keys (unsigned byte order), so iteration, the
// writers and every list built from members come out in that order, whatever order the text had.
// A key appears once; when a reader meets a key twice the later member wins.
//
// Numbers are kept as their decimal text exactly as written (an "E" exponent marker is stored as
// "e"; nothing else is normalised): 1.50 stays 1.50, -0 stays -0, 1E5 becomes 1e5. Exact numeric
// forms are made from that text only where a keyword needs them.
//
// Values are plain C++ values: copying one copies it deeply, == compares structurally (numbers by
// their text). Copy, comparison, destruction and the writers recurse once per nesting level; the
// readers bound nesting (ReadOptions::max_depth and the YAML loader's limit), and every other
// producer of values from outside input must bound it the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova::json {

class Value;
struct Member;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

using Array = std::vector<Value>;

// A JSON number as its decimal text. Always holds text that matches the JSON number grammar when
// made through Value::number or the readers.
struct Number {
  std::string text;

  friend bool operator==(const Number&, const Number&) = default;
};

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

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;

  [[nodiscard]] const Value* find(std::string_view key) const noexcept;
  [[nodiscard]] Value* find(std::string_view key) noexcept;
  [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // Sets the member, replacing a member of the same key. Returns the stored value.
  Value& insert_or_assign(std::string key, Value value);
  // Adds the member only when the key is absent; returns whether it was added.
  bool try_insert(std::string key, Value value);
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
  [[nodiscard]] std::size_t lower_bound(std::string_view key) const noexcept;

  std::vector<Member> members_;
};

class Value {
 public:
  Value() noexcept = default;  // null
  Value(Array array) : data_(std::move(array)) {}
  Value(Object object) : data_(std::move(object)) {}
  Value(Number number) : data_(std::move(number)) {}

  [[nodiscard]] static Value null() noexcept { return Value(); }
  [[nodiscard]] static Value boolean(bool b) {
    Value v;
    v.data_ = b;
    return v;
  }
  [[nodiscard]] static Value string(std::string s) {
    Value v;
    v.data_ = std::move(s);
    return v;
  }
  // A number from JSON number text ("E" becomes "e"); nothing when the text is not a JSON number.
  [[nodiscard]] static std::optional<Value> number(std::string_view text);
  [[nodiscard]] static Value integer(std::int64_t n);
  [[nodiscard]] static Value unsigned_integer(std::uint64_t n);

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::Bool; }
  [[nodiscard]] bool is_number() const noexcept { return kind() == Kind::Number; }
  [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors; calling one for another kind is a broken invariant (std::get throws).
  [[nodiscard]] bool as_bool() const { return std::get<bool>(data_); }
  [[nodiscard]] const std::string& number_text() const { return std::get<Number>(data_).text; }
  [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(data_); }
  [[nodiscard]] std::string& as_string() { return std::get<std::string>(data_); }
  [[nodiscard]] const Array& as_array() const { return std::get<Array>(data_); }
  [[nodiscard]] Array& as_array() { return std::get<Array>(data_); }
  [[nodiscard]] const Object& as_object() const { return std::get<Object>(data_); }
  [[nodiscard]] Object& as_object() { return std::get<Object>(data_); }

  // Pointers for "is it that kind, and if so give it to me" in one step.
  [[nodiscard]] const std::string* if_string() const noexcept { return std::get_if<std::string>(&data_); }
  [[nodiscard]] const Array* if_array() const noexcept { return std::get_if<Array>(&data_); }
  [[nodiscard]] Array* if_array() noexcept { return std::get_if<Array>(&data_); }
  [[nodiscard]] const Object* if_object() const noexcept { return std::get_if<Object>(&data_); }
  [[nodiscard]] Object* if_object() noexcept { return std::get_if<Object>(&data_); }
  [[nodiscard]] const Number* if_number() const noexcept { return std::get_if<Number>(&data_); }

  // Member of an object by key; nothing for a missing key or a value that is not an object.
  [[nodiscard]] const Value* get(std::string_view key) const noexcept {
    const Object* object = if_object();
    return object ? object->find(key) : nullptr;
  }

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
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

// The name of a kind as JSON Schema spells it ("null", "boolean", "number", "string", "array",
// "object").
[[nodiscard]] std::string_view kind_name(Kind kind) noexcept;

}  // namespace kestrova::json
