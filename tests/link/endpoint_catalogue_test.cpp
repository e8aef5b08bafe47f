// Every operation of the catalogue against the recording fake server: method, encoded path and
// query, body bytes, headers and time-outs as the catalogue's rows fix them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "endpoint_catalogue.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/http.hpp"
#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using catalogue::Client;
using catalogue::Row;
using kit::Json;
using test::FakeResponse;
using test::FakeServer;
using test::RecordedRequest;

// Waits in whole milliseconds, so that recorded and expected values compare exactly as integers.
struct Timeouts {
  std::int64_t connect_ms = 0;
  std::int64_t read_ms = 0;
};

// Records what each request was given just before it went out.
class CatalogueTest : public RemoteTest {
 protected:
  // The fallback answers any path a test has not scripted, so a row can be called without
  // preparing the server for it. The answer is a JSON object because that is what the client's
  // decoder accepts as a result.
  void SetUp() override {
    RemoteTest::SetUp();
    server_.fallback([](const RecordedRequest&) {
      return FakeResponse::json(200, {{"ok", true}});
    });
    // The observer is static on Client and so hears the sends of any client in the process,
    // including those to an address where nothing listens. It holds a raw pointer to this fixture,
    // which is why TearDown has to remove it.
    Client::set_send_observer([this](const kit::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      sent_.push_back({request.timeouts.connect.count(), request.timeouts.read.count()});
    });
  }
  void TearDown() override {
    // Must go before the fixture is destroyed: an observer left in place would write into a dead
    // mutex_ and sent_ at the next test's first request.
    Client::set_send_observer(nullptr);
    RemoteTest::TearDown();
  }

  // Hands out a copy made under the lock, so a test can index it while the observer may still
  // append.
  std::vector<Timeouts> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Clears the server's requests and the recorded waits together. Loops call it before each case,
  // so that the following size checks count the sends of that one operation.
  void forget() {
    server_.clear_requests();
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

  fs::path write_file(const std::string& name, const std::string& content) {
    const fs::path file = home() / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path is returned and an upload opens the file. Binary mode keeps the bytes unchanged on
    // platforms that translate line ends.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  FakeServer server_;

 private:
  // Guards sent_, which the observer fills from whatever thread sends the request.
  std::mutex mutex_;
  std::vector<Timeouts> sent_;
};

// Rounds instead of truncating, because a decimal fraction of a second is seldom exact in binary:
// 1.005 * 1000.0 comes out just below 1005, and a plain cast would give 1004.
std::int64_t ms(double seconds) { return std::llround(seconds * 1000.0); }

// Escapes in the query may reach the wire in either case (decoders do not mind); path segments
// are compared exactly, their upper-case hex is the rule.
std::string normal_target(std::string target) {
  // The search for escapes starts at the question mark, so "/v1/a%2fb?q=%c3%a4" becomes
  // "/v1/a%2fb?q=%C3%A4": the path keeps its lower-case hex and would fail the comparison, as
  // intended.
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return target;
  // The bound keeps both hex digits inside the string. A '%' with fewer than two characters after
  // it ends the loop and stays as it is.
  for (std::size_t at = target.find('%', query); at != std::string::npos && at + 2 < target.size();
       at = target.find('%', at + 1)) {
    for (std::size_t i = at + 1; i <= at + 2; ++i) {
      // In ASCII the lower-case letters lie 32 above the capitals, so 'c' (99) becomes 'C' (67).
      // Digits and existing capitals fall outside the range and are left alone.
      if (target[i] >= 'a' && target[i] <= 'f') target[i] = static_cast<char>(target[i] - 32);
    }
  }
  return target;
}

// --- the whole catalogue ------------------------------------------------------------------------

// Every row, in the order of the client's families.
std::vector<Row> catalogue() {
  std::vector<Row> rows;
  // The braced list compiles only while the four functions share one signature. Its order is the
  // order in which the rows run and report.
  for (auto part : {catalogue::members_rows, catalogue::community_rows, catalogue::finance_rows,
                    catalogue::operations_rows}) {
    std::vector<Row> more = part();
    // The rows are moved out, since `more` is thrown away at the end of the pass and each row
    // carries strings and a callable.
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

// One client serves the whole run, so a row must not depend on state left by an earlier one.
// EXPECT failures let the loop go on to further rows, while an ASSERT failure ends the test at
// that row.
TEST_F(CatalogueTest, EveryOperationSendsItsRow) {
  Client client(server_.url(), "tok-1");
  for (const Row& row : catalogue()) {
    SCOPED_TRACE(row.name);
    forget();
    ASSERT_NO_THROW(row.call(client));
    const auto requests = server_.requests();
    // Exactly one request: a repeated attempt or an extra lookup made by the operation would show
    // up here.
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, row.method);
    // Only the wire side is normalised, so a row has to spell the escapes in its query with
    // upper-case hex.
    EXPECT_EQ(normal_target(request.target), row.target);
    EXPECT_EQ(request.bearer(), "tok-1");
    EXPECT_EQ(request.header("Accept"), row.accept);
    if (!row.body) {
      // An operation without a body must send neither bytes nor a content type, not even an empty
      // object.
      EXPECT_EQ(request.body, "");
      EXPECT_FALSE(request.header("Content-Type"));
    } else if (row.utf8) {
      // The expected bytes come from the same Python-style writer, with keys in the order given.
      // With ensure_ascii off an "ä" stays as its two UTF-8 bytes, and the header then has to name
      // the charset.
      EXPECT_EQ(request.body,
                kit::dump_python(*row.body, {.sort_keys = false, .ensure_ascii = false}));
      EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(request.body,
                kit::dump_python(*row.body, {.sort_keys = false, .ensure_ascii = true}));
      EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    const auto timeouts = sent();
    // The server's count shows what arrived, this one what was sent; both must be one before index
    // 0 describes the request checked above.
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0].connect_ms, ms(row.connect));
    EXPECT_EQ(timeouts[0].read_ms, ms(row.read));
  }
}

// --- uploads ----------------------------------------------------------------------------------

struct UploadRow {
  std::string name;
  std::function<void(Client&, const fs::path&)> call;
  // Compared with the server's decoded path, so the id "d 1" is written with its space and not as
  // an escape.
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded
  // Read time-out in seconds. The connect time-out has no field because the loop expects 5000 ms
  // for each upload.
  double read;
};

// Runs each upload operation with the same file and checks that it becomes a POST with a single
// part called "upload". Optional arguments appear twice, once left out and once given, to fix both
// the default and the passing through.
TEST_F(CatalogueTest, UploadsSendOnePartWithTheFilesBaseName) {
  // The name has a space and a non-ASCII letter to exercise the file name in the part header. The
  // explicit length of 6 matters: built from the pointer alone, the string would end at the NUL
  // after four bytes.
  const fs::path file = write_file("Foto ä.png", std::string("\x89PNG\0\x01", 6));
  // "title" stands before "animal_id" on purpose: the expected query text has the same order, so a
  // writer that sorted the keys would fail. The rows capture this object by reference, so it has
  // to outlive them.
  const Json metadata = {{"title", "Igel ä"}, {"animal_id", "igel"}};
  const std::vector<UploadRow> rows = {
      {"upload_avatar",
       [](Client& c, const fs::path& p) { c.upload_avatar(p); },
       "/v1/profile/avatar",
       {},
       60.0},
      {"upload_media",
       [](Client& c, const fs::path& p) { c.upload_media(p); },
       "/v1/media",
       {{"purpose", "panel"}},
       60.0},
      {"upload_media ticket",
       [](Client& c, const fs::path& p) { c.upload_media(p, "ticket"); },
       "/v1/media",
       {{"purpose", "ticket"}},
       60.0},
      {"upload_social_media",
       [](Client& c, const fs::path& p) { c.upload_social_media(p); },
       "/v1/social/media",
       {},
       180.0},
      {"upload_encyclopedia_media",
       [&](Client& c, const fs::path& p) { c.upload_encyclopedia_media(p, metadata); },
       "/v1/encyclopedia/media",
       {{"metadata", R"({"title": "Igel ä", "animal_id": "igel"})"}},
       120.0},
      {"create_document",
       [&](Client& c, const fs::path& p) { c.create_document(p, metadata); },
       "/v1/documents",
       {{"metadata", R"({"title": "Igel ä", "animal_id": "igel"})"}},
       180.0},
      {"add_document_version",
       [](Client& c, const fs::path& p) { c.add_document_version("d 1", p); },
       "/v1/documents/d 1/versions",
       {},
       180.0},
      {"upload_portal_file",
       [](Client& c, const fs::path& p) { c.upload_portal_file(p); },
       "/v1/portal/me/files",
       {{"purpose", "member_upload"}},
       180.0},
      {"upload_finance_attachment",
       [](Client& c, const fs::path& p) { c.upload_finance_attachment("tx1", p); },
       "/v1/finance/transactions/tx1/attachments",
       {{"source_kind", "computer"}, {"source_id", ""}},
       120.0},
      {"upload_finance_attachment media",
       [](Client& c, const fs::path& p) {
         // The last two arguments become source_kind and source_id. The row above leaves them out
         // and expects "computer" and an empty source_id, which is still sent as a parameter.
         c.upload_finance_attachment("tx1", p, "studio_media", "asset-9");
       },
       "/v1/finance/transactions/tx1/attachments",
       {{"source_kind", "studio_media"}, {"source_id", "asset-9"}},
       120.0},
      {"upload_media_factory_media",
       [](Client& c, const fs::path& p) { c.upload_media_factory_media(p); },
       "/v1/media-factory/media",
       {},
       90.0},
  };
  Client client(server_.url(), "tok-1");
  for (const UploadRow& row : rows) {
    SCOPED_TRACE(row.name);
    forget();
    ASSERT_NO_THROW(row.call(client, file));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, row.path);
    EXPECT_EQ(requests[0].query, row.query);
    ASSERT_EQ(requests[0].parts.size(), 1u);
    EXPECT_EQ(requests[0].parts[0].name, "upload");
    // Just the base name travels; the directory of the temporary home must not reach the server.
    EXPECT_EQ(requests[0].parts[0].filename, "Foto ä.png");
    // The part declares no content type of its own, whatever the file's extension suggests.
    EXPECT_EQ(requests[0].parts[0].content_type, "");
    EXPECT_EQ(requests[0].parts[0].content, std::string("\x89PNG\0\x01", 6));
    const auto timeouts = sent();
    ASSERT_EQ(timeouts.size(), 1u);
    // Connecting keeps its short wait while the read wait grows with the kind of upload, from 60
    // to 180 seconds.
    EXPECT_EQ(timeouts[0].connect_ms, 5000);
    EXPECT_EQ(timeouts[0].read_ms, ms(row.read));
  }
}

// The file has to be opened before the request goes out. A missing path and a directory are both
// tried, because a directory exists and would pass a mere existence check.
TEST_F(CatalogueTest, AnUploadWhoseFileCannotBeOpenedSendsNothing) {
  Client client(server_.url(), "tok-1");
  const fs::path missing = home() / "fehlt.png";
  EXPECT_THROW(client.upload_social_media(missing), fs::filesystem_error);
  EXPECT_THROW(client.upload_avatar(home()), fs::filesystem_error);

  // The finance upload replaces the file system error with its own text, which names the full
  // path.
  EXPECT_EQ(error_text([&] { client.upload_finance_attachment("tx1", missing); }),
            "Belegdatei nicht gefunden: " + missing.string());
  EXPECT_EQ(error_text([&] { client.upload_finance_attachment("tx1", home()); }),
            "Belegdatei nicht gefunden: " + home().string());
  // The earlier checks fix the text, this one the type: callers that handle RemoteControlError see
  // this failure as well, unlike the filesystem_error of the other uploads.
  EXPECT_THROW(client.upload_finance_attachment("tx1", missing), RemoteControlError);
  EXPECT_TRUE(server_.requests().empty());
}

// --- checks made before sending -----------------------------------------------------------------

TEST_F(CatalogueTest, ARefusedVerbSendsNothing) {
  Client client(server_.url(), "tok-1");
  // Verbs are matched exactly: "Start" with a capital is refused just like "reboot", and an empty
  // transaction verb like an unknown one. The transaction text does not repeat the verb, the
  // others do.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { client.action("reboot"); }, "Unbekannte Bot-Aktion: reboot"},
      {[&] { client.action("Start"); }, "Unbekannte Bot-Aktion: Start"},
      {[&] { client.social_post_action("sp1", "delete"); }, "Unbekannte Social-Aktion: delete"},
      {[&] { client.encyclopedia_action("igel", "archive", 3); },
       "Unbekannte Enzyklopädie-Aktion: archive"},
      {[&] { client.finance_transaction_action("tx1", "cancel", "x"); },
       "Unbekannte Buchungsaktion."},
      {[&] { client.finance_transaction_action("tx1", ""); }, "Unbekannte Buchungsaktion."},
  };
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(message);
    try {
      call();
      // Reached if the call returns normally. The failure is recorded and the loop goes on, so one
      // accepted verb does not hide the next.
      ADD_FAILURE() << "no error";
    } catch (const kit::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // The refusal comes from the client itself. The fallback would have answered any request with
  // success, so the empty list is what proves that nothing left.
  EXPECT_TRUE(server_.requests().empty());
}

// --- bodies and time-outs in detail
// ---------------------------------------------------------------

TEST_F(CatalogueTest, BodiesAreEscapedExceptThePortals) {
  // The same kind of letter goes through two operations: the member update escapes it, the portal
  // message sends it as UTF-8.
  Client client(server_.url(), "tok-1");
  client.update_member("u1", {{"name", "Jürgen"}});
  client.create_portal_message("Grüße");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"name": "J\u00fcrgen"})");
  // The literal is split after \x9F because a hex escape swallows all hex digits that follow: with
  // the "e" of "Grüße" attached, it would be read as one oversized escape.
  EXPECT_EQ(requests[1].body,
            "{\"text\": \"Gr\xC3\xBC\xC3\x9F"
            "e\"}");
  EXPECT_EQ(requests[1].json(), Json({{"text", "Grüße"}}));
}

TEST_F(CatalogueTest, ALongerClientTimeOutWinsOverTheRowsMinimum) {
  // The fifth argument is the client's own time-out in seconds. The read wait is the longer of it
  // and the operation's own, so 300.0 yields 300000 ms for these three calls.
  Client client(server_.url(), "tok-1", {}, std::nullopt, 300.0);
  client.execute_communications_run("ru1");
  client.meeting_pdf("g1");
  client.members();
  client.ping();
  const auto timeouts = sent();
  ASSERT_EQ(timeouts.size(), 4u);
  EXPECT_EQ(timeouts[0].read_ms, 300000);
  EXPECT_EQ(timeouts[1].read_ms, 300000);
  EXPECT_EQ(timeouts[2].read_ms, 300000);
  // The health check keeps its own short waits.
  EXPECT_EQ(timeouts[3].connect_ms, 3000);
  EXPECT_EQ(timeouts[3].read_ms, 8000);
}

// --- downloads ----------------------------------------------------------------------------------

// Answers one request with a header that promises more body than it sends, then hangs up.
class BrokenBodyServer {
 public:
  // The socket is bound and listening before the constructor returns, so a client may connect to
  // url() even if the thread has not reached accept yet; the kernel queues the connection.
  BrokenBodyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    // The address was bound with port 0, which lets the kernel pick a free port. getsockname reads
    // the choice back, and url() depends on it.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, after fd_ and port_ are set, because the thread uses fd_ without a lock.
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      (void)::recv(client, buffer, sizeof buffer, 0);
      // Promises 100000 bytes and delivers 23. The close that follows is what tells the client
      // that the rest will not come; without it the client would wait for its read time-out.
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 100000\r\n\r\n"
          "%PDF-1.7 nur der Anfang";
      (void)::send(client, answer.data(), answer.size(), 0);
      ::close(client);
    });
  }
  // The order matters: on Linux shutdown wakes an accept that no client ever answered, the join
  // then waits for the thread, and only after that is the descriptor closed. Closing first could
  // let its number be reused while the thread still holds it.
  ~BrokenBodyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A file that cannot be read becomes "(none)", so a comparison fails with a readable text instead
// of an exception.
std::string read_file(const fs::path& file) { return kit::read_text_file(file).value_or("(none)"); }

// Each case downloads into its own folder and checks the file, the return value, the request and
// the waits.
TEST_F(CatalogueTest, DownloadsWriteTheBodyAndReturnTheDestination) {
  server_.on("GET", "/v1/documents/d1/content", FakeResponse::text(200, "PDF", "application/pdf"));
  // Routes are registered with the decoded path, space included, while the case below expects
  // "md%201" in the raw target.
  server_.on("GET", "/v1/encyclopedia/media/md 1", FakeResponse::text(200, "PNG", "image/png"));
  server_.on("GET", "/v1/finance/attachments/at1/content", FakeResponse::text(200, "BELEG"));
  Client client(server_.url(), "tok-1");

  struct Case {
    std::string name;
    std::function<fs::path(const fs::path&)> call;
    std::string target;
    std::string accept;
    // In milliseconds, connect first. The document and image cases expect the same value for both,
    // the voucher a connect wait of 5000 ms beside a read wait of 120000 ms.
    Timeouts timeouts;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"document",
       [&](const fs::path& d) { return client.download_document("d1", d); },
       "/v1/documents/d1/content",
       "*/*",
       {120000, 120000},
       "PDF"},
      {"document version",
       [&](const fs::path& d) { return client.download_document("d1", d, 2); },
       "/v1/documents/d1/content?version=2",
       "*/*",
       {120000, 120000},
       "PDF"},
      {"encyclopedia image",
       [&](const fs::path& d) { return client.download_encyclopedia_media("md 1", d); },
       "/v1/encyclopedia/media/md%201",
       "image/*",
       {60000, 60000},
       "PNG"},
      {"voucher",
       [&](const fs::path& d) { return client.download_finance_attachment("at1", d); },
       "/v1/finance/attachments/at1/content",
       "*/*",
       {5000, 120000},
       "BELEG"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    forget();
    // Neither "neu" nor the folder below it is created here, so the download itself has to make
    // the missing parents.
    const fs::path destination = home() / "neu" / item.name / "datei.bin";
    EXPECT_EQ(item.call(destination), destination);
    EXPECT_EQ(read_file(destination), item.content);
    // The ".tmp" name beside the destination must be gone after success, as otherwise a
    // half-written copy would pile up next to the real file.
    EXPECT_FALSE(fs::exists(destination.string() + ".tmp"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, item.target);
    EXPECT_EQ(requests[0].header("Accept"), item.accept);
    EXPECT_EQ(requests[0].bearer(), "tok-1");
    const auto timeouts = sent();
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0].connect_ms, item.timeouts.connect_ms);
    EXPECT_EQ(timeouts[0].read_ms, item.timeouts.read_ms);
  }
}

// The destination already holds "alt". The answer starts with status 200 and some bytes, so a
// download written straight into the destination would have destroyed the old content before the
// break was noticed.
TEST_F(CatalogueTest, ADownloadThatBreaksOffLeavesTheEarlierFile) {
  const fs::path destination = home() / "satzung.pdf";
  std::ofstream(destination) << "alt";
  BrokenBodyServer broken;
  Client client(broken.url(), "tok-1");
  // Just the prefix is fixed, since the reason after it comes from the transport.
  EXPECT_THAT(error_text([&] { client.download_document("d1", destination); }),
              ::testing::StartsWith("Dokument nicht erreichbar: "));
  EXPECT_EQ(read_file(destination), "alt");
  EXPECT_FALSE(fs::exists(home() / "satzung.pdf.tmp"));
}

// Covers the two ways to fail: an answer that refuses, and no answer at all. In both the earlier
// file must survive.
TEST_F(CatalogueTest, DownloadFailuresKeepTheFileAndTheConnectionRecord) {
  const fs::path destination = home() / "bild.png";
  std::ofstream(destination) << "alt";
  server_.on("GET", "/v1/encyclopedia/media/m1",
             FakeResponse::json(404, {{"detail", "Bild nicht gefunden."}}));
  server_.on("GET", "/v1/finance/attachments/a1/content", FakeResponse::text(500, "kaputt"));
  Client client(server_.url(), "tok-1");
  EXPECT_EQ(error_text([&] { client.download_encyclopedia_media("m1", destination); }),
            "Bild nicht gefunden.");
  // The body "kaputt" is no JSON and holds no detail, so the status alone makes the text.
  EXPECT_EQ(error_text([&] { client.download_finance_attachment("a1", destination); }), "HTTP 500");
  EXPECT_EQ(read_file(destination), "alt");

  Client dead(test::closed_loopback_url(), "tok-1");
  // Each kind of download names its subject in the error, so that the user can tell a voucher from
  // a profile picture.
  const std::vector<std::pair<std::function<void()>, std::string>> unreachable = {
      {[&] { dead.download_member_avatar("u1"); }, "Profilbild nicht erreichbar: "},
      {[&] { dead.download_encyclopedia_media("m1", destination); },
       "Enzyklopädie-Bild nicht erreichbar: "},
      {[&] { dead.download_document("d1", destination); }, "Dokument nicht erreichbar: "},
      {[&] { dead.download_finance_attachment("a1", destination); }, "Beleg nicht erreichbar: "},
  };
  for (const auto& [call, prefix] : unreachable) {
    EXPECT_THAT(error_text(call), ::testing::StartsWith(prefix));
  }
  EXPECT_EQ(read_file(destination), "alt");
  // One attempt each, and the monitor's record is not touched.
  EXPECT_EQ(sent().size(), 6u);
  // Still unset: the 404 and 500 answers have not marked the server as online, nor the dead
  // address as offline.
  EXPECT_FALSE(Client::connection_state().online.has_value());
}

// --- token refresh around downloads and the portal
// ------------------------------------------------

class CatalogueRefreshTest : public CatalogueTest {
 protected:
  // Stores a session with an old token and lets the refresh endpoint hand out a new pair. The
  // server does not check tokens here; each test scripts its own 401.
  void SetUp() override {
    CatalogueTest::SetUp();
    config_ = connect(server_.url(), "old-access", "refresh-1");
    server_.on("POST", "/v1/auth/refresh", [](const RecordedRequest&) {
      return FakeResponse::json(200, {{"user", {{"username", "max"}}},
                                      {"access_token", "new-access"},
                                      {"refresh_token", "refresh-2"}});
    });
  }
  RemoteControlConfig config_;
};

TEST_F(CatalogueRefreshTest, AvatarDownloadRefreshesOnceAndReturnsTheRepeatedImage) {
  // Queued answers are used up in order: the first request meets the 401, the repetition gets the
  // image.
  server_.enqueue("GET", "/v1/members/u1/avatar", FakeResponse::json(401, {{"detail", "alt"}}));
  server_.enqueue("GET", "/v1/members/u1/avatar", FakeResponse::text(200, "JPEG", "image/jpeg"));
  Client client = Client::from_saved_config();
  EXPECT_EQ(client.download_member_avatar("u1"), "JPEG");
  const auto avatars = server_.requests_to("GET", "/v1/members/u1/avatar");
  ASSERT_EQ(avatars.size(), 2u);
  EXPECT_EQ(avatars[0].bearer(), "old-access");
  EXPECT_EQ(avatars[1].bearer(), "new-access");
  EXPECT_EQ(avatars[1].header("Accept"), "image/*");
  EXPECT_EQ(server_.requests_to("POST", "/v1/auth/refresh").size(), 1u);
}

// The 401 is a standing answer, so even the new token is refused. The client must stop after the
// original request and one repetition and report the server's detail.
TEST_F(CatalogueRefreshTest, DocumentDownloadIsRepeatedOnceOnly) {
  server_.on("GET", "/v1/documents/d1/content",
             FakeResponse::json(401, {{"detail", "Abgelaufen."}}));
  Client client = Client::from_saved_config();
  EXPECT_EQ(error_text([&] { client.download_document("d1", home() / "d.pdf", 3); }),
            "Abgelaufen.");
  const auto downloads = server_.requests_to("GET", "/v1/documents/d1/content");
  ASSERT_EQ(downloads.size(), 2u);
  // The repetition has to carry the query as well; without version=3 it would fetch another
  // version.
  EXPECT_EQ(downloads[1].target, "/v1/documents/d1/content?version=3");
  EXPECT_FALSE(fs::exists(home() / "d.pdf"));
}

// This download takes no part in the refresh: the 401 becomes the error after a single request,
// and the client keeps its old token although a refresh would have succeeded.
TEST_F(CatalogueRefreshTest, EncyclopediaImageAnswered401IsTheErrorAtOnce) {
  server_.on("GET", "/v1/encyclopedia/media/m1", FakeResponse::json(401, {}));
  Client client = Client::from_saved_config();
  EXPECT_EQ(error_text([&] { client.download_encyclopedia_media("m1", home() / "m.png"); }),
            "HTTP 401");
  EXPECT_EQ(server_.requests_to("GET", "/v1/encyclopedia/media/m1").size(), 1u);
  EXPECT_TRUE(server_.requests_to("POST", "/v1/auth/refresh").empty());
  EXPECT_EQ(client.token(), "old-access");
}

TEST_F(CatalogueRefreshTest, PortalRepeatSendsTheSameUtf8Body) {
  // Only one answer is queued, so the repetition falls through to the fallback and succeeds.
  server_.enqueue("POST", "/v1/portal/me/messages", FakeResponse::json(401, {}));
  Client client = Client::from_saved_config();
  client.create_portal_message("Tschüß");
  const auto sends = server_.requests_to("POST", "/v1/portal/me/messages");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].bearer(), "new-access");
  // The body must be kept for the repetition byte for byte, and with it the charset in the header
  // checked below.
  EXPECT_EQ(sends[0].body, sends[1].body);
  EXPECT_EQ(sends[1].body, "{\"text\": \"Tsch\xC3\xBC\xC3\x9F\"}");
  EXPECT_EQ(sends[1].header("Content-Type"), "application/json; charset=utf-8");
}

// --- sign-out of this device ---------------------------------------------------------------------

TEST_F(CatalogueRefreshTest, LogoutRevokesTheCurrentSessionAndClearsTheTokens) {
  // Ids may be text or numbers: 17 has to end up in the path as "17". Two entries claim to be
  // current; the first in the list is revoked and s-3 is left alone.
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions",
                                       {{{"id", "s-1"}, {"current", false}},
                                        {{"id", 17}, {"current", true}},
                                        {{"id", "s-3"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/17", FakeResponse::json(200, {}));
  Client client = Client::from_saved_config();
  client.logout_current();
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/auth/sessions/17").size(), 1u);
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/auth/sessions/s-3").size(), 0u);
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
}

// No entry is current, so there is nothing to revoke. The fallback would accept a DELETE silently,
// hence the look at the method of each request.
TEST_F(CatalogueRefreshTest, LogoutWithoutCurrentSessionStillClearsTheTokens) {
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions", {{{"id", "s-1"}, {"current", false}}}}}));
  Client client = Client::from_saved_config();
  client.logout_current();
  for (const RecordedRequest& request : server_.requests()) EXPECT_NE(request.method, "DELETE");
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
}

// The error reaches the caller, but the local tokens go in any case: signing out of this device
// must not depend on the server. The first half has no server at all, the second one that refuses
// the revocation.
TEST_F(CatalogueRefreshTest, LogoutClearsTheTokensWhenTheServerIsGone) {
  const RemoteControlConfig dead = connect(test::closed_loopback_url(), "old-access", "refresh-1");
  Client client = Client::from_saved_config();
  EXPECT_THROW(client.logout_current(), RemoteControlError);
  EXPECT_EQ(dead.session_tokens(), std::make_pair(std::string(), std::string()));

  // Stores a session again and points back at the running server, since the first half has emptied
  // the tokens and from_saved_config needs some.
  connect(server_.url(), "old-access", "refresh-1");
  server_.on("GET", "/v1/auth/sessions",
             FakeResponse::json(200, {{"sessions", {{{"id", "s-1"}, {"current", true}}}}}));
  server_.on("DELETE", "/v1/auth/sessions/s-1", FakeResponse::json(500, {{"detail", "Nein."}}));
  Client refused = Client::from_saved_config();
  EXPECT_EQ(error_text([&] { refused.logout_current(); }), "Nein.");
  EXPECT_EQ(config_.session_tokens(), std::make_pair(std::string(), std::string()));
}

}  // namespace
}  // namespace kd::link
