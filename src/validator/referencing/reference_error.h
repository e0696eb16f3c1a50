// Stand-in for the reference-resolution error of the registry and resolver, which are still to
// come. A validation error carries one unchanged as its kind (codes 0-8, one per variant) and shows
// its message. Until the resolver exists the variant is a bare code and the message is rendered by
// whoever builds the error.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova::validator::referencing {

struct ReferenceError {
  // 0 is Unretrievable; the resolver defines the other eight.
  std::uint8_t variant = 0;
  std::string message;

  friend bool operator==(const ReferenceError&, const ReferenceError&) = default;
};

}  // namespace kestrova::validator::referencing
