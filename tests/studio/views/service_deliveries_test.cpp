// The services with threads of their own, ended from inside their own deliveries: a slot of a
// result or failure signal deletes the service (a box's loop in which its page closed) or shuts it
// down. Nothing of the service may be touched afterwards, and after a shutdown no further text goes
// out. The sanitizer builds overwrite freed memory, so a signal sent by a deleted service crashes
// there even inside the uninstrumented Qt.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_test.hpp"
#include "studio/views/discord/discord_bot_service.hpp"
#include "studio/views/discord/discord_control_center_service.hpp"
#include "studio/views/documents/document_service.hpp"
#include "studio/views/drellfeed/social_hub_service.hpp"
#include "studio/views/encyclopedia/encyclopedia_service.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;

enum class Ending { ResultDeletes, FailureDeletes, ResultShutsDown };

const char* name_of(Ending ending) {
  switch (ending) {
    case Ending::ResultDeletes:
      return "the result's slot deletes the service";
    case Ending::FailureDeletes:
      return "the failure's slot deletes the service";
    case Ending::ResultShutsDown:
      break;
  }
  return "the result's slot shuts the service down";
}

class ServiceDeliveriesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"*"});
  }

  // Runs `call` three times, ending the service in each way. `result` and `failure` are the
  // signals the outcome arrives by; `later` is one that must not follow an ending.
  template <class Service, class Result, class Failure, class Later>
  void ends_inside_its_deliveries(const std::function<std::unique_ptr<Service>()>& make,
                                  const std::function<void(Service&)>& call, Result result,
                                  Failure failure, Later later, const std::string& method,
                                  const std::string& path, const Json& answer) {
    for (const Ending ending :
         {Ending::ResultDeletes, Ending::FailureDeletes, Ending::ResultShutsDown}) {
      SCOPED_TRACE(name_of(ending));
      server_.clear_requests();
      server_.on(method, path,
                 ending == Ending::FailureDeletes
                     ? FakeResponse::json(503, {{"detail", "Wartung läuft"}})
                     : FakeResponse::json(200, answer));
      std::unique_ptr<Service> service = make();
      const QPointer<Service> watched(service.get());
      int ended = 0;
      int later_texts = 0;
      const auto end = [&] {
        if (ended++ > 0) return;
        if (ending == Ending::ResultShutsDown) {
          service->shutdown();
        } else {
          service.reset();
        }
      };
      QObject::connect(service.get(), later, [&] { later_texts += ended; });
      if (ending == Ending::FailureDeletes) {
        QObject::connect(service.get(), failure, end);
      } else {
        QObject::connect(service.get(), result, end);
      }
      call(*service);
      ASSERT_TRUE(eventually([&] { return ended > 0; }));
      for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
      EXPECT_EQ(watched.isNull(), ending != Ending::ResultShutsDown);
      EXPECT_EQ(later_texts, 0);
      EXPECT_FALSE(server_.requests_to(method, path).empty());
    }
  }
};

TEST_F(ServiceDeliveriesTest, Documents) {
  using S = views::documents::DocumentStudioService;
  ends_inside_its_deliveries<S>(
      [] { return std::make_unique<S>(); }, [](S& s) { s.load_templates(); }, &S::templatesLoaded,
      &S::operationFailed, &S::operationSucceeded, "GET", "/v1/document-templates",
      Json{{"templates", Json::array({{{"id", "t1"}, {"name", "Protokoll"}}})}});
}

TEST_F(ServiceDeliveriesTest, Encyclopedia) {
  using S = views::encyclopedia::EncyclopediaStudioService;
  ends_inside_its_deliveries<S>(
      [] { return std::make_unique<S>(); }, [](S& s) { s.load_quality("orca", 3); },
      &S::qualityLoaded, &S::operationFailed, &S::operationSucceeded, "GET",
      "/v1/encyclopedia/animals/orca/quality",
      Json{{"animal_id", "orca"}, {"blockers", Json::array({"Quelle fehlt"})}});
}

TEST_F(ServiceDeliveriesTest, DiscordControlCentre) {
  using S = views::discord::DiscordControlCenterService;
  ends_inside_its_deliveries<S>([] { return std::make_unique<S>(); },
                                [](S& s) { s.load_snapshot(42); }, &S::snapshotLoaded,
                                &S::operationFailed, &S::operationSucceeded, "GET",
                                "/v1/guilds/42/snapshot", Json{{"guild", {{"id", "42"}}}});
}

TEST_F(ServiceDeliveriesTest, SocialHub) {
  using S = views::drellfeed::SocialHubStudioService;
  ends_inside_its_deliveries<S>([] { return std::make_unique<S>(); }, [](S& s) { s.load_plans(); },
                                &S::plansLoaded, &S::operationFailed, &S::operationSucceeded, "GET",
                                "/v1/social/plans", Json{{"plans", Json::array()}});
}

// The bot's poll reports by a row of signals, the guild list first, on success as on failure;
// none may follow the one whose slot ended the service.
TEST_F(ServiceDeliveriesTest, DiscordBot) {
  using S = views::discord::DiscordBotService;
  server_.on(
      "GET", "/v1/logs",
      FakeResponse::json(
          200, {{"entries",
                 Json::array({{{"sequence", 1}, {"level", "INFO"}, {"message", "bereit"}}})}}));
  ends_inside_its_deliveries<S>(
      // A poll interval far away: the test's own call is the only poll.
      [] { return std::make_unique<S>(3600 * 1000); }, [](S&) {}, &S::guildsChanged,
      &S::guildsChanged, &S::statusChanged, "GET", "/v1/status",
      Json{{"state", "online"}, {"online", true}, {"guilds", Json::array()}});
}

}  // namespace
}  // namespace kd::studio::test
