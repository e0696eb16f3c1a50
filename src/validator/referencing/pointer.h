// JSON Pointer tokens (RFC 6901). Every property name joined onto a schema or instance location is
// escaped here, so that a name such as a/b~c always reads back as one token (a~1b~0c).
#pragma once

#include <string>
#include <string_view>

namespace kestrova::validator::referencing {

// Appends `token` escaped: "~" as "~0", "/" as "~1", every other byte unchanged. The caller writes
// the separating "/" itself.
void push_pointer_token(std::string& buffer, std::string_view token);

// The length `token` takes once escaped.
[[nodiscard]] std::size_t escaped_token_size(std::string_view token) noexcept;

}  // namespace kestrova::validator::referencing
