// Runs the JSON-Schema-Test-Suite against the validator and compares the failing cases with a
// committed list of expected failures.
//
// Usage: json_schema_conformance [SUITE_DIR] [--expected FILE] [--write-expected FILE] [--quiet]
//                                [--engine backtracking|automaton] [--compare-fusion]
//        json_schema_conformance SUITE_DIR --answers
//
// With --compare-fusion every schema is compiled a second time with keyword fusion off, and a case
// fails when the two compiles disagree: one compiles and the other does not, or for some instance
// the answers of is_valid, the first error of validate or the errors of iter_errors (message,
// instance location, keyword location, evaluation path) differ. The evaluation output (every node
// with its validity, paths, errors and annotations, in order) is compared with a third compile
// that leaves out only the fused array check: the fused "properties"/"required" pair lists
// "required" beside its property children, so only the array check promises identical output.
//
// The suite is SUITE_DIR, else $KESTROVA_CONFORMANCE_DATA, else <data dir>/json-schema-test-suite.
// Every .json file under tests/<draft>/ is run (optional/ and optional/format/ too when present;
// format assertion is on under optional/format/). http://localhost:1234/ is served from remotes/.
// Each test is checked six ways: is_valid, validate, iter_errors, trace, trace_answer and the
// structured evaluation must agree with the expected validity (support/entry_points.h).
//
// With --answers nothing is compared: every schema is compiled in the four configurations (both
// pattern engines, fusion on and off) and every test's answers are listed, one line each,
//   ANSWERS <draft>/<file> | <case description> | <test index> | <configuration>=<letters> ...
// with one letter per entry point (v, i, u undecided, E a broken invariant) or "compile-error",
// each case's lines after "CASE <draft>/<file> | <case description>" (written out before the case
// runs, so that a case that ends the process is the last one named);
// a compile error adds "COMPILE <draft>/<file> | <case description> | <configuration> | <message>"
// and a broken invariant "THROWN <draft>/<file> | <case description> | <test index> |
// <configuration> | <message>". A test's "valid" is not read. The schema differential
// (tests/python/schema_pairs.py) answers its generated cases this way.
//
// The list holds one case per line, "<draft>/<file> | <case description> | <reason>"; '#' starts a
// comment. A case is failing when any of its tests fails. The run fails when a case fails that the
// list does not name, and when a listed case passes (so the list shrinks as keywords land). Exit
// code 77 means the suite's data is missing.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "validator/compiler/dispatch.h"
#include "validator/compiler/driver.h"
#include "validator/node/options.h"
#include "validator/referencing/draft.h"
#include "validator/regex/engines.h"
#include "support/entry_points.h"
#include "support/evaluation_listing.h"
#include "support/suite_remotes.h"

namespace fs = std::filesystem;
using namespace kestrova;
using validator::Draft;

namespace {

constexpr int kSkipped = 77;

using test_support::DraftFolder;
constexpr const auto& kDrafts = test_support::kSuiteDrafts;

using test_support::RemotesRetriever;

struct CaseResult {
  std::string key;  // "<draft>/<file> | <description>"
  std::string reason;
  std::size_t failed_tests = 0;
};

struct DraftTally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
};

// The reason a case fails to compile.
std::string compile_failure_reason(const validator::CompileError& error) {
  return "compile error: " + error.message();
}

std::string test_failure(const validator::Validator& compiled, const json::Value& data,
                         bool expected) {
  const test_support::EntryAnswers answers = test_support::answer_every_entry_point(compiled, data);
  if (!answers.thrown.empty()) return "broken invariant: " + answers.thrown;
  const char want = expected ? 'v' : 'i';
  if (answers.letters[0] != want) {
    return expected ? "valid instance rejected" : "invalid instance accepted";
  }
  for (std::size_t entry = 1; entry < answers.letters.size(); ++entry) {
    if (answers.letters[entry] != want) {
      return std::string(test_support::kEntryPoints[entry]) + " disagrees with is_valid";
    }
  }
  return {};
}

// One compile error as the fused and the unfused compile must both report it.
std::string error_text(const validator::CompileError& error) {
  return error.message() + " by " + std::string(error.keyword_location().text());
}

// One error as the fused and the unfused validator must both report it.
std::string error_text(const validator::ValidationError& error) {
  return error.message() + " @" + std::string(error.instance_location().text()) + " by " +
         std::string(error.keyword_location().text()) + " via " +
         std::string(error.evaluation_path().text());
}

// Empty when the fused and the unfused validator agree on `data`, and the fused one's evaluation
// output equals that of the compile without the fused array check (`arrays_unfused`).
std::string fusion_difference(const validator::Validator& fused, const validator::Validator& unfused,
                              const validator::Validator& arrays_unfused,
                              const json::Value& data) {
  if (fused.is_valid(data) != unfused.is_valid(data)) return "fusion off: is_valid differs";
  const validator::BoxedError first_fused = fused.validate(data);
  const validator::BoxedError first_unfused = unfused.validate(data);
  if ((first_fused == nullptr) != (first_unfused == nullptr) ||
      (first_fused && error_text(*first_fused) != error_text(*first_unfused))) {
    return "fusion off: validate differs";
  }
  std::vector<std::string> fused_errors;
  for (const auto& error : fused.iter_errors(data)) fused_errors.push_back(error_text(*error));
  std::vector<std::string> unfused_errors;
  for (const auto& error : unfused.iter_errors(data)) unfused_errors.push_back(error_text(*error));
  if (fused_errors != unfused_errors) return "fusion off: iter_errors differs";
  if (test_support::evaluation_listing(fused, data) !=
      test_support::evaluation_listing(arrays_unfused, data)) {
    return "fusion off: evaluation output differs";
  }
  return {};
}

std::vector<fs::path> suite_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One test file's cases (a JSON array), or nothing when the file cannot be read as one (said on stderr).
std::optional<json::Value> read_suite_cases(const fs::path& file) {
  const auto text = kestrova::testing::read_text_file(file);
  auto cases = text ? json::read_json(*text) : core::Result<json::Value, json::ReadError>();
  if (!text || !cases || !cases->is_array()) {
    std::cerr << "unreadable test file " << file << "\n";
    return std::nullopt;
  }
  return std::move(*cases);
}

std::map<std::string, std::string> read_expected(const fs::path& path) {
  std::map<std::string, std::string> expected;
  const auto text = kestrova::testing::read_text_file(path);
  if (!text) return expected;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t last = line.rfind(" | ");
    if (last == std::string::npos) continue;
    expected.emplace(line.substr(0, last), line.substr(last + 3));
  }
  return expected;
}

// The options a suite case compiles with: the folder's draft unless the schema names its own.
validator::ValidationOptions case_options(const core::Ref<RemotesRetriever>& retriever,
                                          Draft draft, const json::Value& schema) {
  validator::ValidationOptions options;
  options.retriever = retriever;
  options.draft = draft;
  if (const json::Value* dialect = schema.get("$schema"); dialect && dialect->is_string()) {
    options.draft = validator::referencing::draft_for_dialect_uri(dialect->as_string());
  }
  return options;
}

// --answers: every test's answers in every configuration, nothing compared.
int list_answers(const fs::path& suite, const core::Ref<RemotesRetriever>& retriever) {
  using test_support::kConfigurations;
  for (const DraftFolder& folder : kDrafts) {
    const fs::path root = suite / "tests" / std::string(folder.name);
    if (!fs::is_directory(root)) continue;
    for (const fs::path& file : suite_files(root)) {
      const std::string relative =
          std::string(folder.name) + "/" + fs::relative(file, root).generic_string();
      const auto cases = read_suite_cases(file);
      if (!cases) return 2;
      for (const json::Value& test_case : cases->as_array()) {
        const json::Value* schema = test_case.get("schema");
        const json::Value* tests = test_case.get("tests");
        const json::Value* description = test_case.get("description");
        if (!schema || !tests || !tests->is_array() || !description) continue;
        const std::string key = relative + " | " + description->as_string();
        // Written out before the case runs: when a case ends the process, the last line names it.
        std::cout << "CASE " << key << std::endl;
        const validator::ValidationOptions options = case_options(retriever, folder.draft, *schema);
        std::vector<std::optional<validator::Validator>> compiled;
        for (const auto& configuration : kConfigurations) {
          std::string failure;
          try {
            auto built = validator::compile_validator(test_support::configured(options, configuration),
                                                      *schema);
            if (built) {
              compiled.emplace_back(std::move(*built));
              continue;
            }
            failure = error_text(*built.error());
          } catch (const std::exception& error) {
            failure = std::string("broken invariant: ") + error.what();
          }
          compiled.emplace_back(std::nullopt);
          std::cout << "COMPILE " << key << " | " << configuration.name << " | " << failure << "\n";
        }
        std::size_t index = 0;
        for (const json::Value& test : tests->as_array()) {
          const json::Value* data = test.get("data");
          if (!data) continue;
          std::string line = "ANSWERS " + key + " | " + std::to_string(index) + " |";
          for (std::size_t at = 0; at < kConfigurations.size(); ++at) {
            line += " " + std::string(kConfigurations[at].name) + "=";
            if (!compiled[at]) {
              line += "compile-error";
              continue;
            }
            const test_support::EntryAnswers answers =
                test_support::answer_every_entry_point(*compiled[at], *data);
            line += answers.letters;
            if (!answers.thrown.empty()) {
              std::cout << "THROWN " << key << " | " << index << " | " << kConfigurations[at].name
                        << " | " << answers.thrown << "\n";
            }
          }
          std::cout << line << "\n";
          ++index;
        }
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> suite;
  std::optional<fs::path> expected_path;
  std::optional<fs::path> write_path;
  bool quiet = false;
  validator::regex::PatternOptions engine = validator::regex::BacktrackingSettings{};
  bool compare_fusion = false;
  bool answers = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--engine" && i + 1 < argc) {
      const std::string_view name = argv[++i];
      if (name == "automaton") {
        engine = validator::regex::AutomatonSettings{};
      } else if (name != "backtracking") {
        std::cerr << "unknown engine " << name << " (backtracking or automaton)\n";
        return 2;
      }
    } else if (arg == "--expected" && i + 1 < argc) {
      expected_path = argv[++i];
    } else if (arg == "--write-expected" && i + 1 < argc) {
      write_path = argv[++i];
    } else if (arg == "--compare-fusion") {
      compare_fusion = true;
    } else if (arg == "--answers") {
      answers = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      suite = fs::path(arg);
    }
  }
  if (!suite) {
    if (const char* env = std::getenv("KESTROVA_CONFORMANCE_DATA"); env && *env) {
      suite = fs::path(env);
    } else {
      suite = fs::path(KESTROVA_DATA_DIR) / "json-schema-test-suite";
    }
  }
  if (!fs::is_directory(*suite / "tests")) {
    std::cout << "JSON-Schema-Test-Suite not found at " << suite->string()
              << " (pass a directory or set KESTROVA_CONFORMANCE_DATA); skipped\n";
    return kSkipped;
  }

  const auto retriever = core::make_ref<RemotesRetriever>(*suite / "remotes");
  if (answers) return list_answers(*suite, retriever);
  std::vector<CaseResult> failing;
  std::map<std::string, DraftTally> tallies;

  for (const DraftFolder& folder : kDrafts) {
    const fs::path root = *suite / "tests" / std::string(folder.name);
    if (!fs::is_directory(root)) continue;
    DraftTally& tally = tallies[std::string(folder.name)];
    for (const fs::path& file : suite_files(root)) {
      const std::string relative =
          std::string(folder.name) + "/" + fs::relative(file, root).generic_string();
      const auto cases = read_suite_cases(file);
      if (!cases) {
        ++tally.skipped;
        continue;
      }
      const bool assert_formats = relative.find("/optional/format/") != std::string::npos;
      for (const json::Value& test_case : cases->as_array()) {
        const json::Value* schema = test_case.get("schema");
        const json::Value* tests = test_case.get("tests");
        const json::Value* description = test_case.get("description");
        if (!schema || !tests || !tests->is_array() || !description) {
          ++tally.skipped;
          continue;
        }
        validator::ValidationOptions options = case_options(retriever, folder.draft, *schema);
        options.pattern_options = engine;
        if (assert_formats) options.validate_formats = true;
        CaseResult result{relative + " | " + description->as_string(), {}, 0};
        auto compiled = validator::compile_validator(options, *schema);
        std::optional<core::Result<validator::Validator, validator::BoxedCompileError>> unfused;
        std::optional<core::Result<validator::Validator, validator::BoxedCompileError>> arrays_unfused;
        if (compare_fusion) {
          validator::ValidationOptions unfused_options = options;
          unfused_options.fuse_keywords = false;
          unfused.emplace(validator::compile_validator(unfused_options, *schema));
          validator::ValidationOptions arrays_options = options;
          arrays_options.fuse_array_keywords = false;
          arrays_unfused.emplace(validator::compile_validator(arrays_options, *schema));
        }
        for (const json::Value& test : tests->as_array()) {
          const json::Value* data = test.get("data");
          const json::Value* valid = test.get("valid");
          if (!data || !valid || !valid->is_bool()) {
            ++tally.skipped;
            continue;
          }
          std::string failure;
          if (!compiled) {
            failure = compile_failure_reason(*compiled.error());
          } else {
            failure = test_failure(*compiled, *data, valid->as_bool());
          }
          if (failure.empty() && unfused) {
            if (compiled.has_value() != unfused->has_value() ||
                compiled.has_value() != arrays_unfused->has_value()) {
              failure = "fusion off: compiles differently";
            } else if (!compiled) {
              if (error_text(*compiled.error()) != error_text(*unfused->error())) {
                failure = "fusion off: compile error differs";
              }
            } else {
              failure = fusion_difference(*compiled, **unfused, **arrays_unfused, *data);
            }
          }
          if (failure.empty()) {
            ++tally.passed;
            continue;
          }
          ++tally.failed;
          ++result.failed_tests;
          if (result.reason.empty()) {
            const json::Value* what = test.get("description");
            result.reason = compiled ? failure + " (" + (what ? what->as_string() : "?") + ")"
                                     : failure;
          }
        }
        if (result.failed_tests > 0) failing.push_back(std::move(result));
      }
    }
  }

  for (const auto& [name, tally] : tallies) {
    std::cout << name << ": " << tally.passed << " passed, " << tally.failed << " failed, "
              << tally.skipped << " skipped\n";
  }
  if (!quiet) {
    for (const CaseResult& result : failing) {
      std::cout << "FAIL " << result.key << " | " << result.reason << " [" << result.failed_tests
                << " tests]\n";
    }
  }

  if (write_path) {
    std::ofstream out(*write_path);
    out << "# Cases of the JSON-Schema-Test-Suite expected to fail, one per line:\n"
        << "# <draft>/<file> | <case description> | <reason>\n";
    for (const CaseResult& result : failing) out << result.key << " | " << result.reason << "\n";
  }

  if (!expected_path) return 0;
  const auto expected = read_expected(*expected_path);
  std::set<std::string> failing_keys;
  for (const CaseResult& result : failing) failing_keys.insert(result.key);
  int differences = 0;
  for (const CaseResult& result : failing) {
    if (!expected.contains(result.key)) {
      std::cout << "UNEXPECTED FAILURE " << result.key << " | " << result.reason << "\n";
      ++differences;
    }
  }
  for (const auto& [key, reason] : expected) {
    if (!failing_keys.contains(key)) {
      std::cout << "NOW PASSING, remove from the list: " << key << " | " << reason << "\n";
      ++differences;
    }
  }
  std::cout << failing.size() << " failing cases, " << expected.size() << " expected, "
            << differences << " differences\n";
  return differences == 0 ? 0 : 1;
}
