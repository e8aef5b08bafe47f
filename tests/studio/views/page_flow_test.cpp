#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../shell_fixture.hpp"
#include "page_test.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/page_flow.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::common::FailureBox;
using views::common::FlowOptions;
using views::common::PageFlow;
using namespace std::chrono_literals;

const char* const kLoadPath = "/v1/mobile/bootstrap";

// A page of the flow alone: one button, gated by `allowed`.
class FlowPage final : public QWidget {
 public:
  explicit FlowPage(FlowOptions options = {})
      : button(new QPushButton(QStringLiteral("Anlegen"), this)),
        flow(this, QStringLiteral("Probe"), std::move(options)) {
    flow.add_button(button, [this] { return allowed; });
  }

  template <class Show>
  void load(Show show) {
    flow.load([](link::RemoteControlClient& client) { return client.mobile_workspace(); },
              std::move(show));
  }

  QPushButton* button;
  bool allowed = true;
  PageFlow flow;
};

class PageFlowTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"mobile.use"});
  }
};

TEST_F(PageFlowTest, ButtonsAreOffWhileALoadRunsAndFollowTheirGatesAfterIt) {
  server_.on("GET", kLoadPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  FlowPage page;
  page.allowed = false;
  EXPECT_TRUE(page.button->isEnabled());  // until the first load
  page.load([](const Json&) {});
  EXPECT_FALSE(page.button->isEnabled());
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_FALSE(page.button->isEnabled());
  page.allowed = true;
  page.load([](const Json&) {});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(page.button->isEnabled());
}

// A handler that throws is shown like a failed call, and the page stays usable.
TEST_F(PageFlowTest, AThrowingHandlerLeavesTheButtonsOnAndShowsItsError) {
  server_.on("GET", kLoadPath, FakeResponse::json(200, {{"devices", Json::array()}}));
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(200));
  FlowPage page;
  page.load([](const Json&) { throw std::runtime_error("Die Antwort passt nicht."); });
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(page.button->isEnabled());
  EXPECT_EQ(boxes_, std::vector<QString>{"Probe: Die Antwort passt nicht."});

  boxes_.clear();
  page.flow.change(
      [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); },
      [](const Json&) { throw std::runtime_error("kaputt"); },
      FailureBox{QStringLiteral("Gerät"), QStringLiteral("Das Gerät wurde abgemeldet, aber:")});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(page.button->isEnabled());
  EXPECT_EQ(boxes_, std::vector<QString>{"Gerät: Das Gerät wurde abgemeldet, aber:\n\nkaputt"});
}

// What a failure box runs after it (a form opened again) comes after the box, once per failure,
// and never after a success.
TEST_F(PageFlowTest, WhatRunsAfterAFailureBoxComesAfterIt) {
  server_.enqueue("DELETE", "/v1/mobile/devices/d1",
                  FakeResponse::json(409, {{"detail", "belegt"}}));
  server_.enqueue("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(200));
  FlowPage page;
  std::vector<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    page.flow.change(
        [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); },
        nullptr, FailureBox{QStringLiteral("Gerät"), {}, [&] {
                              seen.push_back("after " + std::to_string(boxes_.size()));
                            }});
  }
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Gerät: belegt"});
  EXPECT_EQ(seen, std::vector<std::string>{"after 1"});
}

TEST_F(PageFlowTest, AFailureShowsThePagesTitleAndLeadAndTheErrorUnchanged) {
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  FlowOptions options;
  options.lead = QStringLiteral("Die Geräte konnten nicht geladen werden:");
  FlowPage page(options);
  bool shown = false;
  page.load([&](const Json&) { shown = true; });
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_FALSE(shown);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Probe: Die Geräte konnten nicht geladen werden:\n\n"))
      << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains("Wartung läuft")) << boxes_[0].toStdString();
  EXPECT_TRUE(page.button->isEnabled());
}

TEST_F(PageFlowTest, AFailedLoadFallsBackOnWhatTheOfflineHookReads) {
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  FlowPage page;
  QString seen_error;
  Json seen;
  page.flow.set_offline(
      [](const QString&) {
        return Json{{"devices", Json::array({"alt"})}};
      },
      [&](const QString& error, const Json& fallback) {
        seen_error = error;
        seen = fallback;
      });
  page.load([](const Json&) {});
  ASSERT_TRUE(settle(page.flow.tasks()));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(seen_error.contains("Wartung läuft")) << seen_error.toStdString();
  EXPECT_EQ(seen, (Json{{"devices", Json::array({"alt"})}}));
}

// Work that builds its client itself gets the one the page's calls share.
TEST_F(PageFlowTest, TheSharedClientIsTheOneTheFlowHandsOut) {
  FlowOptions options;
  options.shared_client = true;
  FlowPage page(options);
  std::shared_ptr<link::RemoteControlClient> used;
  page.flow.call([](const std::shared_ptr<link::RemoteControlClient>& client) { return client; },
                 [&](const std::shared_ptr<link::RemoteControlClient>& client) { used = client; });
  ASSERT_TRUE(settle(page.flow.tasks()));
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(page.flow.clients()->get(), used);
}

// A failure's box runs a loop of its own, in which the window may close and take the page with
// it: nothing of the page, its flow or its tasks is touched once the box has returned.
TEST_F(PageFlowTest, APageDestroyedFromInsideADeliverysBoxIsLeftAlone) {
  server_.on("GET", kLoadPath, FakeResponse::json(503, {{"detail", "Wartung läuft"}}));
  server_.on("DELETE", "/v1/mobile/devices/d1", FakeResponse::json(403, {{"detail", "Nein."}}));
  auto page = std::make_unique<FlowPage>();
  int boxes = 0;
  dialogs::MessageBoxes::set_handler(
      [&](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {
        ++boxes;
        page.reset();
      });
  // A load and a change waiting behind another change: both would run on after the box.
  page->load([](const Json&) {});
  for (int change = 0; change < 2; ++change) {
    page->flow.change(
        [](link::RemoteControlClient& client) { return client.remove_mobile_device("d1"); });
  }
  ASSERT_TRUE(eventually([&] { return page == nullptr; }, 5s));
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 1);
}

TEST_F(PageFlowTest, TheSameThroughPageTasksAlone) {
  auto tasks = std::make_unique<views::common::PageTasks>();
  int done = 0;
  tasks->run(
      QStringLiteral("a"), [] { return 1; },
      [&](const views::common::TaskOutcome<int>&) {
        ++done;
        tasks.reset();
      },
      views::common::TaskMode::Queued);
  ASSERT_TRUE(eventually([&] { return tasks == nullptr; }));
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace kd::studio::test
