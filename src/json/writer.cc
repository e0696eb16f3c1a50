#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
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

  // Open arrays and objects wait on an explicit stack rather than in recursive calls, so the depth
  // of a value is bounded by memory alone, not by the calling thread's stack.
  void write(const Value& value) {
    const bool pretty = indent_ >= 0;
    std::vector<Open> stack;
    open(value, 0, stack);
    while (!stack.empty()) {
      const Open top = stack.back();
      const std::size_t size = top.array != nullptr ? top.array->size() : top.object->size();
      if (top.next == size) {
        if (pretty && size != 0) new_line(top.depth);
        out_.push_back(top.array != nullptr ? ']' : '}');
        stack.pop_back();
        if (!stack.empty()) leave();
        continue;
      }
      ++stack.back().next;
      if (top.next != 0) out_.push_back(',');
      if (pretty) new_line(top.depth + 1);
      const Value* child = nullptr;
      if (top.array != nullptr) {
        enter(PrettyPathStep{{}, top.next, true});
        child = &(*top.array)[top.next];
      } else {
        const Member& member = top.object->members()[top.next];
        enter(PrettyPathStep{member.key, 0, false});
        append_quoted(out_, member.key);
        out_ += pretty ? ": " : ":";
        child = &member.value;
      }
      if (!open(*child, top.depth + 1, stack)) leave();
    }
  }

  // Hands the last line to the sink; nothing without one.
  void finish() {
    if (sink_ != nullptr) end_line();
  }

 private:
  // An array or object whose brackets are open: the next element or member to write.
  struct Open {
    const Array* array = nullptr;
    const Object* object = nullptr;
    std::size_t next = 0;
    int depth = 0;
  };

  // Writes a scalar whole, or the opening bracket of an array or object and pushes it (true).
  bool open(const Value& value, int depth, std::vector<Open>& stack) {
    switch (value.kind()) {
      case Kind::Null: out_ += "null"; return false;
      case Kind::Bool: out_ += value.as_bool() ? "true" : "false"; return false;
      case Kind::Number: out_ += value.number_text(); return false;
      case Kind::String: append_quoted(out_, value.as_string()); return false;
      case Kind::Array:
        out_.push_back('[');
        stack.push_back(Open{&value.as_array(), nullptr, 0, depth});
        return true;
      case Kind::Object:
        out_.push_back('{');
        stack.push_back(Open{nullptr, &value.as_object(), 0, depth});
        return true;
    }
    return false;
  }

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

void append_compact(std::string& out, const Value& value) { Writer(out, -1, nullptr).write(value); }

std::string to_compact(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

void append_pretty(std::string& out, const Value& value, int indent) {
  Writer(out, indent < 0 ? 0 : indent, nullptr).write(value);
}

std::string to_pretty(const Value& value, int indent) {
  std::string out;
  append_pretty(out, value, indent);
  return out;
}

void write_pretty_lines(const Value& value, PrettyLineSink& sink, int indent) {
  std::string line;
  Writer writer(line, indent < 0 ? 0 : indent, &sink);
  writer.write(value);
  writer.finish();
}

namespace {

// The shortest digits come from to_chars in scientific form ("d.ddde+XX"); the notation is then
// chosen by the decimal exponent and laid out by hand.
template <class Float>
void append_float_form(std::string& out, Float value, int lowest_fixed, int highest_fixed) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int count = static_cast<int>(digits.size());
  if (exponent < lowest_fixed || exponent > highest_fixed) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out += std::to_string(std::abs(exponent));
  } else if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    out += ".0";
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

}  // namespace

void append_float(std::string& out, double value) { append_float_form(out, value, -5, 15); }
void append_float(std::string& out, float value) { append_float_form(out, value, -6, 12); }

}  // namespace kestrova::json
