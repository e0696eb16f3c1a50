/*
 * Turns the bytes of an XML body into one JSON value in a single pass, with no document tree in
 * between. The bytes first become UTF-8 text, held either in the body itself or in a caller-owned
 * string. Expat then walks that text and calls back into a converter that keeps one frame per open
 * element. A start tag pushes a frame and reads its attributes, character data collects in the top
 * frame, and an end tag pops the frame and hands its finished value to the parent. The first
 * failure is stored and stops the reader, so callbacks check for it before touching the stack.
 */
#include "openapi/record/bodies/xml_body.h"

// The system's expat is built with DTD support, which brings the amplification limits; its public
// header declares them only under this macro.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "core/ascii.h"
#include "json/number_text.h"
#include "text/encoding.h"
#include "text/encoding_utf8.h"

namespace kestrova::openapi {

namespace {

using namespace std::string_view_literals;
using validator::numbers::JsonType;
using validator::numbers::JsonTypeSet;

constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// Entity expansion is bounded twice over: no internal entity is ever expanded in content, and the
// reader's amplification limit refuses documents whose attribute values grow out of proportion.
constexpr float kMaxAmplification = 100.0f;
// 1 MiB of processed bytes; below that the reader does not apply the ratio, so small documents are
// not refused for it.
constexpr unsigned long long kAmplificationThreshold = 1u << 20;
// The largest body the reader is handed in one piece.
constexpr std::size_t kMaxXmlBodyBytes = std::size_t{1} << 30;

XmlBodyError error_of(XmlBodyErrorKind kind, std::string detail = {}) { return XmlBodyError{kind, std::move(detail)}; }

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts at the first colon, so "p:item" gives "item" and "item" stays whole.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// ---- Encoding ----

// The "encoding" label of an XML declaration at the very start of the body, when the declaration
// reads; nothing otherwise.
std::optional<std::string_view> declared_encoding(std::string_view body) {
  // Five characters match here and the size test guarantees a sixth, which makes the read of
  // body[5] below valid.
  if (!body.starts_with("<?xml"sv) || body.size() < 6) return std::nullopt;
  // Keeps a processing instruction whose target merely starts with "xml", such as
  // "<?xml-stylesheet", from being read as a declaration.
  if (!is_xml_space(body[5]) && body[5] != '?') return std::nullopt;
  const std::size_t close = body.find("?>"sv, 5);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = body.substr(5, close - 5);
  std::optional<std::string_view> encoding;
  while (true) {
    std::size_t at = 0;
    while (at < rest.size() && is_xml_space(rest[at])) ++at;
    rest.remove_prefix(at);
    // The label is handed out only once the rest of the declaration has read too; a malformed
    // attribute after "encoding" still gives nothing.
    if (rest.empty()) return encoding;
    std::size_t name_end = 0;
    while (name_end < rest.size() && rest[name_end] != '=' && !is_xml_space(rest[name_end])) ++name_end;
    const std::string_view name = rest.substr(0, name_end);
    at = name_end;
    while (at < rest.size() && is_xml_space(rest[at])) ++at;
    if (name.empty() || at >= rest.size() || rest[at] != '=') return std::nullopt;
    ++at;
    while (at < rest.size() && is_xml_space(rest[at])) ++at;
    if (at >= rest.size() || (rest[at] != '"' && rest[at] != '\'')) return std::nullopt;
    const char quote = rest[at];
    const std::size_t end = rest.find(quote, at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    // The first "encoding" wins. For version="1.0" encoding="latin1" the first round only consumes
    // the version, and the second keeps latin1 without its quotes.
    if (name == "encoding"sv && !encoding) encoding = rest.substr(at + 1, end - at - 1);
    rest.remove_prefix(end + 1);
  }
}

// Whether the label is written as an XML declaration may name an encoding: a letter, then
// letters, digits, '.', '_' and '-'.
bool is_xml_encoding_name(std::string_view label) {
  if (label.empty() || !core::is_ascii_alpha(label.front())) return false;
  for (const char c : label) {
    if (!core::is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// The text with the encoding its declaration names rewritten as "UTF-8", which is what the reader
// is given; nothing when the declaration can stay. Only a label the encoding standard reads but an
// XML declaration cannot write (" UTF-8 " with its spaces, "iso_8859-1:1987") needs it: the reader
// refuses such a declaration.
std::optional<std::string> readable_declaration(std::string_view text) {
  const std::optional<std::string_view> label = declared_encoding(text);
  if (!label || is_xml_encoding_name(*label)) return std::nullopt;
  // The label is a view into `text`, so the pointer difference is its offset. This holds only
  // while declared_encoding returns a view and not a copy.
  const std::size_t at = static_cast<std::size_t>(label->data() - text.data());
  std::string rewritten;
  // The five extra bytes are the length of "UTF-8", which is enough even when the label being
  // replaced is empty.
  rewritten.reserve(text.size() + 5);
  rewritten += text.substr(0, at);
  rewritten += "UTF-8";
  rewritten += text.substr(at + label->size());
  return rewritten;
}

// The body as UTF-8 text: a view of the body itself when it is UTF-8, else `converted`.
core::Result<std::string_view, XmlBodyError> body_text(std::string_view body, std::string& converted) {
  // A byte-order mark outranks the declaration: the label is looked at only when none of the three
  // marks is there. The mark itself is removed and never reaches the reader.
  std::optional<text::Encoding> encoding;
  bool declared = false;
  if (body.starts_with("\xEF\xBB\xBF"sv)) {
    body.remove_prefix(3);
    encoding = text::Encoding::Utf8;
  } else if (body.starts_with("\xFF\xFE"sv)) {
    body.remove_prefix(2);
    encoding = text::Encoding::Utf16Le;
  } else if (body.starts_with("\xFE\xFF"sv)) {
    body.remove_prefix(2);
    encoding = text::Encoding::Utf16Be;
  } else if (const std::optional<std::string_view> label = declared_encoding(body)) {
    declared = true;
    encoding = text::find_encoding(*label);
    if (!encoding) {
      std::string shown;
      text::append_utf8_with_replacement(shown, *label);
      return core::fail(error_of(XmlBodyErrorKind::UnsupportedEncoding, std::move(shown)));
    }
  } else {
    encoding = text::Encoding::Utf8;
  }
  if (*encoding == text::Encoding::Utf8) {
    // UTF-8 input is checked here because it is passed on without a decoding step that could fail.
    if (!text::is_valid_utf8(body)) return core::fail(error_of(XmlBodyErrorKind::Undecodable));
    if (!declared) return body;
    std::optional<std::string> rewritten = readable_declaration(body);
    if (!rewritten) return body;
    converted = std::move(*rewritten);
    // The result refers into the caller's `converted`, which must stay alive and unchanged for as
    // long as the text is used.
    return std::string_view(converted);
  }
  auto decoded = text::decode(*encoding, body, text::DecodeOptions{false, text::OnMalformed::Fail});
  if (!decoded) return core::fail(error_of(XmlBodyErrorKind::Undecodable));
  converted = std::move(*decoded);
  if (declared) {
    // The label is searched for again in the decoded text, since its offset there can differ from
    // the one in the original bytes.
    if (std::optional<std::string> rewritten = readable_declaration(converted)) converted = std::move(*rewritten);
  }
  return std::string_view(converted);
}

// ---- Values ----

// An optional sign and ASCII digits within the signed 64-bit range, in canonical form.
std::optional<std::string> signed_integer_text(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (!core::is_ascii_digit(c)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // An error here means the digits exceed even 64 unsigned bits; values between the signed and the
  // unsigned range are caught by the limit below.
  if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
  // The negative side reaches one further: -9223372036854775808 is accepted, while
  // 9223372036854775808 without a minus is not.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  // Zero loses its sign, so "-0", "+0" and "000" all give "0". Other values lose a plus and
  // leading zeros: "+007" gives "7" and "-042" gives "-42".
  if (magnitude == 0) return std::string("0");
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude);
  return out;
}

json::Value number_value(std::string text) { return json::Value(json::Number{std::move(text)}); }

// A finite double written as sign, digits, optional fraction and optional exponent; a magnitude
// beyond the double range is none, and the text stays a string.
std::optional<json::Value> double_value(std::string_view text) {
  const std::optional<json::DoubleReading> reading = json::read_double(text, json::NumberGrammar::ParameterText);
  if (!reading || reading->overflow) return std::nullopt;
  std::optional<std::string> written = json::double_text(reading->value);
  if (!written) return std::nullopt;
  return number_value(std::move(*written));
}

bool is_signed_integer_text(std::string_view text) { return signed_integer_text(text).has_value(); }

// Whether a converted value already fits the types of its schema; insert_child uses this to decide
// on wrapping. A number fits Integer alone only when its text is a 64-bit integer, so 2.5 does
// not.
bool value_type_admitted(const json::Value& value, JsonTypeSet types) {
  switch (value.kind()) {
    case json::Kind::Null: return types.contains(JsonType::Null);
    case json::Kind::Bool: return types.contains(JsonType::Boolean);
    case json::Kind::String: return types.contains(JsonType::String);
    case json::Kind::Array: return types.contains(JsonType::Array);
    case json::Kind::Object: return types.contains(JsonType::Object);
    case json::Kind::Number:
      return types.contains(JsonType::Number) ||
             (types.contains(JsonType::Integer) && is_signed_integer_text(value.number_text()));
  }
  return false;
}

// ---- Conversion ----

struct Frame {
  // The key for looking up this element's hints. It is empty for the root, and each level adds the
  // renamed property, or "[]" below a wrapped parent.
  std::string path;
  std::string property;  // the element's property name in its parent
  // Members in document order, made into objects once the element ends (the last of equal names
  // wins); children are found again by name through `child_index`.
  std::vector<json::Member> attributes;
  std::vector<json::Member> children;
  // Maps a property to its position in `children`; a position stays valid when the vector grows,
  // where a pointer would not.
  std::unordered_map<std::string, std::size_t> child_index;
  json::Array items;  // a wrapped element's children
  // Character data already accepted as content; settle and CDATA sections add to it.
  std::string text;
  // Character data since the last child element or CDATA start, still waiting for settle to keep
  // or drop it.
  std::string run;
  std::size_t declarations = 0;  // namespace declarations this element pushed
  // Part of the run was written as a reference, which makes even pure white space count as
  // content.
  bool run_referenced = false;
  // Only consulted when the element turns out to have no content; an element with text or members
  // keeps its value.
  bool nil = false;
  bool wrapped = false;
  // Written as "<a/>" and not "<a></a>". The reader reports both as a start and an end, but finish
  // treats them differently.
  bool empty_tag = false;
};

// One namespace binding in scope. An empty uri records that the prefix was unbound, which hides an
// outer binding of the same prefix.
struct Declaration {
  std::string prefix;
  std::string uri;
};

// Holds the state of one conversion. The hints and the input are only referred to, so both must
// outlive it, and run is meant to be called once per object.
class Converter {
 public:
  Converter(const XmlHints& hints, std::string_view input) : hints_(hints), input_(input) {}

  core::Result<json::Value, XmlBodyError> run();

 private:
  // The reader knows only C callbacks; `self` is the converter that run registers as user data.
  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Converter*>(self)->start(name, attributes);
  }
  static void XMLCALL on_end(void* self, const XML_Char*) { static_cast<Converter*>(self)->end(); }
  static void XMLCALL on_text(void* self, const XML_Char* data, int length) {
    static_cast<Converter*>(self)->text(std::string_view(data, static_cast<std::size_t>(length)));
  }
  static void XMLCALL on_cdata_start(void* self) { static_cast<Converter*>(self)->cdata(true); }
  static void XMLCALL on_cdata_end(void* self) { static_cast<Converter*>(self)->cdata(false); }
  static void XMLCALL on_default(void* self, const XML_Char* data, int length) {
    static_cast<Converter*>(self)->other(std::string_view(data, static_cast<std::size_t>(length)));
  }
  static void XMLCALL on_skipped(void* self, const XML_Char* name, int) {
    static_cast<Converter*>(self)->fail(XmlBodyErrorKind::Malformed, name);
  }
  static void XMLCALL on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* converter = static_cast<Converter*>(self);
    if (converter->root_) converter->fail(XmlBodyErrorKind::UnexpectedContent);
  }
  // These three do nothing on purpose: having a handler keeps their events from on_default. A
  // comment also leaves the current run open, so "a<!-- x -->b" reads as the one run "ab".
  static void XMLCALL on_comment(void*, const XML_Char*) {}
  static void XMLCALL on_instruction(void*, const XML_Char*, const XML_Char*) {}
  static void XMLCALL on_declaration(void*, const XML_Char*, const XML_Char*, int) {}

  // Keeps the first error and ignores later ones. Stopping does not end the current callback, so
  // callers must return themselves.
  void fail(XmlBodyErrorKind kind, std::string detail = {}) {
    if (!error_) error_ = error_of(kind, std::move(detail));
    XML_StopParser(parser_, XML_FALSE);
  }

  // The bytes of the current event as written.
  std::string_view raw_event() const {
    // The index counts from the start of what the reader was given. It can be used on `input_`
    // directly because run passes the whole text in one call.
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    const int count = XML_GetCurrentByteCount(parser_);
    if (index < 0 || count <= 0 || static_cast<std::size_t>(index) + static_cast<std::size_t>(count) > input_.size()) {
      return {};
    }
    return input_.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  }

  // Ends the current run of character data. In "<a> x <b/> </a>" the run " x " is kept with its
  // spaces and the lone space after b is dropped, while a space written as "&#32;" would stay.
  void settle(Frame& frame) {
    if (frame.run_referenced || !text::trim_unicode_white_space(frame.run).empty()) frame.text += frame.run;
    frame.run.clear();
    frame.run_referenced = false;
  }

  const XmlNode* node(std::string_view path) const { return find_xml_node(hints_, path); }

  std::optional<std::string_view> resolve_prefix(std::string_view prefix) const {
    if (prefix == "xml"sv) return kXmlNamespace;
    // Searches from the innermost declaration outwards, so a redeclared prefix hides the outer
    // one.
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
      if (it->prefix == prefix) {
        // An unbound prefix ends the search here; going on would find the outer binding it was
        // meant to hide.
        if (it->uri.empty()) return std::nullopt;
        return std::string_view(it->uri);
      }
    }
    return std::nullopt;
  }

  bool push_declarations(const XML_Char** attributes, int specified, Frame& frame);
  bool read_attributes(const XML_Char** attributes, int specified, Frame& frame);
  void start(const XML_Char* name, const XML_Char** attributes);
  void end();
  void text(std::string_view data);
  void cdata(bool opening);
  void other(std::string_view data);
  json::Value finish(Frame& frame) const;
  json::Value empty_content_value(std::string_view path, bool nil) const;
  void insert_child(Frame& parent, const std::string& property, json::Value value, std::string_view child_path) const;

  const XmlHints& hints_;
  std::string_view input_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  std::vector<Declaration> scope_;
  std::optional<json::Value> root_;
  std::optional<XmlBodyError> error_;
  // Counted apart from the stack size because empty-element tags get a frame but do not count
  // towards kMaxXmlDepth.
  std::size_t open_depth_ = 0;  // start tags open that are not empty-element tags
  bool in_cdata_ = false;
};

bool Converter::push_declarations(const XML_Char** attributes, int specified, Frame& frame) {
  // `specified` counts names and values separately, so two attributes give 4 and each step moves
  // by a pair. Attributes defaulted by a document type declaration lie beyond it and are not read.
  for (int i = 0; i + 1 < specified; i += 2) {
    const std::string_view name = attributes[i];
    const std::string_view value = attributes[i + 1];
    std::string_view prefix;
    if (name == "xmlns"sv) {
      prefix = {};
    } else if (name.starts_with("xmlns:"sv)) {
      prefix = name.substr(6);
    } else {
      continue;
    }
    // The reader runs without namespace processing, so the reserved bindings are enforced here:
    // "xml" and its namespace belong only to each other, and neither "xmlns" nor its namespace can
    // be declared.
    const bool binds_xml = prefix == "xml"sv;
    if ((binds_xml && value != kXmlNamespace) || (!binds_xml && value == kXmlNamespace) || prefix == "xmlns"sv ||
        value == kXmlnsNamespace) {
      fail(XmlBodyErrorKind::Malformed, "reserved namespace prefix or name");
      return false;
    }
    scope_.push_back(Declaration{std::string(prefix), std::string(value)});
    // Counted per element so that end can take exactly these entries off the scope again.
    ++frame.declarations;
  }
  return true;
}

bool Converter::read_attributes(const XML_Char** attributes, int specified, Frame& frame) {
  const XmlNode* own = node(frame.path);
  // The namespace and local name of every attribute whose prefix is bound: two with the same pair
  // are one attribute written twice, as two with the same name are (which the reader refuses).
  std::vector<std::pair<std::string_view, std::string_view>> bound;
  for (int i = 0; i + 1 < specified; i += 2) {
    const std::string_view name = attributes[i];
    if (name == "xmlns"sv || name.starts_with("xmlns:"sv)) continue;
    const std::string_view value = attributes[i + 1];
    const std::size_t colon = name.find(':');
    // Stays empty for an attribute without a prefix, which has no namespace, and for one whose
    // prefix is not bound. Both are still kept under their local name.
    std::optional<std::string_view> space;
    if (colon != std::string_view::npos) space = resolve_prefix(name.substr(0, colon));
    const std::string_view local = local_name(name);
    if (space) {
      // With a and b both bound to "u", a:x and b:x are the same attribute although the names
      // differ. The views stay valid because nothing is added to the scope during this loop.
      if (std::ranges::find(bound, std::pair(*space, local)) != bound.end()) {
        fail(XmlBodyErrorKind::Malformed, "duplicate attribute");
        return false;
      }
      bound.emplace_back(*space, local);
    }
    std::string property(local);
    if (own != nullptr) {
      // Renames are keyed by the local name as written; the lookup of types below uses the name
      // after renaming.
      if (const auto rename = own->attribute_renames.find(property); rename != own->attribute_renames.end()) {
        property = rename->second;
      }
    }
    JsonTypeSet types;
    const XmlNode* attribute_node = node(join_xml_path(frame.path, property));
    // A declared attribute comes first, so a schema that describes "nil" itself gets it as a
    // member and the element is not marked nil.
    if (attribute_node != nullptr && attribute_node->attribute) {
      types = attribute_node->types;
    } else if (space == kXmlSchemaInstanceNamespace) {
      if (local == "nil"sv) {
        const std::string_view trimmed = text::trim_unicode_white_space(value);
        if (trimmed == "1"sv || trimmed == "true"sv) frame.nil = true;
      }
      // Other attributes of this namespace, such as xsi:type, leave no member behind.
      continue;
    } else if (space == kXmlNamespace) {
      continue;
    }
    // Without a matching attribute hint the types are empty and the text decides: "12" becomes a
    // number.
    frame.attributes.push_back({std::move(property), xml_text_to_value(value, types)});
  }
  return true;
}

void Converter::start(const XML_Char* name, const XML_Char** attributes) {
  if (error_) return;
  const std::string_view raw = raw_event();
  // Attribute values never hold an expanded entity: only character references and the five
  // predefined entities are allowed.
  for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at + 1)) {
    // Character references such as "&#65;" may stand in a value.
    if (at + 1 < raw.size() && raw[at + 1] == '#') continue;
    const std::size_t semicolon = raw.find(';', at);
    const std::string_view entity =
        raw.substr(at + 1, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at - 1);
    if (entity != "lt"sv && entity != "gt"sv && entity != "amp"sv && entity != "apos"sv && entity != "quot"sv) {
      fail(XmlBodyErrorKind::Malformed, std::string(entity));
      return;
    }
  }
  Frame frame;
  // Only the written form tells "<a/>" from "<a></a>", hence the look at the raw bytes.
  frame.empty_tag = raw.ends_with("/>"sv);
  const std::string_view local = local_name(name);
  if (stack_.empty()) {
    if (root_) {
      fail(XmlBodyErrorKind::UnexpectedContent);
      return;
    }
  } else {
    Frame& parent = stack_.back();
    // Text before a child is judged on its own, before the child's frame becomes the top one.
    settle(parent);
    frame.property = std::string(local);
    if (const XmlNode* parent_node = node(parent.path)) {
      if (const auto rename = parent_node->element_renames.find(frame.property);
          rename != parent_node->element_renames.end()) {
        frame.property = rename->second;
      }
    }
    // Inside a wrapped element the children share the path of the array's items, whatever their
    // names.
    frame.path = join_xml_path(parent.path, parent.wrapped ? "[]"sv : std::string_view(frame.property));
  }
  if (!frame.empty_tag) {
    // With a limit of 128, the 129th nested tag that is not an empty-element tag fails.
    if (open_depth_ + 1 > kMaxXmlDepth) {
      fail(XmlBodyErrorKind::TooDeep);
      return;
    }
    ++open_depth_;
    const XmlNode* own = node(frame.path);
    frame.wrapped = own != nullptr && own->wrapped;
  }
  const int specified = XML_GetSpecifiedAttributeCount(parser_);
  // Declarations come before the attributes because an attribute may use a prefix declared later
  // in the same tag.
  if (!push_declarations(attributes, specified, frame)) return;
  stack_.push_back(std::move(frame));
  // Reading the attributes is the last step, so its result is not needed: a failure is already in
  // `error_`, which end checks.
  Frame& pushed = stack_.back();
  (void)read_attributes(attributes, specified, pushed);
}

// Picks by a fixed preference of string, object, array. Types of string and array give "", and
// types with none of the three give null, as does a path without hints.
json::Value Converter::empty_content_value(std::string_view path, bool nil) const {
  const XmlNode* own = node(path);
  if (nil || own == nullptr) return json::Value();
  if (own->types.contains(JsonType::String)) return json::Value::string({});
  if (own->types.contains(JsonType::Object)) return json::Value(json::Object());
  if (own->types.contains(JsonType::Array)) return json::Value(json::Array());
  return json::Value();
}

json::Value Converter::finish(Frame& frame) const {
  // Such a tag never has `wrapped` set, so a wrapped element written "<tags/>" gets its value from
  // its types, not from `items`.
  if (frame.empty_tag) {
    if (!frame.attributes.empty()) return json::Value(json::Object::from_members(std::move(frame.attributes)));
    return empty_content_value(frame.path, frame.nil);
  }
  // Attributes and loose text of a wrapped element are dropped; only its children count.
  if (frame.wrapped) return json::Value(std::move(frame.items));
  // Children come after the attributes, so a child replaces an attribute of the same name.
  std::vector<json::Member>& members = frame.attributes;
  for (json::Member& child : frame.children) members.push_back(std::move(child));
  if (!members.empty()) {
    // Text beside members is read without types. With no hints, <p id="7">12</p> gives {"id": 7,
    // "#text": 12}.
    if (!frame.text.empty()) members.push_back({"#text", xml_text_to_value(frame.text, {})});
    return json::Value(json::Object::from_members(std::move(members)));
  }
  if (!frame.text.empty()) {
    const XmlNode* own = node(frame.path);
    return xml_text_to_value(frame.text, own != nullptr ? own->types : JsonTypeSet());
  }
  return empty_content_value(frame.path, frame.nil);
}

void Converter::insert_child(Frame& parent, const std::string& property, json::Value value,
                             std::string_view child_path) const {
  // A repeated child turns the stored value into a list: after 1, 2 and 3 it has been 1, then [1,
  // 2], then [1, 2, 3].
  if (const auto known = parent.child_index.find(property); known != parent.child_index.end()) {
    json::Value& stored = parent.children[known->second].value;
    if (json::Array* list = stored.if_array()) {
      list->push_back(std::move(value));
    } else {
      json::Array pair;
      pair.push_back(std::move(stored));
      pair.push_back(std::move(value));
      stored = json::Value(std::move(pair));
    }
    return;
  }
  const XmlNode* child = node(child_path);
  // A single child of an array property still has to be an array: "a" under types of array alone
  // becomes ["a"], but under array and string it stays "a". A repeat then appends to the list made
  // here.
  if (child != nullptr && child->types.contains(JsonType::Array) && !value_type_admitted(value, child->types)) {
    json::Array single;
    single.push_back(std::move(value));
    value = json::Value(std::move(single));
  }
  parent.child_index.emplace(property, parent.children.size());
  parent.children.push_back({property, std::move(value)});
}

void Converter::end() {
  // After a failure the reader may still report the end of an empty-element tag.
  if (error_ || stack_.empty()) return;
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  if (!frame.empty_tag) {
    settle(frame);
    --open_depth_;
  }
  // Takes off what this element declared, so that following siblings resolve prefixes by the outer
  // scope.
  scope_.resize(scope_.size() - frame.declarations);
  json::Value value = finish(frame);
  if (stack_.empty()) {
    // Set only when the root ends; from then on start treats another element as unexpected
    // content.
    root_ = std::move(value);
    return;
  }
  Frame& parent = stack_.back();
  if (parent.wrapped) {
    parent.items.push_back(std::move(value));
  } else {
    insert_child(parent, frame.property, std::move(value), frame.path);
  }
}

void Converter::text(std::string_view data) {
  if (error_ || stack_.empty()) return;
  Frame& frame = stack_.back();
  const std::string_view raw = raw_event();
  if (in_cdata_) {
    // CDATA skips the run, so its white space is kept even when there is nothing else. The raw
    // bytes preserve line ends as written, which the reader would turn into a single line feed.
    frame.text += raw.empty() ? data : raw;
    return;
  }
  // For a reference the raw bytes are the markup, "&amp;", so the reader's decoded "&" is used
  // instead.
  if (raw.starts_with('&')) {
    frame.run += data;
    frame.run_referenced = true;
    return;
  }
  frame.run += raw.empty() ? data : raw;
}

void Converter::cdata(bool opening) {
  // The run before the section must be settled first, or "a<![CDATA[b]]>c" would come out as "bac"
  // and not "abc".
  if (opening && !stack_.empty()) settle(stack_.back());
  in_cdata_ = opening;
}

void Converter::other(std::string_view data) {
  // Inside an element the only markup left to this handler is a reference to a declared entity,
  // which is never expanded.
  if (!stack_.empty() && data.starts_with('&')) {
    std::string_view name = data.substr(1);
    if (name.ends_with(';')) name.remove_suffix(1);
    fail(XmlBodyErrorKind::Malformed, std::string(name));
  }
}

core::Result<json::Value, XmlBodyError> Converter::run() {
  // The limit of 2^30 bytes also keeps the cast to int in the XML_Parse call within range.
  if (input_.size() > kMaxXmlBodyBytes) return core::fail(error_of(XmlBodyErrorKind::Malformed, "body too large"));
  // Naming UTF-8 here overrides the declaration's label, which matters for a body that was
  // converted but still says, for instance, "windows-1252". The pointer owns the reader; `parser_`
  // only borrows it.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                      &XML_ParserFree);
  if (!parser) return core::fail(error_of(XmlBodyErrorKind::Malformed, "no XML reader"));
  parser_ = parser.get();
  XML_SetUserData(parser_, this);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);
  XML_SetElementHandler(parser_, &on_start, &on_end);
  XML_SetCharacterDataHandler(parser_, &on_text);
  XML_SetCdataSectionHandler(parser_, &on_cdata_start, &on_cdata_end);
  XML_SetCommentHandler(parser_, &on_comment);
  XML_SetProcessingInstructionHandler(parser_, &on_instruction);
  XML_SetXmlDeclHandler(parser_, &on_declaration);
  XML_SetStartDoctypeDeclHandler(parser_, &on_doctype);
  XML_SetSkippedEntityHandler(parser_, &on_skipped);
  // Setting the default handler this way keeps references to internal entities unexpanded.
  XML_SetDefaultHandler(parser_, &on_default);

  const XML_Status status = XML_Parse(parser_, input_.data(), static_cast<int>(input_.size()), XML_TRUE);
  // Checked before the status, because a stop by fail also shows up as a reader error that would
  // hide the real reason.
  if (error_) return core::fail(std::move(*error_));
  if (status == XML_STATUS_OK) {
    if (root_) return std::move(*root_);
    return json::Value();
  }
  const XML_Error code = XML_GetErrorCode(parser_);
  // The reader gives this one code for two cases: input that ends inside an element, as in
  // "<a><b>", and input without a root. An open frame tells them apart, and an empty body gives
  // null.
  if (code == XML_ERROR_NO_ELEMENTS) {
    if (!stack_.empty()) return core::fail(error_of(XmlBodyErrorKind::UnexpectedEof));
    if (!root_) return json::Value();
  }
  if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT) return core::fail(error_of(XmlBodyErrorKind::UnexpectedContent));
  const XML_LChar* message = XML_ErrorString(code);
  return core::fail(error_of(XmlBodyErrorKind::Malformed, message != nullptr ? message : ""));
}

}  // namespace

json::Value xml_text_to_value(std::string_view text, JsonTypeSet types) {
  if (!types.empty()) {
    // The order of the tests decides between types: with boolean and integer both admitted, "1"
    // becomes true and "2" becomes the number 2.
    if (types.contains(JsonType::Null) && core::ascii_equal_ignore_case(text, "null")) return json::Value();
    if (types.contains(JsonType::Boolean)) {
      if (core::ascii_equal_ignore_case(text, "true") || text == "1"sv) return json::Value::boolean(true);
      if (core::ascii_equal_ignore_case(text, "false") || text == "0"sv) return json::Value::boolean(false);
    }
    // When strings are admitted, numeric text stays as written, so "007" keeps its zeros. Null and
    // boolean words are converted before this matters.
    const bool strings = types.contains(JsonType::String);
    if (types.contains(JsonType::Integer) && !strings) {
      if (std::optional<std::string> integer = signed_integer_text(text)) return number_value(std::move(*integer));
    }
    if (types.contains(JsonType::Number) && !strings) {
      if (std::optional<json::Value> number = double_value(text)) return std::move(*number);
    }
    return json::Value::string(std::string(text));
  }
  if (core::ascii_equal_ignore_case(text, "true")) return json::Value::boolean(true);
  if (core::ascii_equal_ignore_case(text, "false")) return json::Value::boolean(false);
  // Integers go before doubles to stay exact: 9007199254740993 has no exact double. Here "1" is a
  // number, since only the words read as booleans without types.
  if (std::optional<std::string> integer = signed_integer_text(text)) return number_value(std::move(*integer));
  if (std::optional<json::Value> number = double_value(text)) return std::move(*number);
  return json::Value::string(std::string(text));
}

core::Result<json::Value, XmlBodyError> parse_xml_body(const XmlHints& hints, std::string_view body) {
  // Declared outside the converter because the text may refer into it until run returns.
  std::string converted;
  auto text = body_text(body, converted);
  if (!text) return core::fail(std::move(text.error()));
  Converter converter(hints, *text);
  return converter.run();
}

}  // namespace kestrova::openapi
