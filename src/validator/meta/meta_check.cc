#include "validator/meta/meta_check.h"

#include <charconv>
#include <string>
#include <unordered_map>

#include "core/internal_error.h"
#include "validator/compiler/driver.h"
#include "validator/meta/draft201909_meta.h"
#include "validator/meta/draft202012_meta.h"
#include "validator/meta/draft4_meta.h"
#include "validator/meta/draft6_meta.h"
#include "validator/meta/draft7_meta.h"
#include "validator/meta/meta_frame.h"
#include "validator/referencing/build_pass.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/resource.h"
#include "validator/referencing/subresource.h"

namespace kestrova::validator::meta {
namespace {

using referencing::Draft;

Validator compile_meta_schema_validator(Draft draft) {
  const auto rows = referencing::draft_meta_schema_list(draft);
  core::check_invariant(!rows.empty(), "every draft has an embedded meta-schema");
  ValidationOptions options = new_validation_options();
  options.draft = draft;
  auto compiled = compile_validator(options, rows.front().document->value());
  if (!compiled) {
    core::raise_internal_error("the embedded meta-schema of " +
                               std::string(referencing::draft_name(draft)) + " compiles: " +
                               compiled.error()->message());
  }
  return std::move(*compiled);
}

// The draft a subschema declares: its "$schema" string's, else the draft it is read under.
Draft declared_draft(Draft walk_draft, const json::Value& schema) {
  if (const json::Value* declared = schema.get("$schema")) {
    if (const std::string* text = declared->if_string()) return referencing::draft_from_url(*text);
  }
  return walk_draft;
}

// Keys are sorted by their bytes, so "$schema" stands among the first keys, before any key whose
// first byte comes after "$".
bool has_schema_key(const json::Object& object) noexcept {
  for (const json::Member& member : object) {
    const std::string_view key = member.key.view();
    if (!key.empty() && static_cast<unsigned char>(key.front()) > '$') return false;
    if (key == "$schema") return true;
  }
  return false;
}

void append_index(std::string& path, std::size_t index) {
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, index);
  path.push_back('/');
  path.append(digits, written.ptr);
}

}  // namespace

const Validator& general_meta_schema_validator(Draft draft) {
  // Compiled on first use; the statics make the first use thread-safe.
  switch (draft) {
    case Draft::Draft4: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft4);
      return validator;
    }
    case Draft::Draft6: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft6);
      return validator;
    }
    case Draft::Draft7: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft7);
      return validator;
    }
    case Draft::Draft201909: {
      static const Validator validator = compile_meta_schema_validator(Draft::Draft201909);
      return validator;
    }
    case Draft::Draft202012:
    case Draft::Unknown: break;
  }
  static const Validator validator = compile_meta_schema_validator(Draft::Draft202012);
  return validator;
}

MetaDocumentValidator meta_document_validator(Draft draft) {
  switch (draft) {
    case Draft::Draft4: return &draft4_meta_validate;
    case Draft::Draft6: return &draft6_meta_validate;
    case Draft::Draft7: return &draft7_meta_validate;
    case Draft::Draft201909: return &draft201909_meta_validate;
    case Draft::Draft202012:
    case Draft::Unknown: break;
  }
  return &draft202012_meta_validate;
}

bool has_nested_schema_keyword(const json::Value& document) {
  // Containers still to look into; kept per thread so that the scan allocates nothing once warm.
  thread_local std::vector<const json::Value*> pending;
  pending.clear();
  const auto push_children = [](const json::Value& value) {
    if (const json::Object* object = value.if_object()) {
      for (const json::Member& member : *object) {
        if (member.value.is_object() || member.value.is_array()) pending.push_back(&member.value);
      }
    } else if (const json::Array* array = value.if_array()) {
      for (const json::Value& element : *array) {
        if (element.is_object() || element.is_array()) pending.push_back(&element);
      }
    }
  };
  push_children(document);
  while (!pending.empty()) {
    const json::Value* value = pending.back();
    pending.pop_back();
    if (const json::Object* object = value->if_object(); object != nullptr && has_schema_key(*object)) {
      return true;
    }
    push_children(*value);
  }
  return false;
}

std::vector<ForeignSubschema> collect_foreign_draft_resources(Draft document_draft,
                                                              const json::Value& document) {
  std::vector<ForeignSubschema> found;
  // Depth first with an explicit stack: each schema's subschemas are pushed last-first, so they
  // are popped, and set-aside ones recorded, in document order.
  struct Pending {
    const json::Value* value;
    Draft draft;        // the draft its subschemas are read under, or the one it declares
    bool set_aside;
  };
  std::vector<Pending> pending{{&document, document_draft, false}};
  std::vector<const json::Value*> children;
  while (!pending.empty()) {
    const Pending current = pending.back();
    pending.pop_back();
    if (current.set_aside) {
      found.push_back({current.value, current.draft});
      continue;
    }
    children.clear();
    referencing::SubresourceIterator iterator(*current.value, current.draft);
    while (const json::Value* child = iterator.next()) children.push_back(child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const json::Value& child = **it;
      const Draft declared = declared_draft(current.draft, child);
      // A foreign "$schema" without an identifier stays in the document; its subschemas are read
      // under the draft it declares.
      const bool set_aside = declared != document_draft && declared != Draft::Unknown &&
                             (referencing::resource_id(current.draft, child) ||
                              referencing::resource_id(declared, child));
      pending.push_back({&child, declared, set_aside});
    }
  }
  return found;
}

json::Value prepare_meta_document(const json::Value& document,
                                  const std::vector<ForeignSubschema>& foreign,
                                  std::vector<ForeignDraftResource>& resources) {
  std::unordered_map<const json::Value*, Draft> by_address;
  by_address.reserve(foreign.size());
  for (const ForeignSubschema& entry : foreign) by_address.try_emplace(entry.value, entry.draft);

  struct Frame {
    const json::Value* source;
    json::Value* target;
    std::size_t next;
    std::size_t path_length;  // the pointer of `source`
  };
  std::vector<Frame> stack;
  std::string path;
  // Copies `source` into `target`: scalars at once, arrays and objects as empty containers of the
  // right capacity whose contents the loop below fills.
  const auto enter = [&](const json::Value& source, json::Value& target) {
    if (const auto hit = by_address.find(&source); hit != by_address.end()) {
      target = json::Value(json::Object());
      resources.push_back({Location::from_text(path), hit->second, &source});
    } else if (const json::Array* array = source.if_array()) {
      json::Array copy;
      copy.reserve(array->size());
      target = json::Value(std::move(copy));
      if (!array->empty()) stack.push_back({&source, &target, 0, path.size()});
    } else if (const json::Object* object = source.if_object()) {
      json::Object copy;
      copy.reserve(object->size());
      target = json::Value(std::move(copy));
      if (!object->empty()) stack.push_back({&source, &target, 0, path.size()});
    } else {
      target = source;
    }
  };
  json::Value root;
  enter(document, root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    path.resize(frame.path_length);
    const json::Value& source = *frame.source;
    json::Value& target = *frame.target;
    if (const json::Array* array = source.if_array()) {
      if (frame.next == array->size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t index = frame.next++;
      append_index(path, index);
      json::Array& copy = target.as_array();
      copy.emplace_back();
      enter((*array)[index], copy.back());
    } else {
      const json::Object& object = source.as_object();
      if (frame.next == object.size()) {
        stack.pop_back();
        continue;
      }
      const json::Member& member = object.members()[frame.next++];
      path.push_back('/');
      referencing::push_pointer_token(path, member.key.view());
      json::Value& slot = target.as_object().insert_or_assign(member.key.view(), json::Value());
      enter(member.value, slot);
    }
  }
  return root;
}

BoxedError validate_against_meta_schema(Draft draft, const json::Value& document) {
  if (document.is_bool()) return nullptr;
  if (const json::Object* object = document.if_object(); object != nullptr && object->empty()) {
    return nullptr;
  }
  const MetaDocumentValidator validate = meta_document_validator(draft);
  std::vector<ForeignSubschema> foreign;
  if ((draft <= Draft::Draft7 || draft == Draft::Draft202012 || draft == Draft::Unknown) &&
      document.is_object()) {
    // The generated walk notes every "$schema" member at a schema position. A valid walk visited
    // them all, so when it met none but the root's own, nothing can be set aside: the pre-scan is
    // spared. After an error or a nested note, the pre-scan and the walk below decide as usual.
    static_cast<void>(take_schema_keyword_notes());
    BoxedError error = validate(document);
    const std::size_t own = document.as_object().contains("$schema") ? 1 : 0;
    if (!error && take_schema_keyword_notes() == own) return nullptr;
    if (!error || has_nested_schema_keyword(document)) {
      foreign = collect_foreign_draft_resources(draft, document);
    }
    if (foreign.empty()) return error ? into_owned_error(std::move(error)) : nullptr;
  } else {
    if (document.is_object() && has_nested_schema_keyword(document)) {
      foreign = collect_foreign_draft_resources(draft, document);
    }
    if (foreign.empty()) {
      BoxedError error = validate(document);
      return error ? into_owned_error(std::move(error)) : nullptr;
    }
  }
  std::vector<ForeignDraftResource> resources;
  resources.reserve(foreign.size());
  {
    const json::Value copy = prepare_meta_document(document, foreign, resources);
    if (BoxedError error = validate(copy)) return into_owned_error(std::move(error));
  }
  for (const ForeignDraftResource& resource : resources) {
    if (BoxedError error = validate_against_meta_schema(resource.draft, *resource.value)) {
      prefix_instance_locations(*error, resource.location);
      return error;
    }
  }
  return nullptr;
}

}  // namespace kestrova::validator::meta
