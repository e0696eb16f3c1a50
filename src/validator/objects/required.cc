#include "validator/objects/required.h"

#include <algorithm>
#include <memory>

#include "validator/keywords/applicator.h"
#include "validator/referencing/vocabulary.h"

namespace kestrova::validator::objects {

namespace {

using referencing::Vocabulary;

// Longer lists, or objects far larger than the list, search instead of walking.
constexpr std::size_t kMaxWalkedNames = 16;

bool is_two_distinct_strings(const json::Value& value) {
  const json::Array* items = value.if_array();
  if (items == nullptr || items->size() != 2) return false;
  const std::string* first = (*items)[0].if_string();
  const std::string* second = (*items)[1].if_string();
  return first != nullptr && second != nullptr && *first != *second;
}

bool is_closed_or_additional(const json::Value* additional) {
  return additional != nullptr &&
         (additional->is_object() || (additional->is_bool() && !additional->as_bool()));
}

bool draft_from_2019(Draft draft) {
  return draft == Draft::Draft201909 || draft == Draft::Draft202012 || draft == Draft::Unknown;
}

}  // namespace

std::uint64_t RequiredValidator::found_mask(const json::Object& object) const {
  const std::size_t n = names_.size();
  std::uint64_t mask = 0;
  const bool walk = n >= 3 && n <= kMaxWalkedNames && object.size() <= 2 * n;
  if (!walk) {
    for (std::size_t i = 0; i < n; ++i) {
      if (names_[i].find_in(object) != nullptr) mask |= std::uint64_t{1} << i;
    }
    return mask;
  }
  const std::uint64_t complete = (std::uint64_t{1} << n) - 1;
  for (const json::Member& member : object) {
    for (std::size_t i = 0; i < n; ++i) {
      if (names_[i].matches(member.key)) {
        mask |= std::uint64_t{1} << i;
        break;
      }
    }
    if (mask == complete) break;
  }
  return mask;
}

template <class Missing>
void RequiredValidator::for_each_missing(const json::Object& object, Missing&& missing) const {
  if (names_.size() > 64) {
    for (const FingerprintedName& name : names_) {
      if (name.find_in(object) == nullptr && !missing(name.name)) return;
    }
    return;
  }
  const std::uint64_t mask = found_mask(object);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if ((mask & (std::uint64_t{1} << i)) == 0 && !missing(names_[i].name)) return;
  }
}

bool RequiredValidator::is_valid(const json::Value& instance, ValidationContext&) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return true;
  if (object->size() < names_.size()) return false;
  if (names_.size() > 64) {
    return std::all_of(names_.begin(), names_.end(), [&](const FingerprintedName& name) {
      return name.find_in(*object) != nullptr;
    });
  }
  const std::uint64_t complete =
      names_.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << names_.size()) - 1;
  return found_mask(*object) == complete;
}

BoxedError RequiredValidator::validate(const json::Value& instance, const LazyLocation& location,
                                       const EvaluationPathNode* path, ValidationContext&) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return nullptr;
  BoxedError error;
  for_each_missing(*object, [&](const std::string& name) {
    error = required_error(location_, instance, location, path, name);
    return false;
  });
  return error;
}

void RequiredValidator::iter_errors(const json::Value& instance, const LazyLocation& location,
                                    const EvaluationPathNode* path, ValidationContext&,
                                    ErrorList& errors) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) return;
  for_each_missing(*object, [&](const std::string& name) {
    errors.push_back(required_error(location_, instance, location, path, name));
    return true;
  });
}

EvaluationResult RequiredValidator::evaluate(const json::Value& instance,
                                             const LazyLocation& location,
                                             const EvaluationPathNode* path,
                                             ValidationContext& context) const {
  ErrorList errors;
  iter_errors(instance, location, path, context, errors);
  if (errors.empty()) return EvaluationResult::valid_result();
  return EvaluationResult::invalid_result(errors_to_output_entries(errors));
}

bool RequiredValidator::trace(const json::Value& instance, const LazyLocation& location,
                              TraceCallback callback, ValidationContext&) const {
  const json::Object* object = instance.if_object();
  if (object == nullptr) {
    callback(TraceEvent{location, location_, TraceOutcome::NotApplicable});
    return true;
  }
  bool all_present = true;
  for (std::size_t index = 0; index < item_slots_.size(); ++index) {
    const bool present = names_[item_slots_[index]].find_in(*object) != nullptr;
    all_present = all_present && present;
    keywords::report(callback, location, item_locations_[index], present);
  }
  return keywords::report(callback, location, location_, all_present);
}

std::vector<Location> listed_locations(const Location& location, std::size_t count) {
  std::vector<Location> locations;
  locations.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    locations.push_back(join_location_index(location, index));
  }
  return locations;
}

CompileResult compile_required(const json::Value& value, const Location& location) {
  const auto type_error = [&](const json::Value& instance, numbers::JsonType expected) {
    return make_compile_error(ValidationErrorKind::type(ExpectedTypes::one(expected)), instance,
                              location);
  };
  const json::Array* items = value.if_array();
  if (items == nullptr) return core::fail(type_error(value, numbers::JsonType::Array));
  std::vector<FingerprintedName> names;
  std::vector<std::uint32_t> slots;
  names.reserve(items->size());
  slots.reserve(items->size());
  for (const json::Value& item : *items) {
    const std::string* text = item.if_string();
    if (text == nullptr) return core::fail(type_error(item, numbers::JsonType::String));
    const auto same = std::find_if(names.begin(), names.end(),
                                   [&](const FingerprintedName& kept) { return kept.name == *text; });
    if (same != names.end()) {
      slots.push_back(static_cast<std::uint32_t>(same - names.begin()));
      continue;
    }
    slots.push_back(static_cast<std::uint32_t>(names.size()));
    names.emplace_back(*text);
  }
  return BoxedValidator(
      std::make_unique<RequiredValidator>(std::move(names), std::move(slots), location));
}

bool properties_take_required(const CompileContext& context, const json::Object& parent) {
  const CompileConfig& config = context.config();
  if (!config.fuse_keywords()) return false;
  if (draft_from_2019(context.draft()) &&
      (!context.has_vocabulary(Vocabulary::Kind::Validation) ||
       !context.has_vocabulary(Vocabulary::Kind::Applicator))) {
    return false;
  }
  const json::Value* required = parent.find("required");
  const json::Value* properties = parent.find("properties");
  if (required == nullptr || properties == nullptr || !is_two_distinct_strings(*required)) {
    return false;
  }
  const json::Object* declared = properties->if_object();
  return declared != nullptr && declared->size() < kHashedTableThreshold &&
         parent.find("patternProperties") == nullptr &&
         !is_closed_or_additional(parent.find("additionalProperties")) &&
         config.custom_keyword("required") == nullptr &&
         config.custom_keyword("properties") == nullptr;
}

CompileResult compile_required_keyword(const CompileContext& context, const json::Value& parent,
                                       const json::Value& value) {
  const json::Object* holder = parent.if_object();
  const json::Array* items = value.if_array();
  const bool applicators = !draft_from_2019(context.draft()) ||
                           context.has_vocabulary(Vocabulary::Kind::Applicator);
  if (holder != nullptr && items != nullptr && applicators) {
    const json::Value* additional = holder->find("additionalProperties");
    if (items->size() == 1 && (*items)[0].is_string() && holder->contains("properties") &&
        !holder->contains("patternProperties") && additional != nullptr &&
        additional->is_bool() && !additional->as_bool() &&
        context.config().custom_keyword("additionalProperties") == nullptr) {
      return nullptr;
    }
    if (properties_take_required(context, *holder)) return nullptr;
  }
  return compile_required(value, join_location(context.location(), "required"));
}

SchemaNode locate_list_items(const CompileContext& context,
                             std::vector<BoxedValidator> validators) {
  std::vector<NodeEntry> entries;
  entries.reserve(validators.size());
  for (std::size_t i = 0; i < validators.size(); ++i) {
    NodeEntry entry;
    entry.location = join_location_index(context.location(), i);
    entry.absolute = context.absolute_keyword_location(entry.location);
    entry.validator = std::move(validators[i]);
    entry.is_valid_first = true;
    entries.push_back(std::move(entry));
  }
  return SchemaNode(NodeBody::indexed(std::move(entries)), context.location(),
                    context.absolute_keyword_location(context.location()));
}

}  // namespace kestrova::validator::objects
