// The structural hash of a kind: the variant index, then the kind's fields in declaration order,
// as a stream of bytes hashed in blocks of up to 256 bytes by the keyed hash of core (each block
// keyed by the process keys and the hash of the blocks before it). A child node is fed as its
// stored hash (the hash never descends); a list as its length and its elements (a two-element
// Branches exactly like a list of two); an optional value as a presence word and the value; a text
// as its bytes and one 0xFF byte; a big integer as its sign and, unless zero, its digit count and
// digits; an exact fraction in lowest terms as its numerator's and denominator's sign and limbs; a
// JSON value as its type and its value digest. Divisors::members and a Raw node's reason and
// pointer are left out, as equality leaves them out. Words are their eight bytes, least significant
// first. (Each node of a large description is hashed once as it is built, so the hash takes long
// runs of bytes at a time rather than a word at a time.)
#include <gmpxx.h>

#include <array>
#include <cstring>

#include "core/keyed_hash.h"
#include "validator/canonical/model/schema.h"
#include "validator/numbers/value_hash.h"

namespace kestrova::validator::canonical {

namespace {

class Feed {
 public:
  Feed() : keys_(core::process_hash_keys()) {}

  void word(std::uint64_t value) {
    if (size_ + 8 > kBuffer) flush();
    for (std::size_t i = 0; i < 8; ++i) buffer_[size_ + i] = static_cast<char>(value >> (8 * i));
    size_ += 8;
  }
  void text(std::string_view bytes) {
    if (size_ + bytes.size() + 1 > kBuffer) {
      flush();
      if (bytes.size() + 1 > kBuffer) {
        block(bytes);
        bytes = {};
      }
    }
    if (!bytes.empty()) std::memcpy(buffer_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    buffer_[size_++] = '\xFF';
  }
  void text(const Text& value) { text(value->view()); }
  void node(const Schema& child) {
    word(child ? 1 : 0);
    if (child) word(child->hash());
  }
  void big(const numbers::BigInteger& value) {
    word(static_cast<std::uint64_t>(value.sign()));
    if (value.is_zero()) return;
    const auto digits = value.digits();
    word(digits.size());
    for (const std::uint64_t digit : digits) word(digit);
  }
  void big(const std::optional<numbers::BigInteger>& value) {
    word(value ? 1 : 0);
    if (value) big(*value);
  }
  void bounds(const Bounds& value) {
    big(value.minimum);
    big(value.maximum);
  }
  void mpz(const mpz_class& value) {
    word(static_cast<std::uint64_t>(sgn(value) + 1));
    const std::size_t limbs = mpz_size(value.get_mpz_t());
    word(limbs);
    for (std::size_t i = 0; i < limbs; ++i) word(mpz_getlimbn(value.get_mpz_t(), i));
  }
  void rational(const BoundRational& value) {
    text(value.limit.text());
    word(value.value ? 1 : 0);
    if (!value.value) return;
    const ExtendedRational& exact = *value.value;
    if (exact.is_nan()) {
      word(0);
    } else if (exact.is_infinite()) {
      word(exact.is_negative() ? 2 : 1);
    } else {
      word(exact.is_negative() ? 4 : 3);
      mpz(abs(exact.value().get_num()));
      mpz(exact.value().get_den());
    }
  }
  void rationals(const std::vector<BoundRational>& list) {
    word(list.size());
    for (const BoundRational& entry : list) rational(entry);
  }
  void number_bound(const std::optional<BoundNumber>& bound) {
    word(bound ? 1 : 0);
    if (!bound) return;
    text(bound->limit.text());
    word(bound->inclusive ? 1 : 0);
  }
  void texts(std::span<const Text> list) {
    word(list.size());
    for (const Text& entry : list) text(entry);
  }
  void formats(const std::vector<StringFormat>& list) {
    word(list.size());
    for (const StringFormat& format : list) {
      word(format.index());
      if (const auto* builtin = std::get_if<BuiltinFormat>(&format)) {
        word(static_cast<std::uint64_t>(*builtin));
      } else {
        text(std::get<Text>(format));
      }
    }
  }
  void nodes(std::span<const Schema> list) {
    word(list.size());
    for (const Schema& child : list) node(child);
  }
  void json(const CanonicalJson& value) {
    word(static_cast<std::uint64_t>(value->value().kind()));
    word(numbers::json_value_digest(value->value()));
  }
  void property_map(const PropertyMap& map) {
    word(map.size());
    for (const PropertyEntry& entry : map.entries()) {
      text(entry.key);
      node(entry.schema);
    }
  }
  void violation(const ObjectViolation& value) {
    word(value.index());
    if (const auto* x = std::get_if<NameFails>(&value)) {
      node(x->schema);
    } else if (const auto* x = std::get_if<UndeclaredValueFails>(&value)) {
      texts(x->names);
      texts(x->patterns);
      node(x->additional);
    } else {
      const auto& y = std::get<PatternValueFails>(value);
      text(y.pattern);
      node(y.schema);
    }
  }

  void kind(const SchemaKind& value) {
    word(value.index());
    std::visit(
        [&]<class K>(const K& x) {
          if constexpr (std::is_same_v<K, MultiType>) {
            word(x.mask.bits());
          } else if constexpr (std::is_same_v<K, TypedGroup>) {
            word(static_cast<std::uint64_t>(x.ty));
            node(x.body);
          } else if constexpr (std::is_same_v<K, String>) {
            const StringLeaf& l = *x.leaf;
            bounds(l.lengths);
            texts(l.patterns);
            texts(l.excluded_patterns);
            formats(l.formats);
            formats(l.excluded_formats);
            texts(l.content_media_types);
            texts(l.content_encodings);
            texts(l.excluded);
          } else if constexpr (std::is_same_v<K, Integer>) {
            bounds(x.leaf->bounds);
            rationals(x.leaf->multiple_of.folded);
            rationals(x.leaf->not_multiple_of.members);
          } else if constexpr (std::is_same_v<K, Number>) {
            number_bound(x.leaf->minimum);
            number_bound(x.leaf->maximum);
            rationals(x.leaf->multiple_of.folded);
            rationals(x.leaf->not_multiple_of.members);
            word(x.leaf->excludes_integers ? 1 : 0);
          } else if constexpr (std::is_same_v<K, Array>) {
            const ArrayLeaf& l = *x.leaf;
            bounds(l.lengths);
            word(static_cast<std::uint64_t>(l.distinctness));
            nodes(l.prefix);
            node(l.items);
            word(l.contains.size());
            for (const ContainsFacet& facet : l.contains) {
              node(facet.schema);
              big(facet.minimum);
              big(facet.maximum);
            }
          } else if constexpr (std::is_same_v<K, Object>) {
            const ObjectLeaf& l = *x.leaf;
            bounds(l.sizes);
            texts(l.required);
            node(l.property_names);
            property_map(l.properties);
            property_map(l.pattern_properties);
            node(l.additional);
            word(l.violations.size());
            for (const ObjectViolation& violation_entry : l.violations) violation(violation_entry);
          } else if constexpr (std::is_same_v<K, Const>) {
            json(x.value);
          } else if constexpr (std::is_same_v<K, Enum>) {
            const auto values = x.values.elements();
            word(values.size());
            for (const CanonicalJson& entry : values) json(entry);
          } else if constexpr (std::is_same_v<K, Not>) {
            node(x.body);
          } else if constexpr (std::is_same_v<K, AllOf> || std::is_same_v<K, AnyOf>) {
            nodes(x.branches.elements());
          } else if constexpr (std::is_same_v<K, OneOf>) {
            nodes(x.branches);
          } else if constexpr (std::is_same_v<K, Reference>) {
            text(x.name);
          } else if constexpr (std::is_same_v<K, Raw>) {
            json(x.json.value);
          }
        },
        value);
  }

  [[nodiscard]] std::uint64_t finish() {
    flush();
    return state_;
  }

 private:
  static constexpr std::size_t kBuffer = 256;

  void block(std::string_view bytes) {
    state_ = core::keyed_hash(bytes, core::HashKeys{keys_.k0 ^ state_, keys_.k1});
  }
  void flush() {
    block(std::string_view(buffer_.data(), size_));
    size_ = 0;
  }

  core::HashKeys keys_;
  std::uint64_t state_ = 0;
  std::array<char, kBuffer> buffer_;
  std::size_t size_ = 0;
};

}  // namespace

std::uint64_t structural_hash(const SchemaKind& kind) {
  Feed feed;
  feed.kind(kind);
  return feed.finish();
}

}  // namespace kestrova::validator::canonical
