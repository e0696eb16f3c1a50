// The pattern is parsed as written (no ECMA-262 translation) into the validator's pattern syntax
// tree; a pattern that does not parse answers false to both questions. Then:
//   - an unanchored pattern that can match the empty string matches every string (at position 0);
//   - a pattern anchored at both ends matches every string when each item between the anchors
//     does (a repetition without maximum of something whose one-character set is every scalar
//     value); a pattern anchored at one end only is answered false;
//   - a pattern matches nothing when some item never matches, or a start anchor has before it
//     (an end anchor after it) an item that cannot match empty.
// Assertions count as matching the empty string, the one approximation towards true. The tree's
// depth is bounded by the parser's nesting limit, which bounds the recursion here.
#include "coverage/pattern_tests.h"

#include <array>
#include <optional>

#include "validator/regex/parser.h"

namespace kestrova::coverage {
namespace {

using validator::regex::AssertionKind;
using validator::regex::CodePointSet;
using validator::regex::Node;
using validator::regex::NodeKind;

std::optional<Node> parse(std::string_view pattern) {
  auto parsed = validator::regex::parse_pattern(pattern);
  if (!parsed) return std::nullopt;
  return std::move(parsed->root);
}

bool is_assertion(const Node& node, AssertionKind kind) {
  return node.kind == NodeKind::Assertion && node.assertion == kind;
}

bool can_match_empty(const Node& node) {
  switch (node.kind) {
    case NodeKind::Empty:
    case NodeKind::Assertion:
    case NodeKind::LookAround:
    case NodeKind::BackReference:
      return true;
    case NodeKind::Literal:
    case NodeKind::Class:
      return false;
    case NodeKind::Repetition:
      return node.min == 0 || can_match_empty(node.children.front());
    case NodeKind::Capture:
      return can_match_empty(node.children.front());
    case NodeKind::Concat:
      for (const Node& child : node.children) {
        if (!can_match_empty(child)) return false;
      }
      return true;
    case NodeKind::Alternation:
      for (const Node& child : node.children) {
        if (can_match_empty(child)) return true;
      }
      return false;
  }
  return false;
}

CodePointSet single_character_set(const Node& node) {
  switch (node.kind) {
    case NodeKind::Literal:
      return CodePointSet::single(node.code_point);
    case NodeKind::Class:
      return node.set;
    case NodeKind::Repetition: {
      const Node& child = node.children.front();
      if (node.max && *node.max == 0) return {};
      if (node.min <= 1 || can_match_empty(child)) return single_character_set(child);
      return {};
    }
    case NodeKind::Capture:
      return single_character_set(node.children.front());
    case NodeKind::Concat: {
      CodePointSet out;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        bool others_empty = true;
        for (std::size_t j = 0; j < node.children.size() && others_empty; ++j) {
          if (j != i && !can_match_empty(node.children[j])) others_empty = false;
        }
        if (others_empty) out.add_set(single_character_set(node.children[i]));
      }
      return out;
    }
    case NodeKind::Alternation: {
      CodePointSet out;
      for (const Node& child : node.children) out.add_set(single_character_set(child));
      return out;
    }
    default:
      return {};
  }
}

bool matches_any_string(const Node& node) {
  const Node* current = &node;
  while (current->kind == NodeKind::Capture) current = &current->children.front();
  switch (current->kind) {
    case NodeKind::Alternation:
      for (const Node& child : current->children) {
        if (matches_any_string(child)) return true;
      }
      return false;
    case NodeKind::Concat:
      for (const Node& child : current->children) {
        if (!matches_any_string(child)) return false;
      }
      return true;
    case NodeKind::Repetition: {
      if (current->max) return false;
      const Node& child = current->children.front();
      if (current->min == 0 && child.kind == NodeKind::Class && child.set.is_everything()) {
        return true;
      }
      if (current->min >= 1 && !can_match_empty(child)) return false;
      return single_character_set(child).is_everything();
    }
    default:
      return false;
  }
}

bool never_matches(const Node& node) {
  switch (node.kind) {
    case NodeKind::Repetition:
      return node.min != 0 && never_matches(node.children.front());
    case NodeKind::Capture:
      return never_matches(node.children.front());
    case NodeKind::Concat: {
      const auto& items = node.children;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (never_matches(items[i])) return true;
        if (is_assertion(items[i], AssertionKind::StartText)) {
          for (std::size_t j = 0; j < i; ++j) {
            if (!can_match_empty(items[j])) return true;
          }
        }
        if (is_assertion(items[i], AssertionKind::EndText)) {
          for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (!can_match_empty(items[j])) return true;
          }
        }
      }
      return false;
    }
    case NodeKind::Alternation:
      for (const Node& child : node.children) {
        if (!never_matches(child)) return false;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

constexpr std::array<std::string_view, 9> kKnownEverything = {
    ".*",          "[^\\/]*",     "^[\\w\\W]*$", "^[\\W\\w]*$",       "^[\\s\\S]*$",
    "^[\\S\\s]*$", "^[\\d\\D]*$", "^[\\D\\d]*$", "^[\\w\\W\\s\\S]*$"};

bool tree_matches_everything(const Node& tree) {
  if (tree.kind == NodeKind::Concat) {
    const auto& items = tree.children;
    const bool starts = is_assertion(items.front(), AssertionKind::StartText);
    const bool ends = is_assertion(items.back(), AssertionKind::EndText);
    if (starts && ends) {
      if (items.size() == 2) return false;
      for (std::size_t i = 1; i + 1 < items.size(); ++i) {
        if (!matches_any_string(items[i])) return false;
      }
      return true;
    }
    if (starts || ends) return false;
  }
  return can_match_empty(tree);
}

}  // namespace

bool pattern_matches_everything(std::string_view pattern) {
  return pattern_strings(pattern) == PatternStrings::Every;
}

bool pattern_matches_nothing(std::string_view pattern) {
  const std::optional<Node> tree = parse(pattern);
  return tree && never_matches(*tree);
}

PatternStrings pattern_strings(std::string_view pattern) {
  for (std::string_view known : kKnownEverything) {
    if (pattern == known) return PatternStrings::Every;
  }
  const std::optional<Node> tree = parse(pattern);
  if (!tree) return PatternStrings::Some;
  if (tree_matches_everything(*tree)) return PatternStrings::Every;
  return never_matches(*tree) ? PatternStrings::None : PatternStrings::Some;
}

}  // namespace kestrova::coverage
