// References into other files during hydration.
//
// A file is read once per hydration through the loader and named by its path relative to the
// description's directory ("schemas/pet.yaml", "../shared/types.json"); a name that collides with a
// component of the description becomes "./name". The places of the file that are referenced are
// copied into a partial copy of it, which ends up as the member `name` of the definitions container
// ("components"/"schemas", or "definitions" for Swagger 2.0), and every reference into the file is
// rewritten to point at that copy. References inside the file resolve against the file itself: its
// directory for further files, its root for fragments, except that inside an object with its own
// identifier a pointer fragment is relative to that object.
//
// Rewrites are recorded as (position in the hydrated schema, new text) while walking and applied
// once the copies are placed, because the positions only exist after placement.
#include <string>
#include <utility>

#include "openapi/load/hydration.h"
#include "openapi/load/hydration_state.h"
#include "openapi/load/references.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"
#include "validator/referencing/subresource.h"

namespace kestrova::openapi::hydration {
namespace {

std::string lossy_text(const std::filesystem::path& path) {
  std::string out;
  text::append_utf8_with_replacement(out, path.native());
  return out;
}

std::string container_pointer(const ReferenceLoader& loader) {
  std::string pointer;
  for (std::string_view segment : loader.definitions_path) {
    pointer.push_back('/');
    validator::referencing::push_pointer_token(pointer, segment);
  }
  return pointer;
}

core::Result<std::size_t, DiagnosticDetail> open_referenced_file(HydrationState& state, const WalkItem& item,
                                                                 std::string_view text, std::string_view file_part) {
  auto decoded = text::percent_decode_utf8(file_part);
  if (!decoded) return core::fail(DiagnosticDetail(InvalidPercentEncoding{std::string(text)}));
  const ReferenceLoader& loader = *state.loader;
  const std::filesystem::path& base = item.source == kLocalSource
                                          ? loader.referrer_directory
                                          : state.referenced_files[item.source - 1].directory;
  std::filesystem::path path = normalize_path(base / std::filesystem::path(*decoded));
  if (auto known = state.file_index.find(path); known != state.file_index.end()) return known->second;

  auto root = loader.load(path, text);
  if (!root) return core::fail(std::move(root.error()));
  return add_referenced_file(state, std::move(path), **root);
}

// A pointer fragment is percent-decoded; any other fragment names an anchor of the file.
core::Result<std::string, DiagnosticDetail> resolve_file_fragment(HydrationState& state, ReferencedFile& file,
                                                                  std::string_view text, std::string_view fragment) {
  if (fragment.empty() || fragment.front() == '/') {
    auto pointer = text::percent_decode_utf8(fragment);
    if (!pointer) return core::fail(DiagnosticDetail(InvalidPercentEncoding{std::string(text)}));
    return std::move(*pointer);
  }
  if (!file.anchors) {
    const auto draft = validator::referencing::draft_of_schema(state.record->draft, *file.document);
    file.anchors.emplace();
    for (auto& anchor : validator::referencing::index_subresources(*file.document, draft)) {
      file.anchors->try_emplace(anchor.name, std::move(anchor.pointer));
    }
  }
  if (auto found = file.anchors->find(fragment); found != file.anchors->end()) return found->second;
  return core::fail(DiagnosticDetail(UnresolvableSchemaReference{file.name + "#" + std::string(fragment)}));
}

Outcome follow_fragment(HydrationState& state, const WalkItem& item, std::size_t file_index, std::string_view text,
                        std::string_view fragment, bool relative_to_identified_object) {
  ReferencedFile& file = state.referenced_files[file_index];
  auto resolved = resolve_file_fragment(state, file, text, fragment);
  if (!resolved) return core::fail(std::move(resolved.error()));
  std::string pointer = std::move(*resolved);
  const bool is_pointer = fragment.empty() || fragment.front() == '/';
  if (relative_to_identified_object && is_pointer && item.in_identified_resource) {
    std::string resource = step_pointer(state.steps, item.resource_step);
    pointer.insert(0, std::string_view(resource).substr(file.pointer_prefix.size()));
  }

  state.file_reference_rewrites.emplace_back(step_pointer(state.steps, item.step),
                                             fragment_reference(file.pointer_prefix + pointer));
  const std::size_t hash = text.find('#');
  std::string missing = file.name + "#";
  if (hash != std::string_view::npos) missing += text.substr(hash + 1);
  return copy_and_queue(state, static_cast<SourceId>(file_index + 1), std::move(pointer), missing);
}

}  // namespace

Outcome follow_file_reference(HydrationState& state, const WalkItem& item, std::string_view text) {
  const std::size_t hash = text.find('#');
  const std::string_view file_part = text.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1);
  auto index = open_referenced_file(state, item, text, file_part);
  if (!index) return core::fail(std::move(index.error()));
  return follow_fragment(state, item, *index, text, fragment, false);
}

Outcome follow_fragment_in_file(HydrationState& state, const WalkItem& item, std::string_view text) {
  return follow_fragment(state, item, item.source - 1, text, text.substr(1), true);
}

std::size_t add_referenced_file(HydrationState& state, std::filesystem::path path, const json::Value& document) {
  const ReferenceLoader& loader = *state.loader;
  ReferencedFile file;
  if (path.has_parent_path()) file.directory = path.parent_path();
  file.name = relative_file_name(path, normalize_path(loader.base_directory));
  std::string container = container_pointer(loader);
  if (state.record->root != nullptr) {
    const json::Value* components = validator::referencing::resolve_pointer(*state.record->root, container);
    if (components != nullptr && components->is_object() && components->get(file.name) != nullptr) {
      file.name.insert(0, "./");
    }
  }
  file.pointer_prefix = std::move(container);
  file.pointer_prefix.push_back('/');
  validator::referencing::push_pointer_token(file.pointer_prefix, file.name);
  file.document = &document;

  state.referenced_files.push_back(std::move(file));
  const std::size_t index = state.referenced_files.size() - 1;
  state.file_index.emplace(std::move(path), index);
  return index;
}

std::string relative_file_name(const std::filesystem::path& path, const std::filesystem::path& base) {
  if (path.is_absolute() && base.is_relative()) return lossy_text(path);
  auto path_it = path.begin();
  auto base_it = base.begin();
  while (path_it != path.end() && base_it != base.end() && *path_it == *base_it) {
    ++path_it;
    ++base_it;
  }
  std::string name;
  const auto append = [&name](std::string_view component) {
    if (!name.empty()) name.push_back('/');
    name += component;
  };
  for (; base_it != base.end(); ++base_it) append("..");
  for (; path_it != path.end(); ++path_it) append(lossy_text(*path_it));
  return name;
}

void place_file_definitions(json::Value& schema, HydrationState& state) {
  json::Value* container = &schema;
  for (std::string_view segment : state.loader->definitions_path) {
    json::Object* object = container->if_object();
    if (object == nullptr) {
      container = nullptr;
      break;
    }
    container = object->find(segment);
    if (container == nullptr) container = &object->insert_or_assign(std::string(segment), json::Value(json::Object()));
  }
  if (container != nullptr && container->is_object()) {
    json::Object& definitions = container->as_object();
    for (auto& [name, copy] : state.file_definitions) {
      if (json::Object* object = copy.if_object()) {
        // The copy now lives inside the schema; its own identifier would move its references away.
        object->erase("$id");
        if (const json::Value* id = object->find("id"); id != nullptr && id->is_string()) object->erase("id");
      }
      definitions.insert_or_assign(name, std::move(copy));
    }
  }
  for (const auto& [pointer, text] : state.file_reference_rewrites) {
    json::Value* target = validator::referencing::resolve_pointer_for_edit(schema, pointer);
    if (target != nullptr && target->is_object()) target->as_object().insert_or_assign("$ref", json::Value::string(text));
  }
}

}  // namespace kestrova::openapi::hydration
