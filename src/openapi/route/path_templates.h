// Path templates kept outside the router: keys with a query part, keys with two parameters in one
// '/'-separated piece, and keys the router refuses. They are parsed once at load time and matched,
// in the order they were kept, when the router finds no route for a request path.
//
// This file's external interface is the parsed forms (`TemplateSegment`, `TemplatePiece`,
// `PathTemplate`, `QueryPiece`, `QueryTemplate`), their parsers and the matchers that apply them.
// The state-level filing of a key is `keep_fallback_template` (routing.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/route/path_router.h"

namespace kestrova::openapi {

// One part of a '/'-separated piece that mixes literal text and parameters.
struct TemplatePiece {
  enum class Kind : std::uint8_t {
    Literal = 0,  // `text` (never empty)
    Param = 1,    // `text` is the parameter name
    // A run of two or more parameters with nothing between them; their names are not kept, since
    // no match could tell their values apart.
    AdjacentParams = 2,
  };
  Kind kind;
  std::string text;

  friend bool operator==(const TemplatePiece&, const TemplatePiece&) = default;
};

// One '/'-separated piece of a template.
struct TemplateSegment {
  enum class Kind : std::uint8_t {
    Literal = 0,  // `text`, possibly empty, equals the path piece byte for byte
    Param = 1,    // `text` is the parameter name; matches any non-empty path piece
    Pieces = 2,   // `pieces`, matched by the shortest-capture rule
  };
  Kind kind;
  std::string text;
  std::vector<TemplatePiece> pieces;

  friend bool operator==(const TemplateSegment&, const TemplateSegment&) = default;
};

// A key kept outside the router, with no query part.
struct PathTemplate {
  std::vector<TemplateSegment> segments;
  // (parameter name, value) pairs a match adds after its captures: values a rewritten template
  // fixed in place of a parameter. Empty for a template as the description wrote it.
  std::vector<std::pair<std::string, std::string>> fixed_values;
  // The path key whose path item a match selects.
  std::string text;

  friend bool operator==(const PathTemplate&, const PathTemplate&) = default;
};

// One '&'-separated item of a template's query part.
struct QueryPiece {
  enum class Kind : std::uint8_t {
    Param = 0,     // name={parameter}: `value` is the parameter name
    Literal = 1,   // name=value: `value` as written, possibly empty
    NameOnly = 2,  // name
  };
  Kind kind;
  std::string name;
  std::string value;

  friend bool operator==(const QueryPiece&, const QueryPiece&) = default;
};

// A key with a query part.
struct QueryTemplate {
  std::vector<TemplateSegment> segments;  // of the part before the '?'
  std::vector<QueryPiece> query_pieces;   // of the part after it
  std::string text;                       // the whole key, query part included

  friend bool operator==(const QueryTemplate&, const QueryTemplate&) = default;
};

// The segments of a template without its query part: one per '/'-separated piece, empty pieces
// included. Nothing when a '{' is not closed within its piece.
[[nodiscard]] std::optional<std::vector<TemplateSegment>> parse_path_template(std::string_view text);

// The items of a template's query part; empty items are skipped.
[[nodiscard]] std::vector<QueryPiece> parse_query_pieces(std::string_view query);

// Whether the path, split at '/', pairs piece for piece with the segments. Captures are appended
// to `captures` as they are made; on a failed match some may have been appended.
[[nodiscard]] bool match_template_pieces(const std::vector<TemplateSegment>& segments, std::string_view path,
                                         RouteCaptures& captures);

// Whether one path piece matches the parts of a mixed segment: each parameter takes the shortest
// non-empty text after which the rest matches. Captures are appended when `captures` is given.
[[nodiscard]] bool match_segment_pieces(const std::vector<TemplatePiece>& pieces, std::string_view text,
                                        RouteCaptures* captures);

// Whether every query piece holds in the raw query text (absent counts as empty; nothing is
// decoded). Captures of `Param` pieces are appended.
[[nodiscard]] bool match_query_pieces(const std::vector<QueryPiece>& pieces, std::string_view query,
                                      RouteCaptures& captures);

}  // namespace kestrova::openapi
