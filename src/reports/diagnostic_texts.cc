// Texts by kind and case. Titles, effects, leads and fixed sentences are static; only the spans,
// the combined text and the suggestions that carry a value are built per call.
#include "reports/diagnostic_texts.h"

#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "core/overloaded.h"
#include "core/quoted_input.h"
#include "openapi/model/diagnostics.h"
#include "openapi/route/path_router.h"
#include "text/uri.h"

namespace kestrova::reports {

namespace {

// The explanation shared by warnings about a schema that is measured but not fully analysed. It is
// a complete sentence, so a more exact reason can be appended after a space.
constexpr std::string_view kGap =
    "Coverage is recorded, but Kestrova cannot tell which constraints in this schema no value can satisfy, so such "
    "a constraint shows as untested rather than impossible.";
// What lets a stopped analysis finish: its bounds count the combinations it multiplies out and the
// levels it descends.
constexpr char kStoppedFix[] =
    "To have it analysed in full, simplify the schema: fewer `anyOf` or `oneOf` branches combined under `allOf`, "
    "or less nesting.";
// The end of a sentence whose subject not_measured_sentence supplies; it has no leading space, so
// the formats put one before it.
constexpr std::string_view kNotMeasuredTail = "is not measured; the rest of the operation is.";
constexpr std::string_view kAnalysisIncomplete = "measured, analysis incomplete";
constexpr std::string_view kNotMeasured = "not measured";
constexpr std::string_view kNotStatus = "This response is not measured.";

// A suggestion as it reads, with the contents of its code spans marked. A fixed text is taken as
// written; `quoted` fills the "{}" of a pattern with values in order.
struct Suggestion {
  std::string text;
  // Byte ranges into `text`, each covering what stands between a pair of backticks, without the
  // backticks themselves.
  std::vector<CodeRange> code;

  Suggestion() = default;
  // Converts implicitly, so that a literal can stand wherever a Suggestion is expected, and goes
  // through `fill` so that its code spans are marked too.
  Suggestion(const char* fixed);  // NOLINT(google-explicit-constructor): fixed suggestions read as texts
};

// Copies the pattern, puts the values in place of "{}" and notes the code spans on the way. A
// value is appended whole and not scanned, so backticks or braces inside it neither open a span
// nor take another value. Once the values run out, a further "{}" stays as written; surplus values
// are ignored.
Suggestion fill(std::string_view pattern, std::span<const std::string_view> values) {
  Suggestion suggestion;
  std::string& text = suggestion.text;
  // While a span is open, the offset in the output of its first byte after the backtick. Offsets
  // refer to the output, not the pattern, because filled values change the length.
  std::optional<std::size_t> open;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '`') {
      if (open) {
        // For "Add `{}`." with the value "schema", `open` is 5 and the text is 11 bytes long when
        // the closing backtick is met, which gives the range 5, length 6. A backtick without a
        // partner leaves no range.
        suggestion.code.push_back(CodeRange{*open, text.size() - *open});
        open.reset();
      } else {
        open = text.size() + 1;
      }
      text.push_back('`');
    } else if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < values.size()) {
      text += values[next++];
      // Skips the closing brace, which belongs to the placeholder just filled.
      ++i;
    } else {
      text.push_back(pattern[i]);
    }
  }
  return suggestion;
}

Suggestion::Suggestion(const char* fixed) : Suggestion(fill(fixed, {})) {}

// The span looks at the list's own array, which lives until the call ends. That is enough, since
// `fill` copies the values into the new text.
Suggestion quoted(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return fill(pattern, std::span(values.begin(), values.size()));
}

Suggestion media_type_suggestion(std::string_view value) {
  return quoted("Write `{}` as type/subtype, such as `application/json`.", {value});
}

// Goes by the first letter, lower case only: "object" gives "an", "string" gives "a". An empty
// word gets "a".
std::string_view article(std::string_view word) {
  if (word.empty()) return "a";
  switch (word.front()) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return "an";
    default: return "a";
  }
}

// The default is worded for the querystring location. A body also lands there, so
// not_measured_sentence deals with bodies before it calls this.
std::string_view location_label(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::Path: return "Path parameter";
    case ParameterLocation::Query: return "Query parameter";
    case ParameterLocation::Header: return "Header";
    case ParameterLocation::Cookie: return "Cookie";
    case ParameterLocation::FormData: return "Form field";
    default: return "Querystring parameter";
  }
}

// When spans are joined into one text the lead of the first one is left out, so this dash does not
// appear there and the value stands alone.
std::vector<DetailSpan> single_span(std::string_view value) { return {DetailSpan{std::string(value), "—"}}; }

// A pattern as the texts quote it: as much of it as a message quotes of any input, so that a
// pattern of megabytes does not make every text that names it as long.
std::vector<DetailSpan> pattern_span(std::string_view pattern) { return single_span(core::quoted_input(pattern).view()); }

// Characters a "$ref" may hold as written; everything else (every non-ASCII character included) is
// named with its percent-encoded form.
bool allowed_in_reference(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // "%" is in the set, so a character that is already percent-encoded is not reported a second
  // time, and neither are the "#" and "/" of an ordinary pointer.
  return std::string_view("-._~!$&'()*+,;=:@/?%#").find(static_cast<char>(c)) != std::string_view::npos;
}

// The length of the UTF-8 sequence that starts with `lead`, cut to what is left of the text; a
// byte that starts no sequence stands alone.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte alone decides: 0xC3, which starts "é", gives 2. A continuation byte (0x80 to
  // 0xBF) and anything from 0xF8 up count as 1.
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  // Cuts a sequence broken off at the end of the text. The result is at least 1 for a valid `at`,
  // so a caller that steps by it makes progress.
  return std::min(length, text.size() - at);
}

// Names the characters of a reference that must be encoded, or returns nothing when there are
// none, which leaves the caller to give its general advice. For "#/a b|c" the result is "Write ` `
// as `%20` and `|` as `%7C` in the `$ref`."
std::optional<Suggestion> bad_character_suggestion(std::string_view reference) {
  std::vector<std::string_view> seen;
  for (std::size_t at = 0; at < reference.size();) {
    const std::size_t length = sequence_length(reference, at);
    const std::string_view character = reference.substr(at, length);
    at += length;
    // Only a single byte can be allowed; a longer sequence is a non-ASCII character and is
    // reported whatever it is.
    if (length == 1 && allowed_in_reference(static_cast<unsigned char>(character[0]))) continue;
    // A character that occurs several times is named once, in the order of first appearance.
    if (std::find(seen.begin(), seen.end(), character) == seen.end()) seen.push_back(character);
  }
  if (seen.empty()) return std::nullopt;
  // All encodings are built before the phrases below take views of them. Adding one later could
  // reallocate the vector and leave those views dangling.
  std::vector<std::string> encodings;
  for (std::string_view character : seen) {
    std::string& encoded = encodings.emplace_back();
    // The cast keeps bytes from 0x80 up from being formatted as negative numbers where char is
    // signed. Each byte gets its own "%XX", so "é" becomes "%C3%A9".
    for (char byte : character) encoded += fmt::format("%{:02X}", static_cast<unsigned char>(byte));
  }
  // One phrase per character: "a backtick as `%60`" or "`é` as `%C3%A9`"; the last one after "and".
  std::string pattern = "Write ";
  std::vector<std::string_view> values;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Three characters are joined as "A, B and C", two as "A and B".
    if (i != 0) pattern += i + 1 == seen.size() ? " and " : ", ";
    // A backtick cannot be shown inside a code span fenced with backticks, so it is named in
    // words. Its phrase has one placeholder, not two, and so adds one value instead of two;
    // pattern and values must stay in step.
    if (seen[i] == "`") {
      pattern += "a backtick as `{}`";
    } else {
      pattern += "`{}` as `{}`";
      values.push_back(seen[i]);
    }
    values.push_back(encodings[i]);
  }
  pattern += " in the `$ref`.";
  return fill(pattern, values);
}

// The wording follows the number of allowed values. None gives a general sentence with the field's
// name, one gives a plain replacement, and three give "Replace `x` with `a`, `b` or `c`."
Suggestion allowed_values_suggestion(const kinds::UnexpectedValue& kind) {
  if (kind.allowed.empty()) {
    return quoted("Replace `{}` with a value this OpenAPI version allows for `{}`.", {kind.value, kind.field});
  }
  if (kind.allowed.size() == 1) return quoted("Replace `{}` with `{}`.", {kind.value, kind.allowed.front()});
  std::string pattern = "Replace `{}` with `{}`";
  std::vector<std::string_view> values{kind.value, kind.allowed.front()};
  // Starts at 1 because the first allowed value is already in the pattern. Each round adds one
  // placeholder and one value, in the same order, and the last is joined with "or".
  for (std::size_t i = 1; i < kind.allowed.size(); ++i) {
    pattern += i + 1 == kind.allowed.size() ? " or `{}`" : ", `{}`";
    values.push_back(kind.allowed[i]);
  }
  pattern += '.';
  return fill(pattern, values);
}

// Offers a corrected key when raising "x" to "X" is all it takes: "2xx" gives "2XX". With "20a"
// nothing changes, and "2x" is too short, so both get the general advice.
Suggestion status_key_suggestion(std::string_view key) {
  std::string copy(key);
  for (char& c : copy) {
    if (c == 'x') c = 'X';
  }
  const bool usable = copy != key && copy.size() == 3 &&
                      std::all_of(copy.begin(), copy.end(), [](char c) { return c == 'X' || (c >= '0' && c <= '9'); });
  if (usable) return quoted("Write the key as `{}`.", {copy});
  return "Use only digits and an uppercase `X` in the key, such as `200` or `2XX`.";
}

// Folds A to Z by hand, so the result does not depend on the locale; other bytes must match
// exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Replaces matches from left to right, without overlap, and does not search inside what it
// inserted: "{a}{b}{c}" with "}{" replaced by "}-{" becomes "{a}-{b}-{c}". The pattern must not be
// empty, since an empty one would match at the same place for ever.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(pattern, at);
    if (found == std::string_view::npos) {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, found - at);
    out += replacement;
    at = found + pattern.size();
  }
}

// Texts of one diagnostic before the combined text is formed.
struct Parts {
  // Title and effect are views and own nothing. The describers below fill them with literals and
  // constants, which outlive the Parts.
  std::string_view title;
  std::string_view effect;
  std::string explanation;
  Suggestion suggestion;
  std::vector<DetailSpan> spans;
  // A message the diagnostic itself carries, borrowed from it. It stays apart from the
  // explanation, because describe_diagnostic does not put it in the combined text.
  std::optional<std::string_view> detail;
};

// The visitor that describe_diagnostic applies to a diagnostic's kind. There is an overload per
// kind, and std::visit does not compile if one of the variant's kinds cannot be handled, so a new
// kind needs its texts here. Severity and place are not part of the kind, so overloads read them
// from the diagnostic held by reference.
class Describer {
 public:
  explicit Describer(const ReportedDiagnostic& d) : d_(d) {}

  // The "{1,8192}" in the suggestion stays as written, since `fill` treats nothing but an empty
  // pair of braces as a placeholder.
  Parts operator()(const kinds::InvalidPattern& k) const {
    return {"Pattern could not be analysed", kAnalysisIncomplete, std::string(kGap),
            "Simplify the pattern: large repetition bounds such as `{1,8192}` are the usual cause.",
            pattern_span(k.pattern), {}};
  }
  // A character that needs encoding is the more exact finding, so its advice is preferred; the
  // general one is used when every character may stand as written.
  Parts operator()(const kinds::UnresolvableReference& k) const {
    auto suggestion = bad_character_suggestion(k.reference);
    return by_severity("Reference cannot be resolved",
                       suggestion ? std::move(*suggestion) : "Point the `$ref` at a definition that exists.",
                       single_span(k.reference));
  }
  Parts operator()(const kinds::UnresolvablePointer& k) const {
    return by_severity("Reference target does not exist", "Point the reference at a schema that exists.",
                       {DetailSpan{std::string(k.pointer), "— nothing at"}});
  }
  Parts operator()(const kinds::UnresolvableAnchor& k) const {
    return by_severity("Reference anchor does not exist",
                       quoted("Add `\"$anchor\": \"{}\"` to the schema the reference means.", {k.anchor}),
                       {DetailSpan{std::string(k.anchor), "— no anchor named"}});
  }
  // A warning means the schema is measured but not fully analysed, anything else that the entry is
  // not measured. Both cases show the same location and pass the validator's message on as the
  // detail. An empty path is the root of the schema and is written out, because an empty span
  // would show nothing.
  Parts operator()(const kinds::InvalidSchema& k) const {
    std::vector<DetailSpan> spans{
        DetailSpan{k.schema_path.empty() ? std::string("(schema root)") : std::string(k.schema_path), "at"}};
    const Suggestion suggestion = "Correct the keyword at the location shown.";
    if (d_.severity == Severity::Warning) {
      return {"Schema could not be analysed", kAnalysisIncomplete, std::string(kGap), suggestion, spans, k.message};
    }
    return {"Schema is not valid", kNotMeasured, not_measured_sentence(d_), suggestion, spans, k.message};
  }
  // The form of the reference picks the reason and the advice. A URI scheme is tested first, then
  // a leading "#", and what remains is taken as another file.
  Parts operator()(const kinds::UnsupportedReference& k) const {
    enum { Fetch, Inside, OtherFiles } reason_case;
    std::string reason;
    if (text::has_uri_scheme(k.reference)) {
      reason_case = Fetch;
      reason = fmt::format("Kestrova never fetches `{}`.", k.reference);
    } else if (k.reference.starts_with('#')) {
      reason_case = Inside;
      reason = "Inside a schema, Kestrova follows `#/...` locations, `#anchor` anchors and local files.";
    } else {
      reason_case = OtherFiles;
      reason = "Kestrova reads other files only for a specification loaded from a file.";
    }
    Suggestion suggestion;
    // A bare "#" falls under Inside but gets its own advice: it is to name the schema's location,
    // whereas other fragments are advised to copy their target.
    if (k.reference == "#") {
      suggestion = "Point the `$ref` at the schema's own location, such as `#/components/schemas/Node`.";
    } else if (reason_case == OtherFiles) {
      suggestion = "Load the specification from its file, or copy the target into this document and point the `$ref` "
                   "at the copy.";
    } else {
      suggestion = "Copy the target into this document and point the `$ref` at the copy.";
    }
    Parts parts = by_severity("Reference not followed", std::move(suggestion), single_span(k.reference));
    // The reason follows the explanation that by_severity chose, so the reader learns first what
    // it means for coverage and then why the reference was not followed.
    parts.explanation = fmt::format("{} {}", parts.explanation, reason);
    return parts;
  }
  Parts operator()(const kinds::ReferenceLoop& k) const {
    return not_measured("$ref chain loops back on itself", "Point one `$ref` of the chain at the definition itself.",
                        single_span(k.reference));
  }
  // The effect names the pattern, not the whole entry, because the other keywords of the schema
  // are still measured. That is also why the explanation is written here and does not come from
  // not_measured.
  Parts operator()(const kinds::UncompilablePattern& k) const {
    std::vector<DetailSpan> spans = pattern_span(k.pattern);
    if (!k.schema_path.empty()) spans.push_back(DetailSpan{std::string(k.schema_path), "at"});
    // A valid ECMA-262 pattern that the engine refuses says why (a look-behind of variable length
    // on a PCRE2 before 10.43, a pattern past the engine's size bounds) in the detail message.
    std::optional<std::string_view> refusal;
    // An empty refusal must leave the detail unset, since an empty string would count as a message
    // that is there.
    if (!k.refusal.empty()) refusal = k.refusal;
    return {"Pattern cannot be compiled", "pattern not measured", "This `pattern` is not measured; the rest of the schema is.",
            "Correct the regular expression.", std::move(spans), refusal};
  }
  // Special cases come first, and the last return handles any other field. For "responses" and
  // "produces" the explanation is written out, as more is lost than the single entry that
  // not_measured would name.
  Parts operator()(const kinds::UnexpectedType& k) const {
    // The expected type tells the two "$ref" cases apart: "string" is about the reference itself,
    // "object" about what it leads to.
    if (k.field == "$ref" && k.expected == "string") {
      return not_measured("$ref is not a string",
                          "Write the `$ref` as a string, such as `\"#/components/schemas/Pet\"`.", {});
    }
    if (k.field == "$ref" && k.expected == "object") {
      return not_measured("$ref target is not an object", "Point the `$ref` at a Request Body Object.", {});
    }
    if (k.field == "responses") {
      return {"responses is not an object", kNotMeasured, "No response of this operation is measured.",
              "Write `responses` as an object keyed by status code, such as `{\"200\": {...}}`.", {}, {}};
    }
    if (k.field == "produces") {
      return {"produces is not a list", kNotMeasured, "No response body of this operation is measured.",
              "Write `produces` as a list of media types, such as `[\"application/json\"]`.", {}, {}};
    }
    // Applies to warnings alone; with any other severity `deprecated` goes on to the general text
    // below. At an operation the sentence names it, as in "Operation `GET /pets` is measured",
    // elsewhere it says "It".
    if (k.field == "deprecated" && d_.severity == Severity::Warning) {
      std::string explanation =
          d_.location.place == DiagnosticPlace::Operation
              ? fmt::format("Operation `{} {}` is measured; `deprecated` is ignored.", method_text(), d_.location.path)
              : std::string("It is measured; `deprecated` is ignored.");
      return {"deprecated is not a boolean", "measured, flag ignored", std::move(explanation),
              "Change `deprecated` to a boolean.", {}, {}};
    }
    // The title ends open and reads on into the first span, whose lead is empty for that reason.
    // With `required` and "boolean" the joined spans read "required — expected boolean" and the
    // suggestion "Change `required` to a boolean."
    return not_measured("Wrong type for", quoted("Change `{}` to {} {}.", {k.field, article(k.expected), k.expected}),
                        {DetailSpan{std::string(k.field), ""}, DetailSpan{std::string(k.expected), "— expected"}});
  }
  // The field selects the case, and severity, place or the form of the value refines it. The
  // parameter test for "content" must come before the general one, which treats the value as a
  // media type of a response.
  Parts operator()(const kinds::UnexpectedValue& k) const {
    if (k.field == "additionalOperations") {
      // The two findings on this field are told apart by severity: a warning is a method that is
      // not measured and needs no edit, anything else is a second declaration of the same method.
      if (d_.severity == Severity::Warning) {
        return {"Method not measured by Kestrova", "operation not measured",
                "Kestrova measures only GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE and QUERY, so this operation "
                "is not measured.",
                "No edit needed.", single_span(k.value), {}};
      }
      return {"Operation declared twice", kNotMeasured,
              "This `additionalOperations` entry is not measured; the other operation for this method is.",
              quoted("Remove `{}` from `additionalOperations`.", {k.value}), single_span(k.value), {}};
    }
    if (k.field == "content" && d_.location.place == DiagnosticPlace::Parameter) {
      return not_measured("Parameter content must hold exactly one media type",
                          k.value == "{}" ? "Add one media type with a `schema` under `content`."
                                          : "Keep exactly one media type under `content`.",
                          single_span(k.value));
    }
    if (k.field == "content") {
      constexpr std::string_view kDuplicates = " duplicates ";
      // An overlap arrives as one text holding both media types with " duplicates " between them.
      // "text/a;v=1 duplicates text/a" is split into "text/a;v=1" and "text/a", and the first is
      // to be merged into the second. Without that word the value is a media type that could not
      // be read.
      if (const std::size_t at = k.value.find(kDuplicates); at != std::string_view::npos) {
        const std::string_view first = k.value.substr(0, at);
        const std::string_view second = k.value.substr(at + kDuplicates.size());
        return {"Response media types overlap", kNotMeasured,
                fmt::format("{} Kestrova matches media types without parameters such as `charset`, so responses of both "
                            "are measured against the `{}` schema.",
                            not_measured_sentence(d_), second),
                quoted("Merge `{}` into `{}`.", {first, second}),
                {DetailSpan{std::string(first), "—"}, DetailSpan{std::string(second), "duplicates"}}, {}};
      }
      return not_measured("Media type cannot be read", media_type_suggestion(k.value),
                          {DetailSpan{std::string(k.field), "in"}, DetailSpan{std::string(k.value), "—"}});
    }
    // Gives the same advice as for an unreadable media type under "content", but its own
    // explanation: at an operation, not_measured_sentence would speak of a parameter.
    if (k.field == "produces") {
      return {"Media type cannot be read", kNotMeasured, "Responses of this media type are not measured.",
              media_type_suggestion(k.value),
              {DetailSpan{std::string(k.field), "in"}, DetailSpan{std::string(k.value), "—"}}, {}};
    }
    // As with a wrong type, the title runs on into the field's name, so that span has an empty
    // lead.
    return not_measured("Unusable value in", allowed_values_suggestion(k),
                        {DetailSpan{std::string(k.field), ""}, DetailSpan{std::string(k.value), "—"}});
  }
  Parts operator()(const kinds::InvalidPercentEncoding& k) const {
    return not_measured("Reference is not decodable",
                        "Fix the percent-encoding in the `$ref` so that it decodes to UTF-8.", single_span(k.reference));
  }
  Parts operator()(const kinds::UnreadableReference& k) const {
    Parts parts = not_measured(
        "Referenced file could not be read",
        k.message == "Invalid JSON or YAML in referenced file"
            ? quoted("Fix the JSON or YAML syntax of `{}`.", {k.file})
            : Suggestion("Correct the file path in the `$ref`; it resolves from the directory of the file that holds "
                         "the `$ref`."),
        single_span(k.file));
    // The reader's own message goes along as the detail, because the explanation speaks of the
    // entry that is lost and not of what went wrong with the file.
    parts.detail = k.message;
    return parts;
  }
  // A parameter without `schema` gets a title of its own and no span, as the title says it all. A
  // body parameter is left to the general text, which names the field.
  Parts operator()(const kinds::MissingField& k) const {
    if (k.field == "schema" && d_.location.place == DiagnosticPlace::Parameter &&
        d_.location.parameter_location != ParameterLocation::Body) {
      return not_measured("Parameter has no schema", "Add `schema`.", {});
    }
    return not_measured("Missing field", quoted("Add `{}`.", {k.field}), single_span(k.field));
  }
  // `beside` tells what the parameter clashes with: another querystring parameter or ordinary
  // query parameters. Both are measured all the same, so the effect says "overlapping" and the
  // explanation is written here.
  Parts operator()(const kinds::QuerystringConflict& k) const {
    if (k.beside == ParameterLocation::Querystring) {
      return {"More than one querystring parameter", "measured, overlapping",
              "Each one is measured against the whole query string, which OpenAPI does not allow.",
              "Merge them into one `querystring` parameter.", {}, {}};
    }
    return {"querystring parameter beside query parameters", "measured, overlapping",
            "The `querystring` parameter is measured against the whole query string and each query parameter against "
            "its own key, which OpenAPI does not allow.",
            "Move the query parameters into the `querystring` schema.", {}, {}};
  }
  // A key such as "Default" is right but for its case and is told so; any other gets the general
  // form of a status key.
  Parts operator()(const kinds::InvalidStatusCode& k) const {
    return {"Response key is not a status code", kNotMeasured, std::string(kNotStatus),
            equals_ignoring_ascii_case(k.key, "default") ? "Write the key as `default`, in lowercase."
                                                         : "Write the key as three characters, such as `200` or `2XX`.",
            single_span(k.key), {}};
  }
  Parts operator()(const kinds::InvalidStatusCodeCharacter& k) const {
    return {"Bad character in status code", kNotMeasured, std::string(kNotStatus), status_key_suggestion(k.key),
            single_span(k.key), {}};
  }
  Parts operator()(const kinds::StatusCodeOutOfRange& k) const {
    return {"Status code out of range", kNotMeasured, std::string(kNotStatus),
            "Start the key with a digit from 1 to 5, such as `200` or `2XX`.", single_span(k.key), {}};
  }
  // The joined spans read "X — read as Y", followed by "at" and the schema's path. An empty path
  // adds no span, as there would be nothing after "at".
  Parts operator()(const kinds::UnknownDialect& k) const {
    std::vector<DetailSpan> spans{DetailSpan{std::string(k.dialect), "—"}, DetailSpan{std::string(k.assumed), "— read as"}};
    if (!k.schema_path.empty()) spans.push_back(DetailSpan{std::string(k.schema_path), "at"});
    return {"Unknown JSON Schema dialect", "measured, dialect assumed",
            "Coverage is measured as if this schema used the draft shown.",
            quoted("Set `$schema` to `{}`.", {k.assumed}), std::move(spans), {}};
  }
  Parts operator()(const kinds::UnknownDocumentDialect& k) const {
    return {"Unknown default JSON Schema dialect", "measured, dialect assumed",
            "Coverage is measured as if every schema without its own `$schema` used the draft shown.",
            quoted("Set `jsonSchemaDialect` to `{}`.", {k.assumed}),
            {DetailSpan{std::string(k.dialect), "—"}, DetailSpan{std::string(k.assumed), "— read as"}}, {}};
  }
  Parts operator()(const kinds::IgnoredDialect& k) const {
    return {"JSON Schema dialect ignored", "measured, dialect ignored",
            "OpenAPI 2.0 and 3.0 schemas do not read `$schema`, so coverage is measured under the draft shown.",
            "Remove `$schema`.",
            {DetailSpan{std::string(k.dialect), "—"}, DetailSpan{std::string(k.assumed), "— read as"}}, {}};
  }
  // Starts with texts that hold for any unsatisfiable schema and returns them when no causes were
  // recorded. Otherwise the visit replaces the explanation and the spans according to the form of
  // the causes, while title, effect and suggestion stay the same.
  Parts operator()(const kinds::Unsatisfiable& k) const {
    Parts parts{"No value can satisfy this schema", "nothing can be valid",
                "No value satisfies this schema, so every value sent here fails it.",
                "Change the schema so that some value satisfies it.", {}, {}};
    if (k.causes == nullptr) return parts;
    // Three forms are told apart: a schema written as `false`, one group of keywords that clash
    // together, and sides that exclude each other. A new form of cause needs a lambda here, or the
    // visit does not compile.
    std::visit(core::Overloaded{
                   [&](const coverage::FalseSchemaCause& cause) {
                     parts.explanation = "The schema is `false`, so every value sent here fails it.";
                     parts.spans.push_back(DetailSpan{"false", "— written as"});
                     if (!cause.pointer.empty()) parts.spans.push_back(DetailSpan{cause.pointer, "at"});
                   },
                   [&](const coverage::CauseGroup& group) {
                     parts.explanation =
                         "No value satisfies the keywords shown together, so every value sent here fails the schema.";
                     parts.spans = cause_group_spans("—", group);
                   },
                   [&](const coverage::CauseSides& sides) {
                     parts.explanation =
                         "No value satisfies both sides shown at once, so every value sent here fails the schema.";
                     parts.spans = cause_sides_spans(sides.sides);
                   },
               },
               k.causes->causes);
    return parts;
  }
  // Order matters: a warning with a reason is an analysis stopped at a limit, a warning without
  // one a construct that cannot be analysed, and anything else a meta-schema that cannot be found.
  // In the last case the entry is not measured at all.
  Parts operator()(const kinds::Unsupported& k) const {
    if (d_.severity == Severity::Warning && !k.reason.empty()) {
      return {"Schema analysis stopped at a limit", kAnalysisIncomplete,
              fmt::format("{} The analysis stopped at {}.", kGap, k.reason), kStoppedFix,
              single_span(k.reason),
              {}};
    }
    if (d_.severity == Severity::Warning) {
      return {"Schema construct not supported", kAnalysisIncomplete,
              fmt::format("{} Kestrova cannot analyse a construct in this schema.", kGap), "No edit needed.", {}, {}};
    }
    return not_measured(
        "Meta-schema cannot be resolved",
        quoted("Set `$schema` to a known dialect, such as `{}`.",
               {meta_schema_uri(validator::referencing::Draft::Draft202012)}),
        {});
  }
  // Covers two reasons. Too many parameters still leaves the path reachable as a last choice, so
  // its operations are measured; the other reason means that no URL matches it.
  Parts operator()(const kinds::Unroutable& k) const {
    if (k.reason == kinds::UnroutableReason::TooManyParameters) {
      // The most a path may have is one below the router's limit, and both the explanation and the
      // suggestion quote this number.
      constexpr std::size_t kMost = openapi::PathRouter::kParameterLimit - 1;
      const std::string_view path = d_.location.path;
      std::size_t parameters = 0;
      // Visits the pieces between slashes. The bound includes path.size(), so that the empty piece
      // after a trailing slash is visited too; the last piece sets `at` past the end and stops the
      // loop. "/a/{b}/{c}" gives "", "a", "{b}" and "{c}", hence 2 parameters.
      for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(at, end - at);
        // Counts a piece that starts and ends with braces and has something between them. "{}",
        // "{*rest}" and "v{b}" do not count.
        if (piece.size() > 2 && piece.front() == '{' && piece.back() == '}' && piece[1] != '*') ++parameters;
        at = end + 1;
      }
      return {"Path has more parameters than the router takes", "matched after the routed paths",
              fmt::format("The router takes paths of at most {} parameters, so a request reaches this path only when "
                          "no other path fits it; its operations are measured.",
                          kMost),
              quoted("Write the segments that never vary as literals, leaving at most {} parameters.",
                     {fmt::format("{}", kMost)}),
              single_span(fmt::format("{} parameters", parameters)), {}};
    }
    return {"Path cannot be matched", "no request URL matches",
            "No request URL matches this path, so traffic recorded by URL never reaches its operations.",
            "Close the `{` with a `}`.", single_span("unclosed {"), {}};
  }
  Parts operator()(const kinds::AdjacentPathParameters&) const {
    Parts parts{"Path parameters share a segment with no separator", "parameter values not measured",
                "Requests match this path, but nothing marks where one parameter ends, so their values are not measured.",
                "Put a literal between the parameters.", {}, {}};
    // A pathless place gets an empty path. The loop then sees one empty piece, finds nothing, and
    // the general texts set above stand.
    std::string_view path = is_pathless(d_.location.place) ? std::string_view() : d_.location.path;
    for (std::size_t at = 0; at <= path.size();) {
      std::size_t end = path.find('/', at);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view piece = path.substr(at, end - at);
      // Two parameters touch where one brace closes and the next opens at once. The first such
      // segment becomes the example: for "/x/{a}{b}" it shows "{a}{b}" and suggests "{a}-{b}". The
      // search stops there, as one example is enough.
      if (piece.find("}{") != std::string_view::npos) {
        parts.spans = single_span(piece);
        parts.suggestion = quoted("Put a literal between the parameters, such as `{}`.", {replace_all(piece, "}{", "}-{")});
        break;
      }
      at = end + 1;
    }
    return parts;
  }
  // The value concerned is counted on neither side, so the pattern may go on showing as untested
  // although traffic reached it. The pattern is quoted through pattern_span, which bounds its
  // length.
  Parts operator()(const kinds::PatternNotEvaluated& k) const {
    std::vector<DetailSpan> spans = pattern_span(k.pattern);
    if (!k.schema_path.empty()) spans.push_back(DetailSpan{std::string(k.schema_path), "at"});
    return {"Pattern match given up", "some values not evaluated",
            "Matching this `pattern` against a recorded value took more steps than the limit allows (for one value, or "
            "for all the values of one body or parameter together), so the match was given up: that value counts "
            "neither as matching nor as not matching it.",
            "Write the pattern without look-around and back-references, which need the backtracking engine.",
            std::move(spans), {}};
  }
  // One diagnostic sums up all the times left out, so the span shows a number: "1 time" or "3
  // times".
  Parts operator()(const kinds::ElapsedNotCounted& k) const {
    return {"Response times left out", "response times incomplete",
            "Some recorded responses came with an elapsed time that is not a finite number of seconds, or is below "
            "0. Those times are left out of the response times: each response's average is that of its times "
            "counted, and a response none of whose times counted has none. The responses themselves are counted.",
            "Record the time from sending each request to receiving its response, in seconds.",
            single_span(fmt::format("{} {}", k.count, k.count == 1 ? "time" : "times")), {}};
  }
  // The two limits come from the diagnostic, so the text shows the numbers it carries and not
  // constants repeated here. There is no span, as the location is what the reader needs.
  Parts operator()(const kinds::EvaluationGivenUp& k) const {
    return {"Evaluation given up", "some values not evaluated",
            "Evaluating a recorded value against this schema applied more schema nodes than the limit for one value "
            "allows (" +
                std::to_string(k.steps) + " steps, plus " + std::to_string(k.steps_per_byte) +
                " per byte of the value), so it was given up: that value counts for none of the schema's keywords.",
            "Look for branches and references that apply one subschema to the same value many times over (an `anyOf` "
            "or `oneOf` whose branches refer to the same definition, chained), and merge them.",
            {}, {}};
  }
  // `by` is the path that takes the requests. It appears both in the span and in the suggestion,
  // since merging into that path is one of the two ways out.
  Parts operator()(const kinds::UnreachableOperation& k) const {
    return {"Operation cannot be reached", "never recorded",
            "Every request that fits this path is routed to the path shown, so no recorded request reaches this "
            "operation.",
            quoted("Give this path a shape of its own, or merge the operation into `{}`.", {k.by}),
            {DetailSpan{std::string(k.by), "— routed to"}}, {}};
  }

 private:
  // For problems that can strike at two depths. As a warning the schema is still measured and just
  // its analysis is incomplete; with any other severity the entry is not measured, and the
  // sentence for its place is used.
  Parts by_severity(std::string_view title, Suggestion suggestion, std::vector<DetailSpan> spans) const {
    if (d_.severity == Severity::Warning) {
      return {title, kAnalysisIncomplete, std::string(kGap), std::move(suggestion), std::move(spans), {}};
    }
    return not_measured(title, std::move(suggestion), std::move(spans));
  }
  // The explanation comes from the diagnostic's place, not its kind, so the overloads that end
  // here differ in title, suggestion and spans alone.
  Parts not_measured(std::string_view title, Suggestion suggestion, std::vector<DetailSpan> spans) const {
    return {title, kNotMeasured, not_measured_sentence(d_), std::move(suggestion), std::move(spans), {}};
  }
  std::string_view method_text() const {
    return http::reported_method_name(static_cast<std::uint8_t>(d_.location.method));
  }

  // Borrowed, so a Describer must not outlive the diagnostic it was made for; describe_diagnostic
  // uses it within a single expression.
  const ReportedDiagnostic& d_;
};

}  // namespace

// Says which entry is left out, named as closely as its place allows. At an operation the location
// has no parameter name to quote, so the parameter is identified by what is wrong with it, such as
// "The parameter without `name`". Places that no sentence fits fall through to the general one at
// the end.
std::string not_measured_sentence(const ReportedDiagnostic& diagnostic) {
  const DiagnosticLocation& location = diagnostic.location;
  switch (location.place) {
    case DiagnosticPlace::Operation:
      // A "$ref" of the wrong type is excluded here and reaches the last sentence of this case,
      // which speaks of what the reference stands for. Other fields read like "The parameter whose
      // `required` is not a boolean".
      if (const auto* wrong = std::get_if<kinds::UnexpectedType>(&diagnostic.kind); wrong != nullptr && wrong->field != "$ref") {
        return fmt::format("The parameter whose `{}` is not {} {} {}", wrong->field, article(wrong->expected),
                           wrong->expected, kNotMeasuredTail);
      }
      if (const auto* value = std::get_if<kinds::UnexpectedValue>(&diagnostic.kind)) {
        return fmt::format("The parameter with `{}: {}` {}", value->field, value->value, kNotMeasuredTail);
      }
      if (const auto* missing = std::get_if<kinds::MissingField>(&diagnostic.kind)) {
        return fmt::format("The parameter without `{}` {}", missing->field, kNotMeasuredTail);
      }
      return fmt::format("The parameter this `$ref` stands for {}", kNotMeasuredTail);
    case DiagnosticPlace::RequestBody: return fmt::format("The request body {}", kNotMeasuredTail);
    case DiagnosticPlace::Parameter:
      // Must come before location_label, which has no wording of its own for a body.
      if (location.parameter_location == ParameterLocation::Body) {
        return fmt::format("Request body `{}` {}", location.name_or_status, kNotMeasuredTail);
      }
      return fmt::format("{} `{}` {}", location_label(location.parameter_location), location.name_or_status,
                         kNotMeasuredTail);
    case DiagnosticPlace::Response: return fmt::format("Response `{}` {}", location.name_or_status, kNotMeasuredTail);
    case DiagnosticPlace::ResponseBody:
      return fmt::format("The `{}` body of response `{}` {}", location.media_type, location.name_or_status,
                         kNotMeasuredTail);
    case DiagnosticPlace::PathItem:
    case DiagnosticPlace::Recording:
    case DiagnosticPlace::Document: break;
  }
  return "The entry that holds it is not measured.";
}

// Lists the keywords of one group. `lead` goes to the first span, later ones get "and", and the
// location closes the list. With "minimum: 5", "maximum: 3" and the pointer "/a" the joined text
// is "minimum: 5 and maximum: 3 at /a".
std::vector<DetailSpan> cause_group_spans(std::string_view lead, const coverage::CauseGroup& group) {
  std::vector<DetailSpan> spans;
  // A group without keywords is shown by its pointer alone, which then takes the lead.
  if (group.causes.empty()) return {DetailSpan{group.pointer, lead}};
  for (const coverage::Cause& cause : group.causes) {
    // The test for an empty list is made before the new span is added, so it is true for the first
    // cause alone.
    spans.push_back(DetailSpan{fmt::format("{}: {}", cause.keyword, cause.preview), spans.empty() ? lead : "and"});
  }
  if (!group.pointer.empty()) spans.push_back(DetailSpan{group.pointer, "at"});
  return spans;
}

// A side is either one group or a list of alternatives. At most three alternatives are written
// out, the first with the given lead and the others with "or", which keeps the text short for a
// schema with many branches.
std::vector<DetailSpan> cause_side_spans(std::string_view lead, const coverage::CauseSide& side) {
  if (const auto* group = std::get_if<coverage::CauseGroup>(&side)) return cause_group_spans(lead, *group);
  const auto& alternatives = std::get<std::vector<coverage::CauseGroup>>(side);
  std::vector<DetailSpan> spans;
  for (std::size_t i = 0; i < alternatives.size() && i < 3; ++i) {
    for (DetailSpan& span : cause_group_spans(i == 0 ? lead : "or", alternatives[i])) spans.push_back(std::move(span));
  }
  // Five alternatives end in "or 2 more branches", four in "or 1 more branch"; with three or fewer
  // nothing is added.
  if (alternatives.size() > 3) {
    const std::size_t more = alternatives.size() - 3;
    spans.push_back(DetailSpan{more == 1 ? std::string("1 more branch") : fmt::format("{} more branches", more), "or"});
  }
  return spans;
}

// Puts "vs" at the start of each side after the first, so two sides of one keyword each read
// "type: string vs type: integer". The spans within a side keep their own leads.
std::vector<DetailSpan> cause_sides_spans(const std::vector<coverage::CauseSide>& sides) {
  std::vector<DetailSpan> spans;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    for (DetailSpan& span : cause_side_spans(i == 0 ? "—" : "vs", sides[i])) spans.push_back(std::move(span));
  }
  return spans;
}

// Turns one diagnostic into its display texts: the Describer picks the parts by kind, and this
// function joins explanation and suggestion into the combined text.
DiagnosticText describe_diagnostic(const ReportedDiagnostic& diagnostic) {
  Parts parts = std::visit(Describer(diagnostic), diagnostic.kind);
  DiagnosticText text;
  // Must run before the suggestion's text is moved out below, or the combined text would lose its
  // second half.
  text.text = fmt::format("{} {}", parts.explanation, parts.suggestion.text);
  text.spans = std::move(parts.spans);
  text.suggestion = std::move(parts.suggestion.text);
  // These ranges count from the start of the suggestion, not of the combined text, where the
  // explanation comes first.
  text.suggestion_code = std::move(parts.suggestion.code);
  text.title = parts.title;
  text.effect = parts.effect;
  // Left unset when the kind carries no message, which render_diagnostics turns into an empty one.
  text.detail = parts.detail;
  return text;
}

}  // namespace kestrova::reports
