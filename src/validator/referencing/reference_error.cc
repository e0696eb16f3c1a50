/*
 * Turns a `ReferenceError` into text in two forms: the message users see and a debug rendering
 * with the variant's name and fields. Both visit the same variant with one lambda per alternative,
 * so a new alternative does not compile until each visitor handles it. The name table behind
 * `variant_name` has no such check and must be extended by hand, in the order of `Kind`. `message`
 * is a thin wrapper over `display_reference_error`, which appends to a string the caller owns.
 */
#include "validator/referencing/reference_error.h"

#include "core/overloaded.h"
#include <fmt/format.h>

#include <iterator>

namespace kestrova::validator::referencing {
namespace {

using core::Overloaded;

std::string_view index_failure_name(IndexParseFailure failure) noexcept {
  switch (failure) {
    case IndexParseFailure::Empty: return "Empty";
    case IndexParseFailure::InvalidDigit: return "InvalidDigit";
    case IndexParseFailure::Overflow: return "Overflow";
  }
  // Reached only by a value outside the three enumerators. With no default case above, a compiler
  // can warn when a new enumerator is left out.
  return "Unknown";
}

}  // namespace

SourceError SourceError::plain(std::string text) {
  // The quoted form has to be built before `text` is moved from on the next line.
  std::string debug = fmt::format("\"{}\"", text);
  return SourceError{std::move(text), std::move(debug)};
}

std::string_view ReferenceError::variant_name() const noexcept {
  // Indexed by the variant's position, so the order must match `Kind` exactly: a `NoSuchAnchor`
  // has index 4 and reads the fifth name.
  static constexpr std::string_view kNames[] = {
      "Unretrievable",  "PointerToNowhere", "InvalidPercentEncoding",
      "InvalidArrayIndex", "NoSuchAnchor",  "InvalidAnchor",
      "InvalidUri",     "UnknownSpecification", "CircularMetaschema"};
  return kNames[kind_.index()];
}

void display_reference_error(const ReferenceError& error, std::string& sink) {
  // Writes go to the end of `sink`, so text already there is kept. The `InvalidUri` branch
  // bypasses this iterator and hands `sink` itself to the URI error.
  auto out = std::back_inserter(sink);
  std::visit(
      Overloaded{
          [&](const ReferenceError::Unretrievable& e) {
            fmt::format_to(out,
                           "Resource '{}' is not present in a registry and retrieving it failed: {}",
                           e.uri, e.source.display);
          },
          [&](const ReferenceError::PointerToNowhere& e) {
            fmt::format_to(out, "Pointer '{}' does not exist", e.pointer);
          },
          [&](const ReferenceError::InvalidPercentEncoding& e) {
            // The position and length of the bad bytes are left out here; only `debug` shows them.
            fmt::format_to(out,
                           "Invalid percent encoding in pointer '{}': the decoded bytes do not "
                           "represent valid UTF-8",
                           e.pointer);
          },
          [&](const ReferenceError::InvalidArrayIndex& e) {
            fmt::format_to(out, "Failed to parse array index '{}' in pointer '{}'", e.index, e.pointer);
          },
          [&](const ReferenceError::NoSuchAnchor& e) {
            fmt::format_to(out, "Anchor '{}' does not exist", e.anchor);
          },
          [&](const ReferenceError::InvalidAnchor& e) {
            fmt::format_to(out, "Anchor '{}' is invalid", e.anchor);
          },
          [&](const ReferenceError::InvalidUri& e) { e.error.append_message(sink); },
          [&](const ReferenceError::UnknownSpecification& e) {
            fmt::format_to(out,
                           "Unknown meta-schema: '{}'. Custom meta-schemas must be registered in the "
                           "registry before use",
                           e.specification);
          },
          [&](const ReferenceError::CircularMetaschema& e) {
            fmt::format_to(out, "Circular meta-schema reference detected at '{}'", e.uri);
          },
      },
      error.kind());
}

std::string ReferenceError::message() const {
  std::string out;
  display_reference_error(*this, out);
  return out;
}

std::string ReferenceError::debug() const {
  return std::visit(
      Overloaded{
          [](const Unretrievable& e) {
            // The source goes in without quotes because its debug text brings its own when made by
            // `SourceError::plain`.
            return fmt::format("Unretrievable {{ uri: \"{}\", source: {} }}", e.uri, e.source.debug);
          },
          [](const PointerToNowhere& e) {
            return fmt::format("PointerToNowhere {{ pointer: \"{}\" }}", e.pointer);
          },
          [](const InvalidPercentEncoding& e) {
            // Doubled braces are fmt's escape for literal ones. With a valid prefix of 3 bytes and
            // a bad sequence of 1, the end reads "valid_up_to: 3, error_len: Some(1)"; an unset
            // length prints as "None".
            return fmt::format(
                "InvalidPercentEncoding {{ pointer: \"{}\", source: Utf8Error {{ valid_up_to: {}, "
                "error_len: {} }} }}",
                e.pointer, e.source.valid_up_to,
                e.source.error_length ? fmt::format("Some({})", *e.source.error_length) : "None");
          },
          [](const InvalidArrayIndex& e) {
            return fmt::format(
                "InvalidArrayIndex {{ pointer: \"{}\", index: \"{}\", source: ParseIntError {{ kind: "
                "{} }} }}",
                e.pointer, e.index, index_failure_name(e.source));
          },
          [](const NoSuchAnchor& e) {
            return fmt::format("NoSuchAnchor {{ anchor: \"{}\" }}", e.anchor);
          },
          [](const InvalidAnchor& e) {
            return fmt::format("InvalidAnchor {{ anchor: \"{}\" }}", e.anchor);
          },
          [](const InvalidUri& e) { return fmt::format("InvalidUri({})", e.error.debug()); },
          [](const UnknownSpecification& e) {
            return fmt::format("UnknownSpecification {{ specification: \"{}\" }}", e.specification);
          },
          [](const CircularMetaschema& e) {
            return fmt::format("CircularMetaschema {{ uri: \"{}\" }}", e.uri);
          },
      },
      kind_);
}

}  // namespace kestrova::validator::referencing
