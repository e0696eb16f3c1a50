// Reads the input as a base and a reference, split at the first line break (the whole input is the
// reference when there is none). A parsed reference must recompose to its own text and parse the
// same way as an IRI; normalisation must give a text that parses to the offsets it reports and is
// stable; resolution must never crash, and its result must parse to the offsets it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/uri.h"

namespace {

using namespace kestrova::text;

void check_parsed(const UriReference& reference) {
  if (recompose_uri(reference) != reference.text()) std::abort();
  auto as_iri = parse_uri_reference(reference.text(), UriSyntax::Iri);
  if (!as_iri || !(as_iri->parts() == reference.parts())) std::abort();

  MaybeOwnedUri normalized = normalize_uri(reference);
  auto reparsed = parse_uri_reference(normalized.text(), UriSyntax::Iri);
  if (!reparsed || !(reparsed->parts() == normalized.view().parts())) std::abort();
  if (normalize_uri(normalized.view()).text() != normalized.text()) std::abort();

  if (auto removed = remove_dot_segments(reference.path())) {
    if (remove_dot_segments(*removed)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view reference_text = newline == std::string_view::npos ? input : input.substr(newline + 1);
  const std::string_view base_text = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);

  for (UriSyntax syntax : {UriSyntax::Uri, UriSyntax::Iri}) {
    auto reference = parse_uri_reference(reference_text, syntax);
    if (!reference) {
      if (reference.error().index > reference_text.size()) std::abort();
      continue;
    }
    check_parsed(*reference);
    auto base = parse_uri(base_text, syntax);
    if (!base) continue;
    check_parsed(*base);
    auto resolved = resolve_uri(base->without_fragment(), *reference);
    if (!resolved) continue;
    auto reparsed = parse_uri(resolved->text(), UriSyntax::Iri);
    if (!reparsed || !(reparsed->parts() == resolved->view().parts())) std::abort();
  }
  return 0;
}
