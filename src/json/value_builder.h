// How the readers build values in place (private to the json library): scalars written straight
// into a null value, and arrays and objects filled by moving their elements or members over as
// bytes, one allocation each.
//
// Every kind of value but a string is its bytes alone (numbers and short keys hold their bytes
// inline, arrays, objects, shared references and long keys point to storage of their own), so it
// moves to another place as a copy of its bytes, after which the old place is simply given up. A
// string's short form points into the string itself, so a string moves by its own move.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace kestrova::json {

class ValueBuilder {
 public:
  // Each of these fills `place`, which must be null.
  static void set_string(Value& place, std::string_view text) {
    std::string* string = new (&place.storage_.string) std::string();
    place.kind_ = Value::kString;
    if (text.size() > kShortString) {
      string->assign(text);
      return;
    }
    // A short string fits the string's own bytes: copied with fixed-size moves, no call.
    string->resize_and_overwrite(text.size(), [text](char* to, std::size_t n) noexcept {
      copy_short(to, text.data(), n);
      return n;
    });
  }
  static void set_number(Value& place, std::string_view text) {
    new (&place.storage_.number) Number(text);
    place.kind_ = Value::kNumber;
  }
  static void set_bool(Value& place, bool b) noexcept {
    place.storage_.boolean = b;
    place.kind_ = Value::kBool;
  }
  // An array of exactly the values of `from`, moved over; each of them is left null.
  static void set_array(Value& place, std::span<Value> from) {
    Array* array = new (&place.storage_.array) Array(from.size());
    place.kind_ = Value::kArray;
    Value* to = array->data();
    for (Value& value : from) move_into_null(*to++, value);
  }
  // An object of the members of `from` (Object::from_members: in key order, the last of equal keys
  // kept), each moved over and left with an empty key and a null value.
  static void set_object(Value& place, std::span<Member> from) {
    new (&place.storage_.object) Object(Object::from_members(from));
    place.kind_ = Value::kObject;
  }

  // The longest string that std::string holds in its own bytes.
  static constexpr std::size_t kShortString = 15;
  // Copies 0 to 32 bytes by two overlapping moves of a fixed size (also the inline bytes of keys
  // and numbers).
  static void copy_short(char* to, const char* from, std::size_t n) noexcept {
    if (n > 16) {
      char head[16];
      char last[16];
      std::memcpy(head, from, 16);
      std::memcpy(last, from + n - 16, 16);
      std::memcpy(to, head, 16);
      std::memcpy(to + n - 16, last, 16);
    } else if (n >= 8) {
      std::uint64_t head = 0;
      std::uint64_t last = 0;
      std::memcpy(&head, from, 8);
      std::memcpy(&last, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &last, 8);
    } else if (n >= 4) {
      std::uint32_t head = 0;
      std::uint32_t last = 0;
      std::memcpy(&head, from, 4);
      std::memcpy(&last, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &last, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  // Moves `from` into `to`, which is null, and leaves `from` null.
  static void move_into_null(Value& to, Value& from) noexcept {
    if (from.kind_ == Value::kString) {
      new (&to.storage_.string) std::string(std::move(from.storage_.string));
      to.kind_ = Value::kString;
      // What the string left behind holds nothing: its place is given up without destruction.
    } else {
      std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(Value));
    }
    from.kind_ = Value::kNull;
  }

  // Moves the member `from` into `to`, whose key is empty and whose value is null, and leaves
  // `from` so.
  static void move_into_empty(Member& to, Member& from) noexcept {
    std::memcpy(static_cast<void*>(&to.key), static_cast<const void*>(&from.key), sizeof(Key));
    new (&from.key) Key();  // the key's bytes now belong to `to`
    move_into_null(to.value, from.value);
  }
};

}  // namespace kestrova::json
