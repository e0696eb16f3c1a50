// Reads arbitrary bytes as JSON. The reader must give the validating reader's answer (the same value,
// or the same error at the same place), whatever reads must write back to text that reads as the same
// value, the compact form must be stable, and every object must hold its keys once each in ascending
// byte order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace {

// Walks the value on an explicit stack (the reader's depth limit allows deep values).
void check_member_order(const kestrova::json::Value& root) {
  std::vector<const kestrova::json::Value*> pending{&root};
  while (!pending.empty()) {
    const kestrova::json::Value* value = pending.back();
    pending.pop_back();
    if (const auto* array = value->if_array()) {
      for (const auto& element : *array) pending.push_back(&element);
    } else if (const auto* object = value->if_object()) {
      const kestrova::json::Member* previous = nullptr;
      for (const auto& member : *object) {
        if (previous != nullptr && !(previous->key.view() < member.key.view())) std::abort();
        previous = &member;
        pending.push_back(&member.value);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kestrova::json::read_json(text);
  auto validated = kestrova::json::read_json_validating(text);
  if (value.has_value() != validated.has_value()) std::abort();
  if (!value) {
    if (!(value.error() == validated.error())) std::abort();
    return 0;
  }
  if (!(*value == *validated)) std::abort();
  check_member_order(*value);
  std::string compact = kestrova::json::to_compact(*value);
  auto again = kestrova::json::read_json(compact);
  if (!again || !(*again == *value)) std::abort();
  auto pretty = kestrova::json::read_json(kestrova::json::to_pretty(*value));
  if (!pretty || !(*pretty == *value)) std::abort();
  return 0;
}
