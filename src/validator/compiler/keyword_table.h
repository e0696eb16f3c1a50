// The keyword table: one constexpr row per built-in keyword, in the order of `KeywordKind`, with
// everything the compile knows about the keyword: its name, its priority among the entries of a
// node (all distinct; node_builder.h), whether it is a value assertion and cheap enough to be asked
// `is_valid` first, the drafts that have it, the vocabulary it needs, and its compile function.
//
// Where a keyword lives: its row here, its compile function (named in the row) in keywords/ or
// objects/, and its validator beside that compile function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value.h"
#include "validator/compiler/compile_context.h"
#include "validator/compiler/node_builder.h"

namespace kestrova::validator {

// The drafts that have a keyword, as a bit set.
enum DraftMask : std::uint8_t {
  kD4 = 1 << 0,
  kD6 = 1 << 1,
  kD7 = 1 << 2,
  kD2019 = 1 << 3,
  kD2020 = 1 << 4,
  kAll = kD4 | kD6 | kD7 | kD2019 | kD2020,
  kFrom6 = kD6 | kD7 | kD2019 | kD2020,
  kFrom7 = kD7 | kD2019 | kD2020,
  kFrom2019 = kD2019 | kD2020,
};

// The draft's bit; a "$schema" naming no draft is read like 2020-12.
[[nodiscard]] constexpr std::uint8_t draft_bit(Draft draft) noexcept {
  switch (draft) {
    case Draft::Draft4: return kD4;
    case Draft::Draft6: return kD6;
    case Draft::Draft7: return kD7;
    case Draft::Draft201909: return kD2019;
    case Draft::Draft202012:
    case Draft::Unknown: return kD2020;
  }
  return kD2020;
}

// The vocabulary (of 2019-09 and later) a keyword needs to be compiled.
enum class Needs : std::uint8_t { Nothing, Applicator, Unevaluated, Validation, Content };

using KeywordCompile = CompileResult (*)(const CompileContext& context, const json::Value& parent,
                                         const json::Value& value);

struct KeywordRow {
  KeywordKind kind;
  std::string_view name;
  std::uint8_t priority;
  bool value_assertion;  // one of the checks the fused array validator is ordered among
  bool is_valid_first;   // applies no subschema: cheap enough to ask is_valid first
  std::uint8_t drafts;
  Needs vocabulary;
  KeywordCompile compile;
};

// The row of `kind`.
[[nodiscard]] const KeywordRow& keyword_row(KeywordKind kind) noexcept;

// The row named `name`, or null.
[[nodiscard]] const KeywordRow* find_keyword_row(std::string_view name) noexcept;

}  // namespace kestrova::validator
