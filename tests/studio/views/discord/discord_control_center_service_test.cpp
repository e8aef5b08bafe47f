/*
 * Runs the Discord control centre service against a fake HTTP server and checks the requests it
 * sends and the signals it emits. A recorder turns those signals into lines of text in order of
 * arrival, so one list comparison covers a signal's name, its payload and its place. A typical
 * test starts an operation, waits until the expected number of lines is there and then reads what
 * the server received. The tests on shutdown and on parallel loads keep answers back with a
 * promise, which lets them look at the service while requests are still open.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../page_test.hpp"
#include "../signal_lines.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::discord::DiscordControlCenterService;
using namespace std::chrono_literals;

// Every signal of the service as "name: payload", in the order sent.
class Recorder final : public SignalLines {
 public:
  // Connects while it is being built, so a test creates it after the service and before the first
  // call; otherwise the started text could be missed. A json signal becomes its name and the
  // compact JSON, such as snapshotLoaded: {"ok":true}; a text signal becomes its name and the bare
  // text.
  explicit Recorder(DiscordControlCenterService& service) {
    using S = DiscordControlCenterService;
    json(&service, &S::snapshotLoaded, "snapshotLoaded");
    json(&service, &S::channelSaved, "channelSaved");
    json(&service, &S::channelLiveLoaded, "channelLiveLoaded");
    json(&service, &S::channelMessageSent, "channelMessageSent");
    json(&service, &S::panelsLoaded, "panelsLoaded");
    json(&service, &S::panelSaved, "panelSaved");
    text(&service, &S::panelDeleted, "panelDeleted");
    json(&service, &S::panelPublished, "panelPublished");
    json(&service, &S::mediaUploaded, "mediaUploaded");
    json(&service, &S::ticketConfigurationLoaded, "ticketConfigurationLoaded");
    json(&service, &S::ticketConfigurationSaved, "ticketConfigurationSaved");
    json(&service, &S::ticketPanelPublished, "ticketPanelPublished");
    json(&service, &S::ticketsLoaded, "ticketsLoaded");
    json(&service, &S::ticketDetailLoaded, "ticketDetailLoaded");
    json(&service, &S::ticketUpdated, "ticketUpdated");
    json(&service, &S::ticketMessageSent, "ticketMessageSent");
    // These three get short names, and the expected lists below use the short form.
    text(&service, &S::operationStarted, "started");
    text(&service, &S::operationSucceeded, "succeeded");
    text(&service, &S::operationFailed, "failed");
  }
};

// Signs in a server account that holds "discord.read" and puts one file on disk for the upload
// test.
class DiscordControlCenterServiceTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"discord.read"});
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // Its content is just three letters; the tests look at its name, not at a picture.
    std::ofstream(upload_.path() / "banner.png") << "png";
  }

  std::string upload_file() const { return (upload_.path() / "banner.png").string(); }

  // Lives as long as the fixture, so the file outlasts a service that a test creates as a local.
  kd::test::TempDir upload_;
};

// Each operation: its request, then started, result and success text in this order.
TEST_F(DiscordControlCenterServiceTest, EveryOperationSendsItsRequestAndItsTexts) {
  using S = DiscordControlCenterService;
  // The call takes the service as an argument because each case runs on a new one.
  struct Case {
    std::function<void(S&)> call;
    std::string method;
    std::string path;
    Json body;  // null: no body looked at
    QString started;
    QString result;
    QString succeeded;
  };
  // One answer serves all cases: the result signal passes the JSON on as it came, whatever its
  // fields are.
  const Json answer = {{"ok", true}};
  const std::string panel_path = "/v1/role-panels/rp-1";
  // Deleting a panel and uploading an image are not in this table, because their result signals do
  // not simply repeat the answer. The two channel saves differ only in the topic: std::nullopt
  // goes out as JSON null, an empty QString as "".
  const std::vector<Case> cases = {
      {[](S& s) { s.load_snapshot(901234567890123456ULL); }, "GET",
       "/v1/guilds/901234567890123456/snapshot", nullptr, "Discord-Server wird geladen ...",
       "snapshotLoaded", "Discord-Server wurde aktualisiert."},
      {[](S& s) { s.save_channel(9, 11, "regeln", std::nullopt); }, "PATCH",
       "/v1/guilds/9/channels/11", Json{{"name", "regeln"}, {"topic", nullptr}},
       "Discord-Kanal wird gespeichert ...", "channelSaved", "Discord-Kanal wurde gespeichert."},
      {[](S& s) { s.save_channel(9, 11, "regeln", QString()); }, "PATCH",
       "/v1/guilds/9/channels/11", Json{{"name", "regeln"}, {"topic", ""}},
       "Discord-Kanal wird gespeichert ...", "channelSaved", "Discord-Kanal wurde gespeichert."},
      {[](S& s) { s.load_channel_live(9, 11); }, "GET", "/v1/guilds/9/channels/11/live", nullptr,
       "Live-Kanal wird geladen ...", "channelLiveLoaded", "Live-Kanal wurde aktualisiert."},
      {[](S& s) { s.send_channel_message(9, 11, "Hallo"); }, "POST",
       "/v1/guilds/9/channels/11/messages", Json{{"content", "Hallo"}},
       "Discord-Nachricht wird gesendet ...", "channelMessageSent",
       "Nachricht wurde an Discord gesendet."},
      {[](S& s) { s.load_panels(); }, "GET", "/v1/role-panels", nullptr,
       "Rollenpanels werden geladen ...", "panelsLoaded", "Rollenpanels wurden aktualisiert."},
      {[](S& s) {
         // An id that is not empty makes this a PUT to the panel's own path; the id stays in the
         // body as well.
         s.save_panel({{"id", "rp-1"}, {"name", "Tiere"}});
       },
       "PUT", panel_path, Json{{"id", "rp-1"}, {"name", "Tiere"}},
       "Rollenpanel wird gespeichert ...", "panelSaved", "Rollenpanel wurde gespeichert."},
      {[](S& s) {
         // An empty id counts as none, so the panel is POSTed to the collection. The body still
         // goes out unchanged, with the empty id in it.
         s.save_panel({{"id", ""}, {"name", "Neu"}});
       },
       "POST", "/v1/role-panels", Json{{"id", ""}, {"name", "Neu"}},
       "Rollenpanel wird gespeichert ...", "panelSaved", "Rollenpanel wurde gespeichert."},
      {[](S& s) {
         // A missing id takes the same way as an empty one, and none is added to the body.
         s.save_panel({{"name", "Neu"}});
       },
       "POST", "/v1/role-panels", Json{{"name", "Neu"}}, "Rollenpanel wird gespeichert ...",
       "panelSaved", "Rollenpanel wurde gespeichert."},
      {[](S& s) { s.publish_panel("rp-1", 9, 12); }, "POST", panel_path + "/publish",
       Json{{"guild_id", 9}, {"channel_id", 12}}, "Rollenpanel wird veroeffentlicht ...",
       "panelPublished", "Rollenpanel wurde auf Discord veroeffentlicht."},
      {[](S& s) { s.load_ticket_configuration(); }, "GET", "/v1/ticket-config", nullptr,
       "Ticket-Konfiguration wird geladen ...", "ticketConfigurationLoaded",
       "Ticket-Konfiguration wurde aktualisiert."},
      {[](S& s) { s.load_tickets(); }, "GET", "/v1/tickets", nullptr,
       "Offene Discord-Tickets werden geladen ...", "ticketsLoaded",
       "Offene Discord-Tickets wurden aktualisiert."},
      {[](S& s) { s.load_ticket_detail(31); }, "GET", "/v1/tickets/31", nullptr,
       "Ticketverlauf wird geladen ...", "ticketDetailLoaded", "Ticketverlauf wurde aktualisiert."},
      {[](S& s) { s.claim_ticket(31); }, "POST", "/v1/tickets/31/claim", nullptr,
       "Ticket wird übernommen ...", "ticketUpdated", "Ticket wurde übernommen."},
      {[](S& s) { s.reply_ticket(31, "Danke!"); }, "POST", "/v1/tickets/31/reply",
       Json{{"content", "Danke!"}}, "Antwort wird an Discord gesendet ...", "ticketMessageSent",
       "Antwort wurde an Discord gesendet."},
      {[](S& s) { s.update_ticket_status(31, "Geschlossen"); }, "PATCH", "/v1/tickets/31",
       Json{{"status", "Geschlossen"}}, "Ticketstatus wird aktualisiert ...", "ticketUpdated",
       "Ticketstatus wurde aktualisiert."},
      {[](S& s) {
         // A configuration with a single key is sent as it is, without filling in others.
         s.save_ticket_configuration({{"panel_color", 39423}});
       },
       "PUT", "/v1/ticket-config", Json{{"panel_color", 39423}},
       "Ticket-Konfiguration wird gespeichert ...", "ticketConfigurationSaved",
       "Ticket-Konfiguration ist sofort aktiv."},
      {[](S& s) { s.publish_ticket_panel(9, 12); }, "POST", "/v1/ticket-panel/publish",
       Json{{"guild_id", 9}, {"channel_id", 12}}, "Ticketpanel wird veroeffentlicht ...",
       "ticketPanelPublished", "Ticketpanel wurde auf Discord veroeffentlicht."},
  };
  for (const Case& c : cases) {
    // Two channel saves share a method and path, as do two new panels; for those the trace narrows
    // a failure down to the pair.
    SCOPED_TRACE(c.method + " " + c.path);
    // Some paths come up twice in the table. Without this, the count of exactly one request below
    // would include the earlier case.
    server_.clear_requests();
    server_.enqueue(c.method, c.path, FakeResponse::json(200, answer));
    // A new service and recorder for each case, so the line count starts at zero and nothing of
    // the case before can arrive here.
    DiscordControlCenterService service;
    Recorder recorder(service);
    c.call(service);
    ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 3; }));
    // The whole list is compared, so the result has to come between the started and the succeeded
    // text.
    EXPECT_EQ(recorder.lines,
              (QStringList{"started: " + c.started, c.result + QStringLiteral(": {\"ok\":true}"),
                           "succeeded: " + c.succeeded}));
    const auto requests = server_.requests_to(c.method, c.path);
    // Stops here on a wrong count, since the next check reads the first request.
    ASSERT_EQ(requests.size(), 1u);
    // With null the body is skipped, not required to be empty; that goes for the GET cases and for
    // claiming a ticket.
    if (!c.body.is_null()) {
      EXPECT_EQ(requests[0].json(), c.body);
    }
  }
}

// Both results carry what the caller passed in, even where the server's answer says something
// else: the answers here hold a different value on purpose.
TEST_F(DiscordControlCenterServiceTest, DeleteEchoesItsIdAndUploadCarriesItsTarget) {
  server_.on("GET", "/v1/guilds/9/channels/11/live", FakeResponse::json(200));
  server_.enqueue("DELETE", "/v1/role-panels/rp-7", FakeResponse::json(200, {{"deleted", "x"}}));
  server_.enqueue(
      "POST", "/v1/media",
      FakeResponse::json(200, {{"reference", "media:abc"}, {"target", "ticket_image"}}));
  DiscordControlCenterService service;
  Recorder recorder(service);
  service.delete_panel("rp-7");
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 3; }));
  // The id in the signal is the argument "rp-7"; the "x" of the answer shows up nowhere.
  EXPECT_EQ(recorder.lines,
            (QStringList{"started: Rollenpanel wird entfernt ...", "panelDeleted: rp-7",
                         "succeeded: Rollenpanel wurde entfernt."}));
  // Emptied so that the next wait can count to three again.
  recorder.lines.clear();
  service.upload_media(QString::fromStdString(upload_file()), "role_image");
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 3; }));
  // The reference comes from the answer, but the target is the caller's "role_image", which
  // replaces the "ticket_image" the server sent.
  EXPECT_EQ(recorder.lines,
            (QStringList{"started: Bild wird sicher auf den VPS uebertragen ...",
                         "mediaUploaded: {\"reference\":\"media:abc\",\"target\":\"role_image\"}",
                         "succeeded: Das Bild ist fuer Discord bereit."}));
  const auto uploads = server_.requests_to("POST", "/v1/media");
  ASSERT_EQ(uploads.size(), 1u);
  // The purpose sent is "panel" although the target is "role_image": the target stays on this side
  // and is not what the server is asked for.
  EXPECT_EQ(uploads[0].param("purpose"), "panel");
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].name, "upload");
  // Only the file's name is sent, without the directory it was read from.
  EXPECT_EQ(uploads[0].parts[0].filename, "banner.png");
  // The live view asks for 50 messages.
  service.load_channel_live(9, 11);
  // The third request, after the delete and the upload. Waiting at the server is enough, because
  // only the query is read here.
  ASSERT_TRUE(server_.wait_for_requests(3, 3s));
  EXPECT_EQ(server_.requests_to("GET", "/v1/guilds/9/channels/11/live")[0].param("limit"), "50");
}

// Covers three origins of a failure text: the "detail" of an error answer, the bare status code
// when there is no detail, and a local file that cannot be read. Each operation leaves two lines,
// started and failed.
TEST_F(DiscordControlCenterServiceTest, AFailureSendsOnlyItsText) {
  server_.on("GET", "/v1/tickets", FakeResponse::json(503, {{"detail", "Bot nicht bereit"}}));
  server_.on("PUT", "/v1/role-panels/rp-1", FakeResponse::json(422));
  DiscordControlCenterService service;
  Recorder recorder(service);
  service.load_tickets();
  // The lines are not cleared, so the waits count 2, 4 and 6. Each one ends before the next
  // operation starts; operations can run side by side, and their lines could otherwise mix.
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 2; }));
  service.save_panel({{"id", "rp-1"}});
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 4; }));
  // The started text is sent even though the file does not exist; the failure follows without a
  // request.
  service.upload_media("/nonexistent/bild.png", "role_image");
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 6; }));
  EXPECT_EQ(
      recorder.lines.mid(0, 5),
      (QStringList{"started: Offene Discord-Tickets werden geladen ...", "failed: Bot nicht bereit",
                   "started: Rollenpanel wird gespeichert ...", "failed: HTTP 422",
                   "started: Bild wird sicher auf den VPS uebertragen ..."}));
  // Only the prefix is compared, which leaves the wording of the file error open.
  EXPECT_TRUE(recorder.lines[5].startsWith("failed: ")) << recorder.lines[5].toStdString();
  EXPECT_TRUE(server_.requests_to("POST", "/v1/media").empty());
}

// A numbered request names its number in its answer and, before the failure text, in its
// failure: an editor learns which of its changes an outcome is for.
TEST_F(DiscordControlCenterServiceTest, ANumberedRequestIsNamedInItsAnswerAndItsFailure) {
  using S = DiscordControlCenterService;
  // These answers stand for the whole test, which lets two of the cases delete "rp-2" and fail
  // alike.
  server_.on("PUT", "/v1/role-panels/rp-1", FakeResponse::json(200, {{"id", "rp-1"}}));
  server_.on("DELETE", "/v1/role-panels/rp-2", FakeResponse::json(503, {{"detail", "Offline"}}));
  server_.on("PUT", "/v1/ticket-config", FakeResponse::json(409, {{"detail", "Konflikt"}}));
  server_.on("GET", "/v1/tickets/501", FakeResponse::json(200, {{"messages", Json::array()}}));
  S service;
  QStringList lines;
  // Builds a slot that drops the payload and writes down the number. The generic first parameter
  // accepts whatever type the signal carries, and the name is captured by value because the slot
  // outlives this call.
  const auto number = [&lines](const char* name) {
    return [&lines, name](const auto&, quint64 request) {
      lines << QString::fromLatin1(name) + QStringLiteral(": ") + QString::number(request);
    };
  };
  QObject::connect(&service, &S::panelSaved, &service, number("panelSaved"));
  QObject::connect(&service, &S::requestFailed, &service,
                   [&lines](quint64 request, const QString& error) {
                     lines << "requestFailed: " + QString::number(request) + " " + error;
                   });
  QObject::connect(&service, &S::operationFailed, &service,
                   [&lines](const QString& error) { lines << "failed: " + error; });
  // The answer holds only messages, so the ticket's channel, 501, has to come from the request
  // itself.
  QObject::connect(&service, &S::ticketDetailLoaded, &service,
                   [&lines](const Json&, quint64 channel, quint64 request) {
                     lines << "ticketDetailLoaded: " + QString::number(channel) + " " +
                                  QString::number(request);
                   });
  struct Case {
    std::function<void()> call;
    QStringList lines;
  };
  // Started and succeeded are not connected, so they are missing from the expected lines. Deleting
  // "rp-2" as number 8 gets a 503 with "Offline" and gives "requestFailed: 8 Offline", then
  // "failed: Offline".
  const std::vector<Case> cases = {
      {[&] {
         service.save_panel({{"id", "rp-1"}}, 7);
       },
       {"panelSaved: 7"}},
      {[&] { service.delete_panel("rp-2", 8); }, {"requestFailed: 8 Offline", "failed: Offline"}},
      {[&] { service.save_ticket_configuration(Json::object(), 9); },
       {"requestFailed: 9 Konflikt", "failed: Konflikt"}},
      {[&] { service.load_ticket_detail(501, 10); }, {"ticketDetailLoaded: 501 10"}},
      // Unnumbered, a failure is only the text.
      {[&] { service.delete_panel("rp-2"); }, {"failed: Offline"}},
  };
  for (const Case& c : cases) {
    lines.clear();
    c.call();
    // Also waits for idle(), so an operation is not judged while it still runs. If the unnumbered
    // delete sent requestFailed too, there would be two lines instead of one and the wait would
    // fail.
    ASSERT_TRUE(eventually([&] { return service.idle() && lines.size() == c.lines.size(); }));
    EXPECT_EQ(lines, c.lines);
  }
}

// After shutdown an operation sends nothing, not even its started text; one under way finishes
// unseen.
TEST_F(DiscordControlCenterServiceTest, SilenceAfterShutdown) {
  // Keeps the server's answer back until set_value(). The handler's own limit of five seconds ends
  // the wait if the test stops early without releasing it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.on("GET", "/v1/role-panels", [released](const kd::test::RecordedRequest&) {
    released.wait_for(5s);
    return FakeResponse::json(200, {{"panels", Json::array()}});
  });
  DiscordControlCenterService service;
  Recorder recorder(service);
  service.load_panels();
  // The load has to be at the server before the shutdown; only then is it an operation under way.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  service.shutdown();
  service.load_tickets();
  service.delete_panel("rp-1");
  release.set_value();
  // First the worker has to end, then the event loop has to run: a result queued for this thread
  // would be delivered only there, and checking earlier would prove nothing.
  service.wait_for_done();
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(recorder.lines, QStringList{"started: Rollenpanels werden geladen ..."});
  // The one request is the load from before the shutdown; the tickets and the delete never got
  // this far.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// Three operations run at once; a fourth waits for a free thread.
TEST_F(DiscordControlCenterServiceTest, ThreeLoadsRunAtOnceAndAFourthWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The three routes use copies of this handler, and all copies share one future, so a single
  // set_value() lets them all go.
  const auto held = [released](const kd::test::RecordedRequest&) {
    released.wait_for(5s);
    return FakeResponse::json(200);
  };
  server_.on("GET", "/v1/role-panels", held);
  server_.on("GET", "/v1/ticket-config", held);
  server_.on("GET", "/v1/tickets", held);
  // Not held: with a free thread this request would arrive at once, so its absence below shows
  // that the operation is waiting.
  server_.on("GET", "/v1/guilds/9/snapshot", FakeResponse::json(200));
  DiscordControlCenterService service;
  Recorder recorder(service);
  service.load_panels();
  service.load_ticket_configuration();
  service.load_tickets();
  service.load_snapshot(9);
  // Three requests are at the server while none has been answered, which is possible only if they
  // run side by side.
  ASSERT_TRUE(server_.wait_for_requests(3, 3s));
  // Absence can be shown only by waiting, so a passing run spends the full 200 ms here.
  EXPECT_FALSE(server_.wait_for_requests(4, 200ms));
  release.set_value();
  // The lines of the four operations may mix in any order, so only the succeeded ones are counted.
  ASSERT_TRUE(eventually([&] { return recorder.lines.filter("succeeded: ").size() == 4; }));
  EXPECT_EQ(server_.requests().size(), 4u);
  // The snapshot, asked for last, is also sent last. The order of the other three is left open.
  EXPECT_EQ(server_.requests().back().path, "/v1/guilds/9/snapshot");
}

}  // namespace
}  // namespace kd::studio::test
