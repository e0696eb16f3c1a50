#include "validator/canonical/model/numeric.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include <gmpxx.h>

#include "core/internal_error.h"
#include "core/keyed_hash.h"
#include "validator/canonical/model/canonical_json.h"
#include "validator/canonical/model/context.h"
#include "validator/numbers/multiple_of.h"
#include "validator/numbers/readings.h"

namespace kestrova::validator::canonical {

namespace {

bool exact_values_equal(const std::optional<ExtendedRational>& a,
                        const std::optional<ExtendedRational>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || numbers::exact_numbers_equal(*a, *b);
}

// Sorted by compare_bound_rationals (stable), equal neighbours removed.
void sort_unique(std::vector<BoundRational>& list) {
  std::stable_sort(list.begin(), list.end(), [](const BoundRational& a, const BoundRational& b) {
    return compare_bound_rationals(a, b) < 0;
  });
  list.erase(std::unique(list.begin(), list.end(), bound_rationals_equal), list.end());
}

std::optional<BoundRational> bound_rational_of(const mpq_class& value) {
  const std::optional<json::Number> rendering =
      render_exact_decimal(ExtendedRational::rational(value));
  if (!rendering) return std::nullopt;
  std::optional<BoundRational> result = parse_canonical_number_value(rendering->text());
  if (!result || !result->value) return std::nullopt;
  return result;
}

// The size of an exact value in 64-bit digits (numerator and denominator).
std::uint64_t digits_of(const mpq_class& value) {
  return mpz_size(value.get_num_mpz_t()) + mpz_size(value.get_den_mpz_t());
}

// What one exact test of two values of these sizes costs in steps: one unit, and one more for
// every 64 products of digits.
std::uint64_t exact_test_steps(std::uint64_t a, std::uint64_t b) { return 1 + a * b / 64; }

// The size of an entry's exact value; 1 without one.
std::uint64_t exact_size(const BoundRational& entry) {
  if (!entry.value || !entry.value->is_rational()) return 1;
  return digits_of(entry.value->value());
}

// One exact test of two divisors, charged to the step budget as the fold charges its tests. An
// exhausted budget does not stop the caller.
void charge_exact_step(const BoundRational& a, const BoundRational& b, CanonicalContext& context) {
  (void)context.spend_steps(exact_test_steps(exact_size(a), exact_size(b)));
}

// The fold of fold_divisors, on the exact values of the entries: a value becomes text only when
// it is part of the answer.
//
// Phase A folds the first pair (in the order of the sorted list) whose least common multiple reads
// as a finite double, phase B splits the first shared factor, and every change starts the scans
// over. Starting over repeats no test: a pair's verdict depends on its two values alone, so a row
// of a scan that once found nothing (against every entry then present: after it for phase A, any
// other for phase B) is later tried only against the entries made since. The pairs whose test found
// nothing are remembered in the context (by a keyed hash of the two values), so the folds of one
// canonicalisation, which meet the same pairs again as leaves are intersected one by one, test
// each pair once. Each test is charged to the context's step budget by the size of its operands,
// and the remembered pairs one step for every 4; when the budget runs out the fold stops where it
// is, with a list that still admits exactly the multiples of every member.
class DivisorFold {
 public:
  DivisorFold(const std::vector<BoundRational>& sorted, CanonicalContext& context)
      : context_(context) {
    for (const BoundRational& entry : sorted) {
      if (entry.value && entry.value->is_rational()) {
        entries_.push_back(make_entry(entry.value->value(), &entry));
      }
    }
    index_entries();
  }

  // Folds until neither phase changes anything or the budget runs out.
  void run() {
    while (fold_one_pair() || split_one_shared_factor()) {
    }
  }

  // The entries with exact values as the fold left them, in order; rendering a made one is charged
  // like a test of it with itself.
  [[nodiscard]] std::vector<BoundRational> entries() {
    std::vector<BoundRational> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) {
      if (entry.member != nullptr) {
        out.push_back(*entry.member);
        continue;
      }
      (void)charge(digits_of(*entry.value), digits_of(*entry.value));
      std::optional<BoundRational> made = bound_rational_of(*entry.value);
      core::check_invariant(made.has_value(), "a folded divisor reads as a finite double");
      out.push_back(std::move(*made));
    }
    return out;
  }

 private:
  struct Entry {
    const mpq_class* value = nullptr;  // the member's value, or one of made_values_
    std::uint64_t hash = 0;            // keyed hash of the value
    std::uint64_t id = 0;              // making order: entries made later have larger ids
    std::uint64_t pairs_done = 0;      // phase A found nothing here with the entries below this id
    std::uint64_t splits_done = 0;     // phase B found nothing here with the entries below this id
    const BoundRational* member = nullptr;  // the member it still is; none once computed
  };

  enum class Phase : std::uint8_t { Pair = 1, Split = 2 };
  static constexpr std::size_t kGone = static_cast<std::size_t>(-1);
  static constexpr std::uint64_t kMissesPerStep = 4;

  // 2^1024 - 2^970, the midpoint between the largest double and 2^1024: a positive value reads as
  // a finite double exactly when it lies below it.
  static const mpq_class& overflow_threshold() {
    static const mpq_class threshold = [] {
      mpz_class high;
      mpz_class low;
      mpz_ui_pow_ui(high.get_mpz_t(), 2, 1024);
      mpz_ui_pow_ui(low.get_mpz_t(), 2, 970);
      return mpq_class(high - low);
    }();
    return threshold;
  }

  static std::uint64_t limbs_hash(const mpz_class& part, const core::HashKeys& keys) {
    const std::size_t count = mpz_size(part.get_mpz_t());
    const auto* data = reinterpret_cast<const char*>(mpz_limbs_read(part.get_mpz_t()));
    return core::keyed_hash(std::string_view(data, count * sizeof(mp_limb_t)), keys);
  }

  static std::uint64_t words_hash(const std::uint64_t (&words)[3]) {
    return core::keyed_hash(std::string_view(reinterpret_cast<const char*>(words), sizeof(words)),
                            core::process_hash_keys());
  }

  Entry make_entry(const mpq_class& value, const BoundRational* member) {
    const core::HashKeys& keys = core::process_hash_keys();
    const std::uint64_t words[3] = {limbs_hash(value.get_num(), keys),
                                    limbs_hash(value.get_den(), keys),
                                    static_cast<std::uint64_t>(sgn(value) + 1)};
    return Entry{&value, words_hash(words), next_id_++, 0, 0, member};
  }

  static std::uint64_t pair_key(Phase phase, const Entry& a, const Entry& b) {
    const std::uint64_t words[3] = {static_cast<std::uint64_t>(phase), a.hash, b.hash};
    return words_hash(words);
  }

  static bool positive_integer(const mpq_class& value) {
    return value.get_den() == 1 && sgn(value) > 0;
  }

  // One test of two values, charged by their sizes in 64-bit digits.
  bool charge(std::uint64_t a, std::uint64_t b) {
    if (!out_of_budget_ && !context_.spend_steps(exact_test_steps(a, b))) out_of_budget_ = true;
    return !out_of_budget_;
  }

  // Phase A for one pair: their least common multiple, when it reads as a finite double.
  std::optional<mpq_class> common_multiple(const mpq_class& a, const mpq_class& b) {
    if (!charge(digits_of(a), digits_of(b))) return std::nullopt;
    const mpz_class p = abs(a.get_num());
    const mpz_class r = abs(b.get_num());
    mpz_class numerator = 0;
    if (p != 0 && r != 0) numerator = p / gcd(p, r) * r;
    mpq_class multiple(numerator, gcd(a.get_den(), b.get_den()));
    multiple.canonicalize();
    if (multiple >= overflow_threshold()) return std::nullopt;
    return multiple;
  }

  // Phase B for one pair of positive integers: V without the factors it shares with J, when J is
  // divisible by all of them.
  std::optional<mpz_class> coprime_part(const mpz_class& v, const mpz_class& j) {
    mpz_class x = v;
    mpz_class y = 1;
    for (;;) {
      if (!charge(mpz_size(x.get_mpz_t()), mpz_size(j.get_mpz_t()))) return std::nullopt;
      const mpz_class g = gcd(x, j);
      if (g == 1) break;
      y *= g;
      x /= g;
    }
    if (y == 1 || j % y != 0) return std::nullopt;
    return x;
  }

  // The positions to try against the entry at `row`: every other position (only those after it
  // for phase A) when the row was never finished, else only those of entries made since.
  const std::vector<std::size_t>& partners(std::size_t row, std::uint64_t done, Phase phase) {
    partners_.clear();
    const bool after = phase == Phase::Pair;
    if (done == 0) {
      for (std::size_t at = after ? row + 1 : 0; at < entries_.size(); ++at) {
        if (at != row) partners_.push_back(at);
      }
      return partners_;
    }
    for (auto made = made_ids_.rbegin(); made != made_ids_.rend() && *made >= done; ++made) {
      const std::size_t at = position_of_[*made];
      if (at == kGone || at == row || (after && at < row)) continue;
      partners_.push_back(at);
    }
    std::ranges::sort(partners_);
    return partners_;
  }

  // Whether the pair's test found nothing in an earlier fold; such pairs cost one step for every
  // kMissesPerStep of them.
  bool missed_before(std::uint64_t key) {
    if (!context_.divisor_pair_missed(key)) return false;
    if (++misses_ % kMissesPerStep == 0) charge(0, 0);
    return true;
  }

  bool fold_one_pair() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      for (const std::size_t j : partners(i, entries_[i].pairs_done, Phase::Pair)) {
        const std::uint64_t key = pair_key(Phase::Pair, entries_[i], entries_[j]);
        if (missed_before(key)) {
          if (out_of_budget_) return false;
          continue;
        }
        std::optional<mpq_class> multiple = common_multiple(*entries_[i].value, *entries_[j].value);
        if (out_of_budget_) return false;
        if (!multiple) {
          context_.remember_divisor_miss(key);
          continue;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(j));
        if (*multiple == *entries_[i].value) {
          index_entries();  // j divided i, which stays as it is
        } else {
          replace(i, std::move(*multiple));
        }
        return true;
      }
      entries_[i].pairs_done = next_id_;
    }
    return false;
  }

  bool split_one_shared_factor() {
    for (std::size_t v = 0; v < entries_.size(); ++v) {
      if (!positive_integer(*entries_[v].value)) continue;
      for (const std::size_t j : partners(v, entries_[v].splits_done, Phase::Split)) {
        if (!positive_integer(*entries_[j].value)) continue;
        const std::uint64_t key = pair_key(Phase::Split, entries_[v], entries_[j]);
        if (missed_before(key)) {
          if (out_of_budget_) return false;
          continue;
        }
        std::optional<mpz_class> part =
            coprime_part(entries_[v].value->get_num(), entries_[j].value->get_num());
        if (out_of_budget_) return false;
        if (!part) {
          context_.remember_divisor_miss(key);
          continue;
        }
        replace(v, mpq_class(*part));
        return true;
      }
      entries_[v].splits_done = next_id_;
    }
    return false;
  }

  // Entry `at` gives way to a new entry of `value`, placed in order; an entry of that value already
  // present stands for both.
  void replace(std::size_t at, mpq_class value) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    const auto place = std::ranges::lower_bound(
        entries_, value, [](const mpq_class& a, const mpq_class& b) { return a < b; },
        [](const Entry& entry) -> const mpq_class& { return *entry.value; });
    if (place == entries_.end() || *place->value != value) {
      made_ids_.push_back(next_id_);
      made_values_.push_back(std::move(value));
      entries_.insert(place, make_entry(made_values_.back(), nullptr));
    }
    index_entries();
  }

  void index_entries() {
    position_of_.assign(next_id_, kGone);
    for (std::size_t at = 0; at < entries_.size(); ++at) position_of_[entries_[at].id] = at;
  }

  CanonicalContext& context_;
  std::vector<Entry> entries_;            // sorted by value, no two equal
  std::deque<mpq_class> made_values_;     // the values the fold made (addresses stay put)
  std::vector<std::uint64_t> made_ids_;   // ids of the entries the fold made, in making order
  std::vector<std::size_t> position_of_;  // id -> position in entries_, or kGone
  std::vector<std::size_t> partners_;     // scratch list of partners()
  std::uint64_t next_id_ = 1;
  std::uint64_t misses_ = 0;  // remembered pairs met
  bool out_of_budget_ = false;
};

bool is_one(const BoundRational& entry) {
  return entry.value && entry.value->is_rational() && entry.value->value() == 1;
}

}  // namespace

std::optional<BoundRational> parse_canonical_number_value(std::string_view text) {
  json::Number limit = parse_canonical_number(text);
  const std::optional<double> reading = numbers::read_finite_f64(limit.text());
  if (!reading) return std::nullopt;
  std::optional<ExtendedRational> value = parse_exact_number_text(limit.text());
  return BoundRational{std::move(limit), std::move(value)};
}

std::optional<ExtendedRational> parse_exact_number_text(std::string_view text) {
  std::optional<ExtendedRational> value = read_exact_number(text);
  if (!value) return std::nullopt;
  const std::optional<json::Number> rendering = render_exact_decimal(*value);
  if (!rendering || rendering->text() != text) return std::nullopt;
  return value;
}

bool bound_rationals_equal(const BoundRational& a, const BoundRational& b) {
  return a.limit.text() == b.limit.text() && exact_values_equal(a.value, b.value);
}

bool bound_rational_lists_equal(const std::vector<BoundRational>& a,
                                const std::vector<BoundRational>& b) {
  return std::ranges::equal(a, b, bound_rationals_equal);
}

std::strong_ordering compare_bound_rationals(const BoundRational& a, const BoundRational& b) {
  if (a.value.has_value() != b.value.has_value()) return a.value.has_value() <=> b.value.has_value();
  if (a.value) {
    if (const auto order = numbers::compare_exact_numbers(*a.value, *b.value); order != 0) {
      return order;
    }
  }
  return a.limit.text() <=> b.limit.text();
}

std::strong_ordering compare_number_texts(const BoundNumber& a, const BoundNumber& b) {
  if (a.limit.text() != b.limit.text()) {
    const std::optional<std::strong_ordering> order =
        numbers::compare_number_texts(a.limit.text(), b.limit.text());
    if (order && *order != 0) return *order;
    if (const auto by_text = a.limit.text() <=> b.limit.text(); by_text != 0) return by_text;
  }
  return a.inclusive <=> b.inclusive;
}

bool compare_number_with_bound(const BoundNumber& bound, std::string_view text, BoundSide side) {
  const std::optional<std::strong_ordering> order =
      numbers::compare_number_texts(text, bound.limit.text());
  if (!order) return false;
  if (side == BoundSide::Maximum) return bound.inclusive ? *order <= 0 : *order < 0;
  return bound.inclusive ? *order >= 0 : *order > 0;
}

bool canonical_number_is_multiple_of(const BoundRational& d, const BoundRational& x) {
  if (bound_rationals_equal(d, x)) return true;
  if (!d.value || !x.value) return false;
  const std::optional<ExtendedRational> quotient = numbers::exact_divide(*x.value, *d.value);
  if (!quotient) return true;  // a zero divisor
  return quotient->is_integer();
}

std::vector<BoundRational> normalize_divisor_members(std::vector<BoundRational> list) {
  sort_unique(list);
  std::vector<BoundRational> kept;
  kept.reserve(list.size());
  for (BoundRational& member : list) {
    const bool redundant = std::ranges::any_of(kept, [&](const BoundRational& earlier) {
      return canonical_number_is_multiple_of(earlier, member);
    });
    if (!redundant) kept.push_back(std::move(member));
  }
  return kept;
}

std::vector<BoundRational> merge_divisor_members(std::vector<BoundRational> first,
                                                 std::vector<BoundRational> second,
                                                 CanonicalContext& context) {
  // Within each list no member is a multiple of an earlier one; across the lists, a member goes
  // when the earlier of a pair divides it (equal ones count once). Divisibility is transitive, so
  // this is the normal form of both lists together, with each pair of one member from each list
  // tested once.
  std::vector<bool> first_gone(first.size());
  std::vector<bool> second_gone(second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    for (std::size_t j = 0; j < second.size(); ++j) {
      if (first_gone[i]) break;
      if (second_gone[j]) continue;
      if (bound_rationals_equal(first[i], second[j])) {
        second_gone[j] = true;
        continue;
      }
      charge_exact_step(first[i], second[j], context);
      if (compare_bound_rationals(first[i], second[j]) < 0) {
        second_gone[j] = canonical_number_is_multiple_of(first[i], second[j]);
      } else {
        first_gone[i] = canonical_number_is_multiple_of(second[j], first[i]);
      }
    }
  }
  std::vector<BoundRational> kept;
  kept.reserve(first.size() + second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (!first_gone[i]) kept.push_back(std::move(first[i]));
  }
  const auto middle = static_cast<std::ptrdiff_t>(kept.size());
  for (std::size_t j = 0; j < second.size(); ++j) {
    if (!second_gone[j]) kept.push_back(std::move(second[j]));
  }
  std::inplace_merge(kept.begin(), kept.begin() + middle, kept.end(),
                     [](const BoundRational& a, const BoundRational& b) {
                       return compare_bound_rationals(a, b) < 0;
                     });
  return kept;
}

Divisors fold_divisors(std::vector<BoundRational> list, CanonicalContext& context) {
  sort_unique(list);
  Divisors divisors;
  divisors.members = std::move(list);
  std::vector<BoundRational>& folded = divisors.folded;
  if (divisors.members.size() > 1) {
    DivisorFold fold(divisors.members, context);
    fold.run();
    folded = fold.entries();
    for (const BoundRational& member : divisors.members) {
      if (!member.value || !member.value->is_rational()) folded.push_back(member);
    }
    sort_unique(folded);
  } else {
    folded = divisors.members;
  }
  const bool integral_other = std::ranges::any_of(folded, [](const BoundRational& entry) {
    return !is_one(entry) &&
           numbers::classify_integrality(entry.limit.text()) != numbers::Integrality::NotIntegral;
  });
  if (integral_other) std::erase_if(folded, is_one);
  return divisors;
}

std::optional<BoundNumber> round_bound_to_multiple(const BoundRational& divisor,
                                                   const BoundNumber& bound, BoundSide side) {
  if (!divisor.value || !divisor.value->is_rational() || divisor.value->is_zero()) {
    return std::nullopt;
  }
  const std::optional<ExtendedRational> limit = parse_exact_number_text(bound.limit.text());
  if (!limit || !limit->is_rational()) return std::nullopt;
  const mpq_class& step = divisor.value->value();
  const mpq_class ratio = limit->value() / step;
  mpz_class count;
  if (side == BoundSide::Minimum) {
    mpz_cdiv_q(count.get_mpz_t(), ratio.get_num_mpz_t(), ratio.get_den_mpz_t());
  } else {
    mpz_fdiv_q(count.get_mpz_t(), ratio.get_num_mpz_t(), ratio.get_den_mpz_t());
  }
  mpq_class multiple = mpq_class(count) * step;
  if (!bound.inclusive && multiple == limit->value()) {
    count += side == BoundSide::Minimum ? 1 : -1;
    multiple = mpq_class(count) * step;
  }
  const std::optional<json::Number> rendering =
      render_exact_decimal(ExtendedRational::rational(multiple));
  if (!rendering) return std::nullopt;
  const std::optional<ExtendedRational> read_back = read_exact_number(rendering->text());
  if (!read_back || !read_back->is_rational() || read_back->value() != multiple) return std::nullopt;
  return BoundNumber{parse_canonical_number(rendering->text()), true};
}

std::optional<numbers::BigInteger> integer_bound_of_number_bound(const BoundNumber& bound,
                                                                 BoundSide side) {
  if (const std::optional<numbers::BigInteger> integer =
          integer_from_number_text(bound.limit.text())) {
    if (bound.inclusive) return integer;
    mpz_class stepped = integer->to_mpz();
    stepped += side == BoundSide::Minimum ? 1 : -1;
    return numbers::BigInteger::from_mpz(stepped);
  }
  if (const std::optional<ExtendedRational> fraction =
          numbers::parse_exact_fraction(bound.limit.text())) {
    if (!fraction->is_rational()) return std::nullopt;
    const mpq_class& value = fraction->value();
    mpz_class rounded;
    if (side == BoundSide::Minimum) {
      mpz_cdiv_q(rounded.get_mpz_t(), value.get_num_mpz_t(), value.get_den_mpz_t());
    } else {
      mpz_fdiv_q(rounded.get_mpz_t(), value.get_num_mpz_t(), value.get_den_mpz_t());
    }
    return numbers::BigInteger::from_mpz(rounded);
  }
  return std::nullopt;
}

std::optional<IntegerBounds> number_bounds_to_integer_bounds(
    const std::optional<BoundNumber>& minimum, const std::optional<BoundNumber>& maximum) {
  IntegerBounds bounds;
  if (minimum) {
    bounds.minimum = integer_bound_of_number_bound(*minimum, BoundSide::Minimum);
    if (!bounds.minimum) return std::nullopt;
  }
  if (maximum) {
    bounds.maximum = integer_bound_of_number_bound(*maximum, BoundSide::Maximum);
    if (!bounds.maximum) return std::nullopt;
  }
  return bounds;
}

bool bounds_contain(const Bounds& outer, const Bounds& inner) {
  const bool low = !outer.minimum || (inner.minimum && outer.minimum->compare(*inner.minimum) <= 0);
  const bool high =
      !outer.maximum || (inner.maximum && outer.maximum->compare(*inner.maximum) >= 0);
  return low && high;
}

bool big_integers_equal(const std::optional<numbers::BigInteger>& a,
                        const std::optional<numbers::BigInteger>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

bool bounds_equal(const Bounds& a, const Bounds& b) {
  return big_integers_equal(a.minimum, b.minimum) && big_integers_equal(a.maximum, b.maximum);
}

std::strong_ordering compare_optional_big_integers(const std::optional<numbers::BigInteger>& a,
                                                   const std::optional<numbers::BigInteger>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
  return a ? a->compare(*b) : std::strong_ordering::equal;
}

std::strong_ordering compare_cardinality_bounds(const Bounds& a, const Bounds& b) {
  if (const auto order = compare_optional_big_integers(a.minimum, b.minimum); order != 0) {
    return order;
  }
  return compare_optional_big_integers(a.maximum, b.maximum);
}

}  // namespace kestrova::validator::canonical
