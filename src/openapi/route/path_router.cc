// The router is a trie of route shapes: one node per distinct prefix of pieces, where a literal
// piece is an edge labelled with its text and every parameter (whatever its name) shares one edge,
// as does every catch-all. Parameter names are not part of the shape; each route keeps its own
// names with the piece positions they stand at, so /users/{id}/a and /users/{uid}/b live side by
// side, while /users/{id} and /users/{user_id} have one shape and the second is refused.
//
// A lookup walks the path one piece at a time, depth first: the literal edge, then the parameter
// edge, then the catch-all. A node sits at one depth, so each node is visited at most once per
// lookup and the cost is bounded by the trie's size even when branches fail late. Per piece a
// node with a few literal edges compares their texts; one with more hashes the piece, searches its
// edge hashes by halves and compares one text. The walk keeps one frame per depth (on the stack up
// to 32 pieces), and the captures are read off the frames of the successful branch at the end.
#include "openapi/route/path_router.h"

#include <algorithm>
#include <functional>

namespace kestrova::openapi {
namespace {

bool is_whole_parameter(std::string_view piece) {
  return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}';
}

struct Frame {
  std::uint32_t node;
  std::uint8_t stage;
  std::size_t begin;  // past the end of the path once every piece is consumed
  std::size_t end;
};

// One frame per depth of the walk, on the stack for the usual depths.
class FrameStack {
 public:
  static constexpr std::size_t kInline = 32;

  void push(const Frame& frame) {
    if (!spilled_ && size_ == kInline) {
      heap_.assign(inline_.begin(), inline_.end());
      spilled_ = true;
    }
    if (spilled_) {
      heap_.push_back(frame);
    } else {
      inline_[size_] = frame;
    }
    ++size_;
  }
  void pop() noexcept {
    --size_;
    if (spilled_) heap_.pop_back();
  }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] Frame& back() noexcept { return (*this)[size_ - 1]; }
  [[nodiscard]] const Frame& operator[](std::size_t index) const noexcept {
    return spilled_ ? heap_[index] : inline_[index];
  }
  [[nodiscard]] Frame& operator[](std::size_t index) noexcept { return spilled_ ? heap_[index] : inline_[index]; }

 private:
  std::array<Frame, kInline> inline_;
  std::vector<Frame> heap_;
  std::size_t size_ = 0;
  bool spilled_ = false;
};

Frame frame_at(std::uint32_t node, std::size_t begin, std::string_view path) {
  std::size_t end = begin;
  if (begin <= path.size()) {
    end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
  }
  return Frame{node, 0, begin, end};
}

}  // namespace

void RouteCaptures::push_back(RouteCapture capture) {
  if (!spilled_ && size_ == kInlineCapacity) {
    spill_.assign(inline_.begin(), inline_.end());
    spilled_ = true;
  }
  if (!spilled_) {
    inline_[size_] = capture;
  } else if (size_ < spill_.size()) {
    spill_[size_] = capture;
  } else {
    spill_.push_back(capture);
  }
  ++size_;
}

std::optional<std::string_view> RouteCaptures::find(std::string_view name) const noexcept {
  for (const RouteCapture& capture : *this) {
    if (capture.name == name) return capture.value;
  }
  return std::nullopt;
}

RouteConflict make_route_conflict(std::string_view key, std::string_view conflicts_with) {
  RouteConflict conflict{std::string(conflicts_with), {}};
  std::size_t key_start = 0;
  std::size_t held_start = 0;
  while (key_start <= key.size() && held_start <= conflicts_with.size()) {
    std::size_t key_end = key.find('/', key_start);
    if (key_end == std::string_view::npos) key_end = key.size();
    std::size_t held_end = conflicts_with.find('/', held_start);
    if (held_end == std::string_view::npos) held_end = conflicts_with.size();
    const std::string_view mine = key.substr(key_start, key_end - key_start);
    const std::string_view held = conflicts_with.substr(held_start, held_end - held_start);
    if (is_whole_parameter(mine) && is_whole_parameter(held)) {
      const std::string_view mine_name = mine.substr(1, mine.size() - 2);
      const std::string_view held_name = held.substr(1, held.size() - 2);
      if (mine_name != held_name) conflict.parameter_renames[std::string(mine_name)] = std::string(held_name);
    }
    key_start = key_end + 1;
    held_start = held_end + 1;
  }
  return conflict;
}

PathRouter::PathRouter() { nodes_.emplace_back(); }

std::uint32_t PathRouter::add_node() {
  nodes_.emplace_back();
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t PathRouter::literal_child(std::uint32_t node, std::string_view text) const noexcept {
  const Node& from = nodes_[node];
  if (from.literals.size() <= kFewEdges) {
    for (const LiteralEdge& edge : from.literals) {
      if (edge.text == text) return edge.node;
    }
    return kNone;
  }
  const std::size_t hash = std::hash<std::string_view>{}(text);
  auto at = std::lower_bound(from.literal_hashes.begin(), from.literal_hashes.end(), hash);
  for (; at != from.literal_hashes.end() && *at == hash; ++at) {
    const LiteralEdge& edge = from.literals[static_cast<std::size_t>(at - from.literal_hashes.begin())];
    if (edge.text == text) return edge.node;
  }
  return kNone;
}

std::expected<void, RouteRefusal> PathRouter::insert(std::string_view route) {
  enum class PieceKind : std::uint8_t { Literal, Parameter, CatchAll };
  struct Piece {
    PieceKind kind;
    std::string_view text;  // the literal text or the parameter's name
  };
  std::vector<Piece> pieces;
  for (std::size_t start = 0; start <= route.size();) {
    std::size_t end = route.find('/', start);
    if (end == std::string_view::npos) end = route.size();
    const std::string_view piece = route.substr(start, end - start);
    const bool last = end == route.size();
    start = end + 1;
    if (piece.find('{') == std::string_view::npos) {
      pieces.push_back({PieceKind::Literal, piece});
      continue;
    }
    const std::string_view name = is_whole_parameter(piece) ? piece.substr(1, piece.size() - 2) : std::string_view();
    if (name.empty() || name.find_first_of("{}") != std::string_view::npos) {
      return std::unexpected(RouteRefusal{RouteRefusalKind::Malformed, {}});
    }
    if (name.front() == '*') {
      if (name.size() == 1 || !last) return std::unexpected(RouteRefusal{RouteRefusalKind::Malformed, {}});
      pieces.push_back({PieceKind::CatchAll, name.substr(1)});
    } else {
      pieces.push_back({PieceKind::Parameter, name});
    }
  }

  // Counted once the pieces are read, so that a route the router cannot read is refused as such.
  const auto parameter_count = std::count_if(pieces.begin(), pieces.end(),
                                             [](const Piece& piece) { return piece.kind == PieceKind::Parameter; });
  if (static_cast<std::size_t>(parameter_count) >= kParameterLimit) {
    return std::unexpected(RouteRefusal{RouteRefusalKind::TooManyParameters, {}});
  }

  // An overlap ends on a node that already holds a route, so every node on its way exists: a
  // refused route never leaves nodes behind.
  std::uint32_t node = 0;
  std::vector<RouteParameter> parameters;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const Piece& piece = pieces[index];
    std::uint32_t next = kNone;
    switch (piece.kind) {
      case PieceKind::Literal: {
        next = literal_child(node, piece.text);
        if (next == kNone) {
          next = add_node();
          Node& from = nodes_[node];
          const std::size_t hash = std::hash<std::string_view>{}(piece.text);
          const auto at = std::upper_bound(from.literal_hashes.begin(), from.literal_hashes.end(), hash);
          const std::ptrdiff_t position = at - from.literal_hashes.begin();
          from.literal_hashes.insert(at, hash);
          from.literals.insert(from.literals.begin() + position, LiteralEdge{std::string(piece.text), next});
        }
        break;
      }
      case PieceKind::Parameter:
      case PieceKind::CatchAll: {
        const bool catch_all = piece.kind == PieceKind::CatchAll;
        next = catch_all ? nodes_[node].catch_all : nodes_[node].parameter;
        if (next == kNone) {
          next = add_node();
          (catch_all ? nodes_[node].catch_all : nodes_[node].parameter) = next;
        }
        parameters.push_back(RouteParameter{static_cast<std::uint32_t>(index), catch_all, std::string(piece.text)});
        break;
      }
    }
    node = next;
  }
  if (nodes_[node].route != kNone) {
    return std::unexpected(RouteRefusal{RouteRefusalKind::Overlap, routes_[nodes_[node].route].text});
  }
  nodes_[node].route = static_cast<std::uint32_t>(routes_.size());
  routes_.push_back(Route{std::string(route), std::move(parameters)});
  return {};
}

std::optional<std::string_view> PathRouter::lookup(std::string_view path, RouteCaptures* captures) const {
  if (captures != nullptr) captures->clear();
  FrameStack frames;
  frames.push(frame_at(0, 0, path));
  std::uint32_t found = kNone;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const Node& node = nodes_[frame.node];
    if (frame.begin > path.size()) {
      if (node.route != kNone) {
        found = node.route;
        break;
      }
      frames.pop();
      continue;
    }
    const std::string_view piece = path.substr(frame.begin, frame.end - frame.begin);
    const std::size_t next_begin = frame.end + 1;
    const std::uint8_t stage = frame.stage++;
    if (stage == 0) {
      if (const std::uint32_t child = literal_child(frame.node, piece); child != kNone) {
        frames.push(frame_at(child, next_begin, path));
      }
    } else if (stage == 1) {
      if (node.parameter != kNone && !piece.empty()) frames.push(frame_at(node.parameter, next_begin, path));
    } else if (stage == 2) {
      if (node.catch_all != kNone && frame.begin < path.size()) {
        found = nodes_[node.catch_all].route;
        break;
      }
    } else {
      frames.pop();
    }
  }
  if (found == kNone) return std::nullopt;

  const Route& route = routes_[found];
  if (captures != nullptr) {
    for (const RouteParameter& parameter : route.parameters) {
      const Frame& frame = frames[parameter.piece];
      const std::size_t length = parameter.catch_all ? std::string_view::npos : frame.end - frame.begin;
      captures->push_back(RouteCapture{parameter.name, path.substr(frame.begin, length)});
    }
  }
  return route.text;
}

}  // namespace kestrova::openapi
