// Vocabularies: from draft 2019-09 on, a meta-schema's "$vocabulary" says which groups of keywords
// schemas written against it may use. A `VocabularySet` records the enabled ones: the nine known
// vocabularies as bits of a mask (a membership test is one bit test) and custom ones by URI.
//
// `detect_vocabularies` finds the set of a schema from its "$schema": a "$schema" naming one of the
// drafts, or none, gives the caller's draft's default set; one naming a custom meta-schema held by
// the registry gives what that meta-schema's "$vocabulary" enables. Detection never fails: a
// malformed "$schema", a meta-schema the registry lacks or an unusable "$vocabulary" all give the
// 2020-12 default set.
#pragma once

#include <tsl/ordered_set.h>

#include <cstdint>
#include <string_view>

#include "json/value.h"
#include "text/uri.h"
#include "validator/referencing/draft.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/shared_uri.h"
#include "validator/referencing/small_map.h"

namespace kestrova::validator::referencing {

class Vocabulary {
 public:
  enum class Kind : std::uint8_t {
    Core = 0,
    Applicator = 1,
    Unevaluated = 2,
    Validation = 3,
    Metadata = 4,
    Format = 5,
    FormatAnnotation = 6,
    FormatAssertion = 7,
    Content = 8,
    Custom = 9,
  };

  Vocabulary(Kind kind) noexcept : kind_(kind) {}  // NOLINT: a known vocabulary reads as its kind
  [[nodiscard]] static Vocabulary custom(text::OwnedUri uri) {
    Vocabulary vocabulary(Kind::Custom);
    vocabulary.uri_ = std::move(uri);
    return vocabulary;
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The URI of a custom vocabulary (empty for a known one).
  [[nodiscard]] const text::OwnedUri& uri() const noexcept { return uri_; }
  // The vocabulary's bit in a set's mask; 0 for a custom one. Content and FormatAssertion swap
  // places (128 and 256).
  [[nodiscard]] std::uint16_t mask_bit() const noexcept;

 private:
  Kind kind_;
  text::OwnedUri uri_;
};

// The known vocabulary a "$vocabulary" key names (https URIs of the 2019-09 and 2020-12
// vocabularies, compared byte for byte), or nothing.
[[nodiscard]] std::optional<Vocabulary::Kind> known_vocabulary(std::string_view uri) noexcept;

class VocabularySet {
 public:
  using CustomSet = tsl::ordered_set<text::OwnedUri, TextKeyHash, TextKeyEqual>;

  VocabularySet();
  explicit VocabularySet(std::uint16_t known);

  [[nodiscard]] std::uint16_t known() const noexcept { return known_; }
  [[nodiscard]] const CustomSet& custom() const noexcept { return custom_; }

  void add(const Vocabulary& vocabulary);
  [[nodiscard]] bool contains(const Vocabulary& vocabulary) const noexcept;

 private:
  std::uint16_t known_ = 0;
  CustomSet custom_;
};

inline constexpr std::uint16_t kDraft201909Vocabularies = 155;
inline constexpr std::uint16_t kDraft202012Vocabularies = 223;

[[nodiscard]] VocabularySet default_vocabularies(Draft draft);

[[nodiscard]] inline bool vocabulary_set_contains(const VocabularySet& set, const Vocabulary& vocabulary) noexcept {
  return set.contains(vocabulary);
}

// The vocabularies of `contents`, read under `draft`.
[[nodiscard]] VocabularySet detect_vocabularies(const Registry& registry, Draft draft, const json::Value& contents);

// The same for a subschema: one without "$schema" takes the "$schema" of the resource stored under
// `base`, when there is one.
[[nodiscard]] VocabularySet find_vocabularies(const Registry& registry, const SharedUri& base, Draft draft,
                                              const json::Value& contents);

// Whether the registry (or a parent) holds a resource under `uri`, read as an absolute URI.
[[nodiscard]] bool registry_has_uri(const Registry& registry, std::string_view uri);

}  // namespace kestrova::validator::referencing
