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

Json foster_workspace() {
  return Json{
      {"summary", {{"homes", 3}, {"free_capacity", 4}, {"open_applicants", 2}}},
      {"legal_disclaimer",
       "Die Vertragsvorlagen sind Arbeitshilfen und ersetzen keine Rechtsberatung. Jede "
       "Vermittlung wird vor der Übergabe fachlich und rechtlich geprüft."},
      {"foster_homes", Json::array({{{"id", "h-1"},
                                     {"user_id", "3"},
                                     {"display_name", "Familie Berger (Nord)"},
                                     {"occupied", 1},
                                     {"capacity", 3}},
                                    {{"id", "h-2"},
                                     {"user_id", "8"},
                                     {"display_name", "WG Südstadt"},
                                     {"occupied", 2},
                                     {"capacity", 2}},
                                    {{"id", "h-3"},
                                     {"user_id", "7"},
                                     {"display_name", "Max Muster"},
                                     {"occupied", 0},
                                     {"capacity", 2}}})},
      {"placements", Json::array({{{"id", "pl-1"},
                                   {"placement_number", "PS-2026-001"},
                                   {"animal_id", "a-1"},
                                   {"status", "active"}}})},
      {"applicants",
       Json::array({{{"id", "ap-1"},
                     {"applicant_number", "IN-2026-004"},
                     {"contact", {{"name", "Jana Roth"}}},
                     {"status", "review"}},
                    {{"id", "ap-2"}, {"applicant_number", "IN-2026-005"}, {"status", "new"}}})},
      {"adoptions", Json::array({{{"id", "ad-1"},
                                  {"adoption_number", "VM-2026-002"},
                                  {"animal_id", "a-5"},
                                  {"status", "contract_pending"}}})},
      {"templates",
       Json::array({{{"title", "Schutzvertrag Katze"}}, {{"title", "Schutzvertrag Hund"}}})},
  };
}

Json impact_projects() {
  return Json{
      {"summary", {{"projects_active", 2}, {"metrics_verified", 2}, {"metrics_total", 3}}},
      {"projects",
       Json::array(
           {{{"id", "p-1"},
             {"title", "Kastrationsaktion Südstadt"},
             {"status", "active"},
             {"responsible", "Anna Keller"},
             {"goal",
              "Die Zahl der freilebenden Katzen im Stadtteil durch Kastration und Versorgung "
              "nachhaltig senken."},
             {"starts_on", "2026-02-01"},
             {"ends_on", "2026-11-30"},
             {"budget_cents", 1250000}},
            {{"id", "p-2"},
             {"title", "Igelstation Winterquartier"},
             {"status", "planned"},
             {"responsible", "Ben Otto"},
             {"goal", "Untergewichtige Igel sicher über den Winter bringen."}}})},
      {"metrics", Json::array({{{"project_id", "p-1"},
                                {"name", "Kastrationen"},
                                {"value", "42"},
                                {"unit", "Katzen"},
                                {"period", "Februar–April 2026"},
                                {"source", "Tierarztrechnungen & Fangprotokolle"},
                                {"responsible", "Anna Keller"},
                                {"verified", true}},
                               {{"project_id", "p-1"},
                                {"name", "Betreute Futterstellen"},
                                {"value", "7"},
                                {"unit", "Orte"},
                                {"period", "April 2026"},
                                {"source", "Begehung"},
                                {"responsible", "Ben Otto"},
                                {"verified", false}}})},
  };
}

Json operations_center() {
  return Json{
      {"situation",
       {{"rescues", {{"open", 2}}},
        {"foster", {{"available", 4}}},
        {"cases", {{"open", 2}}},
        {"projects", {{"projects_active", 2}}},
        {"privacy", "Das Lagebild zeigt nur Zusammenfassungen, keine Fundorte und Kontaktdaten."}}},
      {"alarms", Json::array({{{"id", "al-1"},
                               {"level", "critical"},
                               {"title", "Quarantäne Station 2 bis Freitag"},
                               {"status", "open"}},
                              {{"id", "al-2"},
                               {"level", "info"},
                               {"title", "Futterspende eingetroffen"},
                               {"status", "acknowledged"}}})},
      {"handoffs", Json::array({{{"id", "h-1"},
                                 {"summary", "Luna zum Nachsorgetermin bringen"},
                                 {"target_user_id", ""},
                                 {"target_role", "moderator"},
                                 {"status", "open"}}})},
      {"completion_reports", Json::array({{{"references", {{"case", "F-2026-0007"}}},
                                           {"outcome", "Katze an Pflegestelle übergeben"}}})},
  };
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
    rescue_->on("GET", "/v1/foster-adoption", FakeResponse::json(200, foster_workspace()));
    rescue_->on("GET", "/v1/impact-projects", FakeResponse::json(200, impact_projects()));
    rescue_->on("GET", "/v1/operations-center", FakeResponse::json(200, operations_center()));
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

    page.tabs()->setCurrentIndex(5);
    EXPECT_TRUE(fs::exists(grab(*window_, "campaigns-network" + suffix)));

    window_.reset();
    boxes_.clear();
    link::OfflineCache::clear_user("7");
    core::SessionManager::logout();
  }

  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  // The disclaimer's amber follows a change of theme while the panel lives.
  views::campaigns::FosterAdoptionPanel foster;
  foster.ensurePolished();  // as when shown
  const QString on_dark = foster.disclaimer_label()->styleSheet();
  theme::ThemeManager::set_theme(QStringLiteral("artic"));
  EXPECT_NE(foster.disclaimer_label()->styleSheet(), on_dark);
  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  EXPECT_EQ(foster.disclaimer_label()->styleSheet(), on_dark);

  views::campaigns::AnimalDialog animal;
  EXPECT_TRUE(fs::exists(grab(animal, "campaigns-animal-dialog", animal.sizeHint())));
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

void script_casework(kd::test::FakeServer& server) {
  server.on("GET", "/v1/animal-cases", FakeResponse::json(200, animal_workspace()));
  server.on("GET", "/v1/foster-adoption", FakeResponse::json(200, foster_workspace()));
  server.on("GET", "/v1/impact-projects", FakeResponse::json(200, impact_projects()));
  server.on("GET", "/v1/operations-center", FakeResponse::json(200, operations_center()));
}

}  // namespace kd::studio::test
