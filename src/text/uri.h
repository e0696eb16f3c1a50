// RFC 3986 URI references: parsing, reference resolution (section 5.2, strict), removal of dot
// segments and syntax-based normalisation (section 6.2.2).
//
// A parsed reference never copies its text: `UriReference` is the text plus the offsets of its
// components, so it borrows, and `OwnedUri` is the same offsets over a string it owns. Resolution
// and normalisation hand back a `MaybeOwnedUri`, which borrows one of its inputs whenever the
// result is that input (or a prefix of it) unchanged, so the common cases allocate nothing.
//
// The parser reads RFC 3986 URI references and, with `UriSyntax::Iri`, RFC 3987 IRI references
// (non-ASCII characters where RFC 3987 allows them; the scheme stays ASCII).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace kestrova::text {

enum class UriSyntax : std::uint8_t { Uri, Iri };

// Where one component lies in the text of its reference. Absent components have `present` false;
// present ones may be empty ("http://h?" has an empty query).
struct UriSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
  bool present = false;

  friend bool operator==(const UriSpan&, const UriSpan&) = default;
};

// Offsets of the components of one reference. The path is always present (possibly empty). The
// authority span covers userinfo, host and port; userinfo and port exclude their '@' and ':'.
struct UriParts {
  UriSpan scheme;
  UriSpan authority;
  UriSpan userinfo;
  UriSpan host;
  UriSpan port;
  UriSpan path{0, 0, true};
  UriSpan query;
  UriSpan fragment;

  friend bool operator==(const UriParts&, const UriParts&) = default;
};

// A parsed reference borrowing its text. Valid as long as the text it was parsed from.
class UriReference {
 public:
  UriReference() = default;
  UriReference(std::string_view text, const UriParts& parts) : text_(text), parts_(parts) {}

  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] const UriParts& parts() const noexcept { return parts_; }

  [[nodiscard]] bool has_scheme() const noexcept { return parts_.scheme.present; }
  [[nodiscard]] bool has_authority() const noexcept { return parts_.authority.present; }
  [[nodiscard]] bool has_query() const noexcept { return parts_.query.present; }
  [[nodiscard]] bool has_fragment() const noexcept { return parts_.fragment.present; }

  // Absent components give std::nullopt; the path is never absent.
  [[nodiscard]] std::optional<std::string_view> scheme() const noexcept { return get(parts_.scheme); }
  [[nodiscard]] std::optional<std::string_view> authority() const noexcept { return get(parts_.authority); }
  [[nodiscard]] std::optional<std::string_view> userinfo() const noexcept { return get(parts_.userinfo); }
  [[nodiscard]] std::optional<std::string_view> host() const noexcept { return get(parts_.host); }
  [[nodiscard]] std::optional<std::string_view> port() const noexcept { return get(parts_.port); }
  [[nodiscard]] std::string_view path() const noexcept { return slice(parts_.path); }
  [[nodiscard]] std::optional<std::string_view> query() const noexcept { return get(parts_.query); }
  [[nodiscard]] std::optional<std::string_view> fragment() const noexcept { return get(parts_.fragment); }

  // The text up to the '#' of the fragment (the whole text when there is none).
  [[nodiscard]] std::string_view text_without_fragment() const noexcept;

  // This reference with its fragment cut off; borrows the same text.
  [[nodiscard]] UriReference without_fragment() const noexcept;

 private:
  [[nodiscard]] std::string_view slice(const UriSpan& span) const noexcept {
    return text_.substr(span.offset, span.size);
  }
  [[nodiscard]] std::optional<std::string_view> get(const UriSpan& span) const noexcept {
    if (!span.present) return std::nullopt;
    return slice(span);
  }

  std::string_view text_;
  UriParts parts_;
};

// A parsed reference that owns its text.
class OwnedUri {
 public:
  OwnedUri() = default;
  OwnedUri(std::string text, const UriParts& parts) : text_(std::move(text)), parts_(parts) {}
  explicit OwnedUri(const UriReference& reference)
      : text_(reference.text()), parts_(reference.parts()) {}

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] UriReference view() const noexcept { return UriReference(text_, parts_); }

  friend bool operator==(const OwnedUri& a, const OwnedUri& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  UriParts parts_;
};

// The outcome of a resolution or normalisation: either a view of one of the inputs (when the
// result is that input, unchanged) or a newly built text. A borrowed result lives as long as the
// input it borrows from.
class MaybeOwnedUri {
 public:
  static MaybeOwnedUri borrow(const UriReference& reference) {
    MaybeOwnedUri uri;
    uri.borrowed_ = reference.text();
    uri.parts_ = reference.parts();
    return uri;
  }
  static MaybeOwnedUri own(std::string text, const UriParts& parts) {
    MaybeOwnedUri uri;
    uri.owned_ = std::move(text);
    uri.is_owned_ = true;
    uri.parts_ = parts;
    return uri;
  }

  [[nodiscard]] bool is_borrowed() const noexcept { return !is_owned_; }
  [[nodiscard]] std::string_view text() const noexcept {
    return is_owned_ ? std::string_view(owned_) : borrowed_;
  }
  [[nodiscard]] UriReference view() const noexcept { return UriReference(text(), parts_); }
  [[nodiscard]] OwnedUri to_owned() && {
    return is_owned_ ? OwnedUri(std::move(owned_), parts_) : OwnedUri(std::string(borrowed_), parts_);
  }

 private:
  std::string owned_;
  std::string_view borrowed_;
  UriParts parts_;
  bool is_owned_ = false;
};

// Why a text is no URI reference, with the byte offset at which parsing stopped.
struct UriParseError {
  enum class Kind : std::uint8_t { InvalidPercentEncoding, UnexpectedCharacter, InvalidIpv6Address };
  Kind kind = Kind::UnexpectedCharacter;
  std::size_t index = 0;

  [[nodiscard]] std::string message() const;
  friend bool operator==(const UriParseError&, const UriParseError&) = default;
};

enum class UriResolveError : std::uint8_t {
  BaseHasFragment,
  // The base is opaque ("urn:a:b"), so only a reference with a scheme, an empty one or a bare
  // fragment has a meaning against it.
  RootlessBaseWithoutAuthority,
  // The result would have no authority and a path starting with "//", which reads back as an
  // authority: no text represents it.
  PathUnderflow,
};

[[nodiscard]] std::string_view message(UriResolveError error) noexcept;

// The URI failure that reference handling reports: a text that does not parse, or a reference
// that cannot be resolved against its base.
struct UriError {
  struct Parse {
    std::string uri;
    // True when `uri` failed as a URI reference, false when it failed as an absolute URI.
    bool is_reference = false;
    UriParseError error;
    friend bool operator==(const Parse&, const Parse&) = default;
  };
  struct Resolve {
    std::string uri;
    OwnedUri base;
    UriResolveError error = UriResolveError::BaseHasFragment;
    friend bool operator==(const Resolve&, const Resolve&) = default;
  };

  std::variant<Parse, Resolve> failure;

  // The message shown to users, e.g. "Invalid URI reference 'a b': unexpected character at index 1".
  [[nodiscard]] std::string message() const;
  void append_message(std::string& out) const;
  // A debugging rendering: the variant name and its fields.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const UriError&, const UriError&) = default;
};

// Whether `text` starts with an RFC 3986 scheme and its ':' (a Windows drive letter counts).
[[nodiscard]] bool has_uri_scheme(std::string_view text) noexcept;

// Parses a URI reference (scheme optional).
[[nodiscard]] core::Result<UriReference, UriParseError> parse_uri_reference(
    std::string_view text, UriSyntax syntax = UriSyntax::Uri);

// Parses a URI (RFC 3986 "URI": a scheme is required; a fragment is allowed).
[[nodiscard]] core::Result<UriReference, UriParseError> parse_uri(
    std::string_view text, UriSyntax syntax = UriSyntax::Uri);

// Resolves `reference` against `base` (RFC 3986 section 5.2.2, strict: a reference with a scheme
// keeps it even when it equals the base's). The base must have a scheme; a base without one is a
// broken invariant of the caller.
[[nodiscard]] core::Result<MaybeOwnedUri, UriResolveError> resolve_uri(const UriReference& base,
                                                                       const UriReference& reference);

// RFC 3986 section 5.2.4. Gives std::nullopt when the path holds no "." or ".." segment, meaning
// the path is already its own result.
[[nodiscard]] std::optional<std::string> remove_dot_segments(std::string_view path);

// RFC 3986 section 6.2.2 syntax-based normalisation: scheme and host in lower case, hexadecimal
// digits of percent-encodings in upper case, percent-encoded unreserved characters decoded, and,
// for a reference with a scheme, dot segments removed. Relative references keep their dot segments
// (removing them would change what they resolve to).
[[nodiscard]] MaybeOwnedUri normalize_uri(const UriReference& uri);

// Rebuilds the text from the components (RFC 3986 section 5.3). For a parsed reference this gives
// back its text; it exists for checks of that property.
[[nodiscard]] std::string recompose_uri(const UriReference& uri);

}  // namespace kestrova::text
