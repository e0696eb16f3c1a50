// The path router: a segment trie over the path keys of a description, through which recording
// finds the key of a request path and the path parameters it carries.
//
// This file's external interface is the router (`PathRouter`), the capture list its lookups fill
// (`RouteCaptures`, shared with the templates kept outside the router) and the record of a route the
// router refused because an equal-shaped one was there first (`RouteConflict`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova::openapi {

// One captured path parameter: its name as the template writes it and the text it matched. Both
// are views: the name into the router or template, the value into the routed path or query.
struct RouteCapture {
  std::string_view name;
  std::string_view value;

  friend bool operator==(const RouteCapture&, const RouteCapture&) = default;
};

// The captures of one lookup in the order they were made. The first sixteen live inside the
// object, so a caller that keeps one on its stack (and reuses it) routes without touching the heap.
class RouteCaptures {
 public:
  static constexpr std::size_t kInlineCapacity = 16;

  void push_back(RouteCapture capture);
  // Keeps the first `count` captures (a no-op when there are not more).
  void truncate(std::size_t count) noexcept {
    if (count < size_) size_ = count;
  }
  void clear() noexcept {
    size_ = 0;
    spilled_ = false;
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const RouteCapture& operator[](std::size_t index) const noexcept { return data()[index]; }
  [[nodiscard]] const RouteCapture* begin() const noexcept { return data(); }
  [[nodiscard]] const RouteCapture* end() const noexcept { return data() + size_; }

  // The value of the first capture with the name.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const noexcept;

 private:
  [[nodiscard]] const RouteCapture* data() const noexcept {
    return spilled_ ? spill_.data() : inline_.data();
  }

  std::array<RouteCapture, kInlineCapacity> inline_{};
  // Once a lookup needs more than the inline room, every capture lives here until the next clear
  // (which keeps the capacity).
  std::vector<RouteCapture> spill_;
  std::size_t size_ = 0;
  bool spilled_ = false;
};

// A path key that the router refused because a route of the same shape was there first.
struct RouteConflict {
  // The route that holds the shape, as written (its own key, with its own parameter names).
  std::string conflicts_with;
  // Parameter names of the refused key mapped to the names the holding route uses at the same
  // position; only names that differ are listed.
  std::unordered_map<std::string, std::string> parameter_renames;

  friend bool operator==(const RouteConflict&, const RouteConflict&) = default;
};

// The renames between a refused key and the route it overlaps: both are split at '/', the pieces
// are paired by position, and every pair of whole parameters ("{name}") with different names gives
// an entry (a later pair with the same name in the key replaces the earlier one).
[[nodiscard]] RouteConflict make_route_conflict(std::string_view key, std::string_view conflicts_with);

enum class RouteRefusalKind : std::uint8_t {
  // A route with the same shape (the same pieces, parameters at the same positions) is held.
  Overlap,
  // A piece the router does not read: an empty or unclosed parameter, a parameter with text around
  // it, or a catch-all that is not the last piece.
  Malformed,
  // More parameters than the router numbers (catch-alls are not counted), in a route it reads.
  TooManyParameters,
};

struct RouteRefusal {
  RouteRefusalKind kind;
  // For an overlap, the held route's text (a view into the router); empty otherwise.
  std::string_view overlapped_route;
};

// Routes are '/'-separated pieces. A piece "{name}" is a parameter that matches one non-empty piece
// of a path; a last piece "{*name}" is a catch-all that matches the non-empty rest of the path,
// slashes included, captured under the name without its '*'; every other piece is literal and
// compared byte for byte. At each position a literal piece is preferred to a parameter and a
// parameter to a catch-all; when a preferred branch fails further on, the next one is tried, so a
// path matches whenever some route matches it. The value of a route is the route text itself.
class PathRouter {
 public:
  // Routes with this many counted parameters or more are refused.
  static constexpr std::size_t kParameterLimit = 26;

  PathRouter();

  // Adds the route, or says why not; a refused route leaves the router unchanged.
  [[nodiscard]] std::expected<void, RouteRefusal> insert(std::string_view route);

  // The text of the route that matches the whole path, and its captures in the order of the
  // route's parameters (when `captures` is given; it is cleared first). Allocates nothing unless
  // a route is deeper than 32 pieces or has more than sixteen parameters.
  [[nodiscard]] std::optional<std::string_view> lookup(std::string_view path,
                                                       RouteCaptures* captures = nullptr) const;

  [[nodiscard]] std::size_t size() const noexcept { return routes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return routes_.empty(); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Up to this many literal edges, a lookup compares texts rather than hashing the piece.
  static constexpr std::size_t kFewEdges = 4;

  struct LiteralEdge {
    std::string text;
    std::uint32_t node;
  };
  struct Node {
    // The hashes of the literal edges' texts, ascending, and the edges in the same order: a lookup
    // searches the hashes by halves and compares one text (or the few that share a hash).
    std::vector<std::size_t> literal_hashes;
    std::vector<LiteralEdge> literals;
    std::uint32_t parameter = kNone;
    std::uint32_t catch_all = kNone;
    std::uint32_t route = kNone;
  };
  struct RouteParameter {
    std::uint32_t piece;
    bool catch_all;
    std::string name;
  };
  struct Route {
    std::string text;
    std::vector<RouteParameter> parameters;
  };

  std::uint32_t literal_child(std::uint32_t node, std::string_view text) const noexcept;
  std::uint32_t add_node();

  std::vector<Node> nodes_;
  std::vector<Route> routes_;
};

}  // namespace kestrova::openapi
