#include "validator/regex/emit.h"

#include <fmt/format.h>

namespace kestrova::validator::regex {
namespace {

enum class Dialect : std::uint8_t { Pcre2, Re2 };

bool is_plain(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void emit_code_point(std::string& out, char32_t c) {
  if (is_plain(c)) {
    out.push_back(static_cast<char>(c));
  } else {
    fmt::format_to(std::back_inserter(out), "\\x{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

void emit_range(std::string& out, char32_t first, char32_t last) {
  emit_code_point(out, first);
  if (last != first) {
    out.push_back('-');
    emit_code_point(out, last);
  }
}

void emit_class(std::string& out, const CodePointSet& set, Dialect dialect) {
  // Neither engine takes a surrogate in UTF-8 mode, and no UTF-8 text holds one.
  const CodePointSet usable = set.subtract(CodePointSet::range(0xD800, 0xDFFF));
  if (usable.empty()) {
    out += dialect == Dialect::Pcre2 ? "(?:(*FAIL))" : "[^\\x{0}-\\x{10ffff}]";
    return;
  }
  out.push_back('[');
  for (const CodePointRange& r : usable.ranges()) emit_range(out, r.first, r.last);
  out.push_back(']');
}

// Classes are written out range by range, so a short pattern of many Unicode classes could
// otherwise grow into hundreds of megabytes of engine syntax.
constexpr std::size_t kWrittenSizeLimit = 16u << 20;

// Answers false when the dialect cannot express a node or the text grows past the limit.
bool emit(std::string& out, const Node& node, Dialect dialect) {
  if (out.size() > kWrittenSizeLimit) return false;
  switch (node.kind) {
    case NodeKind::Empty:
      out += "(?:)";
      return true;
    case NodeKind::Literal:
      emit_code_point(out, node.code_point);
      return true;
    case NodeKind::Class:
      emit_class(out, node.set, dialect);
      return true;
    case NodeKind::Assertion:
      switch (node.assertion) {
        case AssertionKind::StartText: out += "\\A"; break;
        case AssertionKind::EndText: out += "\\z"; break;
        case AssertionKind::StartLine: out += "(?m:^)"; break;
        case AssertionKind::EndLine: out += "(?m:$)"; break;
        case AssertionKind::WordBoundary: out += "\\b"; break;
        case AssertionKind::NotWordBoundary: out += "\\B"; break;
      }
      return true;
    case NodeKind::Repetition: {
      const Node& child = node.children.front();
      const bool atom = child.kind == NodeKind::Literal || child.kind == NodeKind::Class ||
                        child.kind == NodeKind::Capture || child.kind == NodeKind::Alternation;
      if (!atom) out += "(?:";
      if (!emit(out, child, dialect)) return false;
      if (!atom) out.push_back(')');
      if (node.max) {
        fmt::format_to(std::back_inserter(out), "{{{},{}}}", node.min, *node.max);
      } else {
        fmt::format_to(std::back_inserter(out), "{{{},}}", node.min);
      }
      if (!node.greedy) out.push_back('?');
      return true;
    }
    case NodeKind::Capture:
      out.push_back('(');
      if (!emit(out, node.children.front(), dialect)) return false;
      out.push_back(')');
      return true;
    case NodeKind::Concat:
      for (const Node& child : node.children) {
        if (!emit(out, child, dialect)) return false;
      }
      return true;
    case NodeKind::Alternation:
      out += "(?:";
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i > 0) out.push_back('|');
        if (!emit(out, node.children[i], dialect)) return false;
      }
      out.push_back(')');
      return true;
    case NodeKind::LookAround: {
      if (dialect == Dialect::Re2) return false;
      constexpr std::string_view heads[] = {"(?=", "(?!", "(?<=", "(?<!"};
      out += heads[static_cast<std::size_t>(node.look)];
      if (!emit(out, node.children.front(), dialect)) return false;
      out.push_back(')');
      return true;
    }
    case NodeKind::BackReference:
      if (dialect == Dialect::Re2) return false;
      if (node.case_insensitive) {
        fmt::format_to(std::back_inserter(out), "(?i:\\g{{{}}})", node.group);
      } else {
        fmt::format_to(std::back_inserter(out), "\\g{{{}}}", node.group);
      }
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> emit_pcre2(const Node& root) {
  std::string out;
  if (!emit(out, root, Dialect::Pcre2) || out.size() > kWrittenSizeLimit) return std::nullopt;
  return out;
}

std::optional<std::string> emit_re2(const Node& root) {
  std::string out;
  if (!emit(out, root, Dialect::Re2) || out.size() > kWrittenSizeLimit) return std::nullopt;
  return out;
}

}  // namespace kestrova::validator::regex
