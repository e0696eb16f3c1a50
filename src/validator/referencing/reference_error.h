// ReferenceError: the one failure of the reference registry and its resolver. Every variant owns
// copies of its texts, so an error can outlive the registry and the documents it talks about, and
// moves freely between threads. Nothing here is thrown; operations answer these as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "text/uri.h"

namespace kestrova::validator::referencing {

// A failure that came from outside the registry's own rules: a retriever's error or a plain text the
// registry made up ("No base URI is available"). It is shown by its display text and never looked
// into otherwise, so it is kept as that text and a debug rendering.
struct SourceError {
  std::string display;
  std::string debug;

  // A plain text error: displays as `text`, renders for debugging as the quoted text.
  [[nodiscard]] static SourceError plain(std::string text);

  friend bool operator==(const SourceError&, const SourceError&) = default;
};

// Why percent-decoded pointer bytes are not UTF-8: the length of their valid prefix and, when known,
// the length of the bad sequence (none when the text ends inside a sequence).
struct Utf8DecodeFailure {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_length;

  friend bool operator==(const Utf8DecodeFailure&, const Utf8DecodeFailure&) = default;
};

// Why a pointer segment is not an array index.
enum class IndexParseFailure : std::uint8_t { Empty, InvalidDigit, Overflow };

class ReferenceError {
 public:
  struct Unretrievable {
    std::string uri;
    SourceError source;
    friend bool operator==(const Unretrievable&, const Unretrievable&) = default;
  };
  struct PointerToNowhere {
    std::string pointer;
    friend bool operator==(const PointerToNowhere&, const PointerToNowhere&) = default;
  };
  struct InvalidPercentEncoding {
    std::string pointer;
    Utf8DecodeFailure source;
    friend bool operator==(const InvalidPercentEncoding&, const InvalidPercentEncoding&) = default;
  };
  struct InvalidArrayIndex {
    std::string pointer;
    std::string index;
    IndexParseFailure source = IndexParseFailure::InvalidDigit;
    friend bool operator==(const InvalidArrayIndex&, const InvalidArrayIndex&) = default;
  };
  struct NoSuchAnchor {
    std::string anchor;
    friend bool operator==(const NoSuchAnchor&, const NoSuchAnchor&) = default;
  };
  struct InvalidAnchor {
    std::string anchor;
    friend bool operator==(const InvalidAnchor&, const InvalidAnchor&) = default;
  };
  struct InvalidUri {
    text::UriError error;
    friend bool operator==(const InvalidUri&, const InvalidUri&) = default;
  };
  struct UnknownSpecification {
    std::string specification;
    friend bool operator==(const UnknownSpecification&, const UnknownSpecification&) = default;
  };
  struct CircularMetaschema {
    std::string uri;
    friend bool operator==(const CircularMetaschema&, const CircularMetaschema&) = default;
  };

  // In the order of the variant codes 0-8.
  using Kind = std::variant<Unretrievable, PointerToNowhere, InvalidPercentEncoding,
                            InvalidArrayIndex, NoSuchAnchor, InvalidAnchor, InvalidUri,
                            UnknownSpecification, CircularMetaschema>;

  // Implicit, so that producers can write `return fail(ReferenceError::NoSuchAnchor{name});`.
  template <class Variant>
    requires std::is_constructible_v<Kind, Variant&&>
  ReferenceError(Variant&& kind) : kind_(std::forward<Variant>(kind)) {}  // NOLINT
  ReferenceError(text::UriError error) : kind_(InvalidUri{std::move(error)}) {}  // NOLINT

  [[nodiscard]] const Kind& kind() const noexcept { return kind_; }
  // 0 Unretrievable, 1 PointerToNowhere, ..., 8 CircularMetaschema.
  [[nodiscard]] std::uint8_t code() const noexcept { return static_cast<std::uint8_t>(kind_.index()); }
  [[nodiscard]] std::string_view variant_name() const noexcept;

  // The message users see, e.g. "Anchor 'foo' does not exist".
  [[nodiscard]] std::string message() const;
  // The variant name and its fields, for debugging; nothing depends on its layout.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const ReferenceError&, const ReferenceError&) = default;

 private:
  Kind kind_;
};

// Appends the message of `error` to `sink`. Appending to a string cannot fail, so there is nothing
// to answer.
void display_reference_error(const ReferenceError& error, std::string& sink);

}  // namespace kestrova::validator::referencing
