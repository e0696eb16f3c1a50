// InternalError marks a broken invariant: a state the code was written never to reach. It is the one
// exception that crosses our APIs; the Python module catches it at its boundary and raises the
// module's internal-failure exception (poisoning a map lock that is held at the time).
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::core {

class InternalError : public std::runtime_error {
 public:
  explicit InternalError(const std::string& message) : std::runtime_error(message) {}
};

// The name of a source file as messages show it: its path below src/, never a path of the machine
// that built the module (or the bare file name when neither form is recognised).
[[nodiscard]] std::string_view source_file_for_display(std::string_view path);

// Throws InternalError whose message ends with where it was raised: " (openapi/state.cc:12)".
[[noreturn]] void raise_internal_error(
    std::string_view message, std::source_location where = std::source_location::current());

// Throws InternalError when `condition` does not hold.
inline void check_invariant(bool condition, std::string_view message,
                            std::source_location where = std::source_location::current()) {
  if (!condition) [[unlikely]] {
    raise_internal_error(message, where);
  }
}

}  // namespace kestrova::core
