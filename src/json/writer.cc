#include "json/writer.h"

namespace kestrova::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// 0 for characters written unchanged, the short escape letter, or 'u' for \u00XX.
constexpr char escape_of(unsigned char c) noexcept {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return c < 0x20 ? 'u' : 0;
  }
}

void append_newline_indent(std::string& out, int indent, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void write_value(std::string& out, const Value& value, int indent, int depth) {
  const bool pretty = indent >= 0;
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::Number: out += value.number_text(); return;
    case Kind::String: append_quoted(out, value.as_string()); return;
    case Kind::Array: {
      const Array& array = value.as_array();
      out.push_back('[');
      bool first = true;
      for (const Value& element : array) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) append_newline_indent(out, indent, depth + 1);
        write_value(out, element, indent, depth + 1);
      }
      if (pretty && !array.empty()) append_newline_indent(out, indent, depth);
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      const Object& object = value.as_object();
      out.push_back('{');
      bool first = true;
      for (const Member& member : object) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) append_newline_indent(out, indent, depth + 1);
        append_quoted(out, member.key);
        out += pretty ? ": " : ":";
        write_value(out, member.value, indent, depth + 1);
      }
      if (pretty && !object.empty()) append_newline_indent(out, indent, depth);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char escape = escape_of(c);
    if (escape == 0) continue;
    out.append(text.substr(start, i - start));
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      out += "00";
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    }
    start = i + 1;
  }
  out.append(text.substr(start));
  out.push_back('"');
}

void append_compact(std::string& out, const Value& value) { write_value(out, value, -1, 0); }

std::string to_compact(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

void append_pretty(std::string& out, const Value& value, int indent) {
  write_value(out, value, indent < 0 ? 0 : indent, 0);
}

std::string to_pretty(const Value& value, int indent) {
  std::string out;
  append_pretty(out, value, indent);
  return out;
}

}  // namespace kestrova::json
