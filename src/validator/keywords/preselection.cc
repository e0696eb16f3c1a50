/*
 * Finds, at compile time, a property whose string value tells the subschemas apart, and uses it at
 * validation time to pick one of them. For each subschema the build gathers facts with
 * collect_facts, reduces them to a map of pinned names with discriminator_values, and then looks
 * for a name that works across all the maps. select_candidate reads only the finished result. The
 * facts and maps hold views and pointers into the schema documents, which must stay alive during
 * the build; the result owns copies of its strings.
 */
#include "validator/keywords/preselection.h"

#include <map>
#include <vector>

#include "validator/referencing/draft.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::keywords {

namespace {

using referencing::Vocabulary;

// Ends the recursion on reference cycles such as {"$ref": "#"}. Depth starts at 0 and the test is
// "greater than", so an object at depth 16 is still read and one at 17 is not.
constexpr int kMaxSearchDepth = 16;

bool ref_hides_siblings(Draft draft) noexcept {
  return draft == Draft::Draft4 || draft == Draft::Draft6 || draft == Draft::Draft7;
}

// Where one object is read: the draft its own "$schema" names and the resolver inside the
// identifier it declares. A reference target comes with its resolver already inside it.
struct ReadScope {
  Draft draft;
  Resolver resolver;
};

// The draft is settled first because the identifier is read under it. For a reference target the
// resolver is used as it is: entering a relative identifier such as "sub/" a second time would
// resolve it to "sub/sub/".
std::optional<ReadScope> enter(const json::Value& value, const Resolver& resolver, Draft draft,
                               bool resolver_inside) {
  const Draft own = referencing::draft_of_schema(draft, value);
  if (resolver_inside) return ReadScope{own, resolver};
  auto moved = referencing::resolver_in_subresource(resolver, value, own);
  if (!moved) return std::nullopt;
  return ReadScope{own, std::move(*moved)};
}

// Keeps the resolver and draft of the object that holds "properties", because a "$ref" inside a
// member resolves from there and not from the subschema where the search began.
struct PropertiesSource {
  const json::Object* properties;
  Resolver resolver;
  Draft draft;
};

struct Facts {
  std::vector<std::string_view> required;
  std::vector<PropertiesSource> properties;
};

// Adds to `facts` rather than returning them, so a name required in one "allOf" member can meet
// its "const" in another: {"allOf": [{"required": ["kind"]}, {"properties": {"kind": {"const":
// "a"}}}]} yields both halves of the pin.
void collect_facts(const json::Value& value, const Resolver& resolver, Draft draft, int depth,
                   bool resolver_inside, Facts& facts) {
  const json::Object* object = value.if_object();
  if (depth > kMaxSearchDepth || object == nullptr || object->empty()) return;
  const std::optional<ReadScope> scope = enter(value, resolver, draft, resolver_inside);
  if (!scope) return;

  if (const json::Value* reference = object->find("$ref"); reference && reference->is_string()) {
    auto target = referencing::lookup_reference(scope->resolver, reference->as_string());
    // A target under another draft contributes no facts; the search simply knows less.
    if (target && target->draft == scope->draft) {
      collect_facts(*target->contents, target->resolver, target->draft, depth + 1, true, facts);
    }
    // Returns even when the lookup failed, since the siblings are hidden whether or not the target
    // could be read.
    if (ref_hides_siblings(scope->draft)) return;
  }
  if (const json::Value* required = object->find("required")) {
    if (const json::Array* names = required->if_array()) {
      for (const json::Value& name : *names) {
        if (const std::string* text = name.if_string()) facts.required.push_back(*text);
      }
    }
  }
  if (const json::Value* properties = object->find("properties")) {
    if (const json::Object* members = properties->if_object()) {
      facts.properties.push_back({members, scope->resolver, scope->draft});
    }
  }
  if (const json::Value* all_of = object->find("allOf")) {
    if (const json::Array* members = all_of->if_array()) {
      for (const json::Value& member : *members) {
        collect_facts(member, scope->resolver, scope->draft, depth + 1, false, facts);
      }
    }
  }
}

// Follows "$ref" like collect_facts but stops at the first string found. Its depth count is its
// own, starting from 0 for each property member.
std::optional<std::string_view> discriminator_value(const json::Value& schema,
                                                    const Resolver& resolver, Draft draft,
                                                    int depth, bool resolver_inside) {
  const json::Object* object = schema.if_object();
  if (depth > kMaxSearchDepth || object == nullptr || object->empty()) return std::nullopt;
  const std::optional<ReadScope> scope = enter(schema, resolver, draft, resolver_inside);
  if (!scope) return std::nullopt;

  if (const json::Value* reference = object->find("$ref"); reference && reference->is_string()) {
    auto target = referencing::lookup_reference(scope->resolver, reference->as_string());
    if (target && target->draft == scope->draft) {
      if (auto value = discriminator_value(*target->contents, target->resolver, target->draft,
                                           depth + 1, true)) {
        return value;
      }
    }
    if (ref_hides_siblings(scope->draft)) return std::nullopt;
  }
  // With {"const": "a", "enum": ["b"]} the pin is "b" under draft 4 and "a" under later drafts.
  if (scope->draft != Draft::Draft4) {
    if (const json::Value* constant = object->find("const"); constant && constant->is_string()) {
      return std::string_view(constant->as_string());
    }
  }
  if (const json::Value* options = object->find("enum")) {
    // An "enum" of two or more values leaves the property open, so it pins nothing.
    if (const json::Array* items = options->if_array(); items && items->size() == 1) {
      if (const std::string* text = (*items)[0].if_string()) return std::string_view(*text);
    }
  }
  return std::nullopt;
}

// Required name -> pinned string, in byte order of the names. `first` (all subschemas after the
// first) limits the names to those the first subschema pins.
using PinnedValues = std::map<std::string_view, std::string_view>;

PinnedValues discriminator_values(const Facts& facts, const PinnedValues* first) {
  PinnedValues values;
  for (const std::string_view name : facts.required) {
    if (values.contains(name)) continue;
    // A name the first subschema does not pin can never be chosen, so its search is skipped.
    if (first != nullptr && !first->contains(name)) continue;
    for (const PropertiesSource& source : facts.properties) {
      const json::Value* member = source.properties->find(name);
      if (member == nullptr) continue;
      if (auto value = discriminator_value(*member, source.resolver, source.draft, 0, false)) {
        values.emplace(name, *value);
        // One pin is enough, as all the sources apply together: if another pinned a different
        // string, no instance could satisfy both, and keeping the first loses no match.
        break;
      }
    }
  }
  return values;
}

bool preconditions_hold(const PreselectionScope& scope, std::size_t count) {
  if (count <= 2) return false;
  // Drafts 4 to 7 skip the vocabulary test; for the others, a missing set counts as a refusal.
  if (!ref_hides_siblings(scope.draft)) {
    if (scope.vocabularies == nullptr ||
        !scope.vocabularies->contains(Vocabulary(Vocabulary::Kind::Validation)) ||
        !scope.vocabularies->contains(Vocabulary(Vocabulary::Kind::Applicator))) {
      return false;
    }
  }
  // A custom keyword of one of these names would change what the facts mean.
  for (const std::string_view name : {"required", "properties", "const", "enum", "allOf", "$ref"}) {
    if (scope.config != nullptr && scope.config->custom_keyword(name) != nullptr) return false;
  }
  return true;
}

}  // namespace

Candidate select_candidate(const SubschemaPreselection& preselection,
                           const json::Value& instance) noexcept {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return {Candidate::Kind::NoPreselection, 0};
  const json::Value* member = object->find(preselection.property);
  const std::string* text = member ? member->if_string() : nullptr;
  // Every subschema requires the property and pins it to a string, so an object without a string
  // there matches none of them.
  if (text == nullptr) return {Candidate::Kind::NoCandidate, 0};
  // A handful of values: comparing them (lengths first) beats hashing the instance's string.
  if (preselection.by_value.size() <= 8) {
    for (const auto& [value, index] : preselection.by_value) {
      if (value == *text) return {Candidate::Kind::Index, index};
    }
    return {Candidate::Kind::NoCandidate, 0};
  }
  const auto found = preselection.by_value.find(std::string_view(*text));
  if (found == preselection.by_value.end()) return {Candidate::Kind::NoCandidate, 0};
  return {Candidate::Kind::Index, found->second};
}

std::optional<SubschemaPreselection> build_subschema_preselection(
    const PreselectionScope& scope, std::span<const json::Value> elements) {
  if (scope.resolver == nullptr || !preconditions_hold(scope, elements.size())) return std::nullopt;

  std::vector<PinnedValues> pinned;
  pinned.reserve(elements.size());
  for (const json::Value& element : elements) {
    Facts facts;
    collect_facts(element, *scope.resolver, scope.draft, 0, false, facts);
    // The first subschema is searched without a limit, and its map then limits the others. The
    // pointer is used only during the call, before push_back touches the vector.
    PinnedValues values = discriminator_values(facts, pinned.empty() ? nullptr : &pinned.front());
    // One subschema without a pin rules out every name, so the remaining ones need no search.
    if (values.empty()) return std::nullopt;
    pinned.push_back(std::move(values));
  }

  for (const auto& [name, ignored] : pinned.front()) {
    // Built anew for each name, so strings from a rejected name do not leak into the next attempt.
    SubschemaPreselection preselection;
    bool discriminates = true;
    for (std::size_t i = 0; i < pinned.size() && discriminates; ++i) {
      const auto value = pinned[i].find(name);
      // emplace reports false for a string already present, which rejects the name. If three
      // subschemas pin "group" to "a", "a", "b" and "kind" to "x", "y", "z", "group" fails at
      // index 1 and "kind" is chosen with x to 0, y to 1 and z to 2.
      discriminates = value != pinned[i].end() &&
                      preselection.by_value.emplace(std::string(value->second), i).second;
    }
    if (discriminates) {
      preselection.property = std::string(name);
      return preselection;
    }
  }
  return std::nullopt;
}

std::optional<SubschemaPreselection> build_subschema_preselection(
    const CompileContext& context, std::span<const json::Value> elements) {
  // Holds pointers into the context, which is fine because the scope ends with this call and the
  // result keeps none of them.
  const PreselectionScope scope{context.draft(), &context.vocabularies(), &context.config(),
                                &context.resolver()};
  return build_subschema_preselection(scope, elements);
}

}  // namespace kestrova::validator::keywords
