// How a message quotes outside input: at most a few hundred characters of it, so that a huge method
// name, URL, path or option value never makes a message of the same size.
#pragma once

#include <cstddef>
#include <string_view>

#include <fmt/core.h>

#include "core/maybe_owned_text.h"

namespace kestrova::core {

// The most of an input that a message quotes, in Unicode scalar values.
inline constexpr std::size_t kQuotedInputLimit = 256;

// The first `limit` scalar values of UTF-8 `text` followed by "..." when the text is longer, else
// the text itself (borrowed). Counts lead bytes, so bytes that are no UTF-8 are cut between bytes
// and a cut never splits a sequence.
[[nodiscard]] MaybeOwnedText clip_text(std::string_view text, std::size_t limit);

// The input as a message quotes it: clip_text with kQuotedInputLimit.
[[nodiscard]] inline MaybeOwnedText quoted_input(std::string_view text) { return clip_text(text, kQuotedInputLimit); }

}  // namespace kestrova::core

template <>
struct fmt::formatter<kestrova::core::MaybeOwnedText> : fmt::formatter<std::string_view> {
  auto format(const kestrova::core::MaybeOwnedText& text, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(text.view(), context);
  }
};
