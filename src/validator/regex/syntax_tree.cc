/*
 * Renders a pattern tree as one line of text by recursive descent. The public entry point supplies
 * an empty string, and the recursive printer appends to it in pre-order: a node's head first, then
 * its children in parentheses. Recursion depth equals tree depth, so it relies on the parser's
 * nesting limit.
 */
#include "validator/regex/syntax_tree.h"

#include <fmt/format.h>

namespace kestrova::validator::regex {
namespace {

// Printable ASCII stays as it is, except for the characters the printed form uses as its own
// punctuation. Those, the space and everything outside ASCII become hex, so a literal dash prints
// as \x{2d} and can't be mistaken for a range.
void print_code_point(std::string& out, char32_t c) {
  if (c > 0x20 && c < 0x7F && c != '(' && c != ')' && c != '[' && c != ']' && c != ',' &&
      c != '-' && c != '\\') {
    out.push_back(static_cast<char>(c));
  } else {
    fmt::format_to(std::back_inserter(out), "\\x{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

void print(std::string& out, const Node& node) {
  auto children = [&](std::string_view head) {
    out += head;
    out.push_back('(');
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out += ", ";
      print(out, node.children[i]);
    }
    out.push_back(')');
  };
  switch (node.kind) {
    case NodeKind::Empty:
      out += "empty";
      return;
    case NodeKind::Literal:
      out += "lit(";
      print_code_point(out, node.code_point);
      out.push_back(')');
      return;
    case NodeKind::Class: {
      const auto ranges = node.set.ranges();
      // Keeps large sets, such as Unicode properties, from flooding the output; exactly eight
      // ranges are still listed in full.
      if (ranges.size() > 8) {
        fmt::format_to(std::back_inserter(out), "class<{} ranges>", ranges.size());
        return;
      }
      out += "class[";
      for (const CodePointRange& r : ranges) {
        print_code_point(out, r.first);
        if (r.last != r.first) {
          out.push_back('-');
          print_code_point(out, r.last);
        }
      }
      out.push_back(']');
      return;
    }
    case NodeKind::Assertion:
      switch (node.assertion) {
        case AssertionKind::StartText: out += "^"; return;
        case AssertionKind::EndText: out += "$"; return;
        case AssertionKind::StartLine: out += "(?m:^)"; return;
        case AssertionKind::EndLine: out += "(?m:$)"; return;
        // The word boundaries break instead of returning, to reach the suffix below: \b under the
        // i flag prints as \bi.
        case AssertionKind::WordBoundary: out += "\\b"; break;
        case AssertionKind::NotWordBoundary: out += "\\B"; break;
      }
      if (node.case_insensitive) out += "i";
      return;
    case NodeKind::Repetition:
      if (node.max) {
        fmt::format_to(std::back_inserter(out), "rep{{{},{}}}", node.min, *node.max);
      } else {
        fmt::format_to(std::back_inserter(out), "rep{{{},}}", node.min);
      }
      // The lazy mark lands between the bounds and the parenthesis: a lazy optional a prints as
      // rep{0,1}?(lit(a)).
      children(node.greedy ? "" : "?");
      return;
    case NodeKind::Capture:
      fmt::format_to(std::back_inserter(out), "cap{}", node.group);
      if (!node.name.empty()) fmt::format_to(std::back_inserter(out), "<{}>", node.name);
      children("");
      return;
    case NodeKind::Concat:
      children("cat");
      return;
    case NodeKind::Alternation:
      children("alt");
      return;
    case NodeKind::LookAround: {
      // Indexed by the value of LookKind, so the order here must match the order of its
      // enumerators.
      constexpr std::string_view heads[] = {"look=", "look!", "look<=", "look<!"};
      children(heads[static_cast<std::size_t>(node.look)]);
      return;
    }
    case NodeKind::BackReference:
      fmt::format_to(std::back_inserter(out), "ref{}", node.group);
      if (node.case_insensitive) out += "i";
      return;
  }
}

}  // namespace

std::string print_tree(const Node& node) {
  std::string out;
  print(out, node);
  return out;
}

}  // namespace kestrova::validator::regex
