// Parsing and matching of the templates kept outside the router.
//
// A template is split at '/' into segments; a segment holding '{' is read into literal and parameter
// pieces, where a parameter directly after another merges with it into one run whose names are
// dropped. Braces are ASCII, so reading bytes finds the same pieces as reading characters would.
//
// A mixed segment is matched by letting each parameter take the shortest non-empty text after
// which the rest matches. Searching that by trying every occurrence of the next literal would be
// polynomial in the text with the number of parameters as the exponent; it is not needed. When the
// pieces after a literal L begin with a parameter, a match that works with L at some occurrence
// also works with L at any earlier occurrence (the parameter absorbs the text between), so only the
// first occurrence is worth trying; when L is the last piece it must end the text, which fixes the
// occurrence. The matcher is therefore one forward scan, and finds the captures that the
// shortest-first search would. This relies on the parser's shape: no two literal pieces in a row.
#include "openapi/route/path_templates.h"

namespace kestrova::openapi {
namespace {

// Calls `visit(piece)` for every '/'-separated piece of `text`, in order, until it answers false.
template <class Visit>
bool for_each_piece(std::string_view text, char separator, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) return visit(text.substr(start));
    if (!visit(text.substr(start, end - start))) return false;
    start = end + 1;
  }
}

std::optional<TemplateSegment> parse_segment(std::string_view piece) {
  if (piece.find('{') == std::string_view::npos) {
    return TemplateSegment{TemplateSegment::Kind::Literal, std::string(piece), {}};
  }
  std::vector<TemplatePiece> pieces;
  std::string literal;
  std::size_t at = 0;
  while (at < piece.size()) {
    if (piece[at] != '{') {
      literal += piece[at++];
      continue;
    }
    if (!literal.empty()) {
      pieces.push_back({TemplatePiece::Kind::Literal, std::move(literal)});
      literal.clear();
    }
    const std::size_t close = piece.find('}', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = piece.substr(at + 1, close - at - 1);
    if (!pieces.empty() && pieces.back().kind == TemplatePiece::Kind::Param) {
      pieces.back() = {TemplatePiece::Kind::AdjacentParams, {}};
    } else if (pieces.empty() || pieces.back().kind != TemplatePiece::Kind::AdjacentParams) {
      pieces.push_back({TemplatePiece::Kind::Param, std::string(name)});
    }
    at = close + 1;
  }
  if (!literal.empty()) pieces.push_back({TemplatePiece::Kind::Literal, std::move(literal)});
  if (pieces.size() == 1 && pieces.front().kind == TemplatePiece::Kind::Param) {
    return TemplateSegment{TemplateSegment::Kind::Param, std::move(pieces.front().text), {}};
  }
  return TemplateSegment{TemplateSegment::Kind::Pieces, {}, std::move(pieces)};
}

// The raw value of the first query item with '=' whose name is `name`.
std::optional<std::string_view> query_value_for_key(std::string_view query, std::string_view name) {
  std::optional<std::string_view> value;
  for_each_piece(query, '&', [&](std::string_view item) {
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || item.substr(0, equals) != name) return true;
    value = item.substr(equals + 1);
    return false;
  });
  return value;
}

bool query_has_name(std::string_view query, std::string_view name) {
  return !for_each_piece(query, '&', [&](std::string_view item) {
    return item.substr(0, item.find('=')) != name;
  });
}

}  // namespace

std::optional<std::vector<TemplateSegment>> parse_path_template(std::string_view text) {
  std::vector<TemplateSegment> segments;
  const bool read = for_each_piece(text, '/', [&](std::string_view piece) {
    std::optional<TemplateSegment> segment = parse_segment(piece);
    if (!segment) return false;
    segments.push_back(std::move(*segment));
    return true;
  });
  if (!read) return std::nullopt;
  return segments;
}

std::vector<QueryPiece> parse_query_pieces(std::string_view query) {
  std::vector<QueryPiece> pieces;
  for_each_piece(query, '&', [&](std::string_view item) {
    if (item.empty()) return true;
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      pieces.push_back({QueryPiece::Kind::NameOnly, std::string(item), {}});
      return true;
    }
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '{' && item.back() == '}') {
      pieces.push_back({QueryPiece::Kind::Param, std::string(name), std::string(value.substr(1, value.size() - 2))});
    } else {
      pieces.push_back({QueryPiece::Kind::Literal, std::string(name), std::string(value)});
    }
    return true;
  });
  return pieces;
}

bool match_segment_pieces(const std::vector<TemplatePiece>& pieces, std::string_view text, RouteCaptures* captures) {
  using Kind = TemplatePiece::Kind;
  std::size_t index = 0;
  while (true) {
    while (index < pieces.size() && pieces[index].kind == Kind::Literal) {
      if (!text.starts_with(pieces[index].text)) return false;
      text.remove_prefix(pieces[index].text.size());
      ++index;
    }
    if (index == pieces.size()) return text.empty();
    const TemplatePiece& parameter = pieces[index];
    const bool captured = parameter.kind == Kind::Param && captures != nullptr;
    if (index + 1 == pieces.size()) {
      if (text.empty()) return false;
      if (captured) captures->push_back({parameter.text, text});
      return true;
    }
    const TemplatePiece& literal = pieces[index + 1];
    if (literal.kind != Kind::Literal || text.empty()) return false;
    std::size_t at = 0;
    if (index + 2 == pieces.size()) {
      // The literal ends the segment, so only an occurrence at the very end can match.
      if (text.size() <= literal.text.size() || !text.ends_with(literal.text)) return false;
      at = text.size() - literal.text.size();
    } else {
      at = text.find(literal.text, 1);
      if (at == std::string_view::npos) return false;
    }
    if (captured) captures->push_back({parameter.text, text.substr(0, at)});
    text.remove_prefix(at + literal.text.size());
    index += 2;
  }
}

bool match_template_pieces(const std::vector<TemplateSegment>& segments, std::string_view path,
                           RouteCaptures& captures) {
  if (segments.empty()) return false;
  std::size_t index = 0;
  const bool paired = for_each_piece(path, '/', [&](std::string_view piece) {
    if (index == segments.size()) return false;
    const TemplateSegment& segment = segments[index++];
    switch (segment.kind) {
      case TemplateSegment::Kind::Literal:
        return piece == segment.text;
      case TemplateSegment::Kind::Param:
        if (piece.empty()) return false;
        captures.push_back({segment.text, piece});
        return true;
      case TemplateSegment::Kind::Pieces:
        return match_segment_pieces(segment.pieces, piece, &captures);
    }
    return false;
  });
  return paired && index == segments.size();
}

bool match_query_pieces(const std::vector<QueryPiece>& pieces, std::string_view query, RouteCaptures& captures) {
  for (const QueryPiece& piece : pieces) {
    switch (piece.kind) {
      case QueryPiece::Kind::Param: {
        const std::optional<std::string_view> value = query_value_for_key(query, piece.name);
        if (!value) return false;
        captures.push_back({piece.value, *value});
        break;
      }
      case QueryPiece::Kind::Literal: {
        const std::optional<std::string_view> value = query_value_for_key(query, piece.name);
        if (!value || *value != piece.value) return false;
        break;
      }
      case QueryPiece::Kind::NameOnly:
        if (!query_has_name(query, piece.name)) return false;
        break;
    }
  }
  return true;
}

}  // namespace kestrova::openapi
