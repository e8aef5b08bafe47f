#pragma once

// A local stand-in for the remote control server: listens on 127.0.0.1 on a port chosen at run
// time, records every request and answers by a script that each test writes.
//
//   FakeServer server;
//   server.enqueue("GET", "/v1/session", FakeResponse::json(200, {{"user", ...}}));  // once
//   server.on("POST", "/v1/auth/refresh", [&](const RecordedRequest& r) { ... });    // always
//   ... client calls server.url() ...
//   EXPECT_EQ(server.requests_to("GET", "/v1/session").size(), 1u);
//
// A request is answered by the first queued answer for its method and path, else by the handler
// for them, else by the fallback handler, else with 404 and a "detail" naming the request. With
// require_bearer(), requests outside the public sign-in paths without an accepted bearer token
// get 401 first, as the real server does with an expired token. HEAD requests find the GET script.
//
// Answers can be held and released in any order, for tests of answers that arrive late or
// overtake each other:
//
//   server.hold("PUT", "/v1/plans/pl-1");
//   ... the page saves twice ...
//   ASSERT_TRUE(server.wait_for_held(2));
//   server.release(1);  // the second save's answer arrives first
//   server.release(0);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace httplib {
class Server;
}

namespace kd::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;  // empty when the part had none
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;                                        // decoded
  std::string target;                                      // as sent: encoded path and query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  HeaderList headers;
  std::string body;  // empty for multipart bodies: see parts
  std::vector<RecordedPart> parts;
  int remote_port = 0;  // tells apart requests over one kept-alive connection

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  // The body as JSON; a test failure (and null) when it is not JSON.
  kit::Json json() const;
  // The token of "Authorization: Bearer <token>", or nothing.
  std::optional<std::string> bearer() const;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  HeaderList headers;
  // Waits this long before answering (cut short when the server stops), for time-out tests.
  std::chrono::milliseconds delay{0};
  // When set, the body is sent chunked instead: `chunk` `count` times, each after `interval` (cut
  // short when the server stops); `sent` (if given) counts the bytes handed to the connection.
  // For answers that trickle or that are too large to build in memory.
  struct Stream {
    std::string chunk;
    std::size_t count = 0;
    std::chrono::milliseconds interval{0};
    std::shared_ptr<std::atomic<std::size_t>> sent;
  };
  std::optional<Stream> stream;

  // A null body (which is what a braced {} makes) is sent as the empty object; a literal null
  // goes with text().
  static FakeResponse json(int status, const kit::Json& body = kit::Json::object());
  static FakeResponse text(int status, std::string body, std::string content_type = "text/plain");
  static FakeResponse empty(int status = 204);
  static FakeResponse redirect(int status, std::string location);
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

struct FakeServerOptions {
  // Serve https with a throwaway self-signed certificate for these names (IP addresses or DNS
  // names); empty serves plain http.
  std::vector<std::string> tls_names;
  // Keep connections open between requests (off by default, so stopping never waits for idle
  // clients).
  bool keep_alive = false;
  // Listen on this port, so a server started again is found where a stopped one was; 0 takes a
  // free one.
  int port = 0;
};

class FakeServer final {
 public:
  explicit FakeServer(FakeServerOptions options = {});
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer();

  // "http://127.0.0.1:<port>" (or https).
  std::string url() const;
  int port() const { return port_; }
  // The certificate of an https server (PEM), for a client that is to trust it.
  const std::filesystem::path& certificate_file() const { return certificate_file_; }

  // Answers the next request to method and path once, in the order queued.
  void enqueue(const std::string& method, const std::string& path, FakeResponse response);
  // Answers every request to method and path that finds no queued answer.
  void on(const std::string& method, const std::string& path, FakeHandler handler);
  void on(const std::string& method, const std::string& path, FakeResponse response);
  // Answers what nothing else answers.
  void fallback(FakeHandler handler);

  // 401 {"detail": "Token ungültig oder abgelaufen."} for every request outside the public
  // paths (sign-in, registration, emergency exchange, Discord start and poll, refresh, update
  // descriptor) without an accepted bearer token.
  void require_bearer();
  void accept_token(const std::string& token);
  void revoke_token(const std::string& token);

  // Holds every request to method and path from now on: its answer is chosen when it arrives (as
  // scripted then), and sent only once the test releases it. Held requests are numbered from 0
  // in the order they arrived, across every held route. A held request that is never released is
  // let go when the server stops.
  void hold(const std::string& method, const std::string& path);
  // Waits until `count` requests have been held so far (released ones included); false on
  // time-out.
  bool wait_for_held(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Sends the answer of held request `index` (a test failure when there is none such).
  void release(std::size_t index);
  // Ends every hold and sends every answer still held, in the order the requests arrived.
  void release_all();
  // Held request `index` as it was recorded.
  RecordedRequest held(std::size_t index) const;
  std::size_t held_count() const;

  // Requests that have arrived and whose answer is not yet sent, not counting those still held.
  std::size_t in_flight() const;
  // How many requests have arrived so far.
  std::size_t request_count() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  void clear_requests();
  // Waits until at least `count` requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Route {
    std::vector<FakeResponse> queue;
    FakeHandler handler;
  };

  FakeResponse answer(const RecordedRequest& request);
  void pause(std::chrono::milliseconds delay);
  void wait_while_held(const RecordedRequest& request);
  bool stopping() const;

  FakeServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::filesystem::path tls_dir_;
  std::filesystem::path certificate_file_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  FakeHandler fallback_;
  bool require_bearer_ = false;
  std::set<std::string> accepted_tokens_;
  std::vector<RecordedRequest> requests_;
  std::size_t answering_ = 0;
  std::set<std::pair<std::string, std::string>> holds_;
  struct Held {
    RecordedRequest request;
    bool released = false;
  };
  // A deque: a waiting request keeps a reference to its entry while others arrive.
  std::deque<Held> held_;
};

// "http://127.0.0.1:<port>" where nothing listens (a port just handed out by the system and given
// back), for tests of a refused connection.
std::string closed_loopback_url();

}  // namespace kd::test
