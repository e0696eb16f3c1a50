// A fuzz input read as one schema document: the first byte picks the draft (its value modulo 5: 4, 6,
// 7, 2019-09 or 2020-12; the targets read its other bits as options of their own), the rest is the
// JSON text, registered under kFuzzRoot so that references resolve within it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "json/reader.h"
#include "validator/referencing/reference_uri.h"
#include "validator/referencing/registry.h"
#include "validator/referencing/resolver.h"

namespace kestrova::fuzzing {

inline constexpr std::string_view kFuzzRoot = "http://fuzz.test/root.json";

// Runs work(draft, root, registry, resolver) on the document the input holds, with the resolver at
// its root; an input that is empty, no JSON or no registrable document is skipped.
template <typename Work>
void with_schema_document(const std::uint8_t* data, std::size_t size, Work&& work) {
  namespace referencing = validator::referencing;
  if (size == 0) return;
  const auto draft = static_cast<referencing::Draft>(data[0] % 5);
  auto root = json::read_json(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!root) return;
  auto uri = referencing::absolute_uri(kFuzzRoot);
  if (!uri) std::abort();
  referencing::RegistryOptions options = referencing::new_registry_options();
  referencing::insert_resource(options.resources, *uri, *root, draft);
  auto registry = referencing::build_registry(std::move(options));
  if (!registry) return;
  const referencing::Resolver resolver(*registry, referencing::make_shared_uri(std::move(*uri)));
  std::forward<Work>(work)(draft, *root, *registry, resolver);
}

}  // namespace kestrova::fuzzing
