#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "studio/views/workflows/governance_dialogs.hpp"
#include "studio/views/workflows/governance_panel.hpp"
#include "studio/views/workflows/planning_panel.hpp"
#include "studio/views/workflows/status_report_panel.hpp"
#include "studio/views/workflows/todo_dialog.hpp"
#include "studio/views/workflows/todo_panel.hpp"
#include "studio/views/workflows/workflow_dashboard.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::main_window::MainWindow;
using views::workflows::WorkflowDashboard;

// The association's work as a board member sees it.
Json queue() {
  return Json::parse(R"({
    "summary": {"open": 4, "in_progress": 2, "unassigned": 3, "urgent": 1},
    "items": [
      {"id": "w-1", "source_type": "account", "title": "Konto von Anna Berger freigeben",
       "status": "open", "priority": "high", "updated_at": "2026-08-15T18:30:00+02:00",
       "route": "members"},
      {"id": "w-2", "source_type": "ticket", "title": "Discord-Ticket #214: Frage zur Patenschaft",
       "status": "in_progress", "priority": "normal", "assignee": {"name": "Max Muster"},
       "updated_at": "2026-08-15T17:02:00+02:00"},
      {"id": "w-3", "source_type": "document", "title": "Pflegevertrag Luna prüfen",
       "status": "open", "updated_at": "2026-08-14T09:12:00+02:00", "route": "documents"},
      {"id": "w-4", "source_type": "social", "title": "Beitrag „Katze der Woche“ freigeben",
       "status": "open", "priority": "urgent", "updated_at": "2026-08-14T08:00:00+02:00"},
      {"id": "w-5", "source_type": "meeting", "title": "Protokoll der Vorstandssitzung Juli",
       "status": "in_progress", "assignee": {"name": "Lea Sommer"},
       "updated_at": "2026-08-13T20:45:00+02:00"},
      {"id": "w-6", "source_type": "finance_review", "title": "Spendenquittungen Juli",
       "status": "open", "updated_at": "2026-08-12T11:30:00+02:00", "route": "finance"}
    ]})");
}

Json governance() {
  return Json::parse(R"({
    "summary": {"total": 3, "draft": 1, "review": 1, "approved": 1},
    "meetings": [
      {"id": "m-1", "title": "Vorstandssitzung August", "type": "board",
       "type_label": "Vorstandssitzung", "starts_at": "2026-08-20T19:00:00+02:00",
       "location": "Vereinsheim, Lindenstraße 4", "status": "invited",
       "agenda": [{"title": "Finanzen"}, {"title": "Pflegestellen"}],
       "invitees": [{"name": "Anna Berger", "role": "Vorsitz"}, {"name": "Max Muster"}]},
      {"id": "m-2", "title": "Mitgliederversammlung 2026", "type": "members",
       "type_label": "Mitgliederversammlung", "starts_at": "2026-10-03T15:00:00+02:00",
       "location": "", "status": "draft"},
      {"id": "m-3", "title": "Teamsitzung Katzenhaus", "type": "team",
       "type_label": "Teamsitzung", "starts_at": "2026-07-30T18:00:00+02:00",
       "location": "Videokonferenz", "status": "review"}
    ],
    "resolutions": [
      {"id": "r-1", "meeting_id": "m-3", "title": "Futterbudget für das Katzenhaus erhöhen",
       "votes": {"yes": 7, "no": 1, "abstain": 0}, "responsible": "Kassenwart",
       "status": "valid", "decided_at": "2026-07-30T19:40:00+02:00"},
      {"id": "r-2", "title": "Satzungsänderung § 4", "votes": {"yes": 31, "no": 2, "abstain": 4},
       "responsible": "", "status": "superseded", "decided_at": "2025-10-04T16:10:00+02:00"}
    ]})");
}

Json status_report() {
  return Json::parse(R"({
    "generated_at": "2026-08-15T18:05:12+00:00",
    "members": {"active": 318, "applications": 4, "resigned_this_year": 9},
    "workflows": {"open": 4, "in_progress": 2, "todos_active": 11, "todos_overdue": 2},
    "documents": {"total": 512, "awaiting_signature": 3},
    "operations": {"upcoming": 5, "volunteers": 42},
    "partnerships": {"active": 6, "open_requests": 2},
    "animal_welfare": {"animals_in_care": 27, "open_cases": 8},
    "attention": [{"label": "Überfällige Aufgaben", "count": 2},
                  {"label": "Protokolle in Freigabe", "count": 1}]})");
}

Json todos() {
  return Json::parse(R"({
    "summary": {"active": 4, "overdue": 1, "unassigned": 2, "completed": 12},
    "areas": [{"id": "animals", "label": "Tierpflege"}, {"id": "finance", "label": "Finanzen"},
              {"id": "events", "label": "Veranstaltungen"}],
    "items": [
      {"id": "t-1", "area": "animals", "area_label": "Tierpflege",
       "title": "Futterspende beim Markt abholen", "status": "open", "priority": "high",
       "due_date": "2026-08-20", "assignee": {"name": "Max Muster"},
       "updated_at": "2026-08-15T10:15:00+02:00", "route": "campaigns"},
      {"id": "t-2", "area": "finance", "area_label": "Finanzen",
       "title": "Kassenprüfung vorbereiten", "status": "in_progress", "priority": "urgent",
       "due_date": "2026-08-12", "assignee": {"name": "Lea Sommer"},
       "updated_at": "2026-08-14T18:40:00+02:00"},
      {"id": "t-3", "area": "events", "area_label": "Veranstaltungen",
       "title": "Flyer für das Sommerfest drucken", "status": "open", "priority": "normal",
       "updated_at": "2026-08-13T09:00:00+02:00"},
      {"id": "t-4", "area": "animals", "area_label": "Tierpflege",
       "title": "Tierarzttermin für Luna vereinbaren", "status": "open", "priority": "low",
       "due_date": "2026-W35", "updated_at": "2026-08-12T16:20:00+02:00"}
    ]})");
}

Json calendar() {
  return Json::parse(R"({
    "items": [
      {"id": "c-1", "title": "Vorstandssitzung August", "kind": "meeting", "kind_label": "Sitzung",
       "starts_at": "2026-08-20T19:00:00+02:00", "location": "Vereinsheim, Lindenstraße 4",
       "source_type": "meeting"},
      {"id": "c-2", "title": "Infostand auf dem Wochenmarkt", "kind": "action",
       "kind_label": "Aktion", "starts_at": "2026-08-20T09:30:00+02:00", "location": "Marktplatz",
       "source_type": "manual"},
      {"id": "c-3", "title": "Frist: Spendenbericht an das Finanzamt", "kind": "finance",
       "kind_label": "Finanzfrist", "starts_at": "2026-08-20", "source_type": "finance"}
    ]})");
}

class WorkflowsPicturesTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    server_.on("GET", "/v1/workflows", FakeResponse::json(200, queue()));
    server_.on("GET", "/v1/governance/meetings", FakeResponse::json(200, governance()));
    server_.on("GET", "/v1/association/status-report", FakeResponse::json(200, status_report()));
    server_.on("GET", "/v1/workflows/todos", FakeResponse::json(200, todos()));
    server_.on("GET", "/v1/calendar", FakeResponse::json(200, calendar()));
    // The other pages of the window get empty answers.
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  }
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    WorkflowTest::TearDown();
  }

  WorkflowDashboard& open_window() {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->change_module("workflows");
    auto* page = dynamic_cast<WorkflowDashboard*>(window_->page("workflows"));
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(settle_all({&page->tasks(), &page->governance_panel()->tasks(),
                            &page->planning_panel()->todo_panel()->tasks(),
                            &page->planning_panel()->calendar_panel()->tasks(),
                            &page->status_report_panel()->tasks()}));
    return *page;
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(WorkflowsPicturesTest, WorkflowCentrePictures) {
  sign_in_server({"*"}, {"board"});
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    const std::string suffix = std::string(theme) == "artic" ? "-light" : "";
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    WorkflowDashboard& page = open_window();
    EXPECT_EQ(boxes_, std::vector<QString>{});
    page.status_filter()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-queue" + suffix)));
    page.tabs()->setCurrentIndex(WorkflowDashboard::Governance);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-meetings" + suffix)));
    page.governance_panel()->inner_tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-resolutions" + suffix)));
    page.tabs()->setCurrentIndex(WorkflowDashboard::Planning);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-todos" + suffix)));
    page.planning_panel()->inner_tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-calendar" + suffix)));
    page.tabs()->setCurrentIndex(WorkflowDashboard::Status);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-status" + suffix)));
    window_.reset();
  }

  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  const Json meeting = governance()["meetings"][0];
  views::workflows::governance::MeetingDialog meeting_form(meeting);
  EXPECT_TRUE(fs::exists(grab(meeting_form, "workflows-meeting-dialog", meeting_form.sizeHint())));
  views::workflows::governance::MinutesDialog minutes(meeting);
  EXPECT_TRUE(fs::exists(grab(minutes, "workflows-minutes-dialog", minutes.sizeHint())));
  views::workflows::todos::TodoDialog todo(todos()["areas"].get<std::vector<Json>>(),
                                           todos()["items"][0]);
  EXPECT_TRUE(fs::exists(grab(todo, "workflows-todo-dialog", todo.sizeHint())));
  views::workflows::calendar::CalendarEventDialog entry(calendar()["items"][1], true);
  EXPECT_TRUE(fs::exists(grab(entry, "workflows-calendar-dialog", entry.sizeHint())));
  views::workflows::governance::ResolutionDialog resolution({meeting},
                                                            governance()["resolutions"][0]);
  EXPECT_TRUE(fs::exists(grab(resolution, "workflows-resolution-dialog", resolution.sizeHint())));
}

}  // namespace
}  // namespace kd::studio::test
