/*
 * Walks the analysis' cause map from its root entry to the last unsatisfiable node the causes lead
 * to, then explains that node. The walk turns a node's cause sites into candidate pointers and
 * moves to the first one that is itself a key of the map. The explanation then takes the causes of
 * the node the walk returned, so that node borrows from a map which must outlive the call. When
 * several sites cause the failure together, an "anyOf" or "oneOf" site is analysed again branch by
 * branch in small probe documents, and pointers into a probe are rewritten to pointers into the
 * schema.
 */
#include "coverage/analysis/unsatisfiable_causes.h"

#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/internal_error.h"
#include "json/writer.h"
#include "text/percent.h"
#include "validator/meta/meta_check.h"
#include "validator/referencing/pointer.h"

namespace kestrova::coverage {
namespace {

using validator::referencing::push_pointer_token;
using validator::referencing::resolve_pointer;

constexpr std::size_t kPreviewCharacters = 40;

// The span points into `causes`, so it is valid only while that value lives and is not changed.
// Causes that hold no site give an empty span.
std::span<const CauseSite> sites_of(const CauseList& causes) {
  if (const auto* one = std::get_if<CauseSite>(&causes)) return {one, 1};
  if (const auto* several = std::get_if<std::vector<CauseSite>>(&causes)) return *several;
  return {};
}

// The candidates one keyword of a site gives, appended in order.
void keyword_candidates(const json::Object& site, std::string_view site_pointer, std::string_view keyword,
                        std::vector<std::string>& out) {
  // Only a reference into the same document can lead to another key of the map. "#/$defs/a%20b"
  // gives "/$defs/a b", and "#" gives the empty pointer, the root.
  if (keyword == "$ref") {
    const json::Value* reference = site.find("$ref");
    if (reference == nullptr || !reference->is_string() || !reference->as_string().starts_with('#')) return;
    // The fragment is read as reference resolution reads it: percent-decoded.
    if (auto decoded = text::percent_decode_utf8(std::string_view(reference->as_string()).substr(1))) {
      out.push_back(std::move(*decoded));
    }
    return;
  }
  // A required property that no value satisfies makes its object fail. Names without a
  // "properties" entry need no check here, since their candidate is simply not found in the map.
  if (keyword == "required") {
    const json::Value* required = site.find("required");
    if (required == nullptr || !required->is_array()) return;
    for (const json::Value& name : required->as_array()) {
      if (!name.is_string()) continue;
      std::string candidate(site_pointer);
      candidate += "/properties/";
      push_pointer_token(candidate, name.as_string());
      out.push_back(std::move(candidate));
    }
    return;
  }
  // With an array of two schemas under "/a/items" the candidates are "/a/items/0" and
  // "/a/items/1"; with a single schema it is "/a/items" itself.
  if (keyword == "items" || keyword == "prefixItems" || keyword == "contains") {
    const json::Value* member = site.find(keyword);
    std::string base(site_pointer);
    base += '/';
    base += keyword;
    if (member != nullptr && member->is_array()) {
      for (std::size_t index = 0; index < member->as_array().size(); ++index) {
        out.push_back(base + '/' + std::to_string(index));
      }
    } else {
      out.push_back(std::move(base));
    }
  }
}

// The first candidate of the node's sites that is a key of the map. A site that names no keyword
// stands for a whole subschema (an "allOf" element): that subschema is the candidate.
const UnsatisfiableMap::value_type* next_node(const UnsatisfiableMap& map, const CauseList& causes,
                                              const json::Value& schema) {
  std::vector<std::string> candidates;
  for (const CauseSite& site : sites_of(causes)) {
    if (site.keywords.empty()) {
      if (auto found = map.find(site.pointer); found != map.end()) return &*found;
      continue;
    }
    const json::Value* object = resolve_pointer(schema, site.pointer);
    if (object == nullptr || !object->is_object()) continue;
    candidates.clear();
    for (const std::string& keyword : site.keywords) {
      keyword_candidates(object->as_object(), site.pointer, keyword, candidates);
    }
    // Order decides between several matches: sites as the causes list them, then keywords, then
    // the candidates of each keyword.
    for (const std::string& candidate : candidates) {
      if (auto found = map.find(candidate); found != map.end()) return &*found;
    }
  }
  return nullptr;
}

bool is_same_site(const CauseSite& a, std::string_view pointer, const std::vector<std::string>& keywords) {
  return a.pointer == pointer && a.keywords == keywords;
}

// Whether the value at `pointer` lies inside a subschema that the meta-schema check sets aside as a
// resource of another draft: only there could a probe break a check its document has passed.
bool inside_foreign_resource(const json::Value& schema, std::string_view pointer, Draft draft) {
  // The set holds addresses of values inside `schema`, and `resolve_pointer` must walk that same
  // object for the comparison below to match.
  const std::vector<validator::meta::ForeignSubschema> foreign =
      validator::meta::collect_foreign_draft_resources(draft, schema);
  if (foreign.empty()) return false;
  std::unordered_set<const json::Value*> set_aside;
  for (const auto& resource : foreign) set_aside.insert(resource.value);
  // Tries the pointer itself, then each ancestor up to the root: "/a/b", "/a", "". The exit at cut
  // 0 comes before the step, so `cut - 1` cannot wrap around.
  for (std::size_t cut = pointer.size();; cut = pointer.rfind('/', cut - 1)) {
    const json::Value* value = resolve_pointer(schema, pointer.substr(0, cut));
    if (value != nullptr && set_aside.contains(value)) return true;
    if (cut == 0 || cut == std::string_view::npos) return false;
  }
}

// The groups of one "anyOf"/"oneOf" site explained branch by branch, or none when some branch (with
// the site's other keywords) can be satisfied or cannot be analysed.
std::optional<std::vector<CauseGroup>> probe_site(const CauseSite& site, const json::Object& node,
                                                  std::string_view keyword, const json::Array& branches,
                                                  std::span<const CauseSite> node_sites,
                                                  const json::Value& schema, Draft draft,
                                                  const AnalysisSettings& settings) {
  // Everything the site demands besides the probed keyword. Definitions are left out because the
  // probe carries the schema's own at its top level.
  json::Object rest;
  for (const json::Member& member : node) {
    const std::string_view key = member.key.view();
    if (key == keyword || key == "$defs" || key == "definitions" || key == "components") continue;
    rest.insert_or_assign(key, member.value);
  }
  // The probe is {"allOf": [rest, branch]} plus the root's shared definitions, kept under their
  // own names so that a reference such as "#/$defs/x" still resolves.
  json::Object document;
  document.insert_or_assign("allOf", json::Value(json::Array{json::Value(std::move(rest)), json::Value()}));
  if (const json::Object* root = schema.if_object(); root != nullptr && !root->empty()) {
    for (const std::string_view shared : {"components", "definitions", "$defs"}) {
      if (const json::Value* value = root->find(shared)) document.insert_or_assign(shared, *value);
    }
  }
  json::Value probe(std::move(document));
  // Taken only after `document` has moved into `probe`. The reference stays good in the loop
  // because nothing but the slot's own value changes.
  json::Value& slot = probe.as_object().find("allOf")->as_array()[1];
  const MetaCheck meta_check =
      inside_foreign_resource(schema, site.pointer, draft) ? MetaCheck::Run : MetaCheck::Skip;

  std::vector<CauseGroup> groups;
  for (std::size_t index = 0; index < branches.size(); ++index) {
    slot = branches[index];
    AnalysisAnswer answer = analyse_schema(probe, draft, meta_check, settings);
    const auto* map = std::get_if<UnsatisfiableMap>(&answer);
    // A partial answer or a failure gives up the whole site, as does a branch whose probe root is
    // not in the map. Branches share the budget `settings` names, so a later one can run out.
    if (map == nullptr) return std::nullopt;
    const auto root = map->find(std::string_view());
    if (root == map->end()) return std::nullopt;

    std::string branch = site.pointer;
    branch += '/';
    branch += keyword;
    branch += '/';
    branch += std::to_string(index);
    const std::size_t before = groups.size();
    for (const CauseSite& cause : sites_of(root->second)) {
      const std::string_view pointer = cause.pointer;
      // "/allOf/1" is 8 characters long. For branch 2 of "/x/anyOf", the cause
      // "/allOf/1/properties/a" becomes "/x/anyOf/2/properties/a".
      if (pointer_at_or_below(pointer, "/allOf/1")) {
        groups.push_back(build_cause_group(branch + std::string(pointer.substr(8)), cause.keywords, schema));
      } else if (pointer_at_or_below(pointer, "/components") || pointer_at_or_below(pointer, "/definitions") ||
                 pointer_at_or_below(pointer, "/$defs")) {
        // Definitions keep their pointer, as they sit at the same place in the schema. One that is
        // already a site of the node gets its own side and is not repeated here.
        const bool named = std::ranges::any_of(
            node_sites, [&](const CauseSite& own) { return is_same_site(own, pointer, cause.keywords); });
        if (!named) groups.push_back(build_cause_group(pointer, cause.keywords, schema));
      }
    }
    // Causes at the probe's root or in the other keywords are dropped above. An empty group then
    // keeps the branch in the explanation.
    if (groups.size() == before) groups.push_back(CauseGroup{std::move(branch), {}});
  }
  return groups;
}

CauseSide explain_site(const CauseSite& site, std::span<const CauseSite> node_sites, const json::Value& schema,
                       Draft draft, const AnalysisSettings& settings) {
  // A site that names further keywords does not fail through its branches alone, so it stays one
  // plain group. So does a site whose probe gave up.
  if (site.keywords.size() == 1 && (site.keywords[0] == "anyOf" || site.keywords[0] == "oneOf")) {
    const json::Value* node = resolve_pointer(schema, site.pointer);
    if (node != nullptr && node->is_object() && !node->as_object().empty()) {
      const json::Value* branches = node->as_object().find(site.keywords[0]);
      if (branches != nullptr && branches->is_array() && !branches->as_array().empty()) {
        if (auto groups = probe_site(site, node->as_object(), site.keywords[0], branches->as_array(), node_sites,
                                     schema, draft, settings)) {
          return std::move(*groups);
        }
      }
    }
  }
  return build_cause_group(site.pointer, site.keywords, schema);
}

}  // namespace

std::optional<UnsatisfiableNode> find_unsatisfiable_node(const UnsatisfiableMap& map, const json::Value& schema) {
  auto root = map.find(std::string_view());
  if (root == map.end()) return std::nullopt;
  const UnsatisfiableMap::value_type* current = &*root;
  std::unordered_set<std::string_view> visited;
  // Each step must add a new key to `visited`, so recursive references cannot loop forever: the
  // walk takes at most one step per key of the map.
  while (const UnsatisfiableMap::value_type* next = next_node(map, current->second, schema)) {
    if (!visited.insert(next->first).second) break;
    current = next;
  }
  return UnsatisfiableNode{current->first, &current->second};
}

CauseExplanation explain_unsatisfiable(const UnsatisfiableNode& node, const json::Value& schema, Draft draft,
                                       AnalysisSettings settings) {
  const std::span<const CauseSite> sites = sites_of(*node.causes);
  // No sites means nothing else to blame: either the node is the schema `false`, or the group
  // names its pointer without causes.
  if (sites.empty()) {
    const json::Value* value = resolve_pointer(schema, node.pointer);
    if (value != nullptr && value->is_bool() && !value->as_bool()) {
      return CauseExplanation{FalseSchemaCause{std::string(node.pointer)}};
    }
    return CauseExplanation{CauseGroup{std::string(node.pointer), {}}};
  }
  // A lone site is given as its keywords, without probing branches.
  if (sites.size() == 1) return CauseExplanation{build_cause_group(sites[0].pointer, sites[0].keywords, schema)};
  CauseSides sides;
  sides.sides.reserve(sites.size());
  for (const CauseSite& site : sites) sides.sides.push_back(explain_site(site, sites, schema, draft, settings));
  return CauseExplanation{std::move(sides)};
}

CauseGroup build_cause_group(std::string_view pointer, const std::vector<std::string>& keywords,
                             const json::Value& schema) {
  // The node may be a boolean only when `keywords` is empty, since a keyword is looked up in
  // objects alone.
  const json::Value* node = resolve_pointer(schema, pointer);
  core::check_invariant(node != nullptr, "a cause names a node the schema holds");
  CauseGroup group{std::string(pointer), {}};
  group.causes.reserve(keywords.size());
  for (const std::string& keyword : keywords) {
    const json::Value* value = node->is_object() ? node->as_object().find(keyword) : nullptr;
    core::check_invariant(value != nullptr, "a cause names a keyword the node holds");
    group.causes.push_back(Cause{keyword, cause_preview(*value)});
  }
  return group;
}

std::string cause_preview(const json::Value& value) {
  std::string text = json::to_compact(value);
  // At most 31 octets is at most 31 characters, short without counting.
  if (text.size() <= kPreviewCharacters - 9) return text;
  std::size_t characters = 0;
  std::size_t cut = text.size();  // where the 38th character starts
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    ++characters;
    // Keeping 37 characters leaves room for the dots within 40. The cut falls on a lead byte, so
    // no UTF-8 sequence is split. A text of 38 to 40 characters sets it too but is returned whole
    // below.
    if (characters == kPreviewCharacters - 2) cut = i;
  }
  if (characters <= kPreviewCharacters) return text;
  if (value.is_array()) return "[...]";
  if (value.is_object()) return "{...}";
  // A string of 50 letters "a" is 52 characters with its quotes; the preview keeps the opening
  // quote and 36 letters, then the dots, without a closing quote.
  text.resize(cut);
  text += "...";
  return text;
}

}  // namespace kestrova::coverage
