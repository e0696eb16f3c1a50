// The fetch's clocks against a scripted server on 127.0.0.1, with short limits so each case ends
// in well under a second.
#include "http/fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/deep_stack.h"

namespace kestrova::http {
namespace {

using namespace std::chrono_literals;

// Answers each connection with a handler, one connection at a time, until it is destroyed.
class ScriptedServer {
 public:
  using Handler = std::function<void(int fd, const std::atomic<bool>& stop)>;

  explicit ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    // The requests go straight to this server, never through a proxy the environment names.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no local server";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }

  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listen_fd_, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      if (read_head(fd)) handler_(fd, stop_);
      close(fd);
    }
  }

  bool read_head(int fd) {
    std::string head;
    char buffer[1024];
    while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    return !stop_;
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool send_text(int fd, std::string_view text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Sleeps in short steps, so the server stops soon after the test is done with it.
void pause_for(std::chrono::milliseconds span, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (!stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
}

struct Outcome {
  std::string error;  // empty on success
  std::chrono::milliseconds took{};
};

Outcome fetch(const std::string& url, const FetchLimits& limits) {
  const auto started = std::chrono::steady_clock::now();
  auto result = fetch_text(url, limits);
  Outcome outcome;
  outcome.took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!result) outcome.error = result.error().message;
  return outcome;
}

constexpr std::string_view kBody = R"({"openapi":"3.0.0"})";

TEST(FetchClocks, InterimHeadsDoNotRestartTheWaitForTheHead) {
  // 102 Processing every 50 ms, for as long as the client listens (the test server's own limit: 5 s).
  ScriptedServer server([](int fd, const std::atomic<bool>& stop) {
    for (int i = 0; i < 100 && !stop; ++i) {
      if (!send_text(fd, "HTTP/1.1 102 Processing\r\n\r\n")) return;
      pause_for(50ms, stop);
    }
  });
  const Outcome outcome = fetch(server.url("/x.json"), FetchLimits{300ms, 2000ms});
  EXPECT_EQ(outcome.error, "no response within 0.3 seconds");
  EXPECT_LT(outcome.took, 1500ms);
}

TEST(FetchClocks, InterimHeadsBeforeTheAnswerAreHarmless) {
  ScriptedServer server([](int fd, const std::atomic<bool>& stop) {
    for (int i = 0; i < 3; ++i) {
      if (!send_text(fd, "HTTP/1.1 102 Processing\r\n\r\n")) return;
      pause_for(20ms, stop);
    }
    send_text(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(kBody.size()) +
                      "\r\n\r\n" + std::string(kBody));
  });
  auto result = fetch_text(server.url("/x.json"), FetchLimits{1000ms, 2000ms});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, kBody);
}

TEST(FetchClocks, TheWholeCallHasADeadlineThatRedirectsDoNotRestart) {
  // Each hop answers within the per-stage wait, but ten of them would take two seconds.
  ScriptedServer server([](int fd, const std::atomic<bool>& stop) {
    pause_for(200ms, stop);
    send_text(fd, "HTTP/1.1 302 Found\r\nLocation: /next\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  });
  const Outcome outcome = fetch(server.url("/start"), FetchLimits{300ms, 500ms});
  EXPECT_EQ(outcome.error, "no complete response within 0.5 seconds in all");
  EXPECT_LT(outcome.took, 1500ms);
}

TEST(FetchClocks, AStalledBodyStillTimesOut) {
  ScriptedServer server([](int fd, const std::atomic<bool>& stop) {
    if (!send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{")) return;
    pause_for(3000ms, stop);
  });
  const Outcome outcome = fetch(server.url("/x.json"), FetchLimits{300ms, 2000ms});
  EXPECT_EQ(outcome.error, "the body did not arrive within 0.3 seconds");
  EXPECT_LT(outcome.took, 1500ms);
}

// A process that exits stops a fetch that waits (core::stop_work_for_exit): the wait ends with
// core::WorkStopped, not with the timeout it would otherwise reach.
TEST(FetchClocks, AnExitingProcessStopsTheWait) {
  ScriptedServer server([](int, const std::atomic<bool>& stop) { pause_for(5000ms, stop); });
  std::thread stopper([] {
    std::this_thread::sleep_for(50ms);
    core::stop_work_for_exit();
  });
  EXPECT_THROW(static_cast<void>(fetch_text(server.url("/x.json"), FetchLimits{10'000ms, 20'000ms})),
               core::WorkStopped);
  stopper.join();
  core::resume_work_after_exit();
  EXPECT_FALSE(core::work_stopped());
}

// The longest URL fetched is 500,000 bytes. One of that length is sent however its bytes are
// spread (the client writes a request into less than 1 MiB: the path, the host in the Host header,
// the user information as base64), also through a proxy, whose request line holds the whole URL;
// one byte more is refused with the limit's own message, before any connection.
TEST(FetchInput, EveryURLUpToTheLimitIsSentAndALongerOneRefused) {
  constexpr std::size_t kLimit = 500'000;
  std::atomic<int> answered{0};
  ScriptedServer server([&answered](int fd, const std::atomic<bool>&) {
    ++answered;
    send_text(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}");
  });
  const std::string prefix = server.url("/");
  const std::string authority = prefix.substr(std::string_view("http://").size(), prefix.size() - 8);
  const std::string long_path = prefix + std::string(kLimit - prefix.size(), 'x');
  const std::string long_user =
      "http://" + std::string(kLimit - prefix.size() - 1, 'u') + "@" + authority + "/";
  ASSERT_EQ(long_path.size(), kLimit);
  ASSERT_EQ(long_user.size(), kLimit);
  const FetchLimits limits{5000ms, 10000ms};
  for (const std::string* url : {&long_path, &long_user}) {
    EXPECT_EQ(fetch(*url, limits).error, "") << url->substr(0, 40);
    EXPECT_EQ(fetch(*url + "x", limits).error, "the URL is longer than the client takes (500001 bytes, at most 500000)");
  }
  EXPECT_EQ(answered.load(), 2);

  // Through a proxy (the server): the whole URL but its user information in the request line, its
  // host again in the Host header (the client takes host names of up to 65,535 bytes).
  std::string spread = "http://" + std::string(200'000, 'u') + "@" + std::string(60'000, 'h') + ".test/";
  spread += std::string(kLimit - spread.size(), 'x');
  ASSERT_EQ(spread.size(), kLimit);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  setenv("http_proxy", prefix.c_str(), 1);
  const std::string through_proxy = fetch(spread, limits).error;
  unsetenv("http_proxy");
  EXPECT_EQ(through_proxy, "");
  EXPECT_EQ(answered.load(), 3);
}

}  // namespace
}  // namespace kestrova::http
