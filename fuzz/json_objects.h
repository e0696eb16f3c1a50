// Every object of a JSON document, found with an explicit stack (the reader allows deep documents).
#pragma once

#include <vector>

#include "json/value.h"

namespace kestrova::fuzzing {

inline std::vector<const json::Value*> objects_of(const json::Value& root) {
  std::vector<const json::Value*> objects;
  std::vector<const json::Value*> stack = {&root};
  while (!stack.empty()) {
    const json::Value* value = stack.back();
    stack.pop_back();
    if (const json::Object* object = value->if_object()) {
      objects.push_back(value);
      for (const json::Member& member : *object) stack.push_back(&member.value);
    } else if (const json::Array* array = value->if_array()) {
      for (const json::Value& element : *array) stack.push_back(&element);
    }
  }
  return objects;
}

}  // namespace kestrova::fuzzing
