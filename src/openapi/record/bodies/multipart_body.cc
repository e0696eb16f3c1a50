/*
 * Splits a multipart body at its boundary and builds one JSON object from the named parts.
 * parse_multipart_body walks from delimiter to delimiter, reading the headers and content between
 * them, and one part that does not read fails the whole body. decode_multipart_body then takes
 * each part as JSON if it declares and holds JSON, else as text read by the options of its
 * property, with the same rules as form fields. Parts of array properties are collected during the
 * walk and gathered into the object at the end.
 */
#include "openapi/record/bodies/multipart_body.h"

#include <array>
#include <utility>

#include "core/ascii.h"
#include "openapi/record/bodies/form_body.h"
#include "openapi/record/bodies/json_body.h"
#include "openapi/record/values/gathered_values.h"
#include "openapi/record/values/value_coercion.h"
#include "text/encoding_utf8.h"

namespace kestrova::openapi {

namespace {

using namespace std::string_view_literals;

constexpr NestedStyle kExplodedForm{true, QueryStyle::Form};

// RFC 9110 tchar.
bool is_token_byte(unsigned char c) {
  if (core::is_ascii_alnum(static_cast<char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
  }
}

// RFC 9110 field-value bytes: VCHAR, obs-text, space and tab.
bool is_field_value_byte(unsigned char c) { return c == ' ' || c == '\t' || (c >= 0x21 && c != 0x7F); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Both are views into the body, so nothing is copied until a value is repaired or unescaped.
struct HeaderField {
  std::string_view name;
  std::string_view value;
};

// Fixed room for the fields; only the first `count` entries hold one.
struct HeaderBlock {
  std::array<HeaderField, kMaxPartHeaderFields> fields;
  std::size_t count = 0;
};

// Header field lines up to the empty line; false when the block does not read as such.
bool parse_header_block(std::string_view block, HeaderBlock& out) {
  std::size_t at = 0;
  while (true) {
    if (at >= block.size()) return false;  // no empty line
    // One line: up to LF, a CR only directly before it.
    const std::size_t lf = block.find('\n', at);
    if (lf == std::string_view::npos) return false;
    std::size_t end = lf;
    if (end > at && block[end - 1] == '\r') --end;
    const std::string_view line = block.substr(at, end - at);
    at = lf + 1;
    if (line.empty()) return true;
    // The CR of the line ending is already cut off, so one found here stands alone.
    if (line.find('\r') != std::string_view::npos) return false;
    std::size_t colon = 0;
    while (colon < line.size() && is_token_byte(static_cast<unsigned char>(line[colon]))) ++colon;
    // The colon must come directly after at least one token byte. This also refuses folded
    // continuation lines, since they begin with a blank.
    if (colon == 0 || colon == line.size() || line[colon] != ':') return false;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    for (const char c : value) {
      if (!is_field_value_byte(static_cast<unsigned char>(c))) return false;
    }
    // One field too many fails the block instead of being left out.
    if (out.count == kMaxPartHeaderFields) return false;
    out.fields[out.count++] = {line.substr(0, colon), value};
  }
}

// With a repeated header the first one counts; names compare without regard to ASCII case.
const HeaderField* first_field(const HeaderBlock& block, std::string_view name) {
  for (std::size_t i = 0; i < block.count; ++i) {
    if (core::ascii_equal_ignore_case(block.fields[i].name, name)) return &block.fields[i];
  }
  return nullptr;
}

std::string repaired_text(std::string_view bytes) {
  std::string text;
  text::append_utf8_with_replacement(text, bytes);
  return text;
}

// Trims one side only, by measuring where the fully trimmed view ends within `text`.
std::string_view trim_end_unicode(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode_white_space(text);
  if (trimmed.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

std::string_view trim_start_unicode(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode_white_space(text);
  // An all-blank text gives an empty view at its end, still inside `text`, so that
  // content_disposition_name can take an offset from it.
  if (trimmed.empty()) return text.substr(text.size());
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// The decoded value of a part that declares a JSON media type and holds one JSON text.
std::optional<json::Value> decode_json_part(const MultipartPart& part) {
  if (!part.content_type) return std::nullopt;
  const std::optional<text::MediaType> media_type = text::parse_content_type(*part.content_type);
  if (!media_type || !text::is_json_media_type(media_type->type(), media_type->subtype())) return std::nullopt;
  return decode_json_body(part.body, *media_type);
}

std::vector<CollectedFieldValue>& collected_list(CollectedFields& fields, std::string_view name) {
  for (auto& [field, values] : fields) {
    if (field == name) return values;
  }
  return fields.emplace_back(std::string(name), std::vector<CollectedFieldValue>{}).second;
}

}  // namespace

// Returns the position of the two dashes of the next delimiter at or after `start`. Only at the
// very beginning of the body may it stand without a CRLF before it. Nothing after the boundary
// text is looked at here; parse_multipart_body does that.
std::optional<std::size_t> find_multipart_delimiter(std::string_view body, std::string_view boundary,
                                                    std::size_t start) {
  const auto boundary_follows = [&](std::size_t dashes) {
    return body.size() - dashes >= 2 + boundary.size() && body.substr(dashes + 2, boundary.size()) == boundary;
  };
  if (start == 0 && body.starts_with("--"sv) && boundary_follows(0)) return 0;
  // Steps back over a CRLF that ends just before `start`. In an empty part, the CRLF that closes
  // the headers is also the one that introduces the next delimiter.
  std::size_t from = start < 2 ? 0 : start - 2;
  while (from <= body.size()) {
    const std::size_t found = body.find("\r\n--"sv, from);
    if (found == std::string_view::npos) return std::nullopt;
    if (boundary_follows(found + 2)) return found + 2;
    // No other match can begin within these four bytes, as CR occurs only as the first of them.
    from = found + 4;
  }
  return std::nullopt;
}

std::optional<std::vector<MultipartPart>> parse_multipart_body(std::string_view body, std::string_view boundary) {
  std::vector<MultipartPart> parts;
  std::size_t position = 0;
  while (true) {
    const std::optional<std::size_t> delimiter = find_multipart_delimiter(body, boundary, position);
    // The only good way out is the closing delimiter below, so a body that ends without one gives
    // no parts at all.
    if (!delimiter) return std::nullopt;
    std::size_t at = *delimiter + 2 + boundary.size();
    // Two dashes after the boundary close the body; whatever follows them is ignored.
    if (body.size() - at >= 2 && body.substr(at, 2) == "--"sv) return parts;
    while (at < body.size() && is_blank(body[at])) ++at;
    if (body.size() - at < 2 || body.substr(at, 2) != "\r\n"sv) return std::nullopt;
    const std::size_t header_start = at + 2;
    const std::size_t blank = body.find("\r\n\r\n"sv, header_start);
    if (blank == std::string_view::npos) return std::nullopt;
    const std::size_t content_start = blank + 4;

    HeaderBlock headers;
    if (!parse_header_block(body.substr(header_start, content_start - header_start), headers)) return std::nullopt;

    MultipartPart part;
    if (const HeaderField* disposition = first_field(headers, "content-disposition")) {
      // Declared outside the block below because `value`, and the name found in it, may point into
      // this string until the name is unescaped into the part.
      std::string repaired;
      std::string_view value = disposition->value;
      if (!text::is_valid_utf8(value)) {
        repaired = repaired_text(value);
        value = repaired;
      }
      const DispositionName name = content_disposition_name(value);
      // A failure rejects the whole body, while a disposition without a name just leaves the part
      // unnamed.
      if (std::holds_alternative<DispositionNameFailure>(name)) return std::nullopt;
      if (const auto* text = std::get_if<std::string_view>(&name)) part.name = unescape_form_field_name(*text);
    }
    const std::optional<std::size_t> next = find_multipart_delimiter(body, boundary, content_start);
    if (!next) return std::nullopt;
    // The CRLF before a delimiter belongs to the delimiter, not to the content. In an empty part
    // *next can equal content_start, and taking off 2 would put the end before the start.
    const std::size_t content_end = *next - 2 > content_start ? *next - 2 : content_start;
    part.body = body.substr(content_start, content_end - content_start);
    if (const HeaderField* content_type = first_field(headers, "content-type")) {
      part.content_type = repaired_text(content_type->value);
    }
    parts.push_back(std::move(part));
    // Set to the delimiter just found and not past it: the next round finds it again and reads
    // what follows the boundary.
    position = *next;
  }
}

// Walks the parameters after the first ';' and returns the first `name` as a view into `value`. In
// form-data; filename="a;b"; name=x the ';' inside the quotes is stepped over and the result is x.
DispositionName content_disposition_name(std::string_view value) {
  std::size_t semicolon = value.find(';');
  if (semicolon == std::string_view::npos) return NoDispositionName{};
  bool extended_seen = false;
  while (semicolon != std::string_view::npos) {
    std::string_view rest = trim_start_unicode(value.substr(semicolon + 1));
    // Counts from the start of `value`, blanks included, since the searches below run on `value`
    // and not on `rest`.
    const std::size_t rest_offset = static_cast<std::size_t>(rest.data() - value.data());
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) break;
    const std::string_view key = trim_end_unicode(rest.substr(0, equals));
    std::string_view parameter;
    const std::size_t value_start = rest_offset + equals + 1;
    if (value_start < value.size() && value[value_start] == '"') {
      const std::size_t close = value.find('"', value_start + 1);
      // An unclosed quote takes all the remaining text and ends the walk.
      if (close == std::string_view::npos) {
        parameter = value.substr(value_start + 1);
        semicolon = std::string_view::npos;
      } else {
        parameter = value.substr(value_start + 1, close - value_start - 1);
        semicolon = value.find(';', close + 1);
      }
    } else {
      semicolon = value.find(';', value_start);
      const std::size_t end = semicolon == std::string_view::npos ? value.size() : semicolon;
      parameter = trim_end_unicode(value.substr(value_start, end - value_start));
    }
    if (core::ascii_equal_ignore_case(key, "name")) return parameter;
    if (core::ascii_equal_ignore_case(key, "name*")) extended_seen = true;
  }
  // Reached only when no plain `name` was found; one standing before or after `name*` would have
  // been returned above.
  if (extended_seen) return DispositionNameFailure{};
  return NoDispositionName{};
}

// Undoes just three escapes, for line feed, carriage return and double quote: a%22b becomes a"b,
// while %41 stays as it is.
std::string unescape_form_field_name(std::string_view name) {
  if (name.find('%') == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Needs two characters after the '%'; nearer to the end it is copied like any other character.
    if (name[i] == '%' && i + 2 < name.size()) {
      const std::string_view code = name.substr(i + 1, 2);
      char replacement = 0;
      if (code == "0A"sv || code == "0a"sv) replacement = '\n';
      if (code == "0D"sv || code == "0d"sv) replacement = '\r';
      if (code == "22"sv) replacement = '"';
      if (replacement != 0) {
        out.push_back(replacement);
        i += 2;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

std::optional<json::Value> decode_multipart_body(std::string_view body, std::string_view boundary,
                                                 const json::Value& schema,
                                                 const PropertyDecodings& property_hints) {
  const std::optional<std::vector<MultipartPart>> parts = parse_multipart_body(body, boundary);
  if (!parts) return std::nullopt;
  const json::Value& empty = new_empty_object();
  const json::Object* properties = body_properties(schema);
  // Members in body order; a repeated name keeps its last value when the object is made.
  std::vector<json::Member> members;
  CollectedFields collected;
  for (const MultipartPart& part : *parts) {
    // A part without a name has no member to go to and is skipped.
    if (!part.name) continue;
    const std::string& name = *part.name;
    // Empty also when a part declares JSON but does not decode; it is then read as text below, and
    // the body does not fail.
    std::optional<json::Value> decoded = decode_json_part(part);
    const json::Value* property = properties != nullptr ? properties->find(name) : nullptr;
    if (property == nullptr) {
      if (decoded) {
        members.push_back({name, std::move(*decoded)});
      } else {
        members.push_back(
            {name, coerce_scalar_text(repaired_text(part.body), default_field_options(), kExplodedForm, empty, empty)});
      }
      continue;
    }
    const CoercionOptions options = declared_field_options(*property, schema, property_hints, name);
    // Tested before the decoded value is placed, so JSON and text parts of one array property
    // share a list in body order.
    if (gathers_into_array(options)) {
      auto& list = collected_list(collected, name);
      if (decoded) {
        list.emplace_back(std::move(*decoded));
      } else {
        list.emplace_back(repaired_text(part.body));
      }
      continue;
    }
    // A decoded JSON value is taken as it is, without being coerced to the types of the property.
    if (decoded) {
      members.push_back({name, std::move(*decoded)});
      continue;
    }
    const NestedStyle nested{options.explode, static_cast<QueryStyle>(options.style)};
    members.push_back({name, coerce_scalar_text(repaired_text(part.body), options, nested, *property, schema)});
  }
  json::Object result = json::Object::from_members(std::move(members));
  // Without properties nothing was collected, as each part then took the undeclared branch above.
  if (properties != nullptr) gather_array_fields(result, collected, *properties, schema);
  return json::Value(std::move(result));
}

}  // namespace kestrova::openapi
