#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_config.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/campaigns/animal_case_panel.hpp"
#include "studio/views/campaigns/animal_dialogs.hpp"
#include "studio/views/campaigns/campaigns_dashboard.hpp"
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

// The association's casework as a board member sees it.
Json animal_workspace() {
  return Json{
      {"summary", {{"animals_total", 5}, {"open_cases", 2}}},
      {"animals",
       Json::array(
           {{{"id", "a-1"},
             {"name", "Luna"},
             {"species", "Katze"},
             {"status", "in_care"},
             {"chip_number", "276098100001234"},
             {"location", "Pflegestelle Nord (Familie Berger)"},
             {"description",
              "Scheue Kätzin, etwa drei Jahre alt, im März am Bahndamm gefunden. Frisst gut, "
              "braucht noch Zeit, bis sie Menschen vertraut.\nVerträgt sich mit anderen Katzen."},
             {"media_ids", {"m-1", "m-2", "m-3"}},
             {"document_ids", {"d-1"}},
             {"medical_records",
              Json::array({{{"summary", "Impfung"}}, {{"summary", "Kastration"}}})}},
            {{"id", "a-2"}, {"name", "Bruno"}, {"species", "Hund"}, {"status", "adoptable"}},
            {{"id", "a-3"},
             {"name", "Mimi"},
             {"species", "Kaninchen"},
             {"status", "new"},
             {"medical_data_redacted", true}},
            {{"id", "a-4"}, {"name", "Frieda"}, {"species", "Igel"}, {"status", "released"}},
            {{"id", "a-5"}, {"name", "Kalle"}, {"species", "Katze"}, {"status", "adopted"}}})},
      {"cases",
       Json::array(
           {{{"id", "c-1"},
             {"case_number", "F-2026-0007"},
             {"title", "Katze am Bahnhof"},
             {"type", "found"},
             {"status", "in_progress"},
             {"urgency", "hoch"},
             {"location", "Bahnhof Süd, Gleis 3"},
             {"description", "Gemeldet von Frau K. über das Notfalltelefon."},
             {"history", Json::array({{{"at", "2026-04-02T08:15:42+00:00"},
                                       {"actor", "anna"},
                                       {"action", "case.created"},
                                       {"detail", ""}},
                                      {{"at", "2026-04-03T17:05:00+00:00"},
                                       {"actor", "ben"},
                                       {"action", "case.event"},
                                       {"detail", "Tierarzt informiert, Termin morgen 9 Uhr."}}})}},
            {{"id", "c-2"},
             {"case_number", "H-2026-0012"},
             {"title", "Futterhilfe Familie S."},
             {"type", "help"},
             {"status", "waiting"}}})},
  };
}

Json missions() {
  return Json::array({
      {{"id", "m-1"},
       {"rescue_number", "R-2026-003"},
       {"title", "Katzen im Hinterhof"},
       {"status", "en_route"},
       {"urgency", "akut"},
       {"summary", "Mutterkatze mit drei Jungen hinter dem Kellerfenster, Nachbarin füttert."},
       {"revision", 3},
       {"meeting_point", {{"summary", "Parkplatz Lindenstraße"}}},
       {"sensitive_location", {{"summary", "Hinterhof Lindenstraße 12, Kellerfenster links"}}},
       {"checklist",
        Json::array({{{"id", "p-1"}, {"title", "Transportbox"}, {"done", true}},
                     {{"id", "p-2"}, {"title", "Handschuhe"}, {"done", false}},
                     {{"id", "p-3"}, {"title", "Futter und Decke"}, {"done", false}}})},
       {"timeline",
        Json::array({{{"at", "2026-05-01T08:00:00+00:00"},
                      {"actor", "anna"},
                      {"action", "rescue.created"},
                      {"detail", ""}},
                     {{"at", "2026-05-01T08:30:00+00:00"},
                      {"actor", "ben"},
                      {"action", "rescue.note"},
                      {"detail", "Futterstelle gefunden, Katze zeigt sich abends."}}})}},
      {{"id", "m-2"},
       {"rescue_number", "R-2026-002"},
       {"title", "Schwan mit Angelschnur"},
       {"status", "alerted"},
       {"urgency", "hoch"},
       {"revision", 1},
       {"checklist", Json::array()},
       {"timeline", Json::array()}},
      {{"id", "m-3"},
       {"rescue_number", "R-2026-001"},
       {"title", "Hund an der Autobahn"},
       {"status", "completed"},
       {"urgency", "normal"},
       {"revision", 5},
       {"checklist", Json::array()},
       {"timeline", Json::array()}},
  });
}

class CampaignsPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    fs::remove_all(link::OfflineCache::root());
  }
  void TearDown() override {
    window_.reset();
    rescue_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  void start_server() {
    kd::test::FakeServerOptions options;
    options.port = port_;
    rescue_ = std::make_unique<kd::test::FakeServer>(options);
    port_ = rescue_->port();
    workspace_.serve(*rescue_);
    rescue_->on("GET", "/v1/animal-cases", FakeResponse::json(200, animal_workspace()));
    // The members page loads its list while the window builds its pages.
    rescue_->on("GET", "/v1/members", FakeResponse::json(200, {{"accounts", Json::array()}}));
  }

  CampaignsDashboard& open_window() {
    sign_in_server({"*"}, {"board"});
    link::RemoteControlConfig config(rescue_->url(), "max", "device-1", "Vereinslaptop");
    config.save();
    config.save_session("access-1", "refresh-1");
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->change_module("campaigns");
    auto* page = dynamic_cast<CampaignsDashboard*>(window_->page("campaigns"));
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(settle(page->animal_panel()->tasks()));
    EXPECT_TRUE(settle(page->rescue_panel()->tasks()));
    return *page;
  }

  kd::test::ScriptedRescueWorkspace workspace_{missions()};
  std::unique_ptr<kd::test::FakeServer> rescue_;
  int port_ = 0;
  std::unique_ptr<MainWindow> window_;
};

// Both panels filled online and the rescue panel offline, on the dark default theme and the light
// one; the three forms.
TEST_F(CampaignsPicturesTest, CaseworkPictures) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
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

    page.tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-rescue-online" + suffix)));

    rescue_.reset();
    page.rescue_panel()->sync_button()->click();
    ASSERT_TRUE(settle(page.rescue_panel()->tasks()));
    item_answers_ = {4};
    page.rescue_panel()->status_button()->click();
    ASSERT_TRUE(settle(page.rescue_panel()->tasks()));
    EXPECT_TRUE(page.rescue_panel()->offline());
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-rescue-offline" + suffix)));

    page.tabs()->setCurrentIndex(2);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-network" + suffix)));

    window_.reset();
    boxes_.clear();
    link::OfflineCache::clear_user("7");
    core::SessionManager::logout();
  }

  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  views::campaigns::AnimalDialog animal;
  EXPECT_TRUE(fs::exists(grab(animal, "campaigns-animal-dialog", animal.sizeHint())));
  views::campaigns::CaseDialog record(std::vector<Json>{animal_workspace()["animals"][0]});
  EXPECT_TRUE(fs::exists(grab(record, "campaigns-case-dialog", record.sizeHint())));
  views::campaigns::RescueMissionDialog mission;
  EXPECT_TRUE(fs::exists(grab(mission, "campaigns-mission-dialog", mission.sizeHint())));
}

}  // namespace
}  // namespace kd::studio::test
