#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../page_test.hpp"
#include "link/remote_config.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/campaigns/animal_case_panel.hpp"
#include "studio/views/campaigns/campaigns_dashboard.hpp"
#include "studio/views/campaigns/rescue_planning_panel.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::campaigns::CampaignsDashboard;
using views::main_window::MainWindow;

class CampaignsDashboardTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    window_.reset();
    PageTest::TearDown();
  }

  // The window with every page, and the casework page opened in it (building sends nothing).
  CampaignsDashboard& open_window() {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    auto* page = dynamic_cast<CampaignsDashboard*>(window_->page("campaigns"));
    EXPECT_NE(page, nullptr);
    EXPECT_FALSE(page->animal_panel()->busy());
    EXPECT_FALSE(page->rescue_panel()->busy());
    EXPECT_EQ(boxes_, std::vector<QString>{});
    window_->change_module("campaigns");
    return *page;
  }

  bool settle_panels(CampaignsDashboard& page) {
    return settle(page.animal_panel()->tasks()) && settle(page.rescue_panel()->tasks());
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(CampaignsDashboardTest, ThePageHoldsTheTabsAndNeitherShowingNorSwitchingLoads) {
  server_.on("GET", "/v1/animal-cases", FakeResponse::json(200, {{"animals", Json::array()}}));
  server_.on("GET", "/v1/rescue-planning", FakeResponse::json(200, {{"missions", Json::array()}}));
  sign_in_server({"animals.read"});
  CampaignsDashboard& page = open_window();
  ASSERT_TRUE(settle_panels(page));
  EXPECT_FALSE(page.has_refresh());
  EXPECT_FALSE(page.has_apply_filter());
  QStringList labels;
  for (int index = 0; index < page.tabs()->count(); ++index)
    labels.append(page.tabs()->tabText(index));
  // "&&" shows as "&".
  EXPECT_EQ(labels, QStringList({"Tier- && Fallakten", "Rettungseinsätze", "Vernetzte Arbeit"}));
  EXPECT_EQ(page.tabs()->currentIndex(), 0);
  auto* network = qobject_cast<QLabel*>(page.tabs()->widget(2));
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->text(), CampaignsDashboard::NETWORK_TEXT);
  EXPECT_EQ(network->textFormat(), Qt::PlainText);
  EXPECT_EQ(server_.requests_to("GET", "/v1/animal-cases").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/rescue-planning").size(), 1u);

  server_.clear_requests();
  window_->navigate_with_context("campaigns", Json{{"module", "campaigns"}, {"query", "Luna"}});
  page.tabs()->setCurrentIndex(1);
  page.tabs()->setCurrentIndex(2);
  ASSERT_TRUE(settle_panels(page));
  EXPECT_EQ(window_->current_page(), QString("campaigns"));
  EXPECT_EQ(page.tabs()->currentIndex(), 2);
  EXPECT_TRUE(server_.requests_to("GET", "/v1/animal-cases").empty());
  EXPECT_TRUE(server_.requests_to("GET", "/v1/rescue-planning").empty());
}

TEST_F(CampaignsDashboardTest, WithoutAStoredSessionTheWindowOpensAndEachPanelWarnsOnce) {
  sign_in_server({"*"});
  link::RemoteControlConfig::load().clear_session();
  CampaignsDashboard& page = open_window();
  ASSERT_TRUE(settle_panels(page));
  const QString text = "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.";
  std::vector<QString> ours;
  for (const QString& box : boxes_) {
    if (box.startsWith("Tier- und Fallakten") || box.startsWith("Rettungseinsätze")) {
      ours.push_back(box);
    }
  }
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours,
            (std::vector<QString>{"Rettungseinsätze: " + text, "Tier- und Fallakten: " + text}));
  EXPECT_EQ(page.animal_panel()->animal_list()->count(), 0);
  EXPECT_EQ(page.rescue_panel()->mission_list()->count(), 0);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CampaignsDashboardTest, ASlowServerHoldsUpNeitherTheWindowNorItsClosing) {
  server_.on("GET", "/v1/animal-cases", hanging(FakeResponse::json(200)));
  server_.on("GET", "/v1/rescue-planning", hanging(FakeResponse::json(200)));
  sign_in_server({"*"});
  const auto started = std::chrono::steady_clock::now();
  CampaignsDashboard& page = open_window();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(page.animal_panel()->busy());
  EXPECT_TRUE(page.rescue_panel()->busy());
  // Both first loads wait for their answers.
  ASSERT_TRUE(kd::test::eventually(
      [this] {
        return !server_.requests_to("GET", "/v1/animal-cases").empty() &&
               !server_.requests_to("GET", "/v1/rescue-planning").empty();
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, std::chrono::seconds(5),
      "both first loads"));
  const auto closing = std::chrono::steady_clock::now();
  window_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

}  // namespace
}  // namespace kd::studio::test
