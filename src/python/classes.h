// The module's thirteen classes. Each type object is made from its spec the first time some code
// needs it, once per process, and published with a compare-and-exchange: when two threads race,
// both use the object stored first and the loser's copy is dropped. Type objects are never replaced
// or freed.
//
// None of the classes names a module in its spec, so every class reports "builtins" as its
// __module__; only CoverageMap is reachable as a module attribute.
#pragma once

#include <cstddef>
#include <string_view>

#include "python/py_handle.h"

namespace kestrova::python {

enum class ClassId : std::size_t {
  CoverageMap,
  RequestsPlugin,
  HttpxPlugin,
  DjangoPlugin,
  FlaskPlugin,
  ResponseHook,
  SyncResponseHook,
  AsyncResponseHook,
  AsyncResponseHookAwaitable,
  MethodWrapper,
  AsyncMethodWrapper,
  AsyncMethodCallAwaitable,
  OpenWrapper,
};
inline constexpr std::size_t kClassCount = 13;

// The type object (borrowed, alive for the whole process), or null with InternalFailure set
// "An error occurred while initializing class {Name}" after printing the cause to standard error.
[[nodiscard]] PyTypeObject* class_type(ClassId id);

// The specs, defined beside each class's functions.
[[nodiscard]] PyType_Spec& coverage_map_spec() noexcept;
[[nodiscard]] PyType_Spec& adapter_class_spec(ClassId id) noexcept;

}  // namespace kestrova::python
