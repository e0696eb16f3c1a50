/*
 * Works out which keyword groups a schema may use and holds them as a set. `find_vocabularies`
 * first settles whose "$schema" counts, the schema's own or that of the resource under its base,
 * and hands over to `detect_vocabularies`. That either takes a draft's default mask or looks the
 * meta-schema up in the registry and turns its "$vocabulary" keys into set entries. Known keys
 * become mask bits through `known_vocabulary` and `mask_bit`, while other URIs are kept whole in
 * the custom set.
 */
#include "validator/referencing/vocabulary.h"

#include <array>
#include <utility>

#include "validator/referencing/lookup.h"
#include "validator/referencing/reference_uri.h"

namespace kestrova::validator::referencing {
namespace {

using Kind = Vocabulary::Kind;

// Both prefixes need their final slash: `known_vocabulary` cuts off exactly this many bytes and
// compares the rest with the bare names below.
constexpr std::string_view kVocab201909 = "https://json-schema.org/draft/2019-09/vocab/";
constexpr std::string_view kVocab202012 = "https://json-schema.org/draft/2020-12/vocab/";

struct NamedVocabulary {
  std::string_view name;
  Kind kind;
};

// There is no "unevaluated" here, so that name under the 2019-09 prefix counts as unknown and a
// meta-schema listing it gets a custom vocabulary instead of the Unevaluated bit.
constexpr std::array<NamedVocabulary, 6> kNames201909{{
    {"core", Kind::Core},
    {"applicator", Kind::Applicator},
    {"validation", Kind::Validation},
    {"meta-data", Kind::Metadata},
    {"format", Kind::Format},
    {"content", Kind::Content},
}};

constexpr std::array<NamedVocabulary, 9> kNames202012{{
    {"core", Kind::Core},
    {"applicator", Kind::Applicator},
    {"unevaluated", Kind::Unevaluated},
    {"validation", Kind::Validation},
    {"meta-data", Kind::Metadata},
    {"format", Kind::Format},
    {"format-annotation", Kind::FormatAnnotation},
    {"format-assertion", Kind::FormatAssertion},
    {"content", Kind::Content},
}};

template <std::size_t N>
std::optional<Kind> lookup_name(const std::array<NamedVocabulary, N>& names, std::string_view name) noexcept {
  for (const NamedVocabulary& entry : names) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

// The set a meta-schema enables. A meta-schema that declares one of the drafts' own identifiers is
// taken for that draft without reading its "$vocabulary"; nothing answers "use the 2020-12 default".
std::optional<VocabularySet> read_meta_schema_vocabularies(const json::Value& meta_schema) {
  // The identifier must match byte for byte; a missing, non-string or differently spelled one
  // falls through to "$vocabulary".
  if (const json::Value* id = meta_schema.get("$id"); id != nullptr && id->is_string()) {
    const std::string_view text = id->as_string();
    if (text == "https://json-schema.org/draft/2020-12/schema" || text == "https://json-schema.org/schema") {
      return default_vocabularies(Draft::Draft202012);
    }
    if (text == "https://json-schema.org/draft/2019-09/schema") return default_vocabularies(Draft::Draft201909);
    if (text == "https://json-schema.org/draft-07/schema" || text == "https://json-schema.org/draft-06/schema" ||
        text == "https://json-schema.org/draft-04/schema") {
      return std::nullopt;
    }
  }
  const json::Value* declared = meta_schema.get("$vocabulary");
  if (declared == nullptr || !declared->is_object()) return std::nullopt;
  // An empty "$vocabulary" object returns this set empty, which differs from returning nothing:
  // the caller then uses no vocabularies rather than the 2020-12 default.
  VocabularySet set;
  for (const json::Member& member : declared->as_object()) {
    std::optional<Vocabulary> vocabulary;
    if (const auto kind = known_vocabulary(member.key)) {
      vocabulary.emplace(*kind);
    } else {
      // The key is parsed before its value is looked at, so a malformed key marked "false" also
      // rejects the declaration.
      auto uri = absolute_uri(member.key);
      // One key that is no URI makes the whole declaration unusable.
      if (!uri) return std::nullopt;
      vocabulary = Vocabulary::custom(std::move(*uri));
    }
    // "false" marks a vocabulary optional for implementations that do not know it; format
    // assertion is one this system knows, so listing it at all enables it.
    const bool enabled = member.value.is_bool() && member.value.as_bool();
    // A value that is not a boolean counts as "false". With core true, format false and
    // format-assertion false, the mask is 1 + 256 = 257.
    if (enabled || vocabulary->kind() == Kind::FormatAssertion) set.add(*vocabulary);
  }
  return set;
}

}  // namespace

// The default masks in the header are sums of these values, so a changed bit must be changed there
// too: 155 is 128 + 16 + 8 + 2 + 1, and 223 adds 64 and 4 to that.
std::uint16_t Vocabulary::mask_bit() const noexcept {
  switch (kind_) {
    case Kind::Core: return 1;
    case Kind::Applicator: return 2;
    case Kind::Unevaluated: return 4;
    case Kind::Validation: return 8;
    case Kind::Metadata: return 16;
    case Kind::Format: return 32;
    case Kind::FormatAnnotation: return 64;
    case Kind::FormatAssertion: return 256;
    case Kind::Content: return 128;
    case Kind::Custom: return 0;
  }
  return 0;
}

// The remainder must equal a name in full: after the 2020-12 prefix "core" is found, but "core/"
// or an empty rest gives nothing.
std::optional<Vocabulary::Kind> known_vocabulary(std::string_view uri) noexcept {
  if (uri.starts_with(kVocab202012)) return lookup_name(kNames202012, uri.substr(kVocab202012.size()));
  if (uri.starts_with(kVocab201909)) return lookup_name(kNames201909, uri.substr(kVocab201909.size()));
  return std::nullopt;
}

VocabularySet::VocabularySet() : custom_(0, TextKeyHash{core::process_hash_keys()}) {}

// Delegates so that the custom set gets its keyed hash before the mask is stored.
VocabularySet::VocabularySet(std::uint16_t known) : VocabularySet() { known_ = known; }

void VocabularySet::add(const Vocabulary& vocabulary) {
  if (vocabulary.kind() != Kind::Custom) {
    known_ |= vocabulary.mask_bit();
  } else if (custom_.find(vocabulary.uri().text()) == custom_.end()) {
    custom_.insert(vocabulary.uri());
  }
}

bool VocabularySet::contains(const Vocabulary& vocabulary) const noexcept {
  // Custom vocabularies have to skip this test, as their mask bit of 0 would make it false for
  // each of them.
  if (vocabulary.kind() != Kind::Custom) return (known_ & vocabulary.mask_bit()) != 0;
  if (custom_.empty()) return false;
  return custom_.find(vocabulary.uri().text()) != custom_.end();
}

// Drafts 4 to 7 get an empty set, since vocabularies began with 2019-09. Neither later default
// includes format assertion.
VocabularySet default_vocabularies(Draft draft) {
  switch (draft) {
    case Draft::Draft4:
    case Draft::Draft6:
    case Draft::Draft7: return VocabularySet(0);
    case Draft::Draft201909: return VocabularySet(kDraft201909Vocabularies);
    case Draft::Draft202012:
    case Draft::Unknown: return VocabularySet(kDraft202012Vocabularies);
  }
  return VocabularySet(kDraft202012Vocabularies);
}

VocabularySet detect_vocabularies(const Registry& registry, Draft draft, const json::Value& contents) {
  const json::Value* schema = contents.get("$schema");
  if (schema == nullptr) return default_vocabularies(draft);
  const std::string* text = schema->if_string();
  // A "$schema" naming one of the drafts does not override the draft the caller reads under.
  if ((text != nullptr ? draft_from_url(*text) : draft) != Draft::Unknown) return default_vocabularies(draft);

  // Without a string the condition above tested `draft` itself, so this is reached only when the
  // caller's draft is Unknown.
  if (text == nullptr) return default_vocabularies(Draft::Draft202012);
  const auto uri = absolute_uri(*text);
  if (!uri) return default_vocabularies(Draft::Draft202012);
  // The fragment is dropped for the lookup, so a "$schema" ending in "#" finds the resource stored
  // without it.
  const std::optional<Resource> meta_schema = find_resource(registry, text_without_fragment(uri->text()));
  if (!meta_schema) return default_vocabularies(Draft::Draft202012);
  if (auto set = read_meta_schema_vocabularies(*meta_schema->contents)) return std::move(*set);
  return default_vocabularies(Draft::Draft202012);
}

VocabularySet find_vocabularies(const Registry& registry, const SharedUri& base, Draft draft,
                                const json::Value& contents) {
  // The schema's own "$schema" wins even when it is malformed; the base resource is then not
  // consulted.
  if (contents.get("$schema") != nullptr) return detect_vocabularies(registry, draft, contents);
  if (const std::optional<Resource> resource = find_resource(registry, base.text())) {
    return detect_vocabularies(registry, draft, *resource->contents);
  }
  // `contents` has no "$schema" at this point, so this yields the default set of `draft`.
  return detect_vocabularies(registry, draft, contents);
}

// Text that does not parse as a URI gives false, the same answer as a URI that is not held.
bool registry_has_uri(const Registry& registry, std::string_view uri) {
  const auto absolute = absolute_uri(uri);
  return absolute && find_resource(registry, absolute->text()).has_value();
}

}  // namespace kestrova::validator::referencing
