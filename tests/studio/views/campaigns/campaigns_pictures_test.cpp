/*
 * Fills the campaigns page from scripted answers and saves pictures of its tabs and forms; the
 * test checks that each picture file exists, not what it shows. Each theme gets one round: start a
 * server, open the window, walk the tabs, take the server away to show the rescue panel offline,
 * then clear up for the next round. After the rounds, a live panel is checked for following the
 * theme, and the forms are pictured in the dark theme only.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../association_answers.hpp"
#include "../page_test.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_config.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/campaigns/alarm_dialog.hpp"
#include "studio/views/campaigns/animal_case_panel.hpp"
#include "studio/views/campaigns/animal_dialogs.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/campaigns/campaigns_dashboard.hpp"
#include "studio/views/campaigns/foster_adoption_dialogs.hpp"
#include "studio/views/campaigns/foster_adoption_panel.hpp"
#include "studio/views/campaigns/impact_dialogs.hpp"
#include "studio/views/campaigns/impact_projects_panel.hpp"
#include "studio/views/campaigns/operations_center_panel.hpp"
#include "studio/views/campaigns/rescue_mission_dialog.hpp"
#include "studio/views/campaigns/rescue_planning_panel.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "support/scripted_rescue_workspace.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::campaigns::CampaignsDashboard;
using views::main_window::MainWindow;
using namespace casework_records;

// Runs a server of its own, rescue_, because the test has to shut it down in the middle of a
// round.
class CampaignsPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    // An offline cache left by an earlier test could otherwise show up in the rescue panel.
    fs::remove_all(link::OfflineCache::root());
  }
  void TearDown() override {
    window_.reset();
    rescue_.reset();
    // The theme is shared by the whole process, so the next test would start in the one left
    // behind.
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  // Has to run before open_window(), which reads this server's address. port_ begins at 0 and then
  // keeps the port that the first server reports, so the server of the second theme is asked for
  // the same one.
  void start_server() {
    kd::test::FakeServerOptions options;
    options.port = port_;
    rescue_ = std::make_unique<kd::test::FakeServer>(options);
    port_ = rescue_->port();
    workspace_.serve(*rescue_);
    script_casework(*rescue_);
    // The members page loads its list while the window builds its pages.
    rescue_->on("GET", "/v1/members", FakeResponse::json(200, {{"accounts", Json::array()}}));
  }

  CampaignsDashboard& open_window() {
    sign_in_server({"*"}, {"board"});
    // Points the stored configuration at rescue_ and gives it a session, after the sign-in and
    // before the window is built, since the panels' loads go by what is stored.
    link::RemoteControlConfig config(rescue_->url(), "max", "device-1", "Vereinslaptop");
    config.save();
    config.save_session("access-1", "refresh-1");
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->change_module("campaigns");
    auto* page = dynamic_cast<CampaignsDashboard*>(window_->page("campaigns"));
    EXPECT_NE(page, nullptr);
    for (views::campaigns::CampaignPanel* panel : page->panels())
      EXPECT_TRUE(settle(panel->tasks()));
    return *page;
  }

  kd::test::ScriptedRescueWorkspace workspace_{missions()};
  std::unique_ptr<kd::test::FakeServer> rescue_;
  int port_ = 0;
  std::unique_ptr<MainWindow> window_;
};

// Every panel filled online and the rescue panel offline, on the dark default theme and the light
// one; the forms.
TEST_F(CampaignsPicturesTest, CaseworkPictures) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    // Keeps the second round from overwriting the first: campaigns-foster in the dark theme
    // becomes campaigns-foster-light in the light one.
    const std::string suffix = std::string(theme) == "artic" ? "-light" : "";
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    start_server();
    CampaignsDashboard& page = open_window();
    EXPECT_EQ(boxes_, std::vector<QString>{});

    page.animal_panel()->animal_list()->setCurrentRow(0);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-animals-online" + suffix)));
    page.animal_panel()->inner_tabs()->setCurrentIndex(1);
    page.animal_panel()->case_list()->setCurrentRow(0);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-cases-online" + suffix)));

    page.tabs()->setCurrentIndex(2);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-foster" + suffix)));
    page.foster_panel()->inner_tabs()->setCurrentIndex(2);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-foster-applicants" + suffix)));
    page.tabs()->setCurrentIndex(3);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-impact" + suffix)));
    page.tabs()->setCurrentIndex(4);
    page.operations_panel()->alarm_list()->setCurrentRow(0);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-operations" + suffix)));
    page.operations_panel()->inner_tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-operations-handoffs" + suffix)));

    // The rescue tab comes after the other panels because the next step ends the server for the
    // rest of the round.
    page.tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-rescue-online" + suffix)));

    rescue_.reset();
    page.rescue_panel()->sync_button()->click();
    ASSERT_TRUE(settle(page.rescue_panel()->tasks()));
    // The answer to the choice has to be in place before the click that asks for it. The click is
    // made without a server, and the panel must still be offline afterwards.
    item_answers_ = {4};
    page.rescue_panel()->status_button()->click();
    ASSERT_TRUE(settle(page.rescue_panel()->tasks()));
    EXPECT_TRUE(page.rescue_panel()->offline());
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-rescue-offline" + suffix)));

    page.tabs()->setCurrentIndex(5);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-network" + suffix)));

    window_.reset();
    // Boxes left by the offline steps would fail the check for none at the start of the next
    // round, and what is cached for user "7" could carry this round's offline state into it.
    boxes_.clear();
    link::OfflineCache::clear_user("7");
    core::SessionManager::logout();
  }

  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  // The disclaimer's amber follows a change of theme while the panel lives.
  views::campaigns::FosterAdoptionPanel foster;
  foster.ensurePolished();  // as when shown
  // Kept as the yardstick: the light theme has to give another style sheet, and the return to the
  // dark one exactly this text again.
  const QString on_dark = foster.disclaimer_label()->styleSheet();
  theme::ThemeManager::set_theme(QStringLiteral("artic"));
  EXPECT_NE(foster.disclaimer_label()->styleSheet(), on_dark);
  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  EXPECT_EQ(foster.disclaimer_label()->styleSheet(), on_dark);

  views::campaigns::AnimalDialog animal;
  EXPECT_TRUE(fs::exists(grab(animal, "campaigns-animal-dialog", animal.sizeHint())));
  // The form gets a list with one animal, Luna. It holds a copy, since the workspace she comes
  // from is a temporary that ends with this statement.
  views::campaigns::CaseDialog record(std::vector<Json>{animal_workspace()["animals"][0]});
  EXPECT_TRUE(fs::exists(grab(record, "campaigns-case-dialog", record.sizeHint())));
  views::campaigns::RescueMissionDialog mission;
  EXPECT_TRUE(fs::exists(grab(mission, "campaigns-mission-dialog", mission.sizeHint())));
  views::campaigns::foster::FosterHomeDialog home;
  EXPECT_TRUE(fs::exists(grab(home, "campaigns-foster-home-dialog", home.sizeHint())));
  views::campaigns::foster::ApplicantDialog applicant;
  EXPECT_TRUE(fs::exists(grab(applicant, "campaigns-applicant-dialog", applicant.sizeHint())));
  views::campaigns::impact::ProjectDialog project;
  EXPECT_TRUE(fs::exists(grab(project, "campaigns-project-dialog", project.sizeHint())));
  views::campaigns::impact::MetricDialog metric;
  EXPECT_TRUE(fs::exists(grab(metric, "campaigns-metric-dialog", metric.sizeHint())));
  views::campaigns::operations::AlarmDialog alarm;
  EXPECT_TRUE(fs::exists(grab(alarm, "campaigns-alarm-dialog", alarm.sizeHint())));
}

}  // namespace
}  // namespace kd::studio::test
