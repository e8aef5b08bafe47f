/*
 * Checks the service that turns method calls into HTTP requests and reports back through signals.
 * A successful call gives a start text, a result signal and a success text; a failed one ends with
 * a failure text instead. The tests connect to the signals first, make the call, poll until the
 * expected number of lines has come in and then compare the lines with the requests the server
 * recorded. Two of the tests run the same steps over a table of operations, and the last one
 * covers calls made around shutdown.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "../signal_lines.hpp"
#include "studio/views/drellfeed/social_hub_service.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::drellfeed::SocialHubStudioService;
using namespace std::chrono_literals;

// Every signal of the service as "name: payload", in the order sent.
class Recorder final : public SignalLines {
 public:
  // Has to be built before the first call on the service, because a signal sent earlier is not
  // recorded. Signals with a JSON payload go through json, those with a plain string through text,
  // and all of them end up in one list, which keeps their order.
  explicit Recorder(SocialHubStudioService& service) {
    using S = SocialHubStudioService;
    json(&service, &S::sessionLoaded, "sessionLoaded");
    json(&service, &S::accountsLoaded, "accountsLoaded");
    json(&service, &S::accountSaved, "accountSaved");
    json(&service, &S::feedLoaded, "feedLoaded");
    json(&service, &S::postsLoaded, "postsLoaded");
    json(&service, &S::postSaved, "postSaved");
    text(&service, &S::postDeleted, "postDeleted");
    json(&service, &S::mediaUploaded, "mediaUploaded");
    json(&service, &S::plansLoaded, "plansLoaded");
    json(&service, &S::planSaved, "planSaved");
    text(&service, &S::planDeleted, "planDeleted");
    text(&service, &S::operationStarted, "started");
    text(&service, &S::operationSucceeded, "succeeded");
    text(&service, &S::operationFailed, "failed");
  }
};

// Provides the signed-in session; services are built in the tests, so that no signal of one case
// reaches the next.
class SocialHubServiceTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"social.read"});
  }
};

// Each operation: its request, then started, result and success text in this order.
TEST_F(SocialHubServiceTest, EveryOperationSendsItsRequestAndItsTexts) {
  using S = SocialHubStudioService;
  // One row of the table: the call to make, the request it must cause and the three texts it must
  // report.
  struct Case {
    std::function<void(S&)> call;
    std::string method;
    std::string path;
    Json body;  // null: no body looked at
    QString started;
    QString result;  // with its payload
    QString succeeded;
  };
  // Every case is answered with the same small object, so the payload part of the expected line is
  // the same wherever the answer is passed on.
  const QString answer = QStringLiteral(": {\"id\":\"x\"}");
  const std::vector<Case> cases = {
      {[](S& s) { s.load_session(); }, "GET", "/v1/session", nullptr,
       "Berechtigungen werden geladen ...", "sessionLoaded" + answer,
       "Berechtigungen wurden aktualisiert."},
      {[](S& s) { s.load_accounts(); }, "GET", "/v1/social/accounts", nullptr,
       "Social-Verbindungen werden geladen ...", "accountsLoaded" + answer,
       "Social-Verbindungen wurden aktualisiert."},
      {[](S& s) {
         // The platform key goes into the path as it is and into the texts with a capital:
         // "facebook" becomes "Facebook". The settings are sent unchanged as the body.
         s.configure_account("facebook", {{"api_version", "v25.0"}});
       },
       "PUT", "/v1/social/accounts/facebook", Json{{"api_version", "v25.0"}},
       "Facebook wird gespeichert ...", "accountSaved" + answer,
       "Facebook wurde sicher auf dem VPS gespeichert."},
      {[](S& s) { s.test_account("tiktok"); }, "POST", "/v1/social/accounts/tiktok/test", nullptr,
       "Tiktok wird getestet ...", "accountSaved" + answer, "Tiktok ist erreichbar."},
      {[](S& s) { s.renew_account("instagram"); }, "POST", "/v1/social/accounts/instagram/renew",
       nullptr, "Instagram-Token wird erneuert ...", "accountSaved" + answer,
       "Instagram-Token wurde erneuert."},
      {[](S& s) { s.load_feed(QStringLiteral("facebook"), true); }, "GET", "/v1/social/feed",
       nullptr, "Social Feed wird geladen ...", "feedLoaded" + answer,
       "Social Feed wurde aktualisiert."},
      {[](S& s) { s.load_posts(); }, "GET", "/v1/social/posts", nullptr,
       "Redaktionsbeitraege werden geladen ...", "postsLoaded" + answer,
       "Redaktionsbeitraege wurden aktualisiert."},
      {[](S& s) { s.load_plans(); }, "GET", "/v1/social/plans", nullptr,
       "Vier-Wochen-Redaktionspläne werden geladen ...", "plansLoaded" + answer,
       "Redaktionspläne wurden aktualisiert."},
      {[](S& s) {
         // An empty id means a new plan and leads to POST without an id in the path; a plan with
         // an id goes by PUT.
         s.save_plan({{"id", ""}, {"title", "Sommer"}});
       },
       "POST", "/v1/social/plans", Json{{"id", ""}, {"title", "Sommer"}},
       "Redaktionsplan wird gespeichert ...", "planSaved" + answer,
       "Vier-Wochen-Redaktionsplan wurde gespeichert."},
      {[](S& s) { s.delete_plan("pl-1"); }, "DELETE", "/v1/social/plans/pl-1", nullptr,
       "Redaktionsplan wird entfernt ...", "planDeleted: pl-1", "Redaktionsplan wurde entfernt."},
      {[](S& s) {
         // For posts a null id counts as new as well, and it stays in the body as null.
         s.save_post({{"id", nullptr}, {"title", "Neu"}});
       },
       "POST", "/v1/social/posts", Json{{"id", nullptr}, {"title", "Neu"}},
       "Entwurf wird gespeichert ...", "postSaved" + answer, "Entwurf wurde gespeichert."},
      {[](S& s) {
         // With an id the post is replaced: the id is used in the path and is still part of the
         // body.
         s.save_post({{"id", "po-1"}, {"title", "Alt"}});
       },
       "PUT", "/v1/social/posts/po-1", Json{{"id", "po-1"}, {"title", "Alt"}},
       "Entwurf wird gespeichert ...", "postSaved" + answer, "Entwurf wurde gespeichert."},
      {[](S& s) { s.delete_post("po-1"); }, "DELETE", "/v1/social/posts/po-1", nullptr,
       "Entwurf wird entfernt ...", "postDeleted: po-1", "Entwurf wurde entfernt."},
      {[](S& s) {
         // The verb becomes the last part of the path and also picks the success text, while the
         // start text is the same for both verbs tested here.
         s.post_action("po-1", "reject", Json{{"reason", "Bild fehlt"}});
       },
       "POST", "/v1/social/posts/po-1/reject", Json{{"reason", "Bild fehlt"}},
       "Social-Beitrag wird verarbeitet ...", "postSaved" + answer,
       "Beitrag wurde zur Ueberarbeitung zurueckgegeben."},
      {[](S& s) { s.post_action("po-1", "publish"); }, "POST", "/v1/social/posts/po-1/publish",
       Json::object(), "Social-Beitrag wird verarbeitet ...", "postSaved" + answer,
       "Veroeffentlichung wurde verarbeitet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // Clears the record, so the count of one below applies to this case alone.
    server_.clear_requests();
    server_.enqueue(c.method, c.path, FakeResponse::json(200, {{"id", "x"}}));
    // A new service and recorder for each case, so the lines begin empty.
    SocialHubStudioService service;
    Recorder recorder(service);
    c.call(service);
    // Three lines are the complete report of a success, so the comparison can cover the whole
    // list.
    ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 3; }));
    EXPECT_EQ(recorder.lines,
              (QStringList{"started: " + c.started, c.result, "succeeded: " + c.succeeded}));
    const auto requests = server_.requests_to(c.method, c.path);
    ASSERT_EQ(requests.size(), 1u);
    // A case with a null body skips this check. The publish case does not: a call without a body
    // has to send an empty object.
    if (!c.body.is_null()) {
      EXPECT_EQ(requests[0].json(), c.body);
    }
  }
  // The feed asks for 30 items, of one platform only when one is given.
  server_.clear_requests();
  server_.on("GET", "/v1/social/feed", FakeResponse::json(200, {{"posts", Json::array()}}));
  SocialHubStudioService service;
  service.load_feed(QStringLiteral("facebook"), true);
  service.load_feed();
  ASSERT_TRUE(server_.wait_for_requests(2, 3s));
  // Lets both loads finish before their requests are read.
  service.wait_for_done();
  std::vector<std::string> queries;
  for (const auto& request : server_.requests_to("GET", "/v1/social/feed")) {
    // Joins the three parameters with blanks. A parameter that was not sent adds nothing, so the
    // load without a platform gives "30 false " with a blank at the end.
    queries.push_back(request.param("limit").value_or("") + " " +
                      request.param("refresh").value_or("") + " " +
                      request.param("platform").value_or(""));
  }
  // The two loads run side by side and may arrive in either order; sorting makes the comparison
  // independent of that.
  std::sort(queries.begin(), queries.end());
  EXPECT_EQ(queries, (std::vector<std::string>{"30 false ", "30 true facebook"}));
}

TEST_F(SocialHubServiceTest, FailuresAndUnknownVerbs) {
  server_.on("POST", "/v1/social/accounts/tiktok/test",
             FakeResponse::json(502, {{"detail", "TikTok lehnt das Token ab."}}));
  SocialHubStudioService service;
  Recorder recorder(service);
  // An unknown verb is refused before anything is sent or said.
  EXPECT_FALSE(service.post_action("po-1", "delete"));
  EXPECT_FALSE(service.post_action("po-1", "Publish"));
  service.test_account("tiktok");
  // Waits for the failure before the next operation starts, so the lines of the two cannot mix.
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 2; }));
  service.upload_media("/nonexistent/bild.png");
  ASSERT_TRUE(eventually([&] { return recorder.lines.size() == 4; }));
  // The detail of the server's error answer becomes the failure text. The fourth line is left out
  // here because its wording comes from the failed file access; only its beginning is checked.
  EXPECT_EQ(recorder.lines.mid(0, 3),
            (QStringList{"started: Tiktok wird getestet ...", "failed: TikTok lehnt das Token ab.",
                         "started: Social-Medium wird auf den VPS uebertragen ..."}));
  EXPECT_TRUE(recorder.lines[3].startsWith("failed: ")) << recorder.lines[3].toStdString();
  // The one request is the account test: the refused verbs and the upload of a missing file sent
  // nothing.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A change's request number comes back with its answer and with its own failure signal, which goes
// just before the failure text; a load's comes back with its answer.
TEST_F(SocialHubServiceTest, ChangesNameTheirRequestInTheirAnswerAndInTheirFailure) {
  using S = SocialHubStudioService;
  // Here the call also takes the request number that has to come back.
  struct Case {
    std::function<void(S&, quint64)> call;
    std::string method;
    std::string path;
  };
  const std::vector<Case> cases = {
      {[](S& s, quint64 r) {
         s.save_post({{"id", "po-1"}}, r);
       },
       "PUT", "/v1/social/posts/po-1"},
      {[](S& s, quint64 r) { s.post_action("po-1", "submit", std::nullopt, r); }, "POST",
       "/v1/social/posts/po-1/submit"},
      {[](S& s, quint64 r) { s.delete_post("po-1", r); }, "DELETE", "/v1/social/posts/po-1"},
      {[](S& s, quint64 r) {
         s.save_plan({{"id", "pl-1"}}, r);
       },
       "PUT", "/v1/social/plans/pl-1"},
      {[](S& s, quint64 r) { s.delete_plan("pl-1", r); }, "DELETE", "/v1/social/plans/pl-1"},
      {[](S& s, quint64 r) { s.configure_account("tiktok", Json::object(), r); }, "PUT",
       "/v1/social/accounts/tiktok"},
      {[](S& s, quint64 r) { s.renew_account("tiktok", r); }, "POST",
       "/v1/social/accounts/tiktok/renew"},
      {[](S& s, quint64 r) { s.load_posts(r); }, "GET", "/v1/social/posts"},
      {[](S& s, quint64 r) { s.load_feed(std::nullopt, false, r); }, "GET", "/v1/social/feed"},
  };
  for (const bool fails : {false, true}) {
    for (const Case& c : cases) {
      // A load's failure ends nothing of a tab's: it has the failure text only.
      const bool load = c.method == "GET";
      if (fails && load) continue;
      SCOPED_TRACE(c.method + " " + c.path + (fails ? " failing" : ""));
      // The failing answer is a 503 whose detail text must turn up again as the failure text.
      server_.enqueue(c.method, c.path,
                      fails ? FakeResponse::json(503, {{"detail", "Gestört"}})
                            : FakeResponse::json(200, {{"id", "x"}}));
      SocialHubStudioService service;
      QStringList seen;
      // Makes a slot that notes the signal's name and its request number, such as "postSaved 77".
      // The payload parameter is generic because some signals carry JSON and others a string.
      const auto answered = [&](const char* name) {
        return [&seen, name](const auto&, quint64 request) {
          seen << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(request);
        };
      };
      QObject::connect(&service, &S::postSaved, &service, answered("postSaved"));
      QObject::connect(&service, &S::postDeleted, &service, answered("postDeleted"));
      QObject::connect(&service, &S::postFailed, &service, answered("postFailed"));
      QObject::connect(&service, &S::planSaved, &service, answered("planSaved"));
      QObject::connect(&service, &S::planDeleted, &service, answered("planDeleted"));
      QObject::connect(&service, &S::planFailed, &service, answered("planFailed"));
      QObject::connect(&service, &S::accountSaved, &service, answered("accountSaved"));
      QObject::connect(&service, &S::accountFailed, &service, answered("accountFailed"));
      QObject::connect(&service, &S::postsLoaded, &service, answered("postsLoaded"));
      QObject::connect(&service, &S::feedLoaded, &service, answered("feedLoaded"));
      QObject::connect(&service, &S::operationFailed, &service,
                       [&](const QString& error) { seen << "failed: " + error; });
      QObject::connect(&service, &S::operationSucceeded, &service,
                       [&](const QString&) { seen << "succeeded"; });
      // The number is passed through the service and is not sent to the server in any checked
      // form; what matters is that the same one comes back.
      c.call(service, 77);
      // The start signal is not connected in this test, so a finished call gives two entries: its
      // own signal and the general text.
      ASSERT_TRUE(eventually([&] { return seen.size() == 2; }));
      if (!fails) {
        EXPECT_TRUE(seen[0].endsWith(" 77")) << seen[0].toStdString();
        EXPECT_EQ(seen[1], "succeeded");
      } else {
        // Matches the failure signal of posts, plans and accounts alike, as "postFailed 77" does.
        // It has to come first, so that a listener knows which change failed before the text
        // appears.
        EXPECT_TRUE(seen[0].endsWith("Failed 77")) << seen[0].toStdString();
        EXPECT_EQ(seen[1], "failed: Gestört");
      }
    }
  }
}

TEST_F(SocialHubServiceTest, SilenceAfterShutdownWithARequestInFlight) {
  // Keeps the answer back until the test sets the promise, with five seconds as the upper limit.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.on("GET", "/v1/social/posts", [released](const kd::test::RecordedRequest&) {
    released.wait_for(5s);
    return FakeResponse::json(200, {{"posts", Json::array()}});
  });
  SocialHubStudioService service;
  Recorder recorder(service);
  service.load_posts();
  // The request has to be at the server before the shutdown, so that there is an answer to be
  // silenced.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  // The handler is still waiting, so the short limit shows that shutdown does not wait for the
  // open request.
  EXPECT_LT(duration_of([&] { service.shutdown(); }), 50ms);
  service.load_plans();
  service.delete_post("po-1");
  // The verb is known, so the call still returns true, although after the shutdown nothing is
  // sent.
  EXPECT_TRUE(service.post_action("po-1", "approve"));
  // Set before wait_for_done, which would otherwise have to sit out the handler's time limit.
  release.set_value();
  service.wait_for_done();
  // Runs the event loop so that a result queued by mistake would reach the recorder.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  // Only the start text from before the shutdown is there; the late answer and the three later
  // calls left no line.
  EXPECT_EQ(recorder.lines, QStringList{"started: Redaktionsbeitraege werden geladen ..."});
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace kd::studio::test
