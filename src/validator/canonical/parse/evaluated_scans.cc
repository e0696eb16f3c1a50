// The scans run as one loop over a stack of frames instead of calls that nest: a walk of a schema
// object, a scan (the anyOf/oneOf comparison of one object), a marker that sets `all` once a nested
// scan finished, and a marker that takes a reference off the active set once its target's walk
// finished. The frames live in a deque, so a frame keeps its address while frames above it come and
// go and a child may write into its parent's accumulator. Any undetermined answer or error ends the
// whole scan, so a frame only ever resumes after its child finished with a known answer.
#include "validator/canonical/parse/evaluated_scans.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <utility>
#include <variant>

#include "validator/referencing/lookup.h"

namespace kestrova::validator::canonical {
namespace {

using referencing::lookup_reference;
using referencing::resolve_uri_cached;
using referencing::resolver_in_subresource;

// What a walk makes of the object's own keywords (after the common checks).
enum class OwnKeywords : std::uint8_t { Continue, Finished, Undetermined, NestedScan };

// Compares draft enumerators by order. From 2020-12 on, an array-valued "items" adds no prefix and
// "prefixItems" is read instead; in earlier drafts it is the reverse.
bool new_style_items(Draft draft) noexcept { return draft >= Draft::Draft202012; }

// The property side of ScanMachine: how to read one object's own keywords, how to bring two sets
// into comparable form, and how to add one set to another. ItemsRules offers the same three
// functions, so the machine's control flow is shared.
struct PropertiesRules {
  using Acc = EvaluatedProperties;

  // The order of the tests matters. "additionalProperties" covers whatever "properties" and
  // "patternProperties" leave over, so its mere presence sets `all`, whatever its value, and the
  // names are not gathered. Finished also ends the walk of this object, so its "allOf" and "$ref"
  // are not visited.
  static OwnKeywords read_own(const json::Object& object, Draft, Acc& acc) {
    if (object.contains("additionalProperties")) {
      acc.all = true;
      return OwnKeywords::Finished;
    }
    // Returns before any name is appended, because the walk sets `all` once the nested scan has a
    // known answer.
    if (object.contains("unevaluatedProperties")) return OwnKeywords::NestedScan;
    if (const json::Value* properties = object.find("properties"); properties && properties->is_object()) {
      append_object_keys(properties->as_object(), acc.names);
    }
    if (const json::Value* patterns = object.find("patternProperties"); patterns && patterns->is_object()) {
      append_object_keys(patterns->as_object(), acc.patterns);
    }
    return OwnKeywords::Continue;
  }
  static void normalize(Acc& acc) { normalize_evaluated_properties(acc); }
  // Appends without sorting or removing duplicates, so a name found both through "allOf" and in
  // the branches appears twice in `out` until a caller normalizes it.
  static void merge(Acc& out, const Acc& common) {
    out.all = out.all || common.all;
    out.names.insert(out.names.end(), common.names.begin(), common.names.end());
    out.patterns.insert(out.patterns.end(), common.patterns.begin(), common.patterns.end());
  }
};

struct ItemsRules {
  using Acc = EvaluatedItems;

  // "contains" is tested first because the positions it evaluates depend on the instance; even an
  // "items" beside it that would cover everything does not change the answer.
  static OwnKeywords read_own(const json::Object& object, Draft draft, Acc& acc) {
    if (object.contains("contains")) return OwnKeywords::Undetermined;
    if (object.contains("unevaluatedItems")) return OwnKeywords::NestedScan;
    if (const json::Value* items = object.find("items")) {
      if (items->is_bool() || items->is_object()) {
        acc.all = true;
        return OwnKeywords::Finished;
      }
      if (items->is_array() && !new_style_items(draft)) {
        // Prefixes all start at position 0, so their union is the longest one: two "allOf"
        // elements with tuples of 2 and 3 schemas give 3, not 5.
        acc.prefix = std::max<std::uint64_t>(acc.prefix, items->as_array().size());
        // "additionalItems" counts here just beside an array-valued "items"; without such an array
        // it is not looked at.
        if (object.contains("additionalItems")) {
          acc.all = true;
          return OwnKeywords::Finished;
        }
        return OwnKeywords::Continue;
      }
    }
    if (new_style_items(draft)) {
      if (const json::Value* prefix = object.find("prefixItems"); prefix && prefix->is_array()) {
        acc.prefix = std::max<std::uint64_t>(acc.prefix, prefix->as_array().size());
      }
    }
    return OwnKeywords::Continue;
  }
  // Nothing to do: a number and a flag have one form, so equality works on them directly.
  static void normalize(Acc&) {}
  static void merge(Acc& out, const Acc& common) {
    out.all = out.all || common.all;
    out.prefix = std::max(out.prefix, common.prefix);
  }
};

// Runs one scan over a stack of frames. An entry point places the first frame, then run() resumes
// the top frame until the stack is empty. A frame asks for work on a child by pushing it and
// returning Known, and is resumed at its saved stage and index once that child is gone.
// Accumulators are passed by pointer, so results land in the parent's set without a return value.
template <class Rules>
class ScanMachine {
 public:
  using Acc = typename Rules::Acc;

  ScanMachine(const CanonicalContext& context, ScanContext& scan, Draft items_draft)
      : context_(context), scan_(scan), items_draft_(items_draft) {}

  // The entry points: each places its first frames (or answers at once) and runs the loop.
  ScanStep scan_object(const json::Object& object, const Resolver& resolver, Acc& out) {
    frames_.emplace_back(ScanFrame(&object, resolver, &out));
    return run();
  }
  ScanStep walk(const json::Object& object, const Resolver& resolver, Acc& acc) {
    frames_.emplace_back(WalkFrame(&object, resolver, &acc));
    return run();
  }
  ScanStep enter(const json::Value& value, const Resolver& resolver, Acc& acc) {
    const ScanStep step = enter_subschema(value, resolver, acc);
    // No unwinding is needed on this path: a step that fails here has pushed nothing. For a
    // boolean the stack stays empty as well, and run() answers Known at once.
    if (!step || *step != ScanStatus::Known) return step;
    return run();
  }
  ScanStep follow(std::string_view reference, const Resolver& resolver, Acc& acc) {
    const ScanStep step = follow_reference(reference, resolver, acc);
    if (!step || *step != ScanStatus::Known) return step;
    return run();
  }

 private:
  // A walk in progress. Stage 0 checks the object and reads its own keywords, stage 1 goes through
  // "allOf" with `index` as the next element, and the last stage follows "$ref". `object` points
  // into the schema document, which must outlive the scan.
  struct WalkFrame {
    WalkFrame(const json::Object* walked, Resolver scope, Acc* into)
        : object(walked), resolver(std::move(scope)), acc(into) {}

    const json::Object* object;
    Resolver resolver;
    Acc* acc;
    int stage = 0;
    std::size_t index = 0;
  };
  // A scan in progress: stage 0 follows "$ref", stage 1 goes through "allOf", stage 2 compares the
  // branches of "anyOf" and then of "oneOf". `branch` collects the branch being walked, and
  // `common` holds the first branch's normalized set, against which later ones are compared.
  struct ScanFrame {
    ScanFrame(const json::Object* scanned, Resolver scope, Acc* into)
        : object(scanned), resolver(std::move(scope)), out(into) {}

    const json::Object* object;
    Resolver resolver;
    Acc* out;  // null: the scan is nested and its set is only waited for
    int stage = 0;
    std::size_t index = 0;
    int combinator = 0;  // 0 "anyOf", 1 "oneOf"
    bool branch_pending = false;
    bool saved_conditionals = false;
    Acc own;
    Acc branch;
    std::optional<Acc> common;
  };
  struct SetAll {
    Acc* acc;
  };
  struct Release {
    std::string uri;
  };
  using Frame = std::variant<WalkFrame, ScanFrame, SetAll, Release>;

  ScanStep run() {
    while (!frames_.empty()) {
      ScanStep step = ScanStatus::Known;
      Frame& top = frames_.back();
      if (auto* walk = std::get_if<WalkFrame>(&top)) {
        step = resume_walk(*walk);
      } else if (auto* scan = std::get_if<ScanFrame>(&top)) {
        step = resume_scan(*scan);
      } else if (auto* set_all = std::get_if<SetAll>(&top)) {
        set_all->acc->all = true;
        frames_.pop_back();
      } else {
        scan_.active_references.erase(std::get<Release>(top).uri);
        frames_.pop_back();
      }
      // Known means "carry on", also when the step merely pushed a child. Anything else ends the
      // scan, whatever frames are still waiting.
      if (!step || *step != ScanStatus::Known) return unwind(std::move(step));
    }
    return ScanStatus::Known;
  }

  // Drops every frame, taking the references still being followed off the active set.
  ScanStep unwind(ScanStep step) {
    // The active set belongs to the caller's ScanContext and outlives this machine, so a URI left
    // in it would make a later scan with the same context take an ordinary reference for a cycle.
    while (!frames_.empty()) {
      if (auto* release = std::get_if<Release>(&frames_.back())) {
        scan_.active_references.erase(release->uri);
      }
      frames_.pop_back();
    }
    return step;
  }

  // One element of "allOf", "anyOf" or "oneOf". Known answers may have left a walk to run.
  ScanStep enter_subschema(const json::Value& value, const Resolver& resolver, Acc& acc) {
    // Both booleans leave the accumulator alone. As a branch, a boolean therefore yields an empty
    // set, which disagrees with a sibling that evaluates something.
    if (value.is_bool()) return ScanStatus::Known;
    if (!value.is_object()) return ScanStatus::Undetermined;
    auto inner = resolver_in_subresource(resolver, value, context_.draft);
    if (!inner) return core::fail(std::move(inner.error()));
    frames_.emplace_back(WalkFrame(&value.as_object(), std::move(*inner), &acc));
    return ScanStatus::Known;
  }

  ScanStep follow_reference(std::string_view reference, const Resolver& resolver, Acc& acc) {
    // The active set stops cycles but not repetition, since a target reached from two siblings is
    // walked twice. If each definition refers to the next one twice through "allOf", 13 levels
    // already ask for 2 + 4 + ... + 8192 = 16382 references, beyond the budget of 10000.
    if (scan_.budget == 0) return ScanStatus::Undetermined;
    --scan_.budget;
    auto uri = resolve_uri_cached(resolver.registry(), *resolver.base_uri(), reference);
    if (!uri) return core::fail(std::move(uri.error()));
    std::string key((*uri)->text());
    // The key is the resolved URI, so different spellings of one target are recognized as the
    // same. When the insert finds it present, the entry belongs to an outer reference still being
    // followed and must stay; that one's Release frame removes it.
    if (!scan_.active_references.insert(key).second) return ScanStatus::Undetermined;
    auto resolved = lookup_reference(resolver, reference);
    if (!resolved) {
      scan_.active_references.erase(key);
      return core::fail(std::move(resolved.error()));
    }
    const json::Value& target = *resolved->contents;
    if (resolved->draft == context_.draft && target.is_object()) {
      // Release goes below the walk, so it is reached after the target's walk and everything that
      // walk pushed. Pushed the other way round, the URI would leave the active set before the
      // target was read, and a cycle would go unnoticed until the budget ran out.
      frames_.emplace_back(Release{std::move(key)});
      frames_.emplace_back(WalkFrame(&target.as_object(), std::move(resolved->resolver), &acc));
      return ScanStatus::Known;
    }
    // No Release frame was pushed on this path, so the key is taken off here. A boolean target of
    // the same draft adds nothing and is a known answer.
    scan_.active_references.erase(key);
    return resolved->draft == context_.draft && target.is_bool() ? ScanStatus::Known
                                                                  : ScanStatus::Undetermined;
  }

  ScanStep resume_walk(WalkFrame& frame) {
    const json::Object& object = *frame.object;
    if (frame.stage == 0) {
      // Applies to objects reached by a walk, not to the object a scan starts from, whose "anyOf"
      // and "oneOf" are compared in resume_scan. An "anyOf" inside a branch or an "allOf" element
      // therefore makes the whole answer undetermined, and a nested scan starts on an object that
      // has neither keyword.
      if (has_branching_keyword(object)) return ScanStatus::Undetermined;
      if (!scan_.conditionals_collected && has_conditional_keyword(object)) {
        return ScanStatus::Undetermined;
      }
      if (object.empty()) {
        frames_.pop_back();
        return ScanStatus::Known;
      }
      switch (Rules::read_own(object, items_draft_, *frame.acc)) {
        case OwnKeywords::Undetermined: return ScanStatus::Undetermined;
        case OwnKeywords::Finished: frames_.pop_back(); return ScanStatus::Known;
        case OwnKeywords::NestedScan: {
          // The nested scan's set is discarded; once it is known, everything counts as evaluated.
          Acc* acc = frame.acc;
          // Copied out because pop_back destroys `frame`. `object` stays valid, as it refers to
          // the document and not to the frame.
          Resolver resolver = frame.resolver;
          frames_.pop_back();
          // The marker lies under the scan, so `all` is set after the scan has finished with a
          // known answer; an undetermined one unwinds the stack and the marker is dropped unused.
          frames_.emplace_back(SetAll{acc});
          frames_.emplace_back(ScanFrame(&object, std::move(resolver), nullptr));
          return ScanStatus::Known;
        }
        case OwnKeywords::Continue: break;
      }
      frame.stage = 1;
    }
    if (frame.stage == 1) {
      const json::Value* all_of = object.find("allOf");
      if (all_of && all_of->is_array() && frame.index < all_of->as_array().size()) {
        // One element per resume: `index` moves on before the child is pushed, and the frame stays
        // on the stack to continue with the next element.
        return enter_subschema(all_of->as_array()[frame.index++], frame.resolver, *frame.acc);
      }
      frame.stage = 2;
    }
    const json::Value* ref = object.find("$ref");
    Acc* acc = frame.acc;
    Resolver resolver = frame.resolver;
    // The walk leaves the stack before its target is pushed, so a chain of "$ref" keeps one
    // Release frame per link and no finished walks. The accumulator and resolver are copied first
    // for that reason.
    frames_.pop_back();
    if (ref && ref->is_string()) return follow_reference(ref->as_string(), resolver, *acc);
    return ScanStatus::Known;
  }

  // Does not call Rules::read_own: the scanned object's own keywords are left out of the answer,
  // and just what "$ref", "allOf" and the branches contribute is gathered. For {"properties":
  // {"a": {}}, "allOf": [{"properties": {"b": {}}}]} the names are "b" alone.
  ScanStep resume_scan(ScanFrame& frame) {
    const json::Object& object = *frame.object;
    Acc& out = frame.out ? *frame.out : frame.own;
    if (frame.stage == 0) {
      // Advanced before the reference is followed, because the frame is resumed after the target's
      // walk and would otherwise follow it again.
      frame.stage = 1;
      const json::Value* ref = object.find("$ref");
      if (ref && ref->is_string()) return follow_reference(ref->as_string(), frame.resolver, out);
    }
    if (frame.stage == 1) {
      const json::Value* all_of = object.find("allOf");
      if (all_of && all_of->is_array() && frame.index < all_of->as_array().size()) {
        return enter_subschema(all_of->as_array()[frame.index++], frame.resolver, out);
      }
      frame.saved_conditionals = scan_.conditionals_collected;
      // Conditionals gathered elsewhere are those reached through "allOf" or "$ref". Inside a
      // branch they are not covered by that, so the flag is cleared for the comparison and a
      // branch with "if" makes the answer undetermined.
      scan_.conditionals_collected = false;
      frame.stage = 2;
      frame.index = 0;
    }
    if (frame.stage == 2) {
      if (frame.branch_pending) {
        frame.branch_pending = false;
        // Equality compares the vectors element by element, so without this, branches naming "a",
        // "b" and "b", "a" would count as different.
        Rules::normalize(frame.branch);
        if (!frame.common) {
          frame.common = std::move(frame.branch);
        } else if (!(*frame.common == frame.branch)) {
          // Which branch holds depends on the instance, so sets that differ have no static answer.
          // Two branches that both evaluate just "a" agree, and "a" is merged into the result.
          return ScanStatus::Undetermined;
        }
      }
      // The two keywords are compared separately: "anyOf" branches agreeing on "a" and "oneOf"
      // branches agreeing on "b" together contribute both names. A missing or empty list leaves
      // `common` unset and adds nothing.
      while (frame.combinator < 2) {
        const json::Value* branches = object.find(frame.combinator == 0 ? "anyOf" : "oneOf");
        const json::Array* list = branches ? branches->if_array() : nullptr;
        if (list && frame.index < list->size()) {
          // Cleared for each branch, as the previous one's set was either moved into `common` or
          // left here after the comparison.
          frame.branch = Acc{};
          frame.branch_pending = true;
          return enter_subschema((*list)[frame.index++], frame.resolver, frame.branch);
        }
        if (frame.common) Rules::merge(out, *frame.common);
        frame.common.reset();
        frame.index = 0;
        ++frame.combinator;
      }
      scan_.conditionals_collected = frame.saved_conditionals;
    }
    frames_.pop_back();
    return ScanStatus::Known;
  }

  const CanonicalContext& context_;
  ScanContext& scan_;
  // Decides how "items" and "prefixItems" are read, while context_.draft decides whether a
  // reference target may be walked. The caller passes them separately, and they may differ.
  Draft items_draft_;
  std::deque<Frame> frames_;
};

// Runs one scan into a fresh accumulator, so a partly filled set from an undetermined scan is
// dropped and not returned. A known set comes back as gathered: property names may be unsorted and
// repeated.
template <class Rules>
ScanAnswer<typename Rules::Acc> run_scan(const json::Object& object, Draft draft,
                                         const CanonicalContext& context, const Resolver& resolver,
                                         ScanContext& scan) {
  typename Rules::Acc acc;
  ScanMachine<Rules> machine(context, scan, draft);
  const ScanStep step = machine.scan_object(object, resolver, acc);
  if (!step) return core::fail(step.error());
  if (*step == ScanStatus::Undetermined) return std::optional<typename Rules::Acc>();
  return std::optional<typename Rules::Acc>(std::move(acc));
}

bool has_any_key(const json::Object& object, std::initializer_list<std::string_view> keys) noexcept {
  return std::ranges::any_of(keys, [&](std::string_view key) { return object.contains(key); });
}

}  // namespace

ScanAnswer<EvaluatedProperties> scan_evaluated_properties(const json::Object& object,
                                                          const CanonicalContext& context,
                                                          const Resolver& resolver, ScanContext& scan) {
  return run_scan<PropertiesRules>(object, context.draft, context, resolver, scan);
}

ScanAnswer<EvaluatedItems> scan_evaluated_items(const json::Object& object, Draft draft,
                                                const CanonicalContext& context, const Resolver& resolver,
                                                ScanContext& scan) {
  return run_scan<ItemsRules>(object, draft, context, resolver, scan);
}

// On an error or an undetermined answer, `acc` may already hold what was read before the walk
// stopped, so its contents mean something only after Known. The same goes for the other steps that
// add into a caller's accumulator.
ScanStep walk_evaluated_properties(const json::Object& object, const CanonicalContext& context,
                                   const Resolver& resolver, ScanContext& scan, EvaluatedProperties& acc) {
  return ScanMachine<PropertiesRules>(context, scan, context.draft).walk(object, resolver, acc);
}

ScanStep enter_properties_subschema(const json::Value& value, const CanonicalContext& context,
                                    const Resolver& resolver, ScanContext& scan, EvaluatedProperties& acc) {
  return ScanMachine<PropertiesRules>(context, scan, context.draft).enter(value, resolver, acc);
}

ScanStep follow_properties_reference(std::string_view reference, const CanonicalContext& context,
                                     const Resolver& resolver, ScanContext& scan, EvaluatedProperties& acc) {
  return ScanMachine<PropertiesRules>(context, scan, context.draft).follow(reference, resolver, acc);
}

ScanStep walk_evaluated_items(const json::Object& object, Draft draft, const CanonicalContext& context,
                              const Resolver& resolver, ScanContext& scan, EvaluatedItems& acc) {
  return ScanMachine<ItemsRules>(context, scan, draft).walk(object, resolver, acc);
}

ScanStep enter_items_subschema(const json::Value& value, Draft draft, const CanonicalContext& context,
                               const Resolver& resolver, ScanContext& scan, EvaluatedItems& acc) {
  return ScanMachine<ItemsRules>(context, scan, draft).enter(value, resolver, acc);
}

ScanStep follow_items_reference(std::string_view reference, Draft draft, const CanonicalContext& context,
                                const Resolver& resolver, ScanContext& scan, EvaluatedItems& acc) {
  return ScanMachine<ItemsRules>(context, scan, draft).follow(reference, resolver, acc);
}

// Presence alone counts, whatever the value: even an empty "anyOf" answers true.
bool has_branching_keyword(const json::Object& object) noexcept {
  return has_any_key(object, {"anyOf", "oneOf", "$dynamicRef", "dependencies", "$recursiveRef"});
}

bool has_conditional_keyword(const json::Object& object) noexcept {
  return has_any_key(object, {"if", "then", "else", "dependentSchemas"});
}

void append_object_keys(const json::Object& object, std::vector<std::string>& out) {
  for (const json::Member& member : object) out.emplace_back(member.key.view());
}

void dedup_sorted_strings(std::vector<std::string>& strings) {
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
}

// Sorting comes first because the removal of duplicates sees neighbours only: "a", "b", "a" would
// pass through it unchanged. `all` is left as it is, and names it already covers are kept.
void normalize_evaluated_properties(EvaluatedProperties& set) {
  std::stable_sort(set.names.begin(), set.names.end());
  std::stable_sort(set.patterns.begin(), set.patterns.end());
  dedup_sorted_strings(set.names);
  dedup_sorted_strings(set.patterns);
}

}  // namespace kestrova::validator::canonical
