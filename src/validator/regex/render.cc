// The sample is written by one walk over the syntax tree of the translated pattern: each node
// writes its cheapest match ("a" for a class that holds it, else the class's lowest character;
// a repetition its minimum count; an alternation its first alternative that can be written).
// Assertions are not checked against the sample. The walk stops once the output holds more than
// 256 bytes on entering a node; a run of literals counts as one node, so a sample may end a few
// bytes past the limit.
#include "validator/regex/render.h"

#include "core/code_points.h"
#include "validator/regex/parser.h"
#include "validator/regex/translate.h"

namespace kestrova::validator::regex {
namespace {

constexpr std::size_t kSampleLimit = 256;
constexpr std::uint32_t kRepetitionLimit = 64;

bool write_witness(const Node& node, std::string& out);

bool write_node(const Node& node, std::string& out) {
  switch (node.kind) {
    case NodeKind::Empty:
    case NodeKind::Assertion:
      return true;
    case NodeKind::Literal:
      core::append_utf8(out, node.code_point);
      return true;
    case NodeKind::Class: {
      const auto ranges = node.set.ranges();
      if (ranges.empty()) return false;
      core::append_utf8(out, node.set.contains('a') ? U'a' : ranges.front().first);
      return true;
    }
    case NodeKind::Repetition:
      if (node.min > kRepetitionLimit) return false;
      for (std::uint32_t i = 0; i < node.min; ++i) {
        if (!write_witness(node.children.front(), out)) return false;
      }
      return true;
    case NodeKind::Capture:
      return write_witness(node.children.front(), out);
    case NodeKind::Concat:
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Node& child = node.children[i];
        const bool continues_literal =
            i > 0 && child.kind == NodeKind::Literal &&
            node.children[i - 1].kind == NodeKind::Literal;
        if (!(continues_literal ? write_node(child, out) : write_witness(child, out))) {
          return false;
        }
      }
      return true;
    case NodeKind::Alternation: {
      const std::size_t mark = out.size();
      for (const Node& child : node.children) {
        out.resize(mark);
        if (write_witness(child, out)) return true;
      }
      return false;
    }
    case NodeKind::LookAround:
    case NodeKind::BackReference:
      return false;
  }
  return false;
}

bool write_witness(const Node& node, std::string& out) {
  if (out.size() > kSampleLimit) return false;
  return write_node(node, out);
}

}  // namespace

std::optional<std::string> render_pattern_text(std::string_view pattern) {
  const std::optional<TranslatedPattern> translated = translate_ecma_pattern(pattern);
  if (!translated) return std::nullopt;
  const auto parsed = parse_pattern(translated->text());
  if (!parsed) return std::nullopt;
  std::string out;
  if (!write_witness(parsed->root, out)) return std::nullopt;
  return out;
}

}  // namespace kestrova::validator::regex
