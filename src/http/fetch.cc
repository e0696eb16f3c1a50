#include "http/fetch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/ascii.h"
#include "core/deep_stack.h"
#include "core/internal_error.h"
#include "json/description_text.h"
#include "text/encoding_utf8.h"
#include "text/url.h"

namespace kestrova::http {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxBodyBytes = json::kMaxDescriptionBytes;
constexpr std::string_view kMask = "***";
// The longest URL fetched. libcurl takes an option text of up to 8,000,000 bytes, but writes each
// request into a buffer of less than 1 MiB and fails a longer request as "Out of memory". A URL
// fills at most twice its length of it: the request line holds its path (the whole URL but its
// user information when a proxy from the environment is used), the Host header its host, and the
// Authorization header its user information as base64 (four bytes for three). Twice this length
// leaves 48,575 bytes of the buffer for the method, the version and the other headers, so every
// URL up to it is sent.
constexpr std::size_t kMaxUrlBytes = 500'000;

enum class TimedOut { No, BeforeHead, DuringBody, InAll };

struct Transfer {
  explicit Transfer(const FetchLimits& limits)
      : limits(limits), deadline(Clock::now() + limits.wait), overall_deadline(Clock::now() + limits.total) {}

  const FetchLimits& limits;
  CURL* easy = nullptr;
  std::string body;
  Clock::time_point deadline;          // of the current stage
  Clock::time_point overall_deadline;  // of the whole call
  bool head_complete = false;
  TimedOut timed_out = TimedOut::No;
  long refused_status = 0;  // a 4xx or 5xx final status; the body is then not read
  bool too_large = false;
  bool stopped = false;  // by a process that exits
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx): only the last one counts.
    std::string().swap(transfer.body);
    transfer.head_complete = false;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim 1xx head is no answer yet: the wait for the head goes on, unrestarted.
    if (status >= 100 && status <= 199) return size * count;
    transfer.head_complete = true;
    transfer.deadline = Clock::now() + transfer.limits.wait;
    if (status >= 400 && status <= 599) {
      transfer.refused_status = status;
      return 0;  // anything but the full count stops the transfer here
    }
  }
  return size * count;
}

// The room the body gets before `needed` bytes are appended. An announced length is taken at once;
// otherwise the room doubles, but never past the cap, and a step that would go past half of it goes
// to the cap instead: so the body never holds more room than the cap, and the copy of a step never
// doubles a body near the cap (an endless body stops at about the cap in memory).
std::size_t body_room(const Transfer& transfer, std::size_t needed) {
  const std::size_t held = transfer.body.capacity();
  if (needed <= held) return held;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > 0 && static_cast<std::uint64_t>(announced) >= needed &&
      static_cast<std::uint64_t>(announced) <= kMaxBodyBytes) {
    return static_cast<std::size_t>(announced);
  }
  const std::size_t doubled = std::max(needed, 2 * held);
  return doubled > kMaxBodyBytes / 2 ? kMaxBodyBytes : doubled;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (size * count > kMaxBodyBytes - transfer.body.size()) {
    transfer.too_large = true;
    return 0;  // anything but the full count stops the transfer here
  }
  try {
    transfer.body.reserve(body_room(transfer, transfer.body.size() + size * count));
    transfer.body.append(data, size * count);
  } catch (...) {
    return 0;  // out of memory: curl reports a write error
  }
  return size * count;
}

// "10 seconds", or "0.25 seconds" for the short limits of tests.
std::string seconds_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} seconds", limit.count() / 1000);
  return fmt::format("{} seconds", static_cast<double>(limit.count()) / 1000.0);
}

// curl calls this at least once a second while a transfer runs, also while nothing arrives. A
// process that exits stops the transfer here (core::work_stopped, core/deep_stack.h).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (core::work_stopped()) {
    transfer.stopped = true;
    return 1;
  }
  const Clock::time_point now = Clock::now();
  if (now >= transfer.overall_deadline) {
    transfer.timed_out = TimedOut::InAll;
    return 1;
  }
  if (now < transfer.deadline) return 0;
  transfer.timed_out = transfer.head_complete ? TimedOut::DuringBody : TimedOut::BeforeHead;
  return 1;
}

void initialise_curl_once() {
  // Function-local statics are initialised exactly once, also when threads race to get here.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  core::check_invariant(initialised == CURLE_OK, "libcurl could not be initialised");
}

template <class T>
void set_option(CURL* easy, CURLoption option, T value) {
  const CURLcode code = curl_easy_setopt(easy, option, value);
  if (code != CURLE_OK) {
    core::raise_internal_error(fmt::format("libcurl refused option {}: {}", static_cast<int>(option),
                                           curl_easy_strerror(code)));
  }
}

// An option whose value comes from the caller (the URL): a refusal is the caller's input at fault,
// not a broken invariant, and fails the fetch like any other client error.
std::optional<FetchError> set_input_option(CURL* easy, CURLoption option, const std::string& value,
                                           std::string_view what) {
  const CURLcode code = curl_easy_setopt(easy, option, value.c_str());
  if (code == CURLE_OK) return std::nullopt;
  return FetchError{fmt::format("the client refused the {}: {}", what, curl_easy_strerror(code))};
}

// The text the URL's authority spans in `url` as written, if it has one: what follows
// "scheme://" up to the path, query or fragment.
std::optional<std::pair<std::size_t, std::size_t>> written_authority(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, scheme_end);
  if (!core::is_ascii_alpha(scheme.front())) return std::nullopt;
  for (const char c : scheme) {
    const bool scheme_character =
        core::is_ascii_alpha(c) || core::is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    if (!scheme_character) return std::nullopt;
  }
  const std::size_t begin = scheme_end + 3;
  std::size_t end = url.find_first_of("/\\?#", begin);
  if (end == std::string_view::npos) end = url.size();
  return std::pair{begin, end};
}

}  // namespace

std::string url_for_display(std::string_view url) {
  if (const auto authority = written_authority(url)) {
    const std::string_view text = url.substr(authority->first, authority->second - authority->first);
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos && at != 0) {
      std::string shown(url.substr(0, authority->first));
      shown += kMask;
      shown += url.substr(authority->first + at);
      return shown;
    }
    if (at != std::string_view::npos) return std::string(url);
  }
  // Forms the plain reading above does not cover ("http:user:secret@host") still lose the user
  // information, at the price of showing the URL as the parser serialises it.
  auto parsed = text::parse_url(url);
  if (parsed && (!parsed->username().empty() || !parsed->password().empty())) {
    const std::string_view href = parsed->href();
    const std::size_t begin = href.find("://") + 3;
    const std::size_t at = href.find('@', begin);
    std::string shown(href.substr(0, begin));
    shown += kMask;
    shown += href.substr(at);
    return shown;
  }
  return std::string(url);
}

core::Result<std::string, FetchError> fetch_text(const std::string& url, const FetchLimits& limits) {
  if (url.size() > kMaxUrlBytes) {
    return core::fail(FetchError{
        fmt::format("the URL is longer than the client takes ({} bytes, at most {})", url.size(), kMaxUrlBytes)});
  }
  initialise_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  core::check_invariant(easy != nullptr, "libcurl could not create a transfer");

  Transfer transfer(limits);
  transfer.easy = easy.get();
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  set_option(handle, CURLOPT_ERRORBUFFER, error_text);
  if (std::optional<FetchError> refused = set_input_option(handle, CURLOPT_URL, url, "URL")) {
    return core::fail(std::move(*refused));
  }
  set_option(handle, CURLOPT_HTTPGET, 1L);
  set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set_option(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  set_option(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
  set_option(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  set_option(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  set_option(handle, CURLOPT_NOSIGNAL, 1L);  // signals belong to the Python process
  set_option(handle, CURLOPT_CONNECTTIMEOUT_MS,
             static_cast<long>(std::min(limits.wait, limits.total).count()));
  set_option(handle, CURLOPT_HEADERFUNCTION, &on_header);
  set_option(handle, CURLOPT_HEADERDATA, &transfer);
  set_option(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  set_option(handle, CURLOPT_WRITEFUNCTION, &on_body);
  set_option(handle, CURLOPT_WRITEDATA, &transfer);
  set_option(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set_option(handle, CURLOPT_XFERINFODATA, &transfer);
  set_option(handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle);
  if (transfer.stopped) throw core::WorkStopped{};
  if (transfer.refused_status != 0) {
    return core::fail(FetchError{fmt::format("HTTP status {}", transfer.refused_status)});
  }
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return core::fail(FetchError{fmt::format("the description is larger than {} MiB", json::kMaxDescriptionMiB)});
  }
  if (transfer.timed_out == TimedOut::BeforeHead) {
    return core::fail(FetchError{fmt::format("no response within {}", seconds_text(limits.wait))});
  }
  if (transfer.timed_out == TimedOut::DuringBody) {
    return core::fail(
        FetchError{fmt::format("the body did not arrive within {}", seconds_text(limits.wait))});
  }
  if (transfer.timed_out == TimedOut::InAll) {
    return core::fail(
        FetchError{fmt::format("no complete response within {} in all", seconds_text(limits.total))});
  }
  if (code != CURLE_OK) {
    std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    // The client's texts name hosts, not credentials; this keeps it so should one ever quote the URL.
    if (const std::size_t found = message.find(url); found != std::string::npos && !url.empty()) {
      message.replace(found, url.size(), url_for_display(url));
    }
    return core::fail(FetchError{std::move(message)});
  }
  // The body is the text as it came whenever it is UTF-8 already; only a body that needs repairs is
  // copied.
  if (text::is_valid_utf8(transfer.body)) return std::move(transfer.body);
  std::string text;
  text.reserve(transfer.body.size());
  text::append_utf8_with_replacement(text, transfer.body);
  return text;
}

}  // namespace kestrova::http
