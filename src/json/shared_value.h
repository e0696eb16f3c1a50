// A JSON value shared by many owners and never changed: documents, meta-schemas, schemas that
// compiled validators keep. Copying a ValueRef shares the one value; Value::share_subtree lets a
// value hold an array or object inside it by reference.
#pragma once

#include <utility>

#include "core/ref.h"
#include "json/value.h"

namespace kestrova::json {

class SharedValue : public core::RefCounted<SharedValue> {
 public:
  explicit SharedValue(Value value) : value_(std::move(value)) {}
  [[nodiscard]] const Value& value() const noexcept { return value_; }

 private:
  const Value value_;
};

using ValueRef = core::Ref<const SharedValue>;

[[nodiscard]] inline ValueRef make_shared_value(Value value) {
  return ValueRef::adopt(new SharedValue(std::move(value)));
}

}  // namespace kestrova::json
