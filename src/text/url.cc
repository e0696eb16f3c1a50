// The WHATWG URL Standard's basic URL parser (without state override, so no setters) and the URL
// serialiser.
//
// How it works: the input is trimmed of leading and trailing C0 controls and spaces, tabs and
// newlines are removed, and invalid UTF-8 is replaced by U+FFFD (the three only copy the input when
// they change something). The state machine then runs over bytes rather than code points: every
// character it compares against is ASCII, and percent-encoding a code point is the same as encoding
// each of its UTF-8 bytes. Components are collected in a UrlRecord whose path is kept already
// serialised ("/a/b"), so removing the last segment is a truncation at the last '/', and finally
// serialised into the Url's one string with the component offsets.
//
// Userinfo is found by looking ahead for the last '@' before the end of the authority instead of
// the standard's buffer-and-restart; the two give the same username and password.
#include "text/url.h"

#include <limits>

#include "core/ascii.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"
#include "text/url_host.h"

namespace kestrova::text {

// The returned views point at string literals, so they stay valid after the error object is gone.
std::string_view UrlError::message() const noexcept {
  switch (kind) {
    case UrlErrorKind::EmptyHost: return "empty host";
    case UrlErrorKind::IdnaError: return "invalid international domain name";
    case UrlErrorKind::InvalidPort: return "invalid port number";
    case UrlErrorKind::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlErrorKind::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlErrorKind::InvalidDomainCharacter: return "invalid domain character";
    case UrlErrorKind::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlErrorKind::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case UrlErrorKind::SetHostOnCannotBeABaseUrl:
      return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlErrorKind::Overflow: return "URLs more than 4 GB are not supported";
  }
  // Reached only when kind holds a value that matches none of the cases above.
  return "invalid URL";
}

std::string_view Url::username() const noexcept {
  // Without a host part no "//" follows the colon, so scheme_end_ + 3 would point into the path or
  // past its end.
  if (host_kind_ == HostKind::None) return {};
  return slice(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const noexcept {
  // With a password the text is "user:password@host".
  if (host_kind_ == HostKind::None || username_end_ + 1 >= host_start_) return {};
  return slice(username_end_ + 1, host_start_ - 1);
}

std::string_view Url::authority() const noexcept {
  if (host_kind_ == HostKind::None) return {};
  return slice(scheme_end_ + 3, port_end_);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (query_start_ == kAbsent) return std::nullopt;
  const std::uint32_t end =
      fragment_start_ != kAbsent ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return slice(query_start_ + 1, end);
}

// Unlike query(), this includes the '?' and returns an empty view both for a missing query and for
// a lone '?'.
std::string_view Url::search() const noexcept {
  if (query_start_ == kAbsent) return {};
  const std::uint32_t end =
      fragment_start_ != kAbsent ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return end - query_start_ <= 1 ? std::string_view() : slice(query_start_, end);
}

// The fragment is the last component, so it needs no end offset. A trailing '#' gives an empty
// view rather than nullopt.
std::optional<std::string_view> Url::fragment() const noexcept {
  if (fragment_start_ == kAbsent) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

// Includes the '#', but folds a lone trailing '#' into the same empty result as no fragment.
std::string_view Url::hash() const noexcept {
  if (fragment_start_ == kAbsent || fragment_start_ + 1 == href_.size()) return {};
  return std::string_view(href_).substr(fragment_start_);
}

// Only the five schemes tested here build an origin from their own host. A blob URL borrows that
// of the URL in its path, and everything else, "file" included, yields the string "null".
std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out;
    out.reserve(s.size() + 3 + host().size());
    out.append(s).append("://").append(host());
    return out;
  }
  if (s == "blob") {
    auto inner = parse_url(pathname());
    // The inner URL must be http or https, so the nested origin() call ends in the branch above
    // and a blob inside a blob does not recurse further.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return "null";
}

namespace {

// The components while parsing. `path` is serialised: each segment preceded by '/', or the opaque
// path itself.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  HostKind host_kind = HostKind::None;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::string query;
  bool has_query = false;
  std::string fragment;
  bool has_fragment = false;
};

// "file" is special but has no default port, so it falls through to nullopt like an unknown
// scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Expects a lower-case name, because the comparison is exact; the scheme state lowers each letter
// before it gets here.
bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}


// Accepts both "C:" and "C|". The second form occurs only in input, since the path code rewrites
// '|' to ':' at the end of the segment.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && core::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && core::is_ascii_alpha(s[0]) && s[1] == ':';
}

// The two characters must be a whole segment: "C:/x", "C|" and "C:?q" match, but "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}


// The path encoder leaves an existing "%2e" as it is, so the encoded spelling has to be recognised
// here too, in either letter case.
bool is_single_dot(std::string_view s) noexcept { return s == "." || core::ascii_equal_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) noexcept {
  return s == ".." || core::ascii_equal_ignore_case(s, ".%2e") || core::ascii_equal_ignore_case(s, "%2e.") ||
         core::ascii_equal_ignore_case(s, "%2e%2e");
}

// Drops the last segment with its slash: "/a/b" becomes "/a", "/a" becomes empty, and an empty
// path stays empty. A file path that is just "/C:" is kept, so ".." cannot climb above the drive.
void shorten_path(UrlRecord& url) {
  const std::string_view path = url.path;
  if (url.scheme == "file" && path.size() == 3 && path[0] == '/' &&
      is_normalized_windows_drive_letter(path.substr(1))) {
    return;
  }
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) url.path.resize(slash);
}

// Returns the text between the first and second slash: for "/C:/x" the second slash is at 3, so
// the result is "C:". Assumes a non-empty path starts with '/'.
std::string_view first_segment(std::string_view path) noexcept {
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Trims C0 controls and spaces at both ends, removes tabs and newlines, and replaces invalid
// UTF-8; `storage` is used only when the text has to change beyond trimming.
std::string_view clean_input(std::string_view text, std::string& storage) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  const bool has_tab_or_newline = text.find_first_of("\t\n\r") != std::string_view::npos;
  const bool valid = is_valid_utf8(text);
  if (!has_tab_or_newline && valid) return text;
  std::string stripped;
  if (has_tab_or_newline) {
    stripped.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
    }
    text = stripped;
  }
  // The bytes removed are ASCII, so valid text is still valid after stripping and can be moved
  // over without a second check.
  if (valid) {
    storage = std::move(stripped);
  } else {
    storage.clear();
    storage.reserve(text.size() + 8);
    append_utf8_with_replacement(storage, text);
  }
  return storage;
}

enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Holds a view of the input and a pointer to the base, so both must outlive it. It is good for one
// run(), which moves the record out at the end.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  core::Result<UrlRecord, UrlErrorKind> run();

 private:
  // Going through unsigned char keeps bytes in the range 0 to 255, so a byte of 0xFF cannot be
  // mistaken for kEof, which is -1. An index outside the input also gives kEof.
  [[nodiscard]] int at(std::int64_t i) const noexcept {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // Excludes the current byte; from_pointer() below includes it. Both return an empty view once
  // they would start past the end.
  [[nodiscard]] std::string_view remaining() const noexcept {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  [[nodiscard]] std::string_view from_pointer() const noexcept {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view();
  }
  [[nodiscard]] bool special() const noexcept { return special_; }
  // A backslash counts as a slash only for special schemes, so the answer depends on set_scheme()
  // having run.
  [[nodiscard]] bool is_slash(int c) const noexcept { return c == '/' || (special_ && c == '\\'); }

  // The copied strings are already encoded, so they are assigned directly; encoding them again is
  // not needed.
  void copy_base_authority() {
    url_.username.assign(base_->username());
    url_.password.assign(base_->password());
    url_.host.assign(base_->hostname());
    url_.host_kind = base_->host_kind();
    url_.port = base_->port();
  }
  void copy_base_path() {
    url_.path.assign(base_->pathname());
    url_.opaque_path = base_->has_opaque_path();
  }
  // Copies presence as well as text, so a base that ends in a bare '?' passes that on.
  void copy_base_query() {
    const auto query = base_->query();
    url_.has_query = query.has_value();
    url_.query.assign(query.value_or(std::string_view()));
  }
  // Keeps special_ in step with the scheme. Set url_.scheme through this method only, or slash
  // handling and the choice of encode sets will be wrong.
  void set_scheme(std::string_view scheme) {
    url_.scheme.assign(scheme);
    special_ = is_special_scheme(scheme);
  }

  std::optional<UrlErrorKind> parse_authority();
  std::optional<UrlErrorKind> parse_host_and_port();
  std::optional<UrlErrorKind> parse_file_host();
  void parse_path_segment_end(int c);

  static constexpr int kEof = -1;

  std::string_view input_;
  const Url* base_;
  UrlRecord url_;
  bool special_ = false;
  // Signed because stepping back from index 0, or restarting the scan, puts it at -1 until the
  // loop increments it.
  std::int64_t pointer_ = 0;
  State state_ = State::SchemeStart;
  // True once the current segment's '/' and first bytes are in url_.path. While false, the next
  // byte or delimiter must first write the '/'.
  bool segment_open_ = false;
  // Index in url_.path just after the slash of the current segment; valid only while a segment is
  // open or being ended.
  std::size_t segment_start_ = 0;
  // Collects the scheme first, and is cleared when that is done. Later it carries a drive letter
  // from the file host state to the path state, which takes any non-empty content as the start of
  // a segment.
  std::string buffer_;
};

// Runs from the first byte of the authority (after the slashes) to the start of the host.
std::optional<UrlErrorKind> Parser::parse_authority() {
  const auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  while (end < input_.size()) {
    const char c = input_[end];
    if (c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) break;
    ++end;
  }
  const std::string_view authority = input_.substr(begin, end - begin);
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) {
    // Userinfo with nothing after it is an error for every scheme, even those that otherwise allow
    // an empty host.
    if (at_sign + 1 == authority.size()) return UrlErrorKind::EmptyHost;
    const std::string_view userinfo = authority.substr(0, at_sign);
    // The first colon splits the two, so "u:p:q" gives the username "u" and a password made from
    // "p:q". With no colon, substr(0, npos) takes the whole userinfo as the username.
    const std::size_t colon = userinfo.find(':');
    append_percent_encoded(url_.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) {
      append_percent_encoded(url_.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    // Moves to the byte after '@'. Without userinfo the pointer stays put, and the host state
    // starts on the same byte as this method did.
    pointer_ = static_cast<std::int64_t>(begin + at_sign + 1);
  }
  return std::nullopt;
}

// Runs from the first byte of the host through the port; leaves the pointer on the byte that ends
// the authority, in the path start state.
std::optional<UrlErrorKind> Parser::parse_host_and_port() {
  const auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  bool inside_brackets = false;
  bool has_port = false;
  while (end < input_.size()) {
    const char c = input_[end];
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the one after ']'
    // starts the port.
    if (c == ':' && !inside_brackets) {
      has_port = true;
      break;
    }
    if (c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    ++end;
  }
  const std::string_view host = input_.substr(begin, end - begin);
  if (host.empty() && (has_port || special_)) return UrlErrorKind::EmptyHost;
  auto kind = parse_host(host, !special_, url_.host);
  if (!kind) return kind.error();
  url_.host_kind = *kind;
  if (has_port) {
    std::size_t p = end + 1;
    std::uint32_t value = 0;
    bool any_digit = false;
    while (p < input_.size() && core::is_ascii_digit(input_[p])) {
      value = value * 10 + static_cast<std::uint32_t>(input_[p] - '0');
      // Checking after each digit keeps value at no more than 655359 before the return, so it
      // cannot wrap however long the digit run is. Leading zeros are harmless: "00080" gives 80.
      if (value > 65535) return UrlErrorKind::InvalidPort;
      any_digit = true;
      ++p;
    }
    if (p < input_.size()) {
      const char c = input_[p];
      // The digits must reach the end of the authority, so "h:80x" is rejected here.
      if (!(c == '/' || c == '?' || c == '#' || (special_ && c == '\\'))) {
        return UrlErrorKind::InvalidPort;
      }
    }
    if (any_digit) {
      const auto port = static_cast<std::uint16_t>(value);
      // For a scheme without a default the optional is empty and compares unequal to any port, so
      // the port is kept.
      if (default_port(url_.scheme) != port) url_.port = port;
    }
    end = p;
  }
  // One before the ending byte, because the loop in run() adds one before the next state looks at
  // it.
  pointer_ = static_cast<std::int64_t>(end) - 1;
  state_ = State::PathStart;
  return std::nullopt;
}

// The file host state: from the first byte after "file://" to the end of the host.
std::optional<UrlErrorKind> Parser::parse_file_host() {
  const auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  while (end < input_.size()) {
    const char c = input_[end];
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    ++end;
  }
  const std::string_view host = input_.substr(begin, end - begin);
  // Set before the branches because each successful exit needs it; for an empty host it steps back
  // to the slash before `begin`.
  pointer_ = static_cast<std::int64_t>(end) - 1;
  if (is_windows_drive_letter(host)) {
    // "file://C|/x": the drive letter is the path's first segment, not a host.
    buffer_.assign(host);
    state_ = State::Path;
    return std::nullopt;
  }
  url_.host_kind = HostKind::Empty;
  if (!host.empty()) {
    auto kind = parse_host(host, false, url_.host);
    if (!kind) return kind.error();
    url_.host_kind = *kind;
    if (url_.host == "localhost") {
      url_.host.clear();
      url_.host_kind = HostKind::Empty;
    }
  }
  state_ = State::PathStart;
  return std::nullopt;
}

// The end of a path segment (c is EOF, a slash, '?' or '#'): resolves dot segments.
void Parser::parse_path_segment_end(int c) {
  // No bytes came since the last slash, so this segment is empty but still gets its '/'. This is
  // how "/a/" keeps its trailing slash and how an empty special path becomes "/".
  if (!segment_open_) {
    url_.path.push_back('/');
    segment_start_ = url_.path.size();
  }
  segment_open_ = false;
  const std::string_view segment = std::string_view(url_.path).substr(segment_start_);
  const bool slash = is_slash(c);
  if (is_double_dot(segment)) {
    // Cuts the ".." and its slash first, then the segment before it: "/a/b/.." goes to "/a/b" and
    // then "/a".
    url_.path.resize(segment_start_ - 1);
    shorten_path(url_);
    // A final ".." leaves a directory, so "/a/b/.." ends as "/a/". If a slash follows, the next
    // segment writes its own, and adding one here would double it.
    if (!slash) url_.path.push_back('/');
  } else if (is_single_dot(segment)) {
    // Before another slash the dot goes together with its own slash, so "/a/./b" becomes "/a/b".
    // At the end the slash stays, so "/a/." becomes "/a/".
    url_.path.resize(slash ? segment_start_ - 1 : segment_start_);
  } else if (url_.scheme == "file" && segment_start_ == 1 && is_windows_drive_letter(segment)) {
    // Turns "/C|" into "/C:". Only the first segment of a file path qualifies, which is what
    // segment_start_ == 1 tests.
    url_.path[segment_start_ + 1] = ':';
  }
}

core::Result<UrlRecord, UrlErrorKind> Parser::run() {
  // Each pass handles one position, then the loop moves on. A state that does --pointer_ hands the
  // same byte, or the end of input, to the next state; one that consumes several bytes leaves the
  // pointer on the last of them.
  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state_) {
      case State::SchemeStart:
        if (core::is_ascii_alpha(c)) {
          buffer_.push_back(core::to_ascii_lower(static_cast<char>(c)));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --pointer_;
        }
        break;

      case State::Scheme:
        if (core::is_ascii_alpha(c) || core::is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(core::to_ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          set_scheme(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::File;
          } else if (special_ && base_ != nullptr && base_->scheme() == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::PathOrAuthority;
            // Skips the slash just seen. If the next state finds no second one, the path state
            // writes the first slash back when it opens its segment: "a:/b" gets the path "/b".
            ++pointer_;
          } else {
            url_.opaque_path = true;
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // What was read was not a scheme, as in "foo/bar". The loop increment brings the pointer
          // back to 0 and the whole input is read again as a relative reference.
          pointer_ = -1;
        }
        break;

      case State::NoScheme:
        if (base_ == nullptr) return core::fail(UrlErrorKind::RelativeUrlWithoutBase);
        if (base_->has_opaque_path()) {
          // Against an opaque base such as "mailto:x" only a fragment can be resolved; even an
          // empty input fails, since the end of input is not '#'.
          if (c != '#') return core::fail(UrlErrorKind::RelativeUrlWithCannotBeABaseBase);
          set_scheme(base_->scheme());
          copy_base_path();
          copy_base_query();
          url_.has_fragment = true;
          state_ = State::Fragment;
        } else if (base_->scheme() != "file") {
          state_ = State::Relative;
          --pointer_;
        } else {
          state_ = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        // Must come before is_slash(), which needs to know whether the inherited scheme is
        // special.
        set_scheme(base_->scheme());
        if (is_slash(c)) {
          state_ = State::RelativeSlash;
        } else {
          // Start from the whole base, then discard what the input replaces. At the end of input
          // nothing more happens, so an empty reference keeps the base's path and query but not
          // its fragment.
          copy_base_authority();
          copy_base_path();
          copy_base_query();
          if (c == '?') {
            url_.query.clear();
            url_.has_query = true;
            state_ = State::Query;
          } else if (c == '#') {
            url_.has_fragment = true;
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.clear();
            url_.has_query = false;
            // Removes the base's last segment so that the input takes its place: "x" against
            // "/a/b" gives "/a/x".
            shorten_path(url_);
            state_ = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // The path is left empty, so "/x" replaces the base's path completely. The slash already
          // consumed is written again by the path state.
          copy_base_authority();
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Both branches reach the same state. Missing slashes are tolerated, so "http:h" without
        // an http base still has the host "h".
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        if (auto error = parse_authority()) return core::fail(*error);
        state_ = State::Host;
        // The host state must see the byte parse_authority() left the pointer on, so the loop
        // increment is cancelled.
        --pointer_;
        break;

      case State::Host:
        if (auto error = parse_host_and_port()) return core::fail(*error);
        break;

      case State::Port:
        // Folded into the host state.
        break;

      case State::File:
        // Also reached without a scheme in the input, when the base is a file URL, so the scheme
        // has to be set here.
        set_scheme("file");
        url_.host.clear();
        url_.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme() == "file") {
          url_.host.assign(base_->hostname());
          url_.host_kind = base_->host_kind();
          copy_base_path();
          copy_base_query();
          if (c == '?') {
            url_.query.clear();
            url_.has_query = true;
            state_ = State::Query;
          } else if (c == '#') {
            url_.has_fragment = true;
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.clear();
            url_.has_query = false;
            // A reference that starts with its own drive letter, such as "C:/x", replaces the
            // base's path instead of being appended to its directory.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme() == "file") {
            url_.host.assign(base_->hostname());
            url_.host_kind = base_->host_kind();
            const std::string_view base_first = first_segment(base_->pathname());
            if (!starts_with_windows_drive_letter(from_pointer()) &&
                is_normalized_windows_drive_letter(base_first)) {
              url_.path.push_back('/');
              url_.path.append(base_first);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (auto error = parse_file_host()) return core::fail(*error);
        break;

      case State::PathStart:
        if (special_) {
          state_ = State::Path;
          // The path state writes the segment's slash itself, so a slash in the input is consumed
          // and any other byte is handed on. At the end of input this also gives a special URL the
          // path "/".
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.has_query = true;
          state_ = State::Query;
        } else if (c == '#') {
          url_.has_fragment = true;
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --pointer_;
        }
        break;

      case State::Path:
        if (!buffer_.empty()) {
          // The drive letter that the file host state handed over starts the first segment.
          url_.path.push_back('/');
          segment_start_ = url_.path.size();
          segment_open_ = true;
          url_.path.append(buffer_);
          buffer_.clear();
        }
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          // Must run before the state changes, because dot segments and drive letters are resolved
          // only once the segment is complete.
          parse_path_segment_end(c);
          if (c == '?') {
            url_.has_query = true;
            state_ = State::Query;
          } else if (c == '#') {
            url_.has_fragment = true;
            state_ = State::Fragment;
          }
        } else {
          if (!segment_open_) {
            url_.path.push_back('/');
            segment_start_ = url_.path.size();
            segment_open_ = true;
          }
          // The rest of the segment in one append: it runs to the next slash, '?' or '#'.
          const auto begin = static_cast<std::size_t>(pointer_);
          // The byte at `begin` was already found not to be a delimiter, so the scan starts one
          // further on.
          std::size_t end = begin + 1;
          while (end < input_.size()) {
            const char next = input_[end];
            if (next == '/' || next == '?' || next == '#' || (special_ && next == '\\')) break;
            ++end;
          }
          append_percent_encoded(url_.path, input_.substr(begin, end - begin), EncodeSet::Path);
          // On the segment's last byte, so the next pass sees the delimiter or the end of input
          // and finishes the segment.
          pointer_ = static_cast<std::int64_t>(end) - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.has_query = true;
          state_ = State::Query;
        } else if (c == '#') {
          url_.has_fragment = true;
          state_ = State::Fragment;
        } else if (c == ' ') {
          const std::string_view rest = remaining();
          // Only a space directly before '?' or '#' is escaped, so "a:b ?q" gets the path "b%20".
          // Without that, removing the query later would leave a trailing space that a new parse
          // trims.
          url_.path.append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
        } else if (c != kEof) {
          const char byte = static_cast<char>(c);
          append_percent_encoded(url_.path, std::string_view(&byte, 1), EncodeSet::C0Control);
        }
        break;

      case State::Query: {
        // The whole query at once: it runs to '#' or the end.
        const auto begin = static_cast<std::size_t>(pointer_);
        const std::size_t hash = begin < input_.size() ? input_.find('#', begin) : std::string_view::npos;
        const std::size_t end = hash == std::string_view::npos ? input_.size() : hash;
        if (begin < end) {
          append_percent_encoded(url_.query, input_.substr(begin, end - begin),
                                 special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        if (hash != std::string_view::npos) {
          url_.has_fragment = true;
          state_ = State::Fragment;
          // On the '#' itself; the loop increment then steps to the first byte of the fragment.
          pointer_ = static_cast<std::int64_t>(hash);
        } else {
          pointer_ = static_cast<std::int64_t>(input_.size());
        }
        break;
      }

      case State::Fragment: {
        const auto begin = static_cast<std::size_t>(pointer_);
        if (begin < input_.size()) {
          append_percent_encoded(url_.fragment, input_.substr(begin), EncodeSet::Fragment);
        }
        pointer_ = static_cast<std::int64_t>(input_.size());
        break;
      }
    }
    // Tested after the state has run, so the end of input is itself processed once. A state that
    // stepped back from there gets another pass.
    if (pointer_ >= static_cast<std::int64_t>(input_.size())) break;
  }
  // The record is a member, so without the move its strings would be copied.
  return std::move(url_);
}

}  // namespace

// Serialises a record into a Url, recording where each component lies.
class UrlBuilder {
 public:
  // The Url of a text that is already the serialisation the parser would give for it, taken as it
  // is: an http, https, ws, wss or ftp URL without credentials whose host is a lower-case ASCII
  // domain or a dotted-decimal IPv4 address, whose port (if any) is written in its shortest form and
  // is not the scheme's default, and whose path (at least "/"), query and fragment hold no byte the
  // parser would escape, no backslash and no dot segment. Nothing for any other text, which then
  // takes the parser. Nearly every recorded request URL is of this form.
  static std::optional<Url> verbatim(std::string_view text) {
    // The text is copied unchanged, so this bound also keeps each offset well within 32 bits.
    if (text.size() >= (std::size_t{1} << 30)) return std::nullopt;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
    const std::string_view scheme = text.substr(0, i);
    if (!text.substr(i).starts_with("://") || !is_special_scheme(scheme) || scheme == "file") return std::nullopt;
    const std::size_t host_start = i + 3;
    std::size_t end = host_start;
    std::size_t colon = std::string_view::npos;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (c == '/' || c == '?' || c == '#' || c == '\\') break;
      if (c == ':' && colon == std::string_view::npos) colon = end;
      // Credentials and bracketed hosts go to the parser. A second colon is not caught here but
      // fails the digit check below.
      if (c == '@' || c == '[' || c == ']') return std::nullopt;
    }
    // The parser writes the path "/" where the text has none.
    if (end == text.size() || text[end] != '/') return std::nullopt;
    const std::size_t host_end = colon == std::string_view::npos ? end : colon;
    const auto host_kind = serialized_special_host_kind(text.substr(host_start, host_end - host_start));
    if (!host_kind) return std::nullopt;
    std::optional<std::uint16_t> port;
    if (colon != std::string_view::npos) {
      const std::string_view digits = text.substr(colon + 1, end - colon - 1);
      // At most five digits means at most 99999, so the sum cannot overflow. A leading zero would
      // be dropped by the parser, so "080" is not verbatim; a lone "0" is.
      if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
      std::uint32_t value = 0;
      for (const char c : digits) {
        if (!core::is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
      }
      if (value > 65535 || default_port(scheme) == value) return std::nullopt;
      port = static_cast<std::uint16_t>(value);
    }
    // The path runs to the first '?' or '#', both of which stop the run of unescaped bytes.
    const std::size_t path_end = end + unescaped_prefix(text.substr(end), EncodeSet::Path);
    const std::string_view path = text.substr(end, path_end - end);
    if (path.find('\\') != std::string_view::npos) return std::nullopt;
    // Using <= also visits the empty segment after a trailing slash, where substr at the path's
    // size is still valid.
    for (std::size_t segment = 1; segment <= path.size();) {
      std::size_t next = path.find('/', segment);
      if (next == std::string_view::npos) next = path.size();
      const std::string_view name = path.substr(segment, next - segment);
      // The longest spelling of a dot segment, "%2e%2e", has six characters, so longer names skip
      // the comparisons.
      if (name.size() <= 6 && (is_single_dot(name) || is_double_dot(name))) return std::nullopt;
      segment = next + 1;
    }
    std::size_t p = path_end;
    std::uint32_t query_start = Url::kAbsent;
    std::uint32_t fragment_start = Url::kAbsent;
    if (p < text.size() && text[p] == '?') {
      query_start = static_cast<std::uint32_t>(p);
      p += 1 + unescaped_prefix(text.substr(p + 1), EncodeSet::SpecialQuery);
    }
    if (p < text.size() && text[p] == '#') {
      fragment_start = static_cast<std::uint32_t>(p);
      p += 1 + unescaped_prefix(text.substr(p + 1), EncodeSet::Fragment);
    }
    // Stopping short means some byte would need escaping, so the text is not its own
    // serialisation.
    if (p != text.size()) return std::nullopt;

    Url url;
    url.href_.assign(text);
    url.scheme_end_ = static_cast<std::uint32_t>(scheme.size());
    url.special_ = true;
    url.host_kind_ = *host_kind;
    url.opaque_path_ = false;
    // With equal offsets, username() and password() both return empty views.
    url.username_end_ = url.host_start_ = static_cast<std::uint32_t>(host_start);
    url.host_end_ = static_cast<std::uint32_t>(host_end);
    if (port) {
      url.has_port_ = true;
      url.port_ = *port;
    }
    url.port_end_ = url.path_start_ = static_cast<std::uint32_t>(end);
    url.query_start_ = query_start;
    url.fragment_start_ = fragment_start;
    return url;
  }

  static core::Result<Url, UrlError> build(const UrlRecord& record) {
    // An upper bound, not the exact length: the 2 covers the "/." prefix, and the 6 below a colon
    // with five port digits.
    std::size_t size = record.scheme.size() + 1 + record.path.size() + 2;
    if (record.host_kind != HostKind::None) {
      size += 2 + record.username.size() + 1 + record.password.size() + 1 + record.host.size() + 6;
    }
    if (record.has_query) size += 1 + record.query.size();
    if (record.has_fragment) size += 1 + record.fragment.size();
    // Percent-encoding can triple the length, so the check on the input in parse() is not enough.
    // Staying below kAbsent also means no real offset can be read as an absent component.
    if (size >= Url::kAbsent) return core::fail(UrlError{UrlErrorKind::Overflow});

    Url url;
    std::string& out = url.href_;
    out.reserve(size);
    auto offset = [&out] { return static_cast<std::uint32_t>(out.size()); };
    out.append(record.scheme);
    url.scheme_end_ = offset();
    out.push_back(':');
    url.special_ = is_special_scheme(record.scheme);
    url.host_kind_ = record.host_kind;
    url.opaque_path_ = record.opaque_path;
    if (record.host_kind != HostKind::None) {
      out.append("//");
      out.append(record.username);
      url.username_end_ = offset();
      if (!record.password.empty()) {
        out.push_back(':');
        out.append(record.password);
      }
      if (!record.username.empty() || !record.password.empty()) out.push_back('@');
      url.host_start_ = offset();
      out.append(record.host);
      url.host_end_ = offset();
      if (record.port) {
        out.push_back(':');
        out.append(std::to_string(*record.port));
        url.has_port_ = true;
        url.port_ = *record.port;
      }
      url.port_end_ = offset();
    } else {
      url.username_end_ = url.host_start_ = url.host_end_ = url.port_end_ = offset();
      // Without a host, a path such as "//x" would be read back as an authority. The "/." prevents
      // that, and as path_start_ is taken after it, it is not part of the path.
      if (!record.opaque_path && record.path.starts_with("//")) out.append("/.");
    }
    url.path_start_ = offset();
    out.append(record.path);
    if (record.has_query) {
      url.query_start_ = offset();
      out.push_back('?');
      out.append(record.query);
    }
    if (record.has_fragment) {
      url.fragment_start_ = offset();
      out.push_back('#');
      out.append(record.fragment);
    }
    return url;
  }
};

namespace {

core::Result<Url, UrlError> parse(std::string_view text, const Url* base) {
  // Rejects oversized input before any copying; build() checks the serialised size separately.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return core::fail(UrlError{UrlErrorKind::Overflow});
  }
  // Only calls without a base try the direct copy; a text it declines is parsed in full, so
  // declining affects speed and not the result.
  if (base == nullptr) {
    if (std::optional<Url> url = UrlBuilder::verbatim(text)) return std::move(*url);
  }
  // Declared before the parser because `input` may view it for as long as the parser runs.
  std::string storage;
  const std::string_view input = clean_input(text, storage);
  Parser parser(input, base);
  auto record = parser.run();
  if (!record) return core::fail(UrlError{record.error()});
  return UrlBuilder::build(*record);
}

}  // namespace

core::Result<Url, UrlError> parse_url(std::string_view text) { return parse(text, nullptr); }

// The base is only read during the call. The components taken from it are copied, so the result
// does not depend on its lifetime.
core::Result<Url, UrlError> parse_url(std::string_view text, const Url& base) {
  return parse(text, &base);
}

}  // namespace kestrova::text
