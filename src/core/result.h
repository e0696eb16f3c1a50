// Failures are values. Every fallible operation returns Result<T, E>, where E is a small struct or
// enum holding what the caller needs and the exact message the system shows. Nothing in the core
// throws across an API boundary except InternalError (internal_error.h).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kestrova::core {

template <class T, class E>
using Result = std::expected<T, E>;

// The plain error for operations whose only failure information is a message.
struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class E>
[[nodiscard]] std::unexpected<std::decay_t<E>> fail(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

[[nodiscard]] inline std::unexpected<Error> fail_with(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace kestrova::core
