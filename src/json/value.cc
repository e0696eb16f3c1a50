#include "json/value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "core/ascii.h"
#include "core/deep_stack.h"
#include "json/shared_value.h"
#include "json/number_text.h"
#include "json/value_builder.h"

namespace kestrova::json {

// ---- keys ----

namespace {

std::uint32_t load32(const char* p) noexcept {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint64_t load64(const char* p) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The 1 to 7 bytes at `p` as a little-endian word, zeros above them, read without touching a byte
// past them: overlapping loads of the first and last bytes (the overlap holds the same bytes).
std::uint64_t tail_word(const char* p, std::size_t n) noexcept {
  if (n >= 4) {
    return std::uint64_t{load32(p)} | (std::uint64_t{load32(p + n - 4)} << (8 * (n - 4)));
  }
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

}  // namespace

std::uint32_t key_hash(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (static_cast<std::uint64_t>(n) * 0xff51afd7ed558ccdULL);
  while (n >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    const std::uint64_t word = tail_word(p, n);
    h = (h ^ word) * 0x94d049bb133111ebULL;
    h ^= h >> 29;
  }
  h ^= h >> 32;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h);
}

void Key::assign_new(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("member key too long");
  }
  hash_ = key_hash(text);
  size_ = static_cast<std::uint32_t>(text.size());
  if (text.size() <= kInline) {
    ValueBuilder::copy_short(bytes_.inline_bytes, text.data(), text.size());
    return;
  }
  bytes_.heap = new char[text.size()];
  std::memcpy(bytes_.heap, text.data(), text.size());
}

// Only the copy constructor passes the hash: `text` is another key's bytes (so its length fits), and
// a short one lies in that key's inline storage, which may be copied whole.
void Key::assign_new(std::string_view text, std::uint32_t hash) {
  hash_ = hash;
  size_ = static_cast<std::uint32_t>(text.size());
  if (text.size() <= kInline) {
    std::memcpy(bytes_.inline_bytes, text.data(), kInline);
    return;
  }
  bytes_.heap = new char[text.size()];
  std::memcpy(bytes_.heap, text.data(), text.size());
}

Key& Key::operator=(const Key& other) {
  if (this != &other) {
    Key copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    release();
    hash_ = other.hash_;
    size_ = other.size_;
    bytes_ = other.bytes_;
    other.clear_inline();
  }
  return *this;
}

Key& Key::operator=(std::string_view text) {
  Key fresh(text);
  return *this = std::move(fresh);
}

std::ostream& operator<<(std::ostream& out, const Key& key) { return out << key.view(); }

// ---- numbers ----

namespace {

constexpr std::uint64_t kTwoPow53 = std::uint64_t{1} << 53;

// The double mantissa × 10^exponent (with the sign), when it is exactly one: the mantissa, without
// trailing zeros and of at most 19 digits, must fit in 53 bits after multiplying out a positive
// exponent or dividing out the fives of a negative one.
std::optional<double> exact_double_from(bool negative, std::uint64_t mantissa, std::int64_t exponent) noexcept {
  if (mantissa > kTwoPow53) return std::nullopt;
  double value = 0;
  if (exponent >= 0) {
    for (; exponent > 0; --exponent) {
      if (mantissa > kTwoPow53 / 10) return std::nullopt;
      mantissa *= 10;
    }
    value = static_cast<double>(mantissa);
  } else {
    if (exponent < -23) return std::nullopt;
    const int fives = static_cast<int>(-exponent);
    std::uint64_t power = 1;
    for (int k = 0; k < fives; ++k) power *= 5;
    if (mantissa % power != 0) return std::nullopt;
    // Dividing by a power of two is exact here: the quotient holds at most 53 bits.
    value = static_cast<double>(mantissa / power) / static_cast<double>(std::uint64_t{1} << fives);
  }
  return negative ? -value : value;
}

// The exact double of a JSON number text, when a double holds its value: the significant digits
// (at most 19, trailing zeros moved into the exponent) must fit in 53 bits after multiplying out a
// positive exponent or dividing out the fives of a negative one.
std::optional<double> exact_double_of(std::string_view text) noexcept {
  if (!is_json_number_text(text)) return std::nullopt;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t pending_zeros = 0;  // zeros seen after the last non-zero significant digit
  std::int64_t fraction_digits = 0;
  bool in_fraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    if (in_fraction) ++fraction_digits;
    if (c == '0') {
      if (significant > 0) ++pending_zeros;
      continue;
    }
    for (; pending_zeros > 0; --pending_zeros) {
      if (++significant > 19) return std::nullopt;
      mantissa *= 10;
    }
    if (++significant > 19) return std::nullopt;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (mantissa == 0) return negative ? -0.0 : 0.0;  // zero whatever the exponent
  std::int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool exponent_negative = false;
    if (text[i] == '+' || text[i] == '-') {
      exponent_negative = text[i] == '-';
      ++i;
    }
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), exponent);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (exponent > 100000) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  exponent += pending_zeros - fraction_digits;
  return exact_double_from(negative, mantissa, exponent);
}

// The plain shapes of JSON number text, -?(0|[1-9][0-9]*)(\.[0-9]+)? with at most 19 digits, which
// bodies are made of, read in one pass to what the general steps of read_number_form give them.
// Nothing for other texts, or where those steps go on to a nearest double.
std::optional<NumberForm> read_plain_number_form(std::string_view text, std::uint64_t& bits) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  // Every digit as one integer: 19 digits never overflow 64 bits.
  std::uint64_t digits = 0;
  const char* const integer_start = at;
  while (at != end && core::is_ascii_digit(*at)) digits = digits * 10 + static_cast<std::uint64_t>(*at++ - '0');
  const std::ptrdiff_t integer_digits = at - integer_start;
  if (integer_digits == 0 || integer_digits > 19 || (integer_digits > 1 && *integer_start == '0')) {
    return std::nullopt;
  }
  if (at == end) {
    if (!negative) {
      bits = digits;
      return NumberForm::Unsigned;
    }
    if (integer_digits > 18) return std::nullopt;  // may lie below the smallest signed integer
    bits = static_cast<std::uint64_t>(-static_cast<std::int64_t>(digits));
    return NumberForm::Signed;
  }
  if (*at != '.') return std::nullopt;
  const char* const fraction_start = ++at;
  while (at != end && core::is_ascii_digit(*at)) digits = digits * 10 + static_cast<std::uint64_t>(*at++ - '0');
  const std::ptrdiff_t fraction_digits = at - fraction_start;
  if (at != end || fraction_digits == 0 || integer_digits + fraction_digits > 19) return std::nullopt;
  // As exact_double_of: trailing zeros move into the exponent; zero is zero whatever the digits.
  double value = 0;
  if (digits == 0) {
    value = negative ? -0.0 : 0.0;
  } else {
    std::int64_t exponent = -fraction_digits;
    for (; digits % 10 == 0; digits /= 10) ++exponent;
    const std::optional<double> exact = exact_double_from(negative, digits, exponent);
    if (!exact) return std::nullopt;
    value = *exact;
  }
  std::memcpy(&bits, &value, sizeof bits);
  return NumberForm::Double;
}

}  // namespace

NumberForm read_number_form(std::string_view text, std::uint64_t& bits) noexcept {
  if (const std::optional<NumberForm> plain = read_plain_number_form(text, bits)) return *plain;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() && core::is_ascii_digit(digits.front())) {
    std::uint64_t u = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      bits = u;
      return NumberForm::Unsigned;
    }
  }
  // A text that starts with a digit and is no unsigned integer is no signed one either.
  if (!text.empty() && text.front() == '-') {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) {
      bits = static_cast<std::uint64_t>(v);
      return NumberForm::Signed;
    }
  }
  if (const std::optional<double> d = exact_double_of(text)) {
    std::memcpy(&bits, &*d, sizeof bits);
    return NumberForm::Double;
  }
  if (is_json_number_text(text)) {
    double nearest = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nearest,
                                           std::chars_format::general);
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(nearest)) {
      std::memcpy(&bits, &nearest, sizeof bits);
      return NumberForm::Nearest;
    }
  }
  bits = 0;
  return NumberForm::Other;
}

Number::Number(std::string_view text) {
  set_empty();
  assign_text(text);
}

void Number::assign_text(std::string_view text) {
  if (text.size() <= kInline) {
    ValueBuilder::copy_short(bytes_, text.data(), text.size());
    bytes_[kTag] = static_cast<char>(text.size());
  } else {
    char* heap = new char[text.size()];
    std::memcpy(heap, text.data(), text.size());
    const std::uint64_t size = text.size();
    std::memcpy(bytes_, &heap, sizeof heap);
    std::memcpy(bytes_ + sizeof heap, &size, sizeof size);
    bytes_[kTag] = kHeapTag;
  }
  bytes_[kForm] = static_cast<char>(read_number_form(text, reading_.u));
}

Number::Number(Number&& other) noexcept : reading_(other.reading_) {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.set_empty();
}

Number& Number::operator=(const Number& other) {
  if (this != &other) {
    Number copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Number& Number::operator=(Number&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    reading_ = other.reading_;
    other.set_empty();
  }
  return *this;
}

// ---- objects ----

Object Object::from_members(std::vector<Member> members) {
  return from_members(std::span<Member>(members));
}

namespace {

// The first eight bytes of a key as a big-endian word (zeros past its end): comparing two of them
// orders the keys by those bytes, unsigned, as their full comparison would. A key shorter than 8
// bytes lies inline in 16 bytes of its own, so its first word is read whole and the bytes past its
// end masked off.
std::uint64_t key_prefix(const Key& key) noexcept {
  const std::size_t n = key.size();
  if (n >= 8) return __builtin_bswap64(load64(key.data()));
  if (n == 0) return 0;
  return __builtin_bswap64(load64(key.data()) & (~std::uint64_t{0} >> (64 - 8 * n)));
}

// Whether key `a`, whose prefix is `pa`, sorts strictly before key `b`, whose prefix is `pb`.
bool key_before(const Key& a, std::uint64_t pa, const Key& b, std::uint64_t pb) noexcept {
  return pa < pb || (pa == pb && a.view() < b.view());
}

// Objects of up to this many members remember the order of their keys for the next of as many.
constexpr std::size_t kRememberedOrderMembers = 16;

}  // namespace

// The members are moved over as ValueBuilder moves them: into the object's storage, allocated at
// its final size, each member's bytes copied once (a string value by its own move).
Object Object::from_members(std::span<Member> members) {
  Object object;
  const std::size_t n = members.size();
  // Texts often list keys in order already; then there is nothing to sort and, the order being
  // strict, no key twice.
  bool ascending = true;
  std::uint64_t previous = n > 0 ? key_prefix(members[0].key) : 0;
  for (std::size_t i = 1; i < n && ascending; ++i) {
    const std::uint64_t prefix = key_prefix(members[i].key);
    ascending = key_before(members[i - 1].key, previous, members[i].key, prefix);
    previous = prefix;
  }
  if (ascending) {
    object.members_.resize(n);
    Member* to = object.members_.data();
    for (Member& member : members) ValueBuilder::move_into_empty(*to++, member);
    return object;
  }
  // Bodies list objects of one shape again and again, so the order last worked out for an object
  // of as many members is tried first: when it lists the keys in strictly ascending order, it is
  // the order, and no key is there twice.
  struct RememberedOrders {
    std::array<std::array<std::uint8_t, kRememberedOrderMembers>, kRememberedOrderMembers + 1> order;
    std::array<bool, kRememberedOrderMembers + 1> set{};
  };
  thread_local RememberedOrders remembered;
  if (n <= kRememberedOrderMembers && remembered.set[n]) {
    const std::array<std::uint8_t, kRememberedOrderMembers>& order = remembered.order[n];
    bool fits = true;
    previous = key_prefix(members[order[0]].key);
    for (std::size_t i = 1; i < n && fits; ++i) {
      const std::uint64_t prefix = key_prefix(members[order[i]].key);
      fits = key_before(members[order[i - 1]].key, previous, members[order[i]].key, prefix);
      previous = prefix;
    }
    if (fits) {
      object.members_.resize(n);
      Member* to = object.members_.data();
      for (std::size_t i = 0; i < n; ++i) ValueBuilder::move_into_empty(to[i], members[order[i]]);
      return object;
    }
  }
  // Otherwise the order is worked out on small records (the first eight bytes of the key as a
  // word, then the member's position) and the members are moved once, into place. Equal keys stay
  // in arrival order, and of those the last is kept.
  struct Slot {
    std::uint64_t prefix;
    std::size_t at;
  };
  constexpr std::size_t kOnStack = 32;
  std::array<Slot, kOnStack> small;
  std::vector<Slot> large;
  if (n > kOnStack) large.resize(n);
  const std::span<Slot> order = n > kOnStack ? std::span<Slot>(large) : std::span<Slot>(small.data(), n);
  for (std::size_t i = 0; i < n; ++i) order[i] = Slot{key_prefix(members[i].key), i};
  std::sort(order.begin(), order.end(), [&members](const Slot& a, const Slot& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const std::string_view ka = members[a.at].key.view();
    const std::string_view kb = members[b.at].key.view();
    if (ka.size() > 8 || kb.size() > 8 || ka.size() != kb.size()) {
      if (const int c = ka.compare(kb); c != 0) return c < 0;
    }
    return a.at < b.at;
  });
  const auto replaced = [&](std::size_t i) {
    return i + 1 < n && order[i + 1].prefix == order[i].prefix && members[order[i + 1].at].key == members[order[i].at].key;
  };
  std::size_t kept = n;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (replaced(i)) --kept;
  }
  if (n <= kRememberedOrderMembers && kept == n) {
    for (std::size_t i = 0; i < n; ++i) remembered.order[n][i] = static_cast<std::uint8_t>(order[i].at);
    remembered.set[n] = true;
  }
  object.members_.resize(kept);
  Member* to = object.members_.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (!replaced(i)) ValueBuilder::move_into_empty(*to++, members[order[i].at]);
  }
  return object;
}

std::size_t Object::lower_bound(std::string_view key) const noexcept {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key.view() < k; });
  return static_cast<std::size_t>(it - members_.begin());
}

const Value* Object::find(std::string_view key) const noexcept {
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) return &members_[i].value;
  return nullptr;
}

const Value* Object::find(std::string_view key, std::uint32_t hash) const noexcept {
  // Small objects: one pass over the hashes beats a binary search of byte compares.
  if (members_.size() <= 16) {
    for (const Member& member : members_) {
      if (member.key.equals(key, hash)) return &member.value;
    }
    return nullptr;
  }
  return find(key);
}

Value* Object::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Object::insert_or_assign(std::string_view key, Value value) {
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) {
    members_[i].value = std::move(value);
    return members_[i].value;
  }
  auto it = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(i),
                            Member{Key(key), std::move(value)});
  return it->value;
}

bool Object::try_insert(std::string_view key, Value value) {
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) return false;
  members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(i),
                  Member{Key(key), std::move(value)});
  return true;
}

std::optional<Value> Object::take(std::string_view key) {
  std::size_t i = lower_bound(key);
  if (i >= members_.size() || members_[i].key != key) return std::nullopt;
  Value value = std::move(members_[i].value);
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
  return value;
}

bool Object::erase(std::string_view key) { return take(key).has_value(); }

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

std::optional<Value> Value::number(std::string_view text) {
  if (!is_json_number_text(text)) return std::nullopt;
  return Value(Number(stored_number_text(text)));
}

Value Value::integer(std::int64_t n) { return Value(Number(std::to_string(n))); }

Value Value::unsigned_integer(std::uint64_t n) { return Value(Number(std::to_string(n))); }

// ---- shared subtrees ----

SharedSubtree::SharedSubtree(const SharedValue& owner, const Value& target) noexcept
    : owner_(&owner), target_(&target) {
  owner_->ref();
}

SharedSubtree::SharedSubtree(const SharedSubtree& other) noexcept : owner_(other.owner_), target_(other.target_) {
  if (owner_ != nullptr) owner_->ref();
}

SharedSubtree& SharedSubtree::operator=(const SharedSubtree& other) noexcept {
  SharedSubtree copy(other);
  return *this = std::move(copy);
}

SharedSubtree& SharedSubtree::operator=(SharedSubtree&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr) owner_->unref();
    owner_ = std::exchange(other.owner_, nullptr);
    target_ = other.target_;
  }
  return *this;
}

SharedSubtree::~SharedSubtree() {
  if (owner_ != nullptr) owner_->unref();
}

bool operator==(const SharedSubtree& a, const SharedSubtree& b) noexcept { return a.target_ == b.target_; }

Value Value::share_subtree(const SharedValue& owner, const Value& subtree) {
  if (subtree.is_shared()) return subtree;
  if (!subtree.is_array() && !subtree.is_object()) return subtree;
  Value shared;
  new (&shared.storage_.shared) SharedSubtree(owner, subtree);
  shared.kind_ = kShared;
  return shared;
}

void Value::copy_shared_level() {
  // The reference stays alive until the copy replaces it: the children point into its owner.
  const SharedSubtree reference = storage_.shared;
  const Value& target = reference.target();
  if (const Array* array = target.kind_ == kArray ? &target.storage_.array : nullptr) {
    Array copy;
    copy.reserve(array->size());
    for (const Value& element : *array) copy.push_back(share_subtree(reference.owner(), element));
    *this = Value(std::move(copy));
    return;
  }
  const Object& object = target.checked(kObject).storage_.object;
  std::vector<Member> members;
  members.reserve(object.size());
  for (const Member& member : object) members.push_back(Member{member.key, share_subtree(reference.owner(), member.value)});
  Object copy;
  copy.members_ = std::move(members);
  *this = Value(std::move(copy));
}

namespace {

// Copy and comparison recurse once per nesting level. Below this much stack left, the rest of the
// walk goes on on a deep stack, so a value nested as deep as the readers allow is copied and compared
// on any thread (a validation error keeps a copy of the instance, on the caller's thread).
constexpr std::size_t kRecursionReserve = std::size_t{64} << 10;

bool stack_is_low() noexcept { return core::stack_address() < core::stack_reserve_limit(kRecursionReserve); }

}  // namespace

void Value::construct_from(const Value& other) {
  if ((other.kind_ == kArray || other.kind_ == kObject) && stack_is_low()) [[unlikely]] {
    core::run_on_deep_stack([&] { construct_from(other); });
    return;
  }
  switch (other.kind_) {
    case kNull: break;
    case kBool: storage_.boolean = other.storage_.boolean; break;
    case kNumber: new (&storage_.number) Number(other.storage_.number); break;
    case kString: new (&storage_.string) std::string(other.storage_.string); break;
    case kArray: new (&storage_.array) Array(other.storage_.array); break;
    case kObject: new (&storage_.object) Object(other.storage_.object); break;
    default: new (&storage_.shared) SharedSubtree(other.storage_.shared); break;
  }
  kind_ = other.kind_;
}

void Value::wrong_kind() { throw std::bad_variant_access(); }

bool operator==(const Value& a, const Value& b) {
  const Value& x = a.read();
  const Value& y = b.read();
  if (x.kind_ != y.kind_) return false;
  if ((x.kind_ == Value::kArray || x.kind_ == Value::kObject) && stack_is_low()) [[unlikely]] {
    return core::answer_on_deep_stack([&] { return x == y; });
  }
  switch (x.kind_) {
    case Value::kNull: return true;
    case Value::kBool: return x.storage_.boolean == y.storage_.boolean;
    case Value::kNumber: return x.storage_.number == y.storage_.number;
    case Value::kString: return x.storage_.string == y.storage_.string;
    case Value::kArray: return x.storage_.array == y.storage_.array;
    case Value::kObject: return x.storage_.object == y.storage_.object;
    default: return x.storage_.shared == y.storage_.shared;  // never reached: read() looked through it
  }
}

std::uint64_t hash_value(const Value& value, const core::HashKeys& keys) {
  // Each value adds its kind, then its text or size; the children follow in order, depth first.
  std::uint64_t hash = 0;
  std::vector<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value& current = *pending.back();
    pending.pop_back();
    const Kind kind = current.kind();
    hash = core::hash_mix(hash, static_cast<std::size_t>(kind));
    switch (kind) {
      case Kind::Null: break;
      case Kind::Bool: hash = core::hash_mix(hash, current.as_bool() ? 1 : 0); break;
      case Kind::Number: hash = core::hash_mix(hash, core::keyed_hash(current.number_text(), keys)); break;
      case Kind::String: hash = core::hash_mix(hash, core::keyed_hash(current.as_string(), keys)); break;
      case Kind::Array: {
        const Array& array = current.as_array();
        hash = core::hash_mix(hash, array.size());
        for (auto element = array.rbegin(); element != array.rend(); ++element) pending.push_back(&*element);
        break;
      }
      case Kind::Object: {
        const Object& object = current.as_object();
        hash = core::hash_mix(hash, object.size());
        for (const Member& member : object) hash = core::hash_mix(hash, core::keyed_hash(member.key.view(), keys));
        for (auto member = object.end(); member != object.begin();) pending.push_back(&(--member)->value);
        break;
      }
    }
  }
  return hash;
}

void own_subtrees(Value& value) {
  std::vector<Value*> pending{&value};
  while (!pending.empty()) {
    Value* current = pending.back();
    pending.pop_back();
    if (Array* array = current->if_array()) {
      for (Value& element : *array) pending.push_back(&element);
    } else if (Object* object = current->if_object()) {
      for (Member& member : *object) pending.push_back(&member.value);
    }
  }
}

// ---- teardown ----

// Reads the storage itself: a shared subtree is a counted reference to drop, never a container to
// take apart (nor to make one's own).
class ValueTeardown {
 public:
  static bool is_container(const Value& value) noexcept {
    return value.kind_ == Value::kArray || value.kind_ == Value::kObject;
  }

  static bool is_filled_container(const Value& value) noexcept {
    if (value.kind_ == Value::kArray) return !value.storage_.array.empty();
    if (value.kind_ == Value::kObject) return !value.storage_.object.empty();
    return false;
  }

  // Calls `visit` on each element or member value of the array or object `value`.
  template <class Visit>
  static void for_each_child(Value& value, Visit&& visit) {
    if (value.kind_ == Value::kArray) {
      for (Value& element : value.storage_.array) visit(element);
    } else {
      for (Member& member : value.storage_.object.members()) visit(member.value);
    }
  }

  // Moves the filled arrays and objects directly inside `value` onto `pending`, leaving empty ones.
  static void move_filled_children(Value& value, std::vector<Value>& pending) {
    for_each_child(value, [&pending](Value& child) {
      if (is_filled_container(child)) pending.push_back(std::move(child));
    });
  }

  // Drops the array or object `value` and leaves it null.
  static void drop(Value& value) noexcept {
    value.destroy_storage();
    value.kind_ = Value::kNull;
  }
};

void Value::release_nested() noexcept { release_nested(0); }

void Value::release_nested(unsigned level) noexcept {
  if (level < kRecursiveReleaseLevels) {
    // Each element or member is taken apart in one pass (an array or object one level further
    // down), then the storage goes back to its allocator without a second pass over what it held.
    const auto drop_child = [level](Value& child) noexcept {
      if (ValueTeardown::is_container(child)) {
        child.release_nested(level + 1);
      } else {
        child.destroy_storage();
      }
    };
    if (kind_ == kArray) {
      Array& array = storage_.array;
      for (Value& element : array) drop_child(element);
      std::allocator<Value>().deallocate(array.data(), array.capacity());
    } else {
      std::vector<Member>& members = storage_.object.members_;
      for (Member& member : members) {
        drop_child(member.value);
        member.key.~Key();
      }
      std::allocator<Member>().deallocate(members.data(), members.capacity());
    }
    kind_ = kNull;  // the vector, its storage given back, is given up without destruction
    return;
  }
  try {
    std::vector<Value> pending;
    ValueTeardown::move_filled_children(*this, pending);
    while (!pending.empty()) {
      Value top = std::move(pending.back());
      pending.pop_back();
      ValueTeardown::move_filled_children(top, pending);
    }  // `top` now holds scalars and empty containers only
  } catch (const std::bad_alloc&) {
    // No memory for the stack: what is left goes by the usual recursive destruction.
  }
  ValueTeardown::drop(*this);
}

}  // namespace kestrova::json
