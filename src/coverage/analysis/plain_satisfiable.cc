#include "coverage/analysis/plain_satisfiable.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coverage/analysis/schema_keys.h"
#include "json/shared_value.h"
#include "text/percent.h"
#include "validator/canonical/parse/schema_object_rules.h"
#include "validator/formats/builtin_format.h"
#include "validator/numbers/integral.h"
#include "validator/numbers/json_type.h"
#include "validator/numbers/readings.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

using validator::referencing::Draft;
using validator::canonical::OpenApiFormat;
using validator::canonical::openapi_format_reading;
namespace numbers = validator::numbers;
namespace referencing = validator::referencing;

using TypeBits = std::uint8_t;
constexpr TypeBits kNull = static_cast<TypeBits>(numbers::JsonType::Null);
constexpr TypeBits kBoolean = static_cast<TypeBits>(numbers::JsonType::Boolean);
constexpr TypeBits kInteger = static_cast<TypeBits>(numbers::JsonType::Integer);
constexpr TypeBits kNumber = static_cast<TypeBits>(numbers::JsonType::Number);
constexpr TypeBits kString = static_cast<TypeBits>(numbers::JsonType::String);
constexpr TypeBits kArray = static_cast<TypeBits>(numbers::JsonType::Array);
constexpr TypeBits kObject = static_cast<TypeBits>(numbers::JsonType::Object);
constexpr TypeBits kAllTypes = kNull | kBoolean | kInteger | kNumber | kString | kArray | kObject;

// Conjuncts of one place (itself, its "allOf" branches, reference targets) beyond which the walk
// gives up.
constexpr std::size_t kMaxConjuncts = 64;
// References followed in a row while gathering conjuncts (the walk recurses along them).
constexpr std::size_t kMaxConjunctDepth = 256;

// What a member of a schema object is to this walk. The families are what two conjuncts must not
// both constrain.
enum class Role : std::uint8_t {
  Annotation,  // read by nothing that decides satisfiability
  Type,
  Values,  // "enum", "const"
  Numeric,
  StringLength,
  Format,  // as the loader's validator reads it: asserting in every draft (stricter than any draft)
  ArrayShape,  // "items", "minItems", "maxItems", "uniqueItems"
  Properties,
  Required,
  Additional,
  PropertyCount,
  AllOf,
  AnyOf,
  Reference,
  Definitions,  // read only through references
  Refuse,
};

// The role of `key` holding `value` under `draft`; Refuse for a keyword this walk does not reason
// about or a value of a kind the parse does not read.
Role role_of(std::string_view key, const json::Value& value, Draft draft) {
  if (!referencing::is_draft_keyword(draft, key)) return Role::Annotation;
  const json::Kind kind = value.kind();
  const bool number = kind == json::Kind::Number;
  const auto when = [](bool ok, Role role) { return ok ? role : Role::Refuse; };
  switch (key.front()) {
    case '$':
      if (key == "$ref") return when(kind == json::Kind::String, Role::Reference);
      if (key == "$defs") return when(kind == json::Kind::Object, Role::Definitions);
      return Role::Refuse;
    case 'a':
      if (key == "allOf") return when(kind == json::Kind::Array, Role::AllOf);
      if (key == "anyOf") return when(kind == json::Kind::Array, Role::AnyOf);
      if (key == "additionalProperties") {
        return when(kind == json::Kind::Object || kind == json::Kind::Bool, Role::Additional);
      }
      return Role::Refuse;
    case 'c':
      if (key == "const") return Role::Values;
      // Read (and asserting) in drafts 6 and 7, annotations from 2019-09 on.
      if (key == "contentEncoding" || key == "contentMediaType") {
        return draft >= Draft::Draft201909 ? Role::Annotation : Role::Refuse;
      }
      return Role::Refuse;
    case 'd':
      if (key == "definitions") return when(kind == json::Kind::Object, Role::Definitions);
      return Role::Refuse;
    case 'e':
      if (key == "enum") return when(kind == json::Kind::Array, Role::Values);
      if (key == "exclusiveMinimum" || key == "exclusiveMaximum") {
        return when(draft == Draft::Draft4 ? kind == json::Kind::Bool : number, Role::Numeric);
      }
      return Role::Refuse;
    case 'f':
      if (key == "format" && kind == json::Kind::String) return Role::Format;
      return Role::Refuse;
    case 'i':
      if (key == "items") return when(kind == json::Kind::Object || kind == json::Kind::Bool, Role::ArrayShape);
      return Role::Refuse;
    case 'm':
      if (!number) return Role::Refuse;
      if (key == "minimum" || key == "maximum" || key == "multipleOf") return Role::Numeric;
      if (key == "minLength" || key == "maxLength") return Role::StringLength;
      if (key == "minItems" || key == "maxItems") return Role::ArrayShape;
      if (key == "minProperties" || key == "maxProperties") return Role::PropertyCount;
      return Role::Refuse;
    case 'p':
      if (key == "properties") return when(kind == json::Kind::Object, Role::Properties);
      return Role::Refuse;
    case 'r':
      if (key == "required" && kind == json::Kind::Array) {
        const bool names = std::ranges::all_of(value.as_array(), [](const json::Value& name) { return name.is_string(); });
        return when(names, Role::Required);
      }
      return Role::Refuse;
    case 't':
      if (key == "type") return when(kind == json::Kind::String || kind == json::Kind::Array, Role::Type);
      return Role::Refuse;
    case 'u':
      if (key == "uniqueItems") return when(kind == json::Kind::Bool, Role::ArrayShape);
      return Role::Refuse;
    default: return Role::Refuse;
  }
}

// The types a "type" value admits, a number type also admitting the integers; nothing for a name
// that is no type or an empty list.
std::optional<TypeBits> type_bits(const json::Value& value) {
  const auto one = [](const json::Value& name) -> std::optional<TypeBits> {
    if (!name.is_string()) return std::nullopt;
    const std::optional<numbers::JsonType> type = numbers::parse_json_type(name.as_string());
    if (!type) return std::nullopt;
    const auto bits = static_cast<TypeBits>(*type);
    return bits == kNumber ? static_cast<TypeBits>(kNumber | kInteger) : bits;
  };
  if (value.is_string()) return one(value);
  TypeBits bits = 0;
  for (const json::Value& name : value.as_array()) {
    const std::optional<TypeBits> type = one(name);
    if (!type) return std::nullopt;
    bits |= *type;
  }
  if (bits == 0) return std::nullopt;
  return bits;
}

// The exact value of a number text; nothing for magnitudes this walk does not bother with.
std::optional<mpq_class> exact_value(std::string_view text) {
  if (const std::optional<std::int64_t> small = numbers::read_i64(text)) {
    return mpq_class(mpz_class(static_cast<signed long>(*small)));
  }
  const std::optional<numbers::DecomposedNumber> parts = numbers::decompose_number_text(text);
  if (!parts) return std::nullopt;
  const std::int64_t scale = parts->exponent - static_cast<std::int64_t>(parts->fraction_digits);
  if (parts->digits.size() > 400 || scale > 400 || scale < -400) return std::nullopt;
  mpz_class digits(parts->digits, 10);
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(scale < 0 ? -scale : scale));
  mpq_class value = scale < 0 ? mpq_class(digits, power) : mpq_class(digits * power);
  value.canonicalize();
  if (parts->negative) value = -value;
  return value;
}

// A count ("minLength", "maxItems", ...): a non-negative integer this walk can hold.
std::optional<std::uint64_t> count_value(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  if (const std::optional<std::uint64_t> plain = numbers::read_u64(value.number_text())) return plain;
  const std::optional<mpq_class> exact = exact_value(value.number_text());
  if (!exact || exact->get_den() != 1 || sgn(*exact) < 0 || !exact->get_num().fits_ulong_p()) return std::nullopt;
  return exact->get_num().get_ui();
}

struct Bound {
  mpq_class value;
  bool inclusive = true;
};

// Keeps the tighter of `bound` and a new limit on the same side.
void tighten(std::optional<Bound>& bound, mpq_class value, bool inclusive, bool lower) {
  if (!bound) {
    bound = Bound{std::move(value), inclusive};
    return;
  }
  const int order = cmp(value, bound->value);
  if (order == 0) {
    bound->inclusive = bound->inclusive && inclusive;
  } else if ((order > 0) == lower) {
    bound->value = std::move(value);
    bound->inclusive = inclusive;
  }
}

// Whether some number of the types `bits` allows satisfies the numeric keywords of `object`.
// The numbers one of OpenAPI's number formats surely admits: integers within a range ("int32",
// "int64"), or numbers within one ("float", "double"), whatever their texts.
struct FormatRange {
  mpq_class least;
  mpq_class greatest;
  bool integers = true;
};

std::optional<FormatRange> number_format_range(const json::Object* formatted, Draft draft) {
  if (formatted == nullptr) return std::nullopt;
  const json::Value* format = formatted->find("format");
  if (format == nullptr || !format->is_string()) return std::nullopt;
  const mpz_class exact_doubles = mpz_class(1) << 53;
  switch (openapi_format_reading(draft, format->as_string()).kind) {
    case OpenApiFormat::Int32: return FormatRange{mpq_class(INT32_MIN), mpq_class(INT32_MAX), true};
    case OpenApiFormat::Int64: return FormatRange{mpq_class(-exact_doubles), mpq_class(exact_doubles), true};
    case OpenApiFormat::Double: {
      mpz_class large;
      mpz_ui_pow_ui(large.get_mpz_t(), 10, 308);
      return FormatRange{mpq_class(-large), mpq_class(large), false};
    }
    default: return std::nullopt;
  }
}

// Whether some number of the types `bits` satisfies the numeric keywords of `object` (none: no
// such keyword) within `range`, when given.
bool numbers_admit(const json::Object* object, TypeBits bits, Draft draft, const std::optional<FormatRange>& range) {
  std::optional<Bound> lower;
  std::optional<Bound> upper;
  if (range) {
    lower = Bound{range->least, true};
    upper = Bound{range->greatest, true};
    if (range->integers) bits &= static_cast<TypeBits>(~kNumber);
    if ((bits & (kInteger | kNumber)) == 0) return false;
  }
  if (object == nullptr) return true;
  bool exclusive_lower = false;  // draft 4's boolean forms
  bool exclusive_upper = false;
  bool divided = false;
  for (const json::Member& member : *object) {
    const std::string_view key = member.key.view();
    const json::Value& value = member.value;
    if (key == "multipleOf") {
      divided = true;
      continue;
    }
    const bool is_minimum = key == "minimum";
    const bool is_maximum = key == "maximum";
    const bool is_exclusive_minimum = key == "exclusiveMinimum";
    const bool is_exclusive_maximum = key == "exclusiveMaximum";
    if (!is_minimum && !is_maximum && !is_exclusive_minimum && !is_exclusive_maximum) continue;
    if (value.is_bool()) {
      if (draft != Draft::Draft4) return false;
      (is_exclusive_minimum ? exclusive_lower : exclusive_upper) = value.as_bool();
      continue;
    }
    if (!value.is_number()) return false;
    std::optional<mpq_class> limit = exact_value(value.number_text());
    if (!limit) return false;
    const bool lower_side = is_minimum || is_exclusive_minimum;
    tighten(lower_side ? lower : upper, std::move(*limit), is_minimum || is_maximum, lower_side);
  }
  if (draft == Draft::Draft4) {
    if (exclusive_lower && lower) lower->inclusive = false;
    if (exclusive_upper && upper) upper->inclusive = false;
  }
  // A half-line holds numbers, integers and multiples of any positive rational (the multiples of its
  // numerator are integers) without end.
  if (!lower || !upper) return true;
  if (divided) return false;  // between two bounds: not told here
  if ((bits & kNumber) != 0) {
    const int order = cmp(lower->value, upper->value);
    return order < 0 || (order == 0 && lower->inclusive && upper->inclusive);
  }
  // Integers only: the least and greatest integers within the bounds.
  mpz_class least;
  mpz_class greatest;
  mpz_cdiv_q(least.get_mpz_t(), lower->value.get_num_mpz_t(), lower->value.get_den_mpz_t());
  if (!lower->inclusive && lower->value.get_den() == 1) least += 1;
  mpz_fdiv_q(greatest.get_mpz_t(), upper->value.get_num_mpz_t(), upper->value.get_den_mpz_t());
  if (!upper->inclusive && upper->value.get_den() == 1) greatest -= 1;
  return least <= greatest;
}

// Whether `value` is of one of the types `bits` allows, integers by the draft's rule.
bool value_has_type(const json::Value& value, TypeBits bits, Draft draft) {
  switch (value.kind()) {
    case json::Kind::Null: return (bits & kNull) != 0;
    case json::Kind::Bool: return (bits & kBoolean) != 0;
    case json::Kind::String: return (bits & kString) != 0;
    case json::Kind::Array: return (bits & kArray) != 0;
    case json::Kind::Object: return (bits & kObject) != 0;
    case json::Kind::Number:
      if ((bits & kNumber) != 0) return true;
      if ((bits & kInteger) == 0) return false;
      return draft == Draft::Draft4 ? numbers::number_is_integer_by_spelling(value.as_number())
                                    : numbers::number_is_integral(value.as_number());
  }
  return false;
}

// A byte a fragment may hold as written (RFC 3986 "fragment", '%' checked apart).
bool fragment_byte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Members the registry reads for an identity, a dialect or a dynamic reference; the recursive
// keywords in every draft (this walk does not tell where they are only annotations).
bool identifying(std::string_view key, const json::Value& value, Draft draft) {
  return is_identifying(key, draft, value) || key == "$recursiveAnchor" || key == "$recursiveRef";
}

// Whether the member `key` holds a false subschema: itself, or one of its branches (the entries of a
// map of subschemas are places of their own).
bool false_subschema(std::string_view key, const json::Value& value) {
  const std::optional<referencing::SubschemaShape> shape = walked_shape(key);
  if (!shape || referencing::holds_named_subschemas(*shape)) return false;
  referencing::SubschemaSequence subschemas(*shape, value);
  while (const json::Value* subschema = subschemas.next()) {
    if (subschema->is_bool() && !subschema->as_bool()) return true;
  }
  return false;
}

using PlaceId = std::uint32_t;
constexpr PlaceId kNoPlace = UINT32_MAX;

// One way a place is satisfied: once every place it names (`count` of the proof's needs from
// `first`) is.
struct Alternative {
  PlaceId place;
  std::uint32_t first;
  std::uint32_t count;
};

}  // namespace

// ---- the memo of one load

struct PlainProofMemo::State : PinnedOwners {
  // What the scan of a shared subtree found: whether it holds nothing identifying, and its
  // references (texts inside the subtree), to be resolved in each document that holds it.
  struct Scan {
    bool plain = false;
    std::vector<std::string_view> references;
  };
  // A place that is a shared subtree, as a proof found it: proven with every place its closure
  // reaches, with where the references of its subtree led (the subtrees' addresses); or not
  // provable. Where they lead is kept as first found: a document in which they lead elsewhere
  // spoils the entry for good, so that every entry of a closure tells of one and the same closure.
  struct Place {
    bool proven = false;
    bool spoilt = false;
    // A reference of the subtree and the address it led to; the entry there, once looked up.
    struct Lead {
      std::string_view reference;
      const void* address;
      std::uint32_t text = 0;  // the reference's number among the texts the memo has seen
      Place* place = nullptr;
      bool operator==(const Lead& other) const { return reference == other.reference && address == other.address; }
    };
    std::vector<Lead> leads;
    std::uint64_t checked = 0;  // the proof that last found its closure unchanged
  };
  struct Tables {
    // By address, the lowest bit telling whether the subtree's members are names of subschemas.
    std::unordered_map<std::uintptr_t, Scan> scans;
    std::unordered_map<const void*, Place> places;
    // Each reference text of a lead, numbered; per number, the proof that last resolved it and the
    // address it found (nothing: it resolved to no shared subtree), so that a proof resolves each
    // text once however many leads hold it.
    std::unordered_map<std::string_view, std::uint32_t> texts;
    std::vector<std::uint64_t> resolved_by;
    std::vector<const void*> resolved_to;
  };
  Tables by_draft[static_cast<std::size_t>(Draft::Unknown)];
  std::size_t answers = 0;
  std::uint64_t proofs = 0;
};

PlainProofMemo::PlainProofMemo() : state_(std::make_unique<State>()) {}
PlainProofMemo::~PlainProofMemo() = default;
std::size_t PlainProofMemo::answers() const noexcept { return state_->answers; }

namespace {

std::uintptr_t scan_key(const json::Value& subtree, bool names) {
  static_assert(alignof(json::Object) > 1 && alignof(json::Array) > 1);
  return reinterpret_cast<std::uintptr_t>(subtree.container_address()) | (names ? 1U : 0U);
}

class Proof {
 public:
  Proof(const json::Value& document, Draft draft, PlainProofMemo* memo)
      : document_(document),
        draft_(draft),
        memo_(memo != nullptr ? &memo->state() : nullptr),
        tables_(memo != nullptr ? &memo->state().by_draft[static_cast<std::size_t>(draft)] : nullptr),
        proof_(memo != nullptr ? ++memo->state().proofs : 0) {
    resolved_.reserve(64);
  }
  // A proof of the place `start` of `document`, which does not change while `facts` lives.
  Proof(const json::Value& document, const json::Value& start, Draft draft, PlainPlaceFacts& facts)
      : document_(document), start_(&start), draft_(draft), memo_(nullptr), tables_(nullptr), fixed_(&facts), proof_(0) {
    resolved_.reserve(64);
  }

  // The places are proven first; the document's scan (which only a proof that succeeds needs)
  // comes last.
  bool run() {
    (void)place_id(*start_);
    for (std::size_t next = 0; next < places_.size(); ++next) {
      examining_ = static_cast<PlaceId>(next);
      if (!examine(examining_)) {
        if (tables_ != nullptr) remember_failure(examining_);
        if (fixed_ != nullptr) fix_failure(examining_);
        return false;
      }
    }
    if (!all_proven()) {
      for (PlaceId id = 0; id < places_.size(); ++id) {
        if (proven_[id]) continue;
        if (tables_ != nullptr) remember_failure(id);
        if (fixed_ != nullptr) fix_failure(id);
      }
      return false;
    }
    if (!scan(*start_, false, nullptr)) return false;
    if (fixed_ != nullptr) {
      for (const json::Value* place : places_) fixed_->known.insert_or_assign(place, true);
    }
    if (tables_ != nullptr) {
      for (PlaceId id = 0; id < places_.size(); ++id) {
        if (!remembered_[id]) remember_proven(id);
      }
    }
    return true;
  }

 private:
  // ---- the document: nothing the registry could fail on or resolve elsewhere

  // Walks `start`: false when a member identifies a resource or names a dialect, or a reference
  // does not lead to a place of the document. References are resolved in the document, or only
  // collected into `collected` (the scan of a shared subtree, remembered for every document that
  // holds it). Values that hold no schemas (examples, defaults, listed values, extensions) are
  // skipped, as the registry skips them; references are looked at under names of subschemas too.
  bool scan(const json::Value& start, bool start_names, std::vector<std::string_view>* collected) {
    // Each value, and whether its members are names of subschemas rather than keywords.
    std::vector<std::pair<const json::Value*, bool>> pending{{&start, start_names}};
    while (!pending.empty()) {
      const auto [value, names] = pending.back();
      pending.pop_back();
      if (tables_ != nullptr && collected == nullptr && value->is_shared()) {
        if (!scan_shared(*value, names)) return false;
        continue;
      }
      if (const json::Array* array = value->if_array()) {
        for (const json::Value& element : *array) {
          if (element.is_array() || element.is_object()) pending.emplace_back(&element, false);
        }
        continue;
      }
      const json::Object* object = value->if_object();
      if (object == nullptr) continue;
      for (const json::Member& member : *object) {
        const std::string_view key = member.key.view();
        const json::Value& child = member.value;
        if (key == "$ref" && child.is_string()) {
          if (collected != nullptr) {
            collected->push_back(child.as_string());
          } else if (resolve(child.as_string()) == nullptr) {
            return false;
          }
        }
        if (names) {
          if (child.is_bool() && !child.as_bool()) return false;
        } else {
          if (identifying(key, child, draft_)) return false;
          if (holds_no_measured_schema(key)) continue;
          // What no proof of a place passes, refused here too where no proof reads it (the
          // siblings of a reference up to draft 7, unread definitions): keywords the proof
          // refuses and false subschemas.
          if (role_of(key, child, draft_) == Role::Refuse || false_subschema(key, child)) return false;
        }
        if (child.is_array() || child.is_object()) pending.emplace_back(&child, !names && names_subschemas(key));
      }
    }
    return true;
  }

  bool scan_shared(const json::Value& subtree, bool names) {
    auto& scans = tables_->scans;
    auto found = scans.find(scan_key(subtree, names));
    if (found == scans.end()) {
      PlainProofMemo::State::Scan entry;
      entry.plain = scan(subtree, names, &entry.references);
      memo_->pin(*subtree.shared_owner());
      found = scans.emplace(scan_key(subtree, names), std::move(entry)).first;
    }
    if (!found->second.plain) return false;
    for (const std::string_view reference : found->second.references) {
      if (resolve(reference) == nullptr) return false;
    }
    return true;
  }

  // The value a local reference names, as the registry finds it: "#" and "#/..." JSON Pointers,
  // percent-decoded. Nothing for any other reference, and for pointers that pass through values no
  // walk reads as schemas. (The texts live in the document or in subtrees the memo holds.)
  const json::Value* resolve(std::string_view reference) {
    if (const auto found = resolved_.find(reference); found != resolved_.end()) return found->second;
    const json::Value* target = find_target(reference);
    resolved_.emplace(reference, target);
    return target;
  }

  // ---- what the memo knows of a shared place

  enum class Verdict : std::uint8_t { Unknown, Proven, Failed };

  Verdict remembered(const json::Value& value) {
    const auto found = tables_->places.find(value.container_address());
    if (found == tables_->places.end() || found->second.spoilt) return Verdict::Unknown;
    if (!found->second.proven) return Verdict::Failed;
    return closure_unchanged(found->second) ? Verdict::Proven : Verdict::Unknown;
  }

  // Whether every reference below the remembered place `start`, and below each place they lead to,
  // leads in this document where it led when remembered.
  bool closure_unchanged(PlainProofMemo::State::Place& start) {
    if (start.checked == proof_) return true;
    std::vector<PlainProofMemo::State::Place*> added{&start};
    std::vector<PlainProofMemo::State::Place*> pending{&start};
    start.checked = proof_;
    bool ok = true;
    while (ok && !pending.empty()) {
      PlainProofMemo::State::Place& place = *pending.back();
      pending.pop_back();
      for (PlainProofMemo::State::Place::Lead& lead : place.leads) {
        if (tables_->resolved_by[lead.text] != proof_) {
          const json::Value* target = resolve(lead.reference);
          tables_->resolved_by[lead.text] = proof_;
          tables_->resolved_to[lead.text] = target != nullptr && target->is_shared() ? target->container_address() : nullptr;
        }
        if (tables_->resolved_to[lead.text] != lead.address) {
          ok = false;
          break;
        }
        if (lead.place == nullptr) {
          // Entries stay where they are made (the table is node-based and never loses one).
          const auto found = tables_->places.find(lead.address);
          if (found == tables_->places.end()) {
            ok = false;
            break;
          }
          lead.place = &found->second;
        }
        PlainProofMemo::State::Place& reached = *lead.place;
        if (reached.spoilt || !reached.proven) {
          ok = false;
          break;
        }
        if (reached.checked != proof_) {
          reached.checked = proof_;
          added.push_back(&reached);
          pending.push_back(&reached);
        }
      }
    }
    if (!ok) {
      for (PlainProofMemo::State::Place* place : added) place->checked = 0;
    }
    return ok;
  }

  // Remembers the place `id` as proven with its closure, when it is a shared subtree whose
  // references all lead to shared subtrees.
  void remember_proven(PlaceId id) {
    const json::Value& value = *places_[id];
    if (!value.is_shared() || !value.is_object()) return;
    const auto scanned = tables_->scans.find(scan_key(value, false));
    if (scanned == tables_->scans.end() || !scanned->second.plain) return;
    PlainProofMemo::State::Place entry;
    entry.proven = true;
    for (const std::string_view reference : scanned->second.references) {
      const json::Value* target = resolve(reference);
      if (target == nullptr || !target->is_shared()) return;
      const auto [text, added_text] =
          tables_->texts.try_emplace(reference, static_cast<std::uint32_t>(tables_->resolved_by.size()));
      if (added_text) {
        tables_->resolved_by.push_back(0);
        tables_->resolved_to.push_back(nullptr);
      }
      entry.leads.push_back({reference, target->container_address(), text->second});
    }
    const auto [found, added] = tables_->places.try_emplace(value.container_address(), std::move(entry));
    if (!added) {
      if (!found->second.proven || found->second.leads != entry.leads) found->second.spoilt = true;
      return;
    }
    for (const std::string_view reference : scanned->second.references) memo_->pin(*resolve(reference)->shared_owner());
    memo_->pin(*value.shared_owner());
  }

  // In a document that does not change: the place `id` cannot be proven, and so neither can the
  // places it was found through (their closures hold it).
  void fix_failure(PlaceId id) {
    for (PlaceId place = id; place != kNoPlace; place = parents_[place]) fixed_->known.insert_or_assign(places_[place], false);
  }

  // Remembers that the place `id` cannot be proven, and so neither can the shared places it was
  // found through (their closures hold it). Such an entry only ever makes a proof give up, which is
  // always allowed, so it is taken without checking the closure.
  void remember_failure(PlaceId id) {
    for (PlaceId place = id; place != kNoPlace; place = parents_[place]) {
      const json::Value& value = *places_[place];
      if (!value.is_shared() || !value.is_object()) continue;
      const auto [found, added] = tables_->places.try_emplace(value.container_address());
      if (added) {
        memo_->pin(*value.shared_owner());
      } else if (found->second.proven) {
        // Proven elsewhere with a closure this document changes.
        found->second.spoilt = true;
      }
    }
  }

  const json::Value* find_target(std::string_view reference) const {
    if (reference.empty() || reference.front() != '#') return nullptr;
    const std::string_view fragment = reference.substr(1);
    if (fragment.empty()) return &document_;
    if (fragment.front() != '/') return nullptr;
    for (std::size_t i = 0; i < fragment.size(); ++i) {
      if (fragment[i] == '%') {
        if (i + 2 >= fragment.size() || !hex_digit(fragment[i + 1]) || !hex_digit(fragment[i + 2])) return nullptr;
        i += 2;
      } else if (!fragment_byte(fragment[i])) {
        return nullptr;
      }
    }
    if (fragment.find_first_of("%~") == std::string_view::npos) {
      if (const std::optional<const json::Value*> found = follow_plain_pointer(fragment)) return *found;
    }
    const std::optional<std::string> pointer = text::percent_decode_utf8(fragment);
    if (!pointer) return nullptr;
    std::string_view rest = *pointer;
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const std::string_view token = rest.substr(0, rest.find('/'));
      rest.remove_prefix(token.size());
      if (holds_no_measured_schema(referencing::unescape_pointer_token(token).view())) return nullptr;
    }
    return referencing::resolve_pointer(document_, *pointer);
  }

  // A pointer with nothing to decode or unescape through members alone, followed as resolve_pointer
  // follows it; nothing when it meets anything but an object on the way (left to the general way).
  std::optional<const json::Value*> follow_plain_pointer(std::string_view pointer) const {
    const json::Value* current = &document_;
    while (!pointer.empty()) {
      pointer.remove_prefix(1);
      const std::string_view token = pointer.substr(0, pointer.find('/'));
      pointer.remove_prefix(token.size());
      if (holds_no_measured_schema(token)) return nullptr;
      const json::Object* object = current->if_object();
      if (object == nullptr) return std::nullopt;
      current = object->find(token);
      if (current == nullptr) return nullptr;
    }
    return current;
  }

  // ---- places

  PlaceId place_id(const json::Value& value) {
    const auto [found, added] = ids_.try_emplace(&value, static_cast<PlaceId>(places_.size()));
    if (added) {
      places_.push_back(&value);
      parents_.push_back(examining_);
      remembered_.push_back(0);
    }
    return found->second;
  }

  void add_way(PlaceId place, std::span<const PlaceId> needs) {
    alternatives_.push_back({place, static_cast<std::uint32_t>(needs_.size()), static_cast<std::uint32_t>(needs.size())});
    needs_.insert(needs_.end(), needs.begin(), needs.end());
  }

  // Reads one place: its members must all be plain, its subschemas become places, and the ways it is
  // satisfied are recorded. False when it cannot be proven.
  bool examine(PlaceId id) {
    const json::Value& value = *places_[id];
    if (value.is_bool()) {
      if (!value.as_bool()) return false;
      add_way(id, {});
      return true;
    }
    const json::Object* object = value.if_object();
    if (object == nullptr) return false;
    if (fixed_ != nullptr) {
      if (const auto found = fixed_->known.find(&value); found != fixed_->known.end()) {
        if (!found->second) return false;
        add_way(id, {});
        return true;
      }
    }
    if (tables_ != nullptr && value.is_shared()) {
      const Verdict verdict = remembered(value);
      if (verdict != Verdict::Unknown) ++memo_->answers;
      if (verdict == Verdict::Failed) return false;
      if (verdict == Verdict::Proven) {
        remembered_[id] = 1;
        add_way(id, {});
        return true;
      }
    }
    const bool modern = draft_ >= Draft::Draft201909;
    if (!modern) {
      // Up to draft 7 a reference stands for the whole object: its siblings are never read.
      if (const json::Value* reference = object->find("$ref")) {
        if (!reference->is_string()) return false;
        const json::Value* target = resolve(reference->as_string());
        if (target == nullptr) return false;
        const PlaceId need = place_id(*target);
        add_way(id, {&need, 1});
        return true;
      }
    }
    bool asserts = false;  // some member of its own decides what satisfies it
    const json::Value* any_of = nullptr;
    bool conjoins = false;  // "allOf" or a reference beside its own members
    for (const json::Member& member : *object) {
      const json::Value& child = member.value;
      switch (role_of(member.key.view(), child, draft_)) {
        case Role::Refuse: return false;
        case Role::Annotation:
        case Role::Definitions: break;
        case Role::Properties:
          asserts = true;
          for (const json::Member& property : child.as_object()) (void)place_id(property.value);
          break;
        case Role::Additional:
          asserts = true;
          (void)place_id(child);
          break;
        case Role::ArrayShape:
          asserts = true;
          if (member.key.view() == "items") (void)place_id(child);
          break;
        case Role::AllOf:
          conjoins = true;
          for (const json::Value& branch : child.as_array()) (void)place_id(branch);
          break;
        case Role::AnyOf:
          any_of = &child;
          for (const json::Value& branch : child.as_array()) (void)place_id(branch);
          break;
        case Role::Reference: {
          const json::Value* target = resolve(child.as_string());
          if (target == nullptr) return false;
          (void)place_id(*target);
          conjoins = true;
          break;
        }
        default: asserts = true; break;
      }
    }
    if (any_of != nullptr && !asserts && !conjoins) {
      // Nothing beside the branches: satisfied by any branch that is.
      for (const json::Value& branch : any_of->as_array()) {
        const PlaceId need = place_id(branch);
        add_way(id, {&need, 1});
      }
      return !any_of->as_array().empty();
    }
    std::vector<const json::Object*> conjuncts;
    if (!add_conjunct(value, conjuncts, true)) return false;
    bool some = false;
    if (any_of == nullptr) {
      some = admit(id, conjuncts);
    } else {
      for (const json::Value& branch : any_of->as_array()) {
        std::vector<const json::Object*> with_branch = conjuncts;
        if (add_conjunct(branch, with_branch, false) && admit(id, with_branch)) some = true;
      }
    }
    return some;
  }

  // Adds the schema objects whose conjunction `value` is: itself (from 2019-09 on also beside its
  // reference), its reference's target, its "allOf" branches, each followed down. False when that
  // is beyond this walk: a cycle, a false schema, an "anyOf" below the place, too many conjuncts.
  bool add_conjunct(const json::Value& value, std::vector<const json::Object*>& out, bool top) {
    std::vector<const json::Value*> path;
    return flatten(value, out, path, top);
  }

  bool flatten(const json::Value& value, std::vector<const json::Object*>& out, std::vector<const json::Value*>& path,
               bool top) {
    if (value.is_bool()) return value.as_bool();
    const json::Object* object = value.if_object();
    if (object == nullptr) return false;
    if (path.size() >= kMaxConjunctDepth || std::ranges::find(path, &value) != path.end()) return false;
    const json::Value* reference = object->find("$ref");
    if (reference != nullptr && !reference->is_string()) return false;
    const bool modern = draft_ >= Draft::Draft201909;
    path.push_back(&value);
    bool ok = true;
    if (reference != nullptr && !modern) {
      const json::Value* target = resolve(reference->as_string());
      ok = target != nullptr && flatten(*target, out, path, false);
    } else if (std::ranges::find(out, object) != out.end()) {
      // Already a conjunct with all it conjoins, unless its branches were left to the caller.
      ok = !object->contains("anyOf");
    } else {
      if (!top && object->contains("anyOf")) {
        ok = false;
      } else if (out.size() >= kMaxConjuncts) {
        ok = false;
      } else {
        out.push_back(object);
        if (reference != nullptr) {
          const json::Value* target = resolve(reference->as_string());
          ok = target != nullptr && flatten(*target, out, path, false);
        }
        if (const json::Value* all_of = object->find("allOf"); ok && all_of != nullptr) {
          if (!all_of->is_array()) {
            ok = false;
          } else {
            for (const json::Value& branch : all_of->as_array()) {
              if (!(ok = flatten(branch, out, path, false))) break;
            }
          }
        }
      }
    }
    path.pop_back();
    return ok;
  }

  // Records how place `id` is satisfied under the conjunction of `conjuncts`; false when no way is
  // found (or the conjuncts constrain one thing twice, which is not told here).
  bool admit(PlaceId id, const std::vector<const json::Object*>& conjuncts) {
    // The one conjunct of each family (none: -1).
    enum Family { Values, Numeric, StringLength, Format, ArrayShape, PropertyCount, Additional, kFamilies };
    int owner[kFamilies];
    std::fill(std::begin(owner), std::end(owner), -1);
    TypeBits types = kAllTypes;
    bool null_text_refused = false;
    bool object_keywords_elsewhere = false;  // properties or required outside the additional owner
    std::vector<int> object_owners;
    for (std::size_t i = 0; i < conjuncts.size(); ++i) {
      const int index = static_cast<int>(i);
      bool object_keywords = false;
      for (const json::Member& member : *conjuncts[i]) {
        int family = -1;
        // OpenAPI's null flags, false: the loader's validator refuses null (and, for a parameter,
        // the text "null").
        if ((member.key.view() == "nullable" || member.key.view() == "x-nullable") && member.value.is_bool() &&
            !member.value.as_bool()) {
          types &= static_cast<TypeBits>(~kNull);
          null_text_refused = true;
        }
        switch (role_of(member.key.view(), member.value, draft_)) {
          case Role::Refuse: return false;
          case Role::Type: {
            const std::optional<TypeBits> bits = type_bits(member.value);
            if (!bits) return false;
            types &= *bits;
            break;
          }
          case Role::Values: family = Values; break;
          case Role::Numeric: family = Numeric; break;
          case Role::StringLength: family = StringLength; break;
          case Role::Format: family = Format; break;
          case Role::ArrayShape: family = ArrayShape; break;
          case Role::PropertyCount: family = PropertyCount; break;
          case Role::Additional: family = Additional; break;
          case Role::Properties:
          case Role::Required: object_keywords = true; break;
          default: break;
        }
        if (family >= 0) {
          if (owner[family] >= 0 && owner[family] != index) return false;
          owner[family] = index;
        }
      }
      if (object_keywords) object_owners.push_back(index);
    }
    const auto owned = [&](int family) -> const json::Object* {
      return owner[family] >= 0 ? conjuncts[static_cast<std::size_t>(owner[family])] : nullptr;
    };
    // "additionalProperties" reads the names the other conjuncts declare: only alone among the
    // object keywords.
    if (owner[Additional] >= 0) {
      for (const int index : object_owners) object_keywords_elsewhere = object_keywords_elsewhere || index != owner[Additional];
      if (object_keywords_elsewhere) return false;
      if (owner[PropertyCount] >= 0 && owner[PropertyCount] != owner[Additional]) return false;
    }
    // A number format refuses every value that is no number.
    const std::optional<FormatRange> number_range = number_format_range(owned(Format), draft_);
    if (number_range) types &= static_cast<TypeBits>(kInteger | kNumber);
    if (types == 0) return false;

    // Listed values, beside the types alone.
    if (const json::Object* values = owned(Values)) {
      for (const int family : {Numeric, StringLength, Format, ArrayShape, PropertyCount, Additional}) {
        if (owner[family] >= 0) return false;
      }
      if (!object_owners.empty()) return false;
      const json::Value* listed = values->find("enum");
      const json::Value* constant = draft_ >= Draft::Draft6 ? values->find("const") : nullptr;
      if (listed != nullptr && constant != nullptr) return false;
      // A listed value admits the place under every reading: the text "null" not beside a flag
      // that refuses it where a parameter's schema is read.
      const auto admitted = [&](const json::Value& e) {
        if (null_text_refused && e.is_string() && e.as_string() == "null") return false;
        return value_has_type(e, types, draft_);
      };
      if (constant != nullptr) {
        if (!admitted(*constant)) return false;
      } else {
        if (listed == nullptr) return false;
        if (!std::ranges::any_of(listed->as_array(), admitted)) return false;
      }
      add_way(id, {});
      return true;
    }

    if ((types & (kNull | kBoolean)) != 0) {
      add_way(id, {});
      return true;
    }
    if ((types & (kInteger | kNumber)) != 0) {
      if (numbers_admit(owned(Numeric), types & (kInteger | kNumber), draft_, number_range)) {
        add_way(id, {});
        return true;
      }
    }
    if ((types & kString) != 0 && strings_admit(owned(StringLength), owned(Format), draft_)) {
      add_way(id, {});
      return true;
    }
    bool some = false;
    if ((types & kArray) != 0) {
      std::optional<std::vector<PlaceId>> needs = array_needs(owned(ArrayShape));
      if (needs) {
        add_way(id, *needs);
        some = true;
      }
    }
    if ((types & kObject) != 0) {
      std::optional<std::vector<PlaceId>> needs = object_needs(conjuncts, object_owners, owned(Additional),
                                                               owned(PropertyCount));
      if (needs) {
        add_way(id, *needs);
        some = true;
      }
    }
    return some;
  }

  // Whether some string satisfies the length keywords of `lengths` beside the asserting "format"
  // of `formatted`. A format with a check of its own (the draft's, or one the loader's validator
  // runs as the built-in check in every draft: "uuid", "duration", ...) fixes lengths of its own and
  // may reject the empty string: lengths beside it are not weighed here. A name the loader's
  // validator skips (or "binary", "byte", "password") admits every string.
  static bool strings_admit(const json::Object* lengths, const json::Object* formatted, Draft draft) {
    if (lengths == nullptr) return true;
    std::uint64_t least = 0;
    std::uint64_t most = UINT64_MAX;
    bool bounded = false;
    if (const json::Value* min = lengths->find("minLength")) {
      const std::optional<std::uint64_t> count = count_value(*min);
      if (!count) return false;
      least = *count;
    }
    if (const json::Value* max = lengths->find("maxLength")) {
      const std::optional<std::uint64_t> count = count_value(*max);
      if (!count) return false;
      most = *count;
      bounded = true;
    }
    if (formatted != nullptr && (least > 0 || bounded)) {
      const json::Value* format = formatted->find("format");
      if (format == nullptr || !format->is_string()) return false;
      // The draft's own formats, and those the loader's validator checks as they do in every draft.
      if (validator::formats::builtin_format_for_draft(draft, format->as_string()).has_value()) return false;
      if (openapi_format_reading(draft, format->as_string()).kind != OpenApiFormat::Nothing) return false;
    }
    return least <= most;
  }

  // The places an array satisfying `shape` needs satisfied; nothing when no array does (or it is
  // not told here).
  std::optional<std::vector<PlaceId>> array_needs(const json::Object* shape) {
    std::vector<PlaceId> needs;
    if (shape == nullptr) return needs;
    std::uint64_t least = 0;
    std::optional<std::uint64_t> most;
    if (const json::Value* min = shape->find("minItems")) {
      const std::optional<std::uint64_t> count = count_value(*min);
      if (!count) return std::nullopt;
      least = *count;
    }
    if (const json::Value* max = shape->find("maxItems")) {
      if (!(most = count_value(*max))) return std::nullopt;
    }
    if (most && least > *most) return std::nullopt;
    if (least == 0) return needs;
    const json::Value* items = shape->find("items");
    if (items == nullptr) return needs;
    const json::Value* unique = shape->find("uniqueItems");
    if (least >= 2 && unique != nullptr && unique->is_bool() && unique->as_bool()) return std::nullopt;
    needs.push_back(place_id(*items));
    return needs;
  }

  // The places an object satisfying the conjuncts' object keywords needs satisfied: the property of
  // each required name (or the additional properties for an undeclared one), and the additional
  // properties when the count asks for more names than are required.
  std::optional<std::vector<PlaceId>> object_needs(const std::vector<const json::Object*>& conjuncts,
                                                   const std::vector<int>& object_owners,
                                                   const json::Object* additional_owner,
                                                   const json::Object* count_owner) {
    std::vector<PlaceId> needs;
    const json::Value* additional = additional_owner != nullptr ? additional_owner->find("additionalProperties") : nullptr;
    std::vector<std::string_view> names;
    for (const int index : object_owners) {
      const json::Value* required = conjuncts[static_cast<std::size_t>(index)]->find("required");
      if (required == nullptr) continue;
      for (const json::Value& name : required->as_array()) names.push_back(name.as_string());
    }
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string_view name : names) {
      const json::Value* declared = nullptr;
      for (const int index : object_owners) {
        const json::Value* properties = conjuncts[static_cast<std::size_t>(index)]->find("properties");
        if (properties == nullptr || !properties->is_object()) continue;
        if (const json::Value* property = properties->as_object().find(name)) {
          if (declared != nullptr) return std::nullopt;  // two schemas for one name: not told here
          declared = property;
        }
      }
      if (declared != nullptr) {
        needs.push_back(place_id(*declared));
      } else if (additional != nullptr) {
        needs.push_back(place_id(*additional));
      }
    }
    if (count_owner != nullptr) {
      std::uint64_t least = 0;
      std::optional<std::uint64_t> most;
      if (const json::Value* min = count_owner->find("minProperties")) {
        const std::optional<std::uint64_t> count = count_value(*min);
        if (!count) return std::nullopt;
        least = *count;
      }
      if (const json::Value* max = count_owner->find("maxProperties")) {
        if (!(most = count_value(*max))) return std::nullopt;
      }
      if (most && std::max<std::uint64_t>(least, names.size()) > *most) return std::nullopt;
      // More names than required: fresh ones, declared by no conjunct.
      if (least > names.size() && additional != nullptr) needs.push_back(place_id(*additional));
    }
    return needs;
  }

  // ---- the least fixed point: a place is proven once one of its ways needs only proven places

  bool all_proven() {
    const std::size_t count = places_.size();
    std::vector<std::uint32_t> waiting(alternatives_.size());
    std::vector<std::uint32_t> first(count + 1, 0);
    for (const PlaceId need : needs_) ++first[need + 1];
    for (std::size_t i = 1; i <= count; ++i) first[i] += first[i - 1];
    std::vector<std::uint32_t> users(first[count]);
    std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
    std::vector<PlaceId> ready;
    proven_.assign(count, 0);
    for (std::uint32_t w = 0; w < alternatives_.size(); ++w) {
      const Alternative& way = alternatives_[w];
      waiting[w] = way.count;
      for (std::uint32_t n = way.first; n < way.first + way.count; ++n) users[filled[needs_[n]]++] = w;
      if (way.count == 0 && !proven_[way.place]) {
        proven_[way.place] = 1;
        ready.push_back(way.place);
      }
    }
    std::size_t proven_count = ready.size();
    while (!ready.empty()) {
      const PlaceId place = ready.back();
      ready.pop_back();
      for (std::uint32_t u = first[place]; u < first[place + 1]; ++u) {
        const Alternative& way = alternatives_[users[u]];
        if (--waiting[users[u]] == 0 && !proven_[way.place]) {
          proven_[way.place] = 1;
          ready.push_back(way.place);
          ++proven_count;
        }
      }
    }
    return proven_count == count;
  }

  const json::Value& document_;
  const json::Value* start_ = &document_;
  Draft draft_;
  PlainProofMemo::State* memo_;
  PlainProofMemo::State::Tables* tables_;
  PlainPlaceFacts* fixed_ = nullptr;
  std::unordered_map<std::string_view, const json::Value*> resolved_;
  std::unordered_map<const json::Value*, PlaceId> ids_;
  std::vector<const json::Value*> places_;
  std::vector<PlaceId> parents_;          // per place: the place whose reading found it
  PlaceId examining_ = kNoPlace;
  std::vector<std::uint8_t> remembered_;  // per place: answered by the memo
  std::vector<std::uint8_t> proven_;      // per place, once the fixed point is reached
  std::vector<Alternative> alternatives_;
  std::vector<PlaceId> needs_;
  std::uint64_t proof_;  // this proof's number among the memo's
};

}  // namespace

bool plainly_satisfiable(const json::Value& schema, Draft draft, PlainProofMemo* memo) {
  if (draft == Draft::Unknown) return false;
  if (schema.is_bool()) return schema.as_bool();
  if (!schema.is_object()) return false;
  return Proof(schema, draft, memo).run();
}

bool plainly_satisfiable_within(const json::Value& document, const json::Value& place, Draft draft,
                                PlainPlaceFacts& facts) {
  if (draft == Draft::Unknown) return false;
  if (place.is_bool()) return place.as_bool();
  if (!place.is_object()) return false;
  return Proof(document, place, draft, facts).run();
}

}  // namespace kestrova::coverage
