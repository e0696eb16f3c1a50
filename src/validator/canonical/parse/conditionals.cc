// The gathering runs as one loop over a stack of frames: a frame per schema object being gathered,
// and a marker that takes a reference off the active set once its target was gathered. Every false
// answer or error ends the whole gathering, so a frame only resumes after its child answered true.
#include "validator/canonical/parse/conditionals.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "validator/referencing/lookup.h"
#include "validator/referencing/subresource.h"

namespace kestrova::validator::canonical {
namespace {

using referencing::lookup_reference;
using referencing::resolve_uri_cached;
using referencing::resolver_in_subresource;

// Wraps one entry so it can stand alone as an "allOf" element: property "a" with schema S becomes
// {"dependentSchemas": {"a": S}}.
json::Value single_dependent_schema(std::string_view property, const json::Value& schema) {
  json::Object entry;
  entry.insert_or_assign(property, schema);
  json::Object part;
  part.insert_or_assign("dependentSchemas", json::Value(std::move(entry)));
  return json::Value(std::move(part));
}

// The binary search needs `sorted` in ascending order; `wanted` may be in any order, and an empty
// one counts as held.
bool holds_all(const std::vector<std::string>& sorted, const std::vector<std::string>& wanted) {
  return std::ranges::all_of(wanted, [&](const std::string& text) {
    return std::binary_search(sorted.begin(), sorted.end(), text);
  });
}

// Walks a schema object, its "allOf" elements and its "$ref" targets, sorting each conditional it
// meets into independent or pending. An instance serves one call: an entry method pushes the first
// frame and run() works the stack until it is empty or a step answers false or fails. Results go
// straight into the caller's lists, so those may be partly filled after a false or an error.
class Gathering {
 public:
  Gathering(const CanonicalContext& context, ScanContext& scan, const EvaluatedSet& evaluated,
            IndependentParts& independent, std::vector<PendingConditional>& pending)
      : context_(context), scan_(scan), evaluated_(evaluated), independent_(independent), pending_(pending) {}

  ConditionalAnswer object(const json::Object& object, const Resolver& resolver, bool forbid_references,
                           bool add_parts) {
    frames_.emplace_back(ObjectFrame(&object, resolver, forbid_references, add_parts));
    return run();
  }
  ConditionalAnswer subschema(const json::Value& value, const Resolver& resolver, bool forbid_references) {
    return then_run(enter(value, resolver, forbid_references));
  }
  // Starts at the target itself, so this first reference neither spends budget nor joins the
  // active set; follow() does both for the references met later.
  ConditionalAnswer reference_target(std::string_view reference, const Resolver& resolver,
                                     bool forbid_references) {
    return then_run(at_reference(reference, resolver, forbid_references));
  }

 private:
  struct ObjectFrame {
    ObjectFrame(const json::Object* gathered, Resolver scope, bool forbid, bool parts)
        : object(gathered), resolver(std::move(scope)), forbid_references(forbid), add_parts(parts) {}

    const json::Object* object;
    Resolver resolver;
    bool forbid_references;
    bool add_parts;
    // 0 until the object's own conditionals were classified, then 1 while its "allOf" is walked;
    // `index` is the next element.
    int stage = 0;
    std::size_t index = 0;
  };
  // Lies below the frame of its reference's target, so it surfaces once the target and all it led
  // to are done.
  struct Release {
    std::string uri;
  };
  using Frame = std::variant<ObjectFrame, Release>;

  ConditionalAnswer then_run(ConditionalAnswer first) {
    if (!first || !*first) return unwind(std::move(first));
    return run();
  }

  ConditionalAnswer run() {
    while (!frames_.empty()) {
      ConditionalAnswer step = true;
      if (auto* frame = std::get_if<ObjectFrame>(&frames_.back())) {
        step = resume(*frame);
      } else {
        scan_.active_references.erase(std::get<Release>(frames_.back()).uri);
        frames_.pop_back();
      }
      if (!step || !*step) return unwind(std::move(step));
    }
    return true;
  }

  // Drops every frame, taking the references still being followed off the active set.
  ConditionalAnswer unwind(ConditionalAnswer answer) {
    while (!frames_.empty()) {
      // Only references this gathering put on the set are taken off, since each has its own
      // marker; those a caller was already following stay.
      if (auto* release = std::get_if<Release>(&frames_.back())) scan_.active_references.erase(release->uri);
      frames_.pop_back();
    }
    return answer;
  }

  // Does the next piece of work of the top frame: own conditionals, then one "allOf" element per
  // call, then "$ref". With two elements it is called three times: the first call classifies and
  // enters element 0, the second enters element 1, the third pops the frame and follows the
  // reference.
  ConditionalAnswer resume(ObjectFrame& frame) {
    const json::Object& object = *frame.object;
    if (frame.stage == 0) {
      frame.stage = 1;
      ConditionalAnswer own = classify_own(frame);
      if (!own || !*own) return own;
    }
    if (frame.stage == 1) {
      const json::Value* all_of = object.find("allOf");
      if (all_of && all_of->is_array() && frame.index < all_of->as_array().size()) {
        // The index moves on before the child runs, so the next resume takes the following
        // element; a boolean element pushes nothing and this frame is simply resumed again.
        return enter(all_of->as_array()[frame.index++], frame.resolver, frame.forbid_references);
      }
    }
    const json::Value* ref = object.find("$ref");
    // Taken out of the frame because the pop destroys it; `object` and `ref` point into the schema
    // text and stay valid.
    const Resolver resolver = std::move(frame.resolver);
    const bool forbid_references = frame.forbid_references;
    frames_.pop_back();
    if (ref && ref->is_string()) return follow(ref->as_string(), resolver, forbid_references);
    return true;
  }

  // The object's own "dependentSchemas" entries and "if" with its branches.
  ConditionalAnswer classify_own(const ObjectFrame& frame) {
    const json::Object& object = *frame.object;
    if (const json::Value* dependent = object.find("dependentSchemas"); dependent && dependent->is_object()) {
      for (const json::Member& entry : dependent->as_object()) {
        // The entry may be copied out of its place, where an identifier would be declared twice
        // and a reference could resolve against another base, so either one declines the
        // gathering.
        if (!free_of_identifiers(entry.value, frame.forbid_references, context_.draft)) return false;
        ConditionalAnswer adds = adds_no_evaluation(entry.value, evaluated_, context_, frame.resolver, scan_);
        if (!adds) return adds;
        if (*adds) {
          independent_.found = true;
          // Only the starting object of collect_conditionals can ask for parts. In an "allOf"
          // element or a reference target the keyword stays where it stands, so just `found` is
          // set.
          if (frame.add_parts) independent_.parts.push_back(single_dependent_schema(entry.key.view(), entry.value));
        } else {
          pending_.emplace_back(DependentSchema{std::string(entry.key.view()), entry.value});
        }
      }
    }
    const json::Value* if_schema = object.find("if");
    if (if_schema == nullptr) return true;
    const json::Value* then_schema = object.find("then");
    const json::Value* else_schema = object.find("else");
    const json::Value* present[] = {if_schema, then_schema, else_schema};
    for (const json::Value* schema : present) {
      if (schema && !free_of_identifiers(*schema, frame.forbid_references, context_.draft)) return false;
    }
    // One schema that may evaluate something new makes the whole conditional pending. An "if"
    // without branches is tested too, since a passing "if" counts towards what is evaluated.
    bool independent = true;
    for (const json::Value* schema : present) {
      if (schema == nullptr) continue;
      ConditionalAnswer adds = adds_no_evaluation(*schema, evaluated_, context_, frame.resolver, scan_);
      if (!adds) return adds;
      if (!*adds) {
        independent = false;
        break;
      }
    }
    if (!independent) {
      IfThenElse conditional{*if_schema, std::nullopt, std::nullopt};
      if (then_schema) conditional.then_schema = *then_schema;
      if (else_schema) conditional.else_schema = *else_schema;
      pending_.emplace_back(std::move(conditional));
      return true;
    }
    independent_.found = true;
    if (frame.add_parts) {
      json::Object part;
      part.insert_or_assign("if", *if_schema);
      if (then_schema) part.insert_or_assign("then", *then_schema);
      if (else_schema) part.insert_or_assign("else", *else_schema);
      independent_.parts.emplace_back(std::move(part));
    }
    return true;
  }

  // One "allOf" element; an object leaves its frame to run.
  ConditionalAnswer enter(const json::Value& value, const Resolver& resolver, bool forbid_references) {
    if (value.is_bool()) return true;
    if (!value.is_object()) return false;
    auto inner = resolver_in_subresource(resolver, value, context_.draft);
    if (!inner) return core::fail(std::move(inner.error()));
    // The ban on references is inherited by everything below, and starts at an "$id", which can
    // change the base that references resolve against.
    frames_.emplace_back(ObjectFrame(&value.as_object(), std::move(*inner),
                                     forbid_references || value.as_object().contains("$id"), false));
    return true;
  }

  // One "$ref" of a gathered object: budget, cycle on the path, then its target.
  ConditionalAnswer follow(std::string_view reference, const Resolver& resolver, bool forbid_references) {
    // Spent per reference followed and not given back when the target is done, so gatherings that
    // share this scan decline once it reaches zero.
    if (scan_.budget == 0) return false;
    --scan_.budget;
    auto uri = resolve_uri_cached(resolver.registry(), *resolver.base_uri(), reference);
    if (!uri) return core::fail(std::move(uri.error()));
    // The resolved URI is the key, so different spellings of one target count as the same. A key
    // already present means the walk came back to a reference it is still following; the same
    // target met twice in sequence is accepted, as its Release ran in between.
    std::string key((*uri)->text());
    if (!scan_.active_references.insert(key).second) return false;
    // Pushed before the target's frame so that it ends up beneath it; a boolean target pushes none
    // and the key is released on the next step.
    frames_.emplace_back(Release{std::move(key)});
    return at_reference(reference, resolver, forbid_references);
  }

  ConditionalAnswer at_reference(std::string_view reference, const Resolver& resolver, bool forbid_references) {
    auto resolved = lookup_reference(resolver, reference);
    if (!resolved) return core::fail(std::move(resolved.error()));
    if (resolved->draft != context_.draft) return false;
    const json::Value& target = *resolved->contents;
    if (target.is_bool()) return true;
    if (!target.is_object()) return false;
    // The conditionals of a target under another base may not hold references: copied into a case,
    // they would resolve against the wrong one.
    const bool other_base = resolved->resolver.base_uri()->text() != resolver.base_uri()->text();
    frames_.emplace_back(
        ObjectFrame(&target.as_object(), std::move(resolved->resolver), forbid_references || other_base, false));
    return true;
  }

  const CanonicalContext& context_;
  ScanContext& scan_;
  const EvaluatedSet& evaluated_;
  IndependentParts& independent_;
  std::vector<PendingConditional>& pending_;
  std::deque<Frame> frames_;  // a frame keeps its address while frames above it come and go
};

}  // namespace

ConditionalAnswer collect_conditionals(const json::Object& object, const CanonicalContext& context,
                                       const Resolver& resolver, ScanContext& scan, bool forbid_references,
                                       const EvaluatedSet& evaluated, bool add_parts, IndependentParts& independent,
                                       std::vector<PendingConditional>& pending) {
  if (object.empty()) return true;
  return Gathering(context, scan, evaluated, independent, pending)
      .object(object, resolver, forbid_references, add_parts);
}

ConditionalAnswer collect_conditionals_in_subschema(const json::Value& value, const CanonicalContext& context,
                                                    const Resolver& resolver, ScanContext& scan,
                                                    bool forbid_references, const EvaluatedSet& evaluated,
                                                    IndependentParts& independent,
                                                    std::vector<PendingConditional>& pending) {
  return Gathering(context, scan, evaluated, independent, pending).subschema(value, resolver, forbid_references);
}

ConditionalAnswer collect_conditionals_at_reference(std::string_view reference, const Resolver& resolver,
                                                    const CanonicalContext& context, ScanContext& scan,
                                                    bool forbid_references, const EvaluatedSet& evaluated,
                                                    IndependentParts& independent,
                                                    std::vector<PendingConditional>& pending) {
  return Gathering(context, scan, evaluated, independent, pending)
      .reference_target(reference, resolver, forbid_references);
}

// Walks the value and the subschemas the draft's iterator yields on an explicit stack, so deep
// nesting does not deepen the call stack. Booleans and other non-objects are passed over.
// References count only when `forbid_references` is set.
bool free_of_identifiers(const json::Value& value, bool forbid_references, Draft draft) {
  static constexpr std::string_view kIdentifiers[] = {"$id", "$anchor", "$dynamicAnchor", "$recursiveAnchor"};
  static constexpr std::string_view kReferences[] = {"$ref", "$dynamicRef", "$recursiveRef"};
  std::vector<const json::Value*> stack{&value};
  while (!stack.empty()) {
    const json::Value* schema = stack.back();
    stack.pop_back();
    const json::Object* object = schema->if_object();
    if (object == nullptr) continue;
    for (std::string_view key : kIdentifiers) {
      if (object->contains(key)) return false;
    }
    if (forbid_references) {
      for (std::string_view key : kReferences) {
        if (object->contains(key)) return false;
      }
    }
    referencing::SubresourceIterator children(*schema, draft);
    while (const json::Value* child = referencing::next_subresource(children)) stack.push_back(child);
  }
  return true;
}

// Answers true only when what the subschema evaluates is known and already covered by `evaluated`,
// so its outcome cannot matter to the unevaluated keywords. False is the cautious answer: it also
// covers a scan that could not tell, and makes classify_own keep the conditional pending.
ConditionalAnswer adds_no_evaluation(const json::Value& subschema, const EvaluatedSet& evaluated,
                                     const CanonicalContext& context, const Resolver& resolver, ScanContext& scan) {
  // Conditionals inside the subschema leave what it evaluates open.
  const bool saved = scan.conditionals_collected;
  scan.conditionals_collected = false;
  EvaluatedProperties properties;
  const ScanStep properties_step = enter_properties_subschema(subschema, context, resolver, scan, properties);
  if (!properties_step || *properties_step != ScanStatus::Known) {
    // The flag is put back on this exit as well as after the items scan, because the caller goes
    // on with the same scan context.
    scan.conditionals_collected = saved;
    if (!properties_step) return core::fail(properties_step.error());
    return false;
  }
  EvaluatedItems items;
  const ScanStep items_step = enter_items_subschema(subschema, context.draft, context, resolver, scan, items);
  scan.conditionals_collected = saved;
  if (!items_step) return core::fail(items_step.error());
  if (*items_step != ScanStatus::Known) return false;

  normalize_evaluated_properties(properties);
  // A prefix is covered up to the known length: with prefix_items 3, a prefix of 2 passes and one
  // of 4 does not. A subschema that evaluates all items is covered only by all_items.
  const bool items_ok = (!items.all && items.prefix <= evaluated.prefix_items) || evaluated.all_items;
  if (evaluated.all_properties) return items_ok;
  if (properties.all) return false;
  // Compared as text, name with name and pattern with pattern: a name "ab" is not taken as covered
  // by an evaluated pattern "^a".
  if (!holds_all(evaluated.names, properties.names) || !holds_all(evaluated.patterns, properties.patterns)) {
    return false;
  }
  return items_ok;
}

}  // namespace kestrova::validator::canonical
