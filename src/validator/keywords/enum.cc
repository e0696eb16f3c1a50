/*
 * Chooses a validator for an "enum" list from the shape of its options and implements the
 * membership test of each choice. The base class stores the options first, and the derived
 * constructors then build their lookup data from that stored copy. The base validate asks the
 * derived is_valid and builds an error only on failure. The faster forms rely on what compile_enum
 * has checked about the list, so its conditions and the constructors must change together.
 */
#include "validator/keywords/enum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/keyed_hash.h"
#include "validator/keywords/value_errors.h"
#include "validator/numbers/equality.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::keywords {

namespace {

using numbers::JsonType;
using numbers::JsonTypeSet;

// The caller must guarantee sizeof(Word) readable bytes. Going through memcpy allows any
// alignment, and the swap gives the same word on big-endian machines.
template <class Word>
Word load_little_endian(const char* bytes) noexcept {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

std::uint64_t string_set_seed() noexcept { return core::process_hash_keys().k0; }

// Numbers count as "number" only: an integral option must still match 2.0.
JsonType option_kind(const json::Value& value) noexcept {
  switch (value.kind()) {
    case json::Kind::Null: return JsonType::Null;
    case json::Kind::Bool: return JsonType::Boolean;
    case json::Kind::Number: return JsonType::Number;
    case json::Kind::String: return JsonType::String;
    case json::Kind::Array: return JsonType::Array;
    case json::Kind::Object: break;
  }
  return JsonType::Object;
}

// The spelling matters, not just the value: an option written 2.0 does not count, so [1, 2.0] is
// left to the type filter form.
bool is_integer_option(const json::Value& value) {
  return value.is_number() && numbers::read_i64(value.number_text()).has_value();
}

bool equals_some(const std::vector<json::Value>& options, const json::Value& instance) {
  return std::any_of(options.begin(), options.end(), [&](const json::Value& option) {
    return numbers::deep_equal_values(instance, option);
  });
}

// Nulls are dropped because the AcceptsNull parameter answers for them and they have no number
// text to read.
std::vector<json::Value> non_null_copies(const json::Array& options) {
  std::vector<json::Value> copies;
  copies.reserve(options.size());
  for (const json::Value& option : options) {
    if (!option.is_null()) copies.push_back(option);
  }
  return copies;
}

}  // namespace

// ---- string keys ----

StringKeyWords string_key_words(std::string_view text) noexcept {
  const std::size_t n = text.size();
  if (n == 0) return {};
  // "ab" becomes 0x6261. The cast to unsigned char keeps a byte of 0x80 or more from being
  // sign-extended over the higher bits.
  if (n < 4) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < n; ++i) {
      head |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return {head, 0};
  }
  // The two loads may overlap but leave no gap: "abcde" gives "abcd" and "bcde". The lower bound
  // of 4 keeps both loads inside the text.
  if (n < 8) {
    return {load_little_endian<std::uint32_t>(text.data()),
            load_little_endian<std::uint32_t>(text.data() + n - 4)};
  }
  return {load_little_endian<std::uint64_t>(text.data()),
          load_little_endian<std::uint64_t>(text.data() + n - 8)};
}

StringKey StringKey::of(std::string_view text) {
  const StringKeyWords words = string_key_words(text);
  return StringKey{std::string(text), words.head, words.tail};
}

bool StringKey::matches(std::string_view other) const noexcept {
  // The length must be compared too, since the words alone are ambiguous: "a" and "a" followed by
  // a zero byte both have head 0x61 and tail 0.
  if (other.size() != text.size()) return false;
  const StringKeyWords words = string_key_words(other);
  if (words.head != head || words.tail != tail) return false;
  // Head and tail cover the first and last eight bytes; only longer texts have a middle.
  const std::size_t n = text.size();
  // For 20 bytes this compares the 4 bytes at offsets 8 to 11; the tail holds the rest. Testing n
  // <= 16 first also keeps the unsigned n - 16 from wrapping around.
  return n <= 16 || std::memcmp(text.data() + 8, other.data() + 8, n - 16) == 0;
}

// ---- forms ----

BoxedError EnumValidator::validate(const json::Value& instance, const LazyLocation& location,
                                   const EvaluationPathNode* path,
                                   ValidationContext& context) const {
  if (is_valid(instance, context)) return nullptr;
  return enum_error(location_, path, location, instance, options_);
}

// Needs a non-empty array, which compile_enum ensures by choosing this form for exactly one
// option. The option is read from options_, because the parameter has been moved from by then.
EnumSingleValidator::EnumSingleValidator(Location location, json::Value options)
    : EnumValidator(std::move(location), std::move(options)),
      option_(options_.as_array().front()) {}

bool EnumSingleValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  return numbers::deep_equal_values(instance, option_);
}

template <bool AcceptsNull>
EnumIntegerSetValidator<AcceptsNull>::EnumIntegerSetValidator(Location location,
                                                              json::Value options)
    : EnumValidator(std::move(location), std::move(options)),
      non_null_options_(non_null_copies(options_.as_array())) {
  for (const json::Value& option : non_null_options_) {
    // The unchecked dereference relies on compile_enum, which picks this form only if every
    // non-null option reads as a 64-bit integer.
    sorted_.push_back(*numbers::read_i64(option.number_text()));
  }
  std::sort(sorted_.begin(), sorted_.end());
  // std::unique removes only adjacent repeats, so the sort has to come first: 3, 1, 3 becomes 1,
  // 3.
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

template <bool AcceptsNull>
bool EnumIntegerSetValidator<AcceptsNull>::is_valid(const json::Value& instance,
                                                    ValidationContext&) const {
  if (instance.is_null()) return AcceptsNull;
  if (!instance.is_number()) return false;
  if (const auto value = numbers::read_i64(instance.number_text())) {
    // A miss is final here: every non-null option is in the array, so an instance that reads as a
    // 64-bit integer needs no deep comparison.
    return std::binary_search(sorted_.begin(), sorted_.end(), *value);
  }
  // 2.0, 2e0 or an integer beyond 64 bits: only deep equality knows.
  return equals_some(non_null_options_, instance);
}

// The member bodies live in this source file, so both variants are instantiated here for other
// translation units to link against.
template class EnumIntegerSetValidator<false>;
template class EnumIntegerSetValidator<true>;

EnumTypeFilterValidator::EnumTypeFilterValidator(Location location, json::Value options)
    : EnumValidator(std::move(location), std::move(options)) {
  // For ["a", 1] the set holds String and Number, so an instance of true is rejected without
  // comparing any values.
  for (const json::Value& option : options_.as_array()) kinds_.insert(option_kind(option));
}

bool EnumTypeFilterValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  if (!kinds_.contains(option_kind(instance))) return false;
  return equals_some(options_.as_array(), instance);
}

template <bool AcceptsNull>
EnumStringListValidator<AcceptsNull>::EnumStringListValidator(Location location,
                                                              json::Value options)
    : EnumValidator(std::move(location), std::move(options)) {
  // Null options get no entry; the template parameter accounts for them.
  for (const json::Value& option : options_.as_array()) {
    if (const std::string* text = option.if_string()) entries_.push_back(StringKey::of(*text));
  }
}

template <bool AcceptsNull>
bool EnumStringListValidator<AcceptsNull>::is_valid(const json::Value& instance,
                                                    ValidationContext&) const {
  if (instance.is_null()) return AcceptsNull;
  const std::string* text = instance.if_string();
  if (text == nullptr) return false;
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const StringKey& entry) { return entry.matches(*text); });
}

template class EnumStringListValidator<false>;
template class EnumStringListValidator<true>;

template <bool AcceptsNull>
std::size_t EnumStringSetValidator<AcceptsNull>::SeededHash::operator()(
    std::string_view text) const noexcept {
  // Stored strings and looked-up views both pass through this one overload, so equal texts get
  // equal hashes.
  return std::hash<std::string_view>{}(text) ^ static_cast<std::size_t>(seed);
}

// The seed lives in the hasher, so the set is given a ready-made hasher object. Repeated options
// collapse in the set, while options_ keeps them for the error.
template <bool AcceptsNull>
EnumStringSetValidator<AcceptsNull>::EnumStringSetValidator(Location location,
                                                            json::Value options)
    : EnumValidator(std::move(location), std::move(options)),
      strings_(0, SeededHash{string_set_seed()}) {
  for (const json::Value& option : options_.as_array()) {
    if (const std::string* text = option.if_string()) strings_.insert(*text);
  }
}

template <bool AcceptsNull>
bool EnumStringSetValidator<AcceptsNull>::is_valid(const json::Value& instance,
                                                   ValidationContext&) const {
  if (instance.is_null()) return AcceptsNull;
  const std::string* text = instance.if_string();
  return text != nullptr && strings_.find(std::string_view(*text)) != strings_.end();
}

template class EnumStringSetValidator<false>;
template class EnumStringSetValidator<true>;

// ---- error and compile ----

BoxedError enum_error(const Location& keyword_location, const EvaluationPathNode* path,
                      const LazyLocation& location, const json::Value& instance,
                      const json::Value& options) {
  return make_error(ValidationErrorKind::enumeration(options), keyword_location, instance,
                    location, path);
}

CompileResult compile_enum(const Location& context_location, const json::Value& value) {
  Location location = join_location(context_location, "enum");
  const json::Array* options = value.if_array();
  if (options == nullptr) return core::fail(expected_type_error(JsonType::Array, location, value));

  const std::size_t count = options->size();
  // Taken before the shape tests, so a lone option of any kind, null included, uses direct
  // comparison.
  if (count == 1) return std::make_unique<EnumSingleValidator>(std::move(location), value);

  const bool has_null = std::any_of(options->begin(), options->end(),
                                    [](const json::Value& option) { return option.is_null(); });
  // An empty array also satisfies this test and ends in a string list without entries, which
  // rejects every instance. A list of several nulls gets the same form with null accepted.
  const bool strings_only = std::all_of(options->begin(), options->end(), [](const json::Value& o) {
    return o.is_null() || o.is_string();
  });
  if (strings_only) {
    // The count includes nulls and duplicates: ten strings and one null already make 11 and use
    // the hash set.
    if (count >= 11) {
      if (has_null) return std::make_unique<EnumStringSetValidator<true>>(std::move(location), value);
      return std::make_unique<EnumStringSetValidator<false>>(std::move(location), value);
    }
    if (has_null) return std::make_unique<EnumStringListValidator<true>>(std::move(location), value);
    return std::make_unique<EnumStringListValidator<false>>(std::move(location), value);
  }
  // Reached only when some option is neither a string nor null, so a list that passes holds at
  // least one integer.
  const bool integers_only = std::all_of(options->begin(), options->end(), [](const json::Value& o) {
    return o.is_null() || is_integer_option(o);
  });
  if (integers_only) {
    if (has_null) return std::make_unique<EnumIntegerSetValidator<true>>(std::move(location), value);
    return std::make_unique<EnumIntegerSetValidator<false>>(std::move(location), value);
  }
  // What remains includes mixed kinds, booleans, arrays, objects and numbers that do not read as
  // 64-bit integers.
  return std::make_unique<EnumTypeFilterValidator>(std::move(location), value);
}

CompileResult compile_enum(const CompileContext& context, const json::Value&,
                           const json::Value& value) {
  return compile_enum(context.location(), value);
}

}  // namespace kestrova::validator::keywords
