/*
 * Builds candidate JSON values from a schema node by walking it recursively. The public entry
 * point wraps the caller's resolver, budget and context in a short-lived Sampler, whose central
 * method dispatches on the node kind. Scalars are answered by free helpers that look only at the
 * leaf, while combinators, arrays and objects call back into the walk one level deeper. Arrays and
 * objects keep just the front value of each child's list, so the order in which a helper emits its
 * samples decides what ends up inside containers. The budget is one shared counter, so what an
 * early child spends is missing for its later siblings.
 */
#include "validator/canonical/algebra/sample_values.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "core/code_points.h"
#include "json/number_text.h"
#include "validator/canonical/algebra/property_map.h"
#include "validator/canonical/algebra/value_tests.h"
#include "validator/canonical/model/patterns.h"
#include "validator/canonical/model/references.h"
#include "validator/numbers/json_type.h"
#include "validator/regex/codepoint_set.h"
#include "validator/regex/render.h"
#include "validator/regex/unicode_tables.h"

namespace kestrova::validator::canonical {
namespace {

using numbers::BigInteger;
using numbers::BigSign;

// Strings are padded, arrays filled and objects given names only up to this count.
constexpr std::uint64_t kFillLimit = 64;
// Names tried per stem: the stem followed by 0 to 7.
constexpr int kNamesPerStem = 8;

// The count as an unsigned 64-bit integer, or none when it does not fit (or is negative).
std::optional<std::uint64_t> count_as_u64(const BigInteger& count) {
  // Zero is settled first, so the sign and digit tests below need not deal with it.
  if (count.is_zero()) return 0;
  if (count.sign() != BigSign::Plus) return std::nullopt;
  const auto digits = count.digits();
  // A count with more than one digit word is treated as too large.
  if (digits.size() != 1) return std::nullopt;
  return digits.front();
}

// The text must already be valid JSON number text; anything else trips the invariant check instead
// of giving an empty result.
json::Value number_value(std::string_view text) {
  std::optional<json::Value> value = json::Value::number(text);
  core::check_invariant(value.has_value(), "a sample number is JSON number text");
  return std::move(*value);
}

// A limit's text read as a finite double; none when it does not read or is infinite.
std::optional<double> finite_reading(std::string_view text) {
  const std::optional<json::DoubleReading> reading =
      json::read_double(text, json::NumberGrammar::Json);
  // A limit such as 1e400 overflows a double and so has no reading here. It can still be a sample
  // through its text, but it takes no part in the middle value.
  if (!reading || reading->overflow) return std::nullopt;
  return reading->value;
}

// The limit travels as text, not as a double, so that an inclusive limit becomes a sample digit
// for digit however long it is.
struct Limit {
  std::string text;
  bool inclusive = true;
};

// The samples of a numeric range: the inclusive limits, one middle value, then zero.
std::vector<json::Value> range_samples(const std::optional<Limit>& lower,
                                       const std::optional<Limit>& upper) {
  std::vector<json::Value> out;
  // An exclusive limit is not itself a sample, but it still steers the middle value below.
  if (lower && lower->inclusive) out.push_back(number_value(lower->text));
  if (upper && upper->inclusive) out.push_back(number_value(upper->text));
  const std::optional<double> low = lower ? finite_reading(lower->text) : std::nullopt;
  const std::optional<double> high = upper ? finite_reading(upper->text) : std::nullopt;
  std::optional<double> middle;
  if (low && high) {
    // Limits 1 and 4 give 1 + 3 * 0.5 = 2.5. With one limit only, the value lies one step inside
    // it: a lower limit of 5 gives 6, an upper limit of 5 gives 4.
    middle = *low + (*high - *low) * 0.5;
  } else if (low) {
    middle = *low + 1;
  } else if (high) {
    middle = *high - 1;
  }
  if (middle) {
    // A middle value without a JSON text is left out.
    if (std::optional<std::string> text = json::double_text(*middle)) {
      out.push_back(number_value(*text));
    }
  }
  // Zero is added whatever the limits say, and repeated values are not removed, so the list is
  // never empty but may hold numbers outside the range.
  out.push_back(number_value("0"));
  return out;
}

std::optional<Limit> number_limit(const std::optional<BoundNumber>& bound) {
  if (!bound) return std::nullopt;
  return Limit{std::string(bound->limit.text()), bound->inclusive};
}

// Integer bounds carry no exclusive flag, so the limit is always marked inclusive and is itself a
// sample.
std::optional<Limit> integer_limit(const std::optional<BigInteger>& bound) {
  if (!bound) return std::nullopt;
  return Limit{bound->to_mpz().get_str(), true};
}

// Works in two passes: the first gathers candidate texts, the second drops or pads them by length.
// Candidates go from most to least specific (joined patterns, single patterns, formats, plain
// filler), because a container takes the first survivor.
std::vector<json::Value> string_samples(const StringLeaf& leaf) {
  std::vector<std::string> candidates;
  std::vector<std::string> rendered;
  for (const Text& pattern : leaf.patterns) {
    // A pattern that cannot be rendered adds no candidate and also rules out the joined text
    // below.
    if (std::optional<std::string> text = regex::render_pattern_text(pattern->view())) {
      rendered.push_back(std::move(*text));
    }
  }
  // One string holding the text of every pattern may satisfy several unanchored patterns at once:
  // "ab" and "1" give "ab1". It has to be built before the loop below moves the rendered texts
  // away.
  if (leaf.patterns.size() >= 2 && rendered.size() == leaf.patterns.size()) {
    std::string joined;
    for (const std::string& text : rendered) joined += text;
    candidates.push_back(std::move(joined));
  }
  for (std::string& text : rendered) candidates.push_back(std::move(text));
  for (const StringFormat& format : leaf.formats) {
    if (const auto* builtin = std::get_if<BuiltinFormat>(&format)) {
      candidates.emplace_back(format_sample_text(*builtin));
    }
  }
  const std::optional<std::uint64_t> minimum =
      leaf.lengths.minimum ? count_as_u64(*leaf.lengths.minimum) : std::optional<std::uint64_t>(0);
  // Without a minimum the filler is the empty string; a minimum of 3 gives "aaa". A minimum above
  // the fill limit gets no filler.
  if (!leaf.lengths.minimum) {
    candidates.emplace_back();
  } else if (minimum && *minimum <= kFillLimit) {
    candidates.emplace_back(*minimum, 'a');
  }
  // A maximum too large for 64 bits reads as none, which is harmless since no candidate can be
  // that long.
  const std::optional<std::uint64_t> maximum =
      leaf.lengths.maximum ? count_as_u64(*leaf.lengths.maximum) : std::nullopt;

  std::vector<json::Value> out;
  for (std::string& candidate : candidates) {
    // Length is counted in code points, not bytes, so a two-byte character counts once.
    const std::uint64_t length = core::code_point_count(candidate);
    // Candidates that are too long are dropped, not cut, since cutting could break the pattern or
    // format they were made for.
    if (maximum && length > *maximum) continue;
    if (leaf.lengths.minimum && minimum && length < *minimum) {
      if (*minimum > kFillLimit) continue;
      // With a minimum of 5, "ab" becomes "abaaa". Each added 'a' is exactly one code point, so
      // the difference is the number to append.
      candidate.append(*minimum - length, 'a');
    }
    out.push_back(json::Value::string(std::move(candidate)));
  }
  return out;
}

// The literal head of a pattern: after a leading "^", the longest run of letters, digits (ASCII or
// Unicode alphabetic and numeric characters) and "_".
std::string pattern_stem(std::string_view pattern) {
  // "^foo_[0-9]+$" gives "foo_". A pattern that starts with a group or class gives an empty stem,
  // from which object_samples makes the names "0" to "7".
  if (pattern.starts_with('^')) pattern.remove_prefix(1);
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!core::is_ascii_alpha(c) && !core::is_ascii_digit(c) && c != '_') break;
      ++pos;
      continue;
    }
    std::size_t next = pos;
    char32_t code_point = 0;
    if (!regex::decode_utf8(pattern, next, code_point)) break;
    if (!regex::is_alphabetic(code_point) && !regex::is_number_category(code_point)) break;
    // The position moves only once the whole character is decoded and accepted, so the cut never
    // falls inside a UTF-8 sequence.
    pos = next;
  }
  return std::string(pattern.substr(0, pos));
}

// Holds the state of one walk. All three members are references, so a Sampler must not outlive
// what it was given, and budget steps it spends are seen by the caller at once.
class Sampler {
 public:
  Sampler(const DefinitionResolver& resolver, std::int32_t& budget, CanonicalContext& context)
      : resolver_(resolver), budget_(budget), context_(context) {}

  std::vector<json::Value> samples(const Schema& node, std::uint32_t depth) {
    // This guard ends the walk through definitions that refer to themselves. It also keeps depth
    // at 1 or more for the code below, whose unsigned depth - 1 would otherwise wrap around.
    if (depth == 0 || budget_ <= 0) return {};
    --budget_;
    if (const auto* group = node->as<TypedGroup>()) return samples(group->body, depth - 1);
    if (const auto* reference = node->as<Reference>()) {
      const Schema target = resolver_(reference->name->view());
      if (!target) return {};
      return samples(target, depth - 1);
    }
    if (node->is<True>()) return {json::Value::null()};
    if (node->is<Not>() || node->is<False>() || node->is<Raw>()) return {};
    if (const auto* single = node->as<Const>()) return {single->value->value()};
    if (const auto* set = node->as<Enum>()) {
      std::vector<json::Value> out;
      for (const CanonicalJson& value : set->values.elements()) out.push_back(value->value());
      return out;
    }
    // The branches of an allOf or oneOf are sampled one by one, as for anyOf. A value made for one
    // branch may therefore fail another, and it is left to the caller to find out.
    if (const auto* all = node->as<AllOf>()) return branch_samples(all->branches.elements(), depth);
    if (const auto* any = node->as<AnyOf>()) return branch_samples(any->branches.elements(), depth);
    if (const auto* one = node->as<OneOf>()) return branch_samples(one->branches, depth);
    if (const auto* multi = node->as<MultiType>()) return type_samples(multi->mask);
    if (const auto* string = node->as<String>()) return string_samples(*string->leaf);
    if (const auto* integer = node->as<Integer>()) {
      return range_samples(integer_limit(integer->leaf->bounds.minimum),
                           integer_limit(integer->leaf->bounds.maximum));
    }
    if (const auto* number = node->as<Number>()) {
      return range_samples(number_limit(number->leaf->minimum),
                           number_limit(number->leaf->maximum));
    }
    if (const auto* array = node->as<Array>()) return array_samples(*array->leaf, depth);
    if (const auto* object = node->as<Object>()) return object_samples(*object->leaf, depth);
    return {};
  }

 private:
  // The child's whole list is built and paid for although only its front is kept. None means the
  // child gave no sample, and callers then give up the container they were building.
  std::optional<json::Value> first_sample(const Schema& child, std::uint32_t depth) {
    std::vector<json::Value> all = samples(child, depth - 1);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
  }

  std::vector<json::Value> branch_samples(std::span<const Schema> branches, std::uint32_t depth) {
    std::vector<json::Value> out;
    for (const Schema& branch : branches) {
      for (json::Value& value : samples(branch, depth - 1)) out.push_back(std::move(value));
    }
    return out;
  }

  static std::vector<json::Value> type_samples(numbers::JsonTypeSet mask) {
    std::vector<json::Value> out;
    // The mask is this function's own copy, and it shrinks as types are taken from it, which ends
    // the loop.
    while (const std::optional<numbers::JsonType> type = numbers::next_json_type(mask)) {
      switch (*type) {
        case numbers::JsonType::Null: out.push_back(json::Value::null()); break;
        case numbers::JsonType::Boolean: out.push_back(json::Value::boolean(false)); break;
        // Both types give 0, so a mask holding both yields it twice.
        case numbers::JsonType::Integer:
        case numbers::JsonType::Number: out.push_back(number_value("0")); break;
        case numbers::JsonType::String: out.push_back(json::Value::string("")); break;
        case numbers::JsonType::Array: out.emplace_back(json::Array{}); break;
        case numbers::JsonType::Object: out.emplace_back(json::Object{}); break;
      }
    }
    return out;
  }

  // Builds at most one array: prefix samples first, then one sample per contains facet, then
  // filler up to the minimum length. The maximum length, distinctness and the facets' counts are
  // not consulted.
  std::vector<json::Value> array_samples(const ArrayLeaf& leaf, std::uint32_t depth) {
    const std::optional<std::uint64_t> length =
        leaf.lengths.minimum ? count_as_u64(*leaf.lengths.minimum) : std::optional<std::uint64_t>(0);
    if (!length || *length > kFillLimit) return {};
    std::vector<json::Value> contained;
    for (const ContainsFacet& facet : leaf.contains) {
      std::optional<json::Value> sample = first_sample(facet.schema, depth);
      if (!sample) return {};
      // Contains samples are made first but placed after the prefix, so that they do not shift the
      // prefix positions.
      contained.push_back(std::move(*sample));
    }
    json::Array items;
    for (const Schema& position : leaf.prefix) {
      std::optional<json::Value> sample = first_sample(position, depth);
      if (!sample) return {};
      items.push_back(std::move(*sample));
    }
    for (json::Value& value : contained) items.push_back(std::move(value));
    // With two prefix schemas, one contains facet and a minimum of 4, three items are present and
    // one filler is added. If more items than the minimum are present, none is dropped.
    while (items.size() < *length) {
      std::optional<json::Value> sample =
          leaf.items ? first_sample(leaf.items, depth) : json::Value::null();
      if (!sample) return {};
      items.push_back(std::move(*sample));
    }
    std::vector<json::Value> out;
    out.emplace_back(std::move(items));
    return out;
  }

  // Whether a made name may be used: no key constraint, or one that surely admits the name.
  bool name_allowed(const ObjectLeaf& leaf, const std::string& name) {
    if (!leaf.property_names) return true;
    return node_admits_value(leaf.property_names, to_canonical_json(json::Value::string(name)), true,
                             context_) == Admission::Admitted;
  }

  std::vector<json::Value> object_samples(const ObjectLeaf& leaf, std::uint32_t depth) {
    const std::optional<std::uint64_t> size =
        leaf.sizes.minimum ? count_as_u64(*leaf.sizes.minimum) : std::optional<std::uint64_t>(0);
    if (!size || *size > kFillLimit) return {};
    std::vector<std::string> names;
    // Required names go in as they are; only made names have to pass name_allowed.
    for (const Text& name : leaf.required) names.emplace_back(name->view());
    // A minimum of 3 with one required name means two names have to be made; with four required
    // names none is made.
    const std::size_t target = std::max<std::size_t>(*size, names.size());
    if (names.size() < target) {
      std::vector<std::string> stems;
      for (const PropertyEntry& entry : leaf.properties.entries()) stems.emplace_back(entry.key->view());
      for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
        stems.push_back(pattern_stem(entry.key->view()));
      }
      // The plain stem comes last, as a fallback for leaves whose properties and patterns do not
      // yield enough names.
      stems.emplace_back("a");
      for (const std::string& stem : stems) {
        for (int i = 0; i < kNamesPerStem && names.size() < target; ++i) {
          // A declared property "id" gives "id0" to "id7", not "id" itself. When all stems run out
          // before the target, the object is built with the names found so far.
          std::string name = stem + std::to_string(i);
          // Keys must be unique: if "a0" is already required, the stem "a" goes on with "a1".
          if (std::ranges::find(names, name) != names.end()) continue;
          if (!name_allowed(leaf, name)) continue;
          names.push_back(std::move(name));
        }
        if (names.size() >= target) break;
      }
    }
    std::vector<json::Member> members;
    members.reserve(names.size());
    for (std::string& name : names) {
      std::optional<json::Value> value = json::Value::null();
      // Just one schema shapes each member: the declared one, else the first matching pattern's,
      // else the additional one. A name that none of them describes keeps null.
      if (const Schema* declared = find_property(leaf.properties, name)) {
        value = first_sample(*declared, depth);
      } else if (const Schema* matched = first_matching_pattern(leaf, name)) {
        value = first_sample(*matched, depth);
      } else if (leaf.additional) {
        value = first_sample(leaf.additional, depth);
      }
      // One member without a sample gives up the whole object, since leaving the name out could
      // break the required list or the minimum size.
      if (!value) return {};
      members.push_back(json::Member{json::Key(name), std::move(*value)});
    }
    std::vector<json::Value> out;
    out.emplace_back(json::Object::from_members(std::move(members)));
    return out;
  }

  // The pointer returned leads into the leaf's own entries and is valid only as long as they are;
  // it is null when no pattern matches.
  const Schema* first_matching_pattern(const ObjectLeaf& leaf, std::string_view name) {
    for (const PropertyEntry& entry : leaf.pattern_properties.entries()) {
      if (expect_compiled_pattern(entry.key->view(), name, context_)) return &entry.schema;
    }
    return nullptr;
  }

  const DefinitionResolver& resolver_;
  std::int32_t& budget_;
  CanonicalContext& context_;
};

}  // namespace

// The name is looked up each time the resolver is called, not when it is made, so it sees the
// context's definitions as they stand at that moment.
DefinitionResolver context_definition_resolver(const CanonicalContext& context) {
  return [&context](std::string_view name) { return lookup_definition(context, name); };
}

// The views point to string literals and never expire. Related formats share one text that suits
// each of them, such as a plain ASCII address for both email kinds.
std::string_view format_sample_text(BuiltinFormat format) noexcept {
  switch (format) {
    case BuiltinFormat::Date: return "2020-01-01";
    case BuiltinFormat::DateTime: return "2020-01-01T00:00:00Z";
    case BuiltinFormat::Duration: return "P1D";
    case BuiltinFormat::Email:
    case BuiltinFormat::IdnEmail: return "a@example.com";
    case BuiltinFormat::Hostname:
    case BuiltinFormat::HostnameDraft4:
    case BuiltinFormat::IdnHostname: return "example.com";
    case BuiltinFormat::Ipv4: return "127.0.0.1";
    case BuiltinFormat::Ipv6: return "::1";
    case BuiltinFormat::Iri:
    case BuiltinFormat::IriReference:
    case BuiltinFormat::Uri:
    case BuiltinFormat::UriReference: return "http://example.com";
    case BuiltinFormat::UriTemplate: return "http://example.com/{id}";
    case BuiltinFormat::JsonPointer: return "/a";
    case BuiltinFormat::Regex: return "a";
    case BuiltinFormat::RelativeJsonPointer: return "0";
    case BuiltinFormat::Time: return "00:00:00Z";
    case BuiltinFormat::Uuid:
    // The third group starts with 4, the version digit, so the same text serves the general and
    // the version 4 format.
    case BuiltinFormat::Uuid4: return "00000000-0000-4000-8000-000000000000";
  }
  return "";
}

std::vector<json::Value> sample_schema_values(const Schema& node, const DefinitionResolver& resolver,
                                              std::uint32_t depth, std::int32_t& budget,
                                              CanonicalContext& context) {
  Sampler sampler(resolver, budget, context);
  // The depth is capped because each level uses call stack. The budget is not capped or reset
  // here, so a caller can spread one budget over several calls.
  return sampler.samples(node, std::min(depth, kMaxSampleDepth));
}

}  // namespace kestrova::validator::canonical
