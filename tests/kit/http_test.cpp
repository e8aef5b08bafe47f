/*
 * Tests the HTTP client against servers on the loopback: encoding, the address rule, requests and
 * answers, time-outs, cancellation, redirects, TLS and downloads to disk. A typical test scripts a
 * route, builds a request, sends it through the calling thread's session and then checks both
 * ends: the response or error on one side, the requests the server recorded on the other. Failures
 * are mostly compared by their HttpErrorKind. An empty list of recorded requests proves that a
 * refusal came before anything was sent. RawServer stands in where a body must arrive slowly, grow
 * without pause or break off.
 */
#include "kit/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/cancel.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "support/fake_server.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeResponse;
using test::FakeServer;
using test::FakeServerOptions;
using ::testing::HasSubstr;

// The second time-out is the one for reading. Two seconds keep a hanging test short; tests that
// measure time set tighter values of their own.
HttpRequest request_to(const std::string& url, std::string method = "GET") {
  HttpRequest request;
  request.method = std::move(method);
  request.url = url;
  request.timeouts = HttpTimeouts::seconds(2.0, 2.0);
  return request;
}

// Gives the kind of the HttpError that sending raises. Other exception types pass through and fail
// the calling test. If nothing is thrown, the recorded failure is what counts: the returned Other
// alone would satisfy a test that expects Other.
HttpErrorKind kind_of_failure(const HttpRequest& request) {
  try {
    HttpSession::for_this_thread().send(request);
  } catch (const HttpError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no HttpError for " << request.url;
  return HttpErrorKind::Other;
}

// The TLS tests differ in these names, which decide the hosts the server's certificate is valid
// for.
FakeServerOptions tls_for(std::vector<std::string> names) {
  FakeServerOptions options;
  options.tls_names = std::move(names);
  return options;
}

// A bare httplib server for answers the fake server does not script: bodies that trickle in or
// break off.
class RawServer final {
 public:
  // The order matters: the handlers are in place before the server listens, and the port is bound
  // before the thread starts, so url() is right as soon as the constructor returns. The final loop
  // waits until the server runs, so a quick destructor does not try to stop one that has not
  // started.
  explicit RawServer(const std::function<void(httplib::Server&)>& setup) {
    setup(server_);
    server_.set_keep_alive_max_count(1);  // stopping never waits for an idle client
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // The thread holds a pointer to this object, so it must stay where it is. Deleting the copy also
  // rules out a move.
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  // Stopping makes listen_after_bind return, which lets the join finish. The join must come before
  // the members go: the thread uses server_, and destroying a joinable std::thread ends the
  // program.
  ~RawServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// --- encoding and the address rule ------------------------------------------------------------

struct EncodingCase {
  std::string text;
  // Expected result for forms and queries, where a space becomes a plus.
  std::string form;
  // Expected result for a single path segment, where a space becomes %20 and a slash %2F, so the
  // text cannot open a new segment.
  std::string segment;
};

TEST(HttpEncoding, FormAndPathSegmentEncoding) {
  // Letters, digits and the marks - _ . ~ pass unchanged. Other text is encoded byte by byte in
  // UTF-8, so the one character ü gives two groups, %C3%BC. A literal plus must become %2B, since
  // a bare one would read back as a space in a form.
  const std::vector<EncodingCase> cases = {
      {"", "", ""},
      {"abc-XYZ_0.9~", "abc-XYZ_0.9~", "abc-XYZ_0.9~"},
      {"a b", "a+b", "a%20b"},
      {"a/b?c#d&e=f+g", "a%2Fb%3Fc%23d%26e%3Df%2Bg", "a%2Fb%3Fc%23d%26e%3Df%2Bg"},
      {"Müller", "M%C3%BCller", "M%C3%BCller"},
      {"%", "%25", "%25"},
      // A lone dot segment would remove a segment of the path: always encoded there.
      {".", ".", "%2E"},
      {"..", "..", "%2E%2E"},
      {"...", "...", "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.text), c.form) << c.text;
    EXPECT_EQ(percent_encode_path_segment(c.text), c.segment) << c.text;
  }
  // An empty value keeps its name and equals sign, and the pairs stay in the order given.
  EXPECT_EQ(encode_query({{"q", "a b"}, {"categories", ""}, {"limit", "60"}}),
            "q=a+b&categories=&limit=60");
}

struct UrlCase {
  std::string url;
  // Holds nothing when the address is allowed.
  std::optional<HttpErrorKind> failure;
};

TEST(HttpAddressRule, PlainHttpOnlyToTheLoopback) {
  const std::vector<UrlCase> cases = {
      {"https://control.example.org", std::nullopt},
      {"https://10.1.2.3:8443/api", std::nullopt},
      {"HTTPS://control.example.org/", std::nullopt},
      {"http://localhost:8000", std::nullopt},
      {"http://LocalHost/v1", std::nullopt},
      {"http://127.0.0.1:9", std::nullopt},
      {"http://[::1]:8080/", std::nullopt},
      {"http://control.example.org", HttpErrorKind::Refused},
      {"HTTP://control.example.org", HttpErrorKind::Refused},
      {"http://127.0.0.2", HttpErrorKind::Refused},
      {"http://localhost.example.org", HttpErrorKind::Refused},
      {"http://[::2]/", HttpErrorKind::Refused},
      {"http://10.0.0.1:80", HttpErrorKind::Refused},
      {"ftp://control.example.org", HttpErrorKind::Other},
      {"file:///etc/passwd", HttpErrorKind::Other},
      {"not a url", HttpErrorKind::Other},
  };
  for (const auto& c : cases) {
    // Stays empty when the check returns normally, so one comparison covers both the allowed and
    // the refused addresses.
    std::optional<HttpErrorKind> failure;
    try {
      check_url_allowed(c.url);
    } catch (const HttpError& error) {
      failure = error.kind();
    }
    EXPECT_EQ(failure, c.failure) << c.url;
  }
}

TEST(HttpSend, RefusesPlainHttpToOtherHostsBeforeConnecting) {
  // The name cannot resolve; a refusal that came from the network would be a connection error.
  HttpRequest request = request_to("http://kavodrell.invalid/v1/session");
  request.headers = {{"Authorization", "Bearer secret"}};
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::Refused);
}

TEST(HttpSend, APublicDocumentMayUsePlainHttpButCarriesNoCredential) {
  // Not refused: the unresolvable name fails on the network instead.
  HttpRequest request = request_to("http://kavodrell.invalid/feed.xml");
  // The flag lets plain http to a foreign host pass the address rule, but only while the request
  // carries no credential header.
  request.public_document = true;
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::Connection);
  // Header names are case-insensitive in HTTP, so the lower-case cookie has to be recognised too.
  for (const char* header : {"Authorization", "cookie"}) {
    // A fresh copy for each name, so that each refusal is down to a single header.
    HttpRequest with_credential = request;
    with_credential.headers = {{header, "secret"}};
    EXPECT_EQ(kind_of_failure(with_credential), HttpErrorKind::Refused) << header;
  }
}

TEST(HttpSend, BodyCapEndsAnAnswerThatGrowsPastIt) {
  FakeServer server;
  server.on("GET", "/feed.xml", FakeResponse::text(200, std::string(100000, 'x')));
  HttpRequest request = request_to(server.url() + "/feed.xml");
  // The cap is inclusive: 100000 bytes pass a cap of 100000, and the same body fails one of 99999.
  request.max_body_bytes = 100000;
  EXPECT_EQ(HttpSession::for_this_thread().send(request).body.size(), 100000u);
  request.max_body_bytes = 99999;
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::TooLarge);
}

// --- requests and answers -----------------------------------------------------------------------

TEST(HttpSend, SendsQueryAndHeadersAndReturnsEveryStatus) {
  FakeServer server;
  // A 404 is an ordinary answer for send, which returns it with body and headers. A download
  // treats the same status as an error.
  FakeResponse answer = FakeResponse::json(404, {{"detail", "weg"}});
  answer.headers = {{"X-Trace", "t-1"}};
  server.enqueue("GET", "/v1/search", answer);

  HttpRequest request = request_to(server.url() + "/v1/search");
  request.query = {{"q", "Katze & Hund"}, {"categories", ""}, {"limit", "60"}};
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "KavoDrell-Studio/test"}};
  const HttpResponse response = HttpSession::for_this_thread().send(request);

  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(Json::parse(response.body)["detail"], "weg");
  // The server sent X-Trace; looking it up in lower case must find it.
  EXPECT_EQ(response.header("x-trace"), "t-1");
  const auto seen = server.requests_to("GET", "/v1/search");
  ASSERT_EQ(seen.size(), 1u);
  // The ampersand inside the value becomes %26; left bare, it would split q into two parameters.
  EXPECT_EQ(seen[0].target, "/v1/search?q=Katze+%26+Hund&categories=&limit=60");
  EXPECT_EQ(seen[0].param("q"), "Katze & Hund");
  EXPECT_EQ(seen[0].header("User-Agent"), "KavoDrell-Studio/test");
  EXPECT_FALSE(seen[0].header("Authorization"));
}

TEST(HttpSend, AppendsQueryToAnAddressThatHasOne) {
  FakeServer server;
  server.on("GET", "/list", FakeResponse::empty(204));
  HttpRequest request = request_to(server.url() + "/list?page=2");
  // The address already has its question mark, so these pairs must be joined with an ampersand.
  request.query = {{"size", "10"}};
  HttpSession::for_this_thread().send(request);
  EXPECT_EQ(server.requests().at(0).target, "/list?page=2&size=10");
}

struct BodyCase {
  std::string name;
  std::string method;
  // Fills in the body; the method and address are set before it runs.
  std::function<void(HttpRequest&)> prepare;
  std::string body;
  // An empty optional here and below means that the header must be absent, which differs from a
  // header with an empty value.
  std::optional<std::string> content_type;
  std::optional<std::string> content_length;
};

TEST(HttpSend, BodiesAndMethods) {
  const std::vector<BodyCase> cases = {
      {"json escapes non-ASCII", "POST",
       [](HttpRequest& r) {
         r.set_json({{"name", "Müller"}, {"n", 2}});
       },
       "{\"name\": \"M\\u00fcller\", \"n\": 2}", "application/json", "31"},
      {"raw bytes carry no content type", "POST",
       [](HttpRequest& r) { r.body = std::string("a\0b", 3); }, std::string("a\0b", 3),
       std::nullopt, "3"},
      {"post without body", "POST", [](HttpRequest&) {}, "", std::nullopt, "0"},
      {"put with json", "PUT", [](HttpRequest& r) { r.set_json(Json::object()); }, "{}",
       "application/json", "2"},
      {"patch with json", "patch",
       [](HttpRequest& r) {
         r.set_json({{"a", true}});
       },
       "{\"a\": true}", "application/json", "11"},
      {"delete without body", "DELETE", [](HttpRequest&) {}, "", std::nullopt, std::nullopt},
      {"options", "OPTIONS", [](HttpRequest&) {}, "", std::nullopt, std::nullopt},
  };
  FakeServer server;
  server.fallback([](const test::RecordedRequest&) { return FakeResponse::empty(204); });
  for (const auto& c : cases) {
    // Each case must find exactly one recorded request, so those of the case before are dropped
    // first.
    server.clear_requests();
    HttpRequest request = request_to(server.url() + "/v1/thing", c.method);
    c.prepare(request);
    EXPECT_EQ(HttpSession::for_this_thread().send(request).status, 204) << c.name;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    // A method given in lower case goes out in capitals. The request itself keeps its spelling,
    // since send also accepts a const request.
    EXPECT_EQ(seen[0].method, request.method == "patch" ? "PATCH" : request.method) << c.name;
    EXPECT_EQ(seen[0].body, c.body) << c.name;
    EXPECT_EQ(seen[0].header("Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(seen[0].header("Content-Length"), c.content_length) << c.name;
    // An Expect header would make the client wait for the server's go-ahead before it sends the
    // body.
    EXPECT_FALSE(seen[0].header("Expect")) << c.name;
  }
}

TEST(HttpSend, HeadGetsNoBody) {
  FakeServer server;
  // The route is scripted for GET, and a HEAD request to it is answered as well. The JSON body
  // must not turn up in the response.
  server.on("GET", "/health", FakeResponse::json(200, {{"ok", true}}));
  const HttpResponse response =
      HttpSession::for_this_thread().send(request_to(server.url() + "/health", "HEAD"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

TEST(HttpSend, RawAnswerBytesArriveUnchanged) {
  std::string bytes = "%PDF-1.4\n";
  // The length is needed because the text starts with a zero byte and would otherwise be taken as
  // empty. The other three bytes are not valid UTF-8, so a text conversion on the way would alter
  // them.
  bytes += std::string("\0\xff\xfe\x80", 4);
  FakeServer server;
  server.on("GET", "/v1/export.pdf", FakeResponse::text(200, bytes, "application/pdf"));
  const HttpResponse response =
      HttpSession::for_this_thread().send(request_to(server.url() + "/v1/export.pdf"));
  EXPECT_EQ(response.body, bytes);
  EXPECT_EQ(response.header("Content-Type"), "application/pdf");
}

TEST(HttpSend, RejectsHeadersThatWouldSplitTheRequest) {
  FakeServer server;
  HttpRequest request = request_to(server.url() + "/v1/x");
  // The line break would end the X-Note line and turn the rest of the value into a header of its
  // own.
  request.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::Other);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSend, MultipartReadsTheFileFromItsStartOnEverySend) {
  test::TempDir dir;
  const fs::path file = dir.path() / "beleg.pdf";
  // The unnamed stream is closed at the end of the statement, so the content is on disk before the
  // request reads it.
  std::ofstream(file, std::ios::binary) << "first";
  FakeServer server;
  server.fallback([](const test::RecordedRequest&) { return FakeResponse::json(200, {}); });

  HttpRequest request = request_to(server.url() + "/v1/finance/vouchers", "POST");
  // A part with a path takes its content from that file, and a part without one uses the inline
  // text. The quotes in the file name test its escaping.
  request.multipart = {{"upload", "beleg \"scan\".pdf", "", file},
                       {"note", "", "hallo", std::nullopt}};
  HttpSession::for_this_thread().send(request);
  // The same request object is sent again after the file has grown from 5 to 14 bytes. A position,
  // length or content kept from the first send would show up as a wrong second upload.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "second, longer";
  HttpSession::for_this_thread().send(request);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(*seen[0].header("Content-Type"), HasSubstr("multipart/form-data; boundary="));
  // Returns a copy of the named part. If it is missing, the failure is recorded and an empty part
  // returned, so the remaining checks still run.
  const auto find_part = [](const test::RecordedRequest& r, const std::string& name) {
    for (const auto& part : r.parts) {
      if (part.name == name) return part;
    }
    ADD_FAILURE() << "no part " << name;
    return test::RecordedPart{};
  };
  // A bare quote would end the quoted file name in the part's header, so it travels as %22.
  EXPECT_EQ(find_part(seen[0], "upload").filename, "beleg %22scan%22.pdf");
  EXPECT_EQ(find_part(seen[0], "upload").content, "first");
  EXPECT_EQ(find_part(seen[0], "upload").content_type, "");
  EXPECT_EQ(find_part(seen[1], "upload").content, "second, longer");
  EXPECT_EQ(find_part(seen[1], "note").content, "hallo");
}

TEST(HttpSend, UnreadableUploadFailsBeforeAnythingIsSent) {
  test::TempDir dir;
  FakeServer server;
  HttpRequest request = request_to(server.url() + "/v1/upload", "POST");
  request.multipart = {{"upload", "missing.pdf", "", dir.path() / "missing.pdf"}};
  EXPECT_THROW(HttpSession::for_this_thread().send(request), fs::filesystem_error);
  // A folder does exist, so a mere test for existence would not stop this one.
  request.multipart = {{"upload", "folder", "", dir.path()}};
  EXPECT_THROW(HttpSession::for_this_thread().send(request), fs::filesystem_error);
  EXPECT_TRUE(server.requests().empty());
}

// --- connections and time-outs ------------------------------------------------------------------

TEST(HttpSession, KeepsConnectionsAlivePerThread) {
  FakeServerOptions options;
  // Without this the server would end the connection after each answer and there would be nothing
  // to reuse.
  options.keep_alive = true;
  FakeServer server(options);
  server.fallback([](const test::RecordedRequest&) { return FakeResponse::json(200, {}); });
  const std::string url = server.url() + "/v1/ping";
  HttpSession::for_this_thread().send(request_to(url));
  HttpSession::for_this_thread().send(request_to(url));
  // A new thread gets a session of its own and therefore its own connection.
  std::thread other([&] { HttpSession::for_this_thread().send(request_to(url)); });
  other.join();

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The client's port identifies the connection: the same port twice means that it was reused. The
  // other thread connects while the first connection is still held open, so its port must differ.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_NE(seen[0].remote_port, seen[2].remote_port);
  // The session belongs to the thread and outlives this test, so its open connection is closed
  // while the server still exists.
  HttpSession::for_this_thread().close_connections();
}

TEST(HttpSession, RefusedConnectionIsAConnectionFailure) {
  // A loopback address passes the address rule, so the failure comes from the attempt to connect.
  EXPECT_EQ(kind_of_failure(request_to(test::closed_loopback_url())), HttpErrorKind::Connection);
}

TEST(HttpSession, ReadTimeOutEndsASilentAnswer) {
  FakeServer server;
  FakeResponse slow = FakeResponse::json(200, {});
  slow.delay = 1500ms;
  server.on("GET", "/slow", slow);
  HttpRequest request = request_to(server.url() + "/slow");
  request.timeouts = HttpTimeouts::seconds(2.0, 0.3);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::Timeout);
  // The bound lies below the server's delay of 1.5 s, so the error must have come from the 0.3 s
  // read time-out and not after the answer arrived.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
}

TEST(HttpSession, AnAnswerThatKeepsArrivingNeverTimesOut) {
  RawServer server([](httplib::Server& s) {
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
      // Not a text type: httplib would compress it and hold the bytes back until the end.
      response.set_chunked_content_provider("application/octet-stream",
                                            [](size_t offset, httplib::DataSink& sink) {
                                              // The offset is the number of bytes written so far.
                                              // With one byte per call, six calls give the body
                                              // and the seventh ends it.
                                              if (offset >= 6) {
                                                sink.done();
                                                return true;
                                              }
                                              std::this_thread::sleep_for(120ms);
                                              sink.write("x", 1);
                                              return true;
                                            });
    });
  });
  HttpRequest request = request_to(server.url() + "/trickle");
  request.timeouts = HttpTimeouts::seconds(2.0, 0.4);
  // About 0.7 s in all, longer than the read time-out, but never 0.4 s without a byte.
  EXPECT_EQ(HttpSession::for_this_thread().send(request).body, "xxxxxx");
}

TEST(HttpSession, TheDeadlineEndsAnAnswerThatTricklesIn) {
  RawServer server([](httplib::Server& s) {
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](size_t offset, httplib::DataSink& sink) {
                                              // Read to its end, this body would take 100 times 50
                                              // ms, that is 5 s.
                                              if (offset >= 100) {
                                                sink.done();
                                                return true;
                                              }
                                              std::this_thread::sleep_for(50ms);
                                              // Passing on the result of the write ends the body
                                              // early once the client has gone, so the server can
                                              // stop without playing out the rest.
                                              return sink.write("x", 1);
                                            });
    });
  });
  HttpRequest request = request_to(server.url() + "/trickle");
  request.timeouts.total = 400ms;  // the read time-out (2 s) never strikes: a byte every 50 ms

  const auto start = std::chrono::steady_clock::now();
  try {
    HttpSession::for_this_thread().send(request);
    ADD_FAILURE() << "the trickle was read to its end";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::Timeout);
    EXPECT_THAT(error.what(), HasSubstr("Zeitlimit überschritten"));
  }
  // Far above the 400 ms deadline to allow for a slow machine, yet well below the 5 s of the full
  // answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(HttpSend, AnAnswerPastItsCapIsNeitherReadOnNorKept) {
  // The server's thread adds to this while the test may read it, hence the atomic. It is declared
  // before the server because the handler refers to it until the server's destructor has joined
  // that thread.
  std::atomic<std::size_t> produced{0};
  RawServer server([&](httplib::Server& s) {
    s.Get("/huge", [&](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [&](size_t offset, httplib::DataSink& sink) {
                                              // Ends the body at 1 GiB, so that a client that
                                              // ignored its cap would still finish and fail the
                                              // test.
                                              if (offset >= (std::size_t{1} << 30)) {
                                                sink.done();
                                                return true;
                                              }
                                              // The cap of 1 MiB set below is reached after 16 of
                                              // these blocks; the whole body would take 16384.
                                              const std::string block(64 * 1024, 'x');
                                              produced += block.size();
                                              return sink.write(block.data(), block.size());
                                            });
    });
  });
  HttpRequest request = request_to(server.url() + "/huge");
  request.max_body_bytes = 1 << 20;
  try {
    HttpSession::for_this_thread().send(request);
    ADD_FAILURE() << "a 1 GiB answer was read";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::TooLarge);
    // The status line arrives before the body, so the error can report it even though the body was
    // given up.
    EXPECT_EQ(error.status(), 200);
    EXPECT_THAT(error.what(), HasSubstr("größer als 1048576 Bytes"));
  }
  // Whatever the socket buffers took, the rest of the gibibyte was never asked for.
  EXPECT_LT(produced.load(), std::size_t{64} << 20);
}

// --- cancellation -------------------------------------------------------------------------------

// Stops the source from another thread after `after`.
class StopLater final {
 public:
  // Copies of a stop_source share one stop state, so the thread's own copy stops the caller's
  // token. The lambda is mutable because request_stop is not a const call.
  StopLater(std::stop_source source, std::chrono::milliseconds after)
      : thread_([source, after]() mutable {
          std::this_thread::sleep_for(after);
          source.request_stop();
        }) {}
  StopLater(const StopLater&) = delete;
  StopLater& operator=(const StopLater&) = delete;
  // Waits until the delay has passed and the stop was requested, even if the request ended sooner.
  // Time must therefore be measured before this object goes out of scope.
  ~StopLater() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST(HttpCancel, AStopEndsAHangingRequestAtOnceAndAStoppedTokenSendsNothing) {
  FakeServer server;
  FakeResponse hanging = FakeResponse::json(200, {});
  hanging.delay = 10s;
  server.on("GET", "/hang", hanging);
  HttpRequest request = request_to(server.url() + "/hang");
  // Long enough that no time-out can end the request before the stop at 150 ms does.
  request.timeouts = HttpTimeouts::seconds(10.0, 10.0);

  std::stop_source source;
  {
    // While the scope lives, its token applies to the requests this thread sends; send itself
    // takes no token.
    const CancelScope scope(source.get_token());
    const StopLater stop(source, 150ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(HttpSession::for_this_thread().send(request), Cancelled);
    // Leaves 250 ms after the stop for the request to notice it, against an answer due after 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  }
  // The request had reached the server, so the stop cut off a running exchange and not one still
  // to be made.
  ASSERT_EQ(server.requests_to("GET", "/hang").size(), 1u);

  server.clear_requests();
  {
    // A stop cannot be taken back, so this token is stopped from the start and send must give up
    // before it contacts the server.
    const CancelScope scope(source.get_token());
    EXPECT_THROW(HttpSession::for_this_thread().send(request), Cancelled);
  }
  EXPECT_TRUE(server.requests().empty());

  // Outside the scope the thread's requests are its own again, over the same session.
  server.on("GET", "/ok", FakeResponse::json(200, {{"ok", true}}));
  EXPECT_EQ(HttpSession::for_this_thread().send(request_to(server.url() + "/ok")).status, 200);
}

// --- redirects ----------------------------------------------------------------------------------

TEST(HttpRedirect, AuthorizationStaysWithItsOrigin) {
  FakeServer home;
  FakeServer elsewhere;
  home.on("GET", "/same", FakeResponse::redirect(302, "/target"));
  // Two servers running side by side have different ports, and the port is part of the origin.
  // That is enough to make this a foreign address.
  home.on("GET", "/away", FakeResponse::redirect(302, elsewhere.url() + "/target"));
  home.on("GET", "/target", FakeResponse::json(200, {}));
  elsewhere.on("GET", "/target", FakeResponse::json(200, {}));

  for (const std::string path : {"/same", "/away"}) {
    HttpRequest request = request_to(home.url() + path);
    request.headers = {{"Authorization", "Bearer secret"}};
    EXPECT_EQ(HttpSession::for_this_thread().send(request).status, 200);
  }
  // Only /same leads back here, so a second hit would mean that /away went to the wrong server.
  ASSERT_EQ(home.requests_to("GET", "/target").size(), 1u);
  EXPECT_EQ(home.requests_to("GET", "/target")[0].bearer(), "secret");
  ASSERT_EQ(elsewhere.requests_to("GET", "/target").size(), 1u);
  EXPECT_FALSE(elsewhere.requests_to("GET", "/target")[0].header("Authorization"));
}

TEST(HttpRedirect, MethodAndBodyFollowTheStatus) {
  FakeServer server;
  // After a 302 the POST continues as a GET without its body; a 307 repeats method and body
  // unchanged. The landing page answers both methods, so the recorded requests show which one was
  // used.
  server.on("POST", "/found", FakeResponse::redirect(302, "/landing"));
  server.on("POST", "/temporary", FakeResponse::redirect(307, "/landing"));
  server.on("GET", "/landing", FakeResponse::json(200, {}));
  server.on("POST", "/landing", FakeResponse::json(200, {}));

  for (const std::string path : {"/found", "/temporary"}) {
    HttpRequest request = request_to(server.url() + path, "POST");
    request.set_json({{"a", 1}});
    HttpSession::for_this_thread().send(request);
  }
  const auto after_302 = server.requests_to("GET", "/landing");
  ASSERT_EQ(after_302.size(), 1u);
  EXPECT_EQ(after_302[0].body, "");
  // The header described the dropped body and must go with it.
  EXPECT_FALSE(after_302[0].header("Content-Type"));
  const auto after_307 = server.requests_to("POST", "/landing");
  ASSERT_EQ(after_307.size(), 1u);
  EXPECT_EQ(after_307[0].body, "{\"a\": 1}");
}

TEST(HttpRedirect, PlainHttpHopAndEndlessLoopsAreRefused) {
  FakeServer server;
  // The first address is on the loopback and allowed. The refusal shows that the address rule is
  // applied again to the target of a redirect.
  server.on("GET", "/downgrade", FakeResponse::redirect(301, "http://control.example.org/x"));
  server.on("GET", "/loop", FakeResponse::redirect(302, "/loop"));
  EXPECT_EQ(kind_of_failure(request_to(server.url() + "/downgrade")), HttpErrorKind::Refused);
  HttpRequest loop = request_to(server.url() + "/loop");
  loop.max_redirects = 3;
  EXPECT_EQ(kind_of_failure(loop), HttpErrorKind::Other);
  // The first request plus the three permitted redirects make four; the redirect in the fourth
  // answer is no longer followed.
  EXPECT_EQ(server.requests_to("GET", "/loop").size(), 4u);
}

// --- TLS ----------------------------------------------------------------------------------------

TEST(HttpTls, SelfSignedCertificateIsRefused) {
  FakeServer server(tls_for({"127.0.0.1", "localhost"}));
  server.fallback([](const test::RecordedRequest&) { return FakeResponse::json(200, {}); });
  HttpRequest request = request_to(server.url() + "/v1/session");
  request.headers = {{"Authorization", "Bearer secret"}};
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::Connection);
  // The handshake fails before the request is written, so the Authorization header does not leave
  // the client.
  EXPECT_TRUE(server.requests().empty());

  // The same server passes once its certificate is trusted: the refusal was the verification.
  request.ca_file = server.certificate_file();
  EXPECT_EQ(HttpSession::for_this_thread().send(request).status, 200);
}

TEST(HttpTls, CertificateForAnotherHostIsRefused) {
  // The reverse of the test above: the certificate is trusted through ca_file, but it names
  // localhost while the address says 127.0.0.1.
  FakeServer server(tls_for({"localhost"}));
  server.fallback([](const test::RecordedRequest&) { return FakeResponse::json(200, {}); });
  HttpRequest request = request_to(server.url() + "/v1/session");  // 127.0.0.1
  request.ca_file = server.certificate_file();
  EXPECT_EQ(kind_of_failure(request), HttpErrorKind::Connection);
  EXPECT_TRUE(server.requests().empty());
}

// --- streamed download --------------------------------------------------------------------------

class HttpDownload : public ::testing::Test {
 protected:
  fs::path destination() const { return dir_.path() / "KavoDrellStudioSetup.exe"; }
  // Where a download collects its data before the target is replaced: the target's name plus
  // .part, in the same folder.
  fs::path part() const { return dir_.path() / "KavoDrellStudioSetup.exe.part"; }
  // A directory is listed in no fixed order. That does no harm here because the tests expect
  // exactly one name, and a leftover temp file would add a second.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

  // GoogleTest builds a new fixture for each test, so the folder and the routes start out empty.
  test::TempDir dir_;
  FakeServer server_;
};

TEST_F(HttpDownload, WritesThroughATempFileAndReplacesTheTarget) {
  const std::string payload(300000, 'k');
  server_.on("GET", "/setup.exe", FakeResponse::text(200, payload, "application/octet-stream"));
  std::ofstream(destination()) << "old";
  std::string seen;
  bool temp_complete_before_commit = false;
  DownloadOptions options;
  // The blocks must add up to the payload, in order and without gaps or repeats.
  options.on_chunk = [&](std::string_view block) { seen += block; };
  // Runs once the data is complete but before the target is replaced. Reading the file back shows
  // that the content has been written out by then and is not still waiting in a buffer.
  options.before_commit = [&](const fs::path& temp) {
    temp_complete_before_commit = temp == part() && read_text_file(temp) == payload;
  };

  HttpSession::for_this_thread().download(request_to(server_.url() + "/setup.exe"), destination(),
                                          options);
  EXPECT_EQ(read_text_file(destination()), payload);
  EXPECT_EQ(seen, payload);
  EXPECT_TRUE(temp_complete_before_commit);
  EXPECT_THAT(names(), ::testing::ElementsAre("KavoDrellStudioSetup.exe"));
}

TEST_F(HttpDownload, FailuresLeaveTheTargetAndNoTempFile) {
  server_.on("GET", "/missing.exe", FakeResponse::json(404, {{"detail", "weg"}}));
  server_.on("GET", "/setup.exe", FakeResponse::text(200, "payload", "application/octet-stream"));
  RawServer broken([](httplib::Server& s) {
    s.Get("/cut.exe", [](const httplib::Request&, httplib::Response& response) {
      // The announced length of 1000 is what lets the client recognise the early end; otherwise
      // 100 bytes could pass for the whole file.
      response.set_content_provider(1000, "application/octet-stream",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0)
                                        return false;  // hang up after the first 100 of 1000 bytes
                                      sink.write(std::string(100, 'x').data(), 100);
                                      return true;
                                    });
    });
  });
  // This content must survive the five failures that follow: an error status, a cut connection, a
  // rejecting hook, a body over the cap and a full disk. The checks at the end cover them
  // together.
  std::ofstream(destination()) << "old";

  try {
    HttpSession::for_this_thread().download(request_to(server_.url() + "/missing.exe"),
                                            destination());
    ADD_FAILURE() << "404 downloaded";
  } catch (const HttpError& error) {
    // A download accepts no error status, since the JSON of the 404 would otherwise be stored as
    // the target.
    EXPECT_EQ(error.kind(), HttpErrorKind::Status);
    EXPECT_EQ(error.status(), 404);
  }

  EXPECT_THROW(
      HttpSession::for_this_thread().download(request_to(broken.url() + "/cut.exe"), destination()),
      HttpError);

  DownloadOptions rejecting;
  // At this point the whole file has been received. The hook's exception reaches the caller with
  // its own type and keeps the target from being replaced.
  rejecting.before_commit = [](const fs::path&) { throw ValueError("Pruefsumme falsch"); };
  EXPECT_THROW(HttpSession::for_this_thread().download(request_to(server_.url() + "/setup.exe"),
                                                       destination(), rejecting),
               ValueError);

  HttpRequest capped = request_to(server_.url() + "/setup.exe");
  capped.max_body_bytes = 6;  // "payload" has seven
  EXPECT_THROW(HttpSession::for_this_thread().download(capped, destination()), HttpError);

  test::FaultyFileSystem faulty;
  // Makes a write fail as it would on a full disk. The caller sees a filesystem_error for this
  // local problem.
  faulty.arm({.at = test::FsOp::Write, .error = ENOSPC});
  DownloadOptions full_disk;
  full_disk.file_system = &faulty;
  EXPECT_THROW(HttpSession::for_this_thread().download(request_to(server_.url() + "/setup.exe"),
                                                       destination(), full_disk),
               fs::filesystem_error);

  EXPECT_EQ(read_text_file(destination()), "old");
  EXPECT_THAT(names(), ::testing::ElementsAre("KavoDrellStudioSetup.exe"));
}

TEST_F(HttpDownload, APlantedPartLinkIsNotFollowed) {
  server_.on("GET", "/setup.exe", FakeResponse::text(200, "payload", "application/octet-stream"));
  test::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "fremd.txt";
  std::ofstream(victim) << "bleibt";
  // The link sits where the temp file will go. Opening that path for writing in the ordinary way
  // would follow it and overwrite the file in the other folder.
  fs::create_symlink(victim, part());

  HttpSession::for_this_thread().download(request_to(server_.url() + "/setup.exe"), destination());
  EXPECT_EQ(read_text_file(victim), "bleibt");
  EXPECT_EQ(read_text_file(destination()), "payload");
  // Moving the link itself over the target would also make the content checks misleading, so the
  // target must be a regular file and not a link.
  EXPECT_FALSE(fs::is_symlink(destination()));
  EXPECT_THAT(names(), ::testing::ElementsAre("KavoDrellStudioSetup.exe"));
}

TEST_F(HttpDownload, AStoppedDownloadLeavesTheTargetAndNoTempFile) {
  RawServer trickle([](httplib::Server& s) {
    s.Get("/slow.exe", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](size_t offset, httplib::DataSink& sink) {
                                              // Played to its end, this body would take 400 times
                                              // 50 ms, or 20 s, so the stop arrives long before it
                                              // is complete.
                                              if (offset >= 400) {
                                                sink.done();
                                                return true;
                                              }
                                              std::this_thread::sleep_for(50ms);
                                              sink.write("x", 1);
                                              return true;
                                            });
    });
  });
  std::ofstream(destination()) << "old";
  std::stop_source source;
  // Covers the rest of the test, so the download below runs under this token.
  const CancelScope scope(source.get_token());
  bool stopped = false;
  DownloadOptions options;
  // The first block is on disk when the stop comes.
  options.on_chunk = [&](std::string_view) {
    // The stop is requested from inside the hook, so it comes after the transfer has begun and the
    // temp file has to be cleared away.
    if (!stopped) source.request_stop();
    stopped = true;
  };

  EXPECT_THROW(HttpSession::for_this_thread().download(request_to(trickle.url() + "/slow.exe"),
                                                       destination(), options),
               Cancelled);
  // Shows that a block had arrived, so the cancellation did not simply happen before the transfer.
  EXPECT_TRUE(stopped);
  EXPECT_EQ(read_text_file(destination()), "old");
  EXPECT_THAT(names(), ::testing::ElementsAre("KavoDrellStudioSetup.exe"));
}

}  // namespace
}  // namespace kd::kit
