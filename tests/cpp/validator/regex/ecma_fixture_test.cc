// Compares the pattern code with an ECMAScript engine's answers, recorded in ecma_fixture.json by
// make_ecma_fixture.js: the syntax check against the engine's own check (minus the listed
// deliberate differences), and both pattern engines, fed the translated pattern, against the
// engine's matches.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "validator/regex/engines.h"
#include "validator/regex/syntax_check.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::regex {
namespace {

// The file is read and parsed once, on first use, and shared by both tests. A missing file gives
// empty text, which is not JSON, so the value becomes null.
const json::Value& fixture() {
  static const json::Value value = [] {
    std::ifstream file(std::string(KESTROVA_TEST_DIR) + "/regex/ecma_fixture.json");
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = json::read_json(text.str());
    return parsed ? std::move(*parsed) : json::Value::null();
  }();
  return value;
}

const json::Array& section(std::string_view name) {
  const json::Value* found = fixture().get(name);
  if (found == nullptr) {
    // Static because a reference is returned; an ordinary local would be gone by the time the
    // caller used it.
    static const json::Array empty;
    return empty;
  }
  return found->as_array();
}

TEST(EcmaFixture, SyntaxCheckAgreesWithTheEngine) {
  const json::Array& cases = section("syntax");
  // Without this, a missing or empty section would let the loop run zero times and the test pass.
  ASSERT_GT(cases.size(), 100u);
  for (const json::Value& entry : cases) {
    const std::string& pattern = entry.get("pattern")->as_string();
    const bool engine_valid = entry.get("valid")->as_bool();
    if (entry.get("deliberate") != nullptr) {
      // A listed difference must still be one: if the check comes to agree with the engine, this
      // fails and the entry has to lose its mark.
      EXPECT_NE(check_ecma_regex_syntax(pattern), engine_valid)
          << pattern << ": " << entry.get("deliberate")->as_string();
    } else {
      EXPECT_EQ(check_ecma_regex_syntax(pattern), engine_valid) << pattern;
    }
  }
}

TEST(EcmaFixture, TranslatedPatternsMatchAsTheEngineMatches) {
  const json::Array& cases = section("matches");
  ASSERT_GT(cases.size(), 100u);
  // Counts inputs, not patterns, that reach the automaton.
  std::size_t automaton_checked = 0;
  for (const json::Value& entry : cases) {
    const std::string& pattern = entry.get("pattern")->as_string();
    const auto translated = translate_ecma_pattern(pattern);
    ASSERT_TRUE(translated) << pattern;
    const auto backtracking = build_backtracking_regex(translated->text(), {});
    ASSERT_TRUE(backtracking) << pattern << " -> " << translated->text();
    // Look-around and back-references are the backtracking engine's alone.
    const auto automaton = build_automaton_regex(translated->text(), {});
    for (const json::Value& input : entry.get("inputs")->as_array()) {
      // Each input is a pair: the text, then whether the engine matched it.
      const std::string& text = input.as_array()[0].as_string();
      const bool expected = input.as_array()[1].as_bool();
      EXPECT_EQ(backtracking_is_match(**backtracking, text).matched(), expected)
          << "backtracking " << pattern << " on \"" << text << "\"";
      if (automaton) {
        ++automaton_checked;
        EXPECT_EQ(automaton_is_match(**automaton, text).matched(), expected)
            << "automaton " << pattern << " on \"" << text << "\"";
      }
    }
  }
  // Patterns the automaton cannot build are skipped without a failure, so this floor keeps the
  // comparison from quietly covering next to nothing.
  EXPECT_GT(automaton_checked, 1000u);
}

}  // namespace
}  // namespace kestrova::validator::regex
