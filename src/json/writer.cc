#include "json/writer.h"

#include <vector>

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

// Both forms come out of one walk. With a sink, each line is handed over where the text form
// would write its line break; the path then still names the member or element whose text ended
// the line (a member's step is dropped only after the line that ends it is handed over).
class Writer {
 public:
  Writer(std::string& out, int indent, PrettyLineSink* sink) noexcept
      : out_(out), indent_(indent), sink_(sink) {}

  void write(const Value& value, int depth) {
    const bool pretty = indent_ >= 0;
    switch (value.kind()) {
      case Kind::Null: out_ += "null"; return;
      case Kind::Bool: out_ += value.as_bool() ? "true" : "false"; return;
      case Kind::Number: out_ += value.number_text(); return;
      case Kind::String: append_quoted(out_, value.as_string()); return;
      case Kind::Array: {
        const Array& array = value.as_array();
        out_.push_back('[');
        for (std::size_t i = 0; i < array.size(); ++i) {
          if (i != 0) out_.push_back(',');
          if (pretty) new_line(depth + 1);
          enter(PrettyPathStep{{}, i, true});
          write(array[i], depth + 1);
          leave();
        }
        if (pretty && !array.empty()) new_line(depth);
        out_.push_back(']');
        return;
      }
      case Kind::Object: {
        const Object& object = value.as_object();
        out_.push_back('{');
        bool first = true;
        for (const Member& member : object) {
          if (!first) out_.push_back(',');
          first = false;
          if (pretty) new_line(depth + 1);
          enter(PrettyPathStep{member.key, 0, false});
          append_quoted(out_, member.key);
          out_ += pretty ? ": " : ":";
          write(member.value, depth + 1);
          leave();
        }
        if (pretty && !object.empty()) new_line(depth);
        out_.push_back('}');
        return;
      }
    }
  }

  // Hands the last line to the sink; nothing without one.
  void finish() {
    if (sink_ != nullptr) end_line();
  }

 private:
  void new_line(int depth) {
    if (sink_ != nullptr) {
      end_line();
    } else {
      out_.push_back('\n');
    }
    out_.append(static_cast<std::size_t>(indent_) * static_cast<std::size_t>(depth), ' ');
  }

  void end_line() {
    sink_->line(out_, path_);
    out_.clear();
    if (left_) {
      path_.pop_back();
      left_ = false;
    }
  }

  void enter(const PrettyPathStep& step) {
    if (sink_ != nullptr) path_.push_back(step);
  }
  void leave() noexcept { left_ = sink_ != nullptr; }

  std::string& out_;
  int indent_;
  PrettyLineSink* sink_;
  std::vector<PrettyPathStep> path_;
  bool left_ = false;  // the top step's value is written; it goes once its last line is handed over
};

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

void append_compact(std::string& out, const Value& value) { Writer(out, -1, nullptr).write(value, 0); }

std::string to_compact(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

void append_pretty(std::string& out, const Value& value, int indent) {
  Writer(out, indent < 0 ? 0 : indent, nullptr).write(value, 0);
}

std::string to_pretty(const Value& value, int indent) {
  std::string out;
  append_pretty(out, value, indent);
  return out;
}

void write_pretty_lines(const Value& value, PrettyLineSink& sink, int indent) {
  std::string line;
  Writer writer(line, indent < 0 ? 0 : indent, &sink);
  writer.write(value, 0);
  writer.finish();
}

}  // namespace kestrova::json
