#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../shell_fixture.hpp"
#include "page_test.hpp"
#include "studio/views/common/worker_service.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using namespace std::chrono_literals;

const char* const kPath = "/v1/mobile/bootstrap";

// A service of the base alone: one operation, its outcomes recorded.
class ProbeService final : public views::common::WorkerService {
 public:
  ProbeService() : WorkerService(QStringLiteral("KavoDrellProbe"), 2) {}

  bool load() {
    return run([](link::RemoteControlClient& client) { return client.mobile_workspace(); },
               [this](const Json& answer) {
                 on_gui_thread.push_back(QThread::currentThread() == qApp->thread());
                 answers.push_back(answer);
               },
               [this](const QString& error) { errors.push_back(error); });
  }

  std::vector<bool> on_gui_thread;
  std::vector<Json> answers;
  std::vector<QString> errors;
};

class WorkerServiceTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"mobile.use"});
  }
};

TEST_F(WorkerServiceTest, OutcomesArriveOnTheGuiThread) {
  server_.enqueue("GET", kPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  server_.enqueue("GET", kPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  ProbeService service;
  EXPECT_TRUE(service.load());
  service.wait_for_done();
  EXPECT_TRUE(service.load());
  ASSERT_TRUE(eventually([&] { return service.answers.size() + service.errors.size() == 2; }));
  EXPECT_EQ(service.answers, std::vector<Json>{(Json{{"devices", Json::array()}})});
  EXPECT_EQ(service.on_gui_thread, std::vector<bool>{true});
  ASSERT_EQ(service.errors.size(), 1u);
  EXPECT_TRUE(service.errors[0].contains("Wartung läuft")) << service.errors[0].toStdString();
}

// shutdown() returns at once; a call it leaves running finishes unseen, and later calls are
// refused.
TEST_F(WorkerServiceTest, ShutdownReturnsAtOnceAndSilencesEverything) {
  server_.on("GET", kPath, [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(200, {{"devices", Json::array()}});
    response.delay = 300ms;
    return response;
  });
  ProbeService service;
  ASSERT_TRUE(service.load());
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  EXPECT_LT(duration_of([&] { service.shutdown(); }), 50ms);
  EXPECT_FALSE(service.load());
  service.wait_for_done();
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(service.answers.empty());
  EXPECT_TRUE(service.errors.empty());
  EXPECT_EQ(server_.requests_to("GET", kPath).size(), 1u);
}

// The destructor breaks a hanging call off instead of waiting out its answer.
TEST_F(WorkerServiceTest, DestroyingTheServiceCancelsItsRunningCalls) {
  server_.on("GET", kPath, hanging(FakeResponse::json(200)));
  auto service = std::make_unique<ProbeService>();
  ASSERT_TRUE(service->load());
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  EXPECT_LT(duration_of([&] { service.reset(); }), 500ms);
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
}

}  // namespace
}  // namespace kd::studio::test
