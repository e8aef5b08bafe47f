/*
 * Grabs the workflow centre and its forms as pictures, in both themes and with and without the
 * planning right, checking that each picture file exists. SetUp scripts the server's answers, and
 * open_window builds a whole main window and waits for the page and its panels to finish loading,
 * so a grab shows records and not a page still loading. Theme and answers have to be set before a
 * window opens, which is why the test drops each window and builds the next from scratch. The
 * forms at the end need no window: they are filled straight from the scripted records.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../association_answers.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/workflows/calendar_panel.hpp"
#include "studio/views/workflows/governance_dialogs.hpp"
#include "studio/views/workflows/governance_panel.hpp"
#include "studio/views/workflows/operations_dialogs.hpp"
#include "studio/views/workflows/operations_panel.hpp"
#include "studio/views/workflows/partnership_dialogs.hpp"
#include "studio/views/workflows/partnership_panel.hpp"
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
using namespace workflow_records;

class WorkflowsPicturesTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    // instance() is typed as QCoreApplication, hence the cast; it yields null if the program runs
    // without a QApplication.
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    script_workflow_centre(server_);
    // The other pages of the window get empty answers.
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200); });
  }
  void TearDown() override {
    // The window goes first, while the server and the base fixture still stand. The theme is set
    // through static calls and would outlast this test, so the default is put back for the next
    // one.
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    WorkflowTest::TearDown();
  }

  // Gives both workspaces the same right. Call it before open_window: the panels' loads are
  // awaited there, and the test does not ask for them again.
  void serve_rights(bool can_manage) {
    server_.on("GET", "/v1/operations/workspace", FakeResponse::json(200, operations(can_manage)));
    server_.on("GET", "/v1/partnerships/workspace",
               FakeResponse::json(200, partnerships(can_manage)));
  }

  // The reference points into window_, so it must not be used after window_.reset() or a further
  // open_window().
  WorkflowDashboard& open_window() {
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->change_module("workflows");
    auto* page = dynamic_cast<WorkflowDashboard*>(window_->page("workflows"));
    EXPECT_NE(page, nullptr);
    // Each panel loads through tasks of its own, so waiting for the page's alone would let a panel
    // be grabbed half loaded. settle_all takes them in this order and returns the first one that
    // fails to settle.
    EXPECT_TRUE(settle_all({&page->tasks(), &page->governance_panel()->tasks(),
                            &page->planning_panel()->todo_panel()->tasks(),
                            &page->planning_panel()->calendar_panel()->tasks(),
                            &page->operations_panel()->tasks(), &page->partnership_panel()->tasks(),
                            &page->status_report_panel()->tasks()}));
    return *page;
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(WorkflowsPicturesTest, WorkflowCentrePictures) {
  sign_in_server({"*"}, {"board"});
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    // Keeps the second round from writing under the names of the first: "kavodrell" gives
    // workflows-queue, "artic" gives workflows-queue-light.
    const std::string suffix = std::string(theme) == "artic" ? "-light" : "";
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    WorkflowDashboard& page = open_window();
    EXPECT_EQ(boxes_, std::vector<QString>{});
    // The second entry, so the queue is grabbed with that filter chosen.
    page.status_filter()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-queue" + suffix)));
    // Outer tabs are picked by the page's own enum, inner tabs by bare position. The first inner
    // tab is grabbed without a switch, which relies on the window being new; index 1 is the
    // second.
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

  // The operations and partnerships with and without the planning right.
  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  // True keeps the plain names, false adds the ending: workflows-operations and
  // workflows-operations-member.
  for (const bool can_manage : {true, false}) {
    SCOPED_TRACE(can_manage);
    const std::string suffix = can_manage ? "" : "-member";
    serve_rights(can_manage);
    WorkflowDashboard& page = open_window();
    page.tabs()->setCurrentIndex(WorkflowDashboard::Operations);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-operations" + suffix)));
    page.operations_panel()->inner_tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-volunteers" + suffix)));
    page.tabs()->setCurrentIndex(WorkflowDashboard::Partnerships);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-partnerships" + suffix)));
    page.partnership_panel()->inner_tabs()->setCurrentIndex(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-requests" + suffix)));
    window_.reset();
  }
  theme::ThemeManager::set_theme(QStringLiteral("artic"));
  // The loop above ended with the answers for false, so the right has to be served again before
  // the light window opens.
  serve_rights(true);
  {
    WorkflowDashboard& page = open_window();
    page.tabs()->setCurrentIndex(WorkflowDashboard::Operations);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-operations-light")));
    page.tabs()->setCurrentIndex(WorkflowDashboard::Partnerships);
    EXPECT_TRUE(fs::exists(grab(*window_, "workflows-partnerships-light")));
    window_.reset();
  }

  // The block above left the light theme on; the forms are grabbed in the dark one.
  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  // One scripted meeting serves the meeting, minutes and resolution forms.
  const Json meeting = governance()["meetings"][0];
  // The forms are never shown here, so each one hands grab its own sizeHint instead of relying on
  // a size given by a window.
  views::workflows::governance::MeetingDialog meeting_form(meeting);
  EXPECT_TRUE(fs::exists(grab(meeting_form, "workflows-meeting-dialog", meeting_form.sizeHint())));
  views::workflows::governance::MinutesDialog minutes(meeting);
  EXPECT_TRUE(fs::exists(grab(minutes, "workflows-minutes-dialog", minutes.sizeHint())));
  views::workflows::todos::TodoDialog todo(todos()["areas"].get<std::vector<Json>>(),
                                           todos()["items"][0]);
  EXPECT_TRUE(fs::exists(grab(todo, "workflows-todo-dialog", todo.sizeHint())));
  views::workflows::calendar::CalendarEventDialog entry(calendar()["items"][1], true);
  EXPECT_TRUE(fs::exists(grab(entry, "workflows-calendar-dialog", entry.sizeHint())));
  views::workflows::operations::EventDialog event(operations(true)["events"][0]);
  EXPECT_TRUE(fs::exists(grab(event, "workflows-event-dialog", event.sizeHint())));
  views::workflows::operations::ProfileDialog profile(
      operations(true)["members"].get<std::vector<Json>>(), operations(true)["volunteers"][0]);
  EXPECT_TRUE(fs::exists(grab(profile, "workflows-profile-dialog", profile.sizeHint())));
  views::workflows::partnerships::OrganizationDialog organization(
      partnerships(true)["organizations"][0]);
  EXPECT_TRUE(
      fs::exists(grab(organization, "workflows-organization-dialog", organization.sizeHint())));
  views::workflows::partnerships::PipelineDialog pipeline(
      partnerships(true)["requests"][1],
      partnerships(true)["organizations"].get<std::vector<Json>>());
  EXPECT_TRUE(fs::exists(grab(pipeline, "workflows-pipeline-dialog", pipeline.sizeHint())));
  views::workflows::governance::ResolutionDialog resolution({meeting},
                                                            governance()["resolutions"][0]);
  EXPECT_TRUE(fs::exists(grab(resolution, "workflows-resolution-dialog", resolution.sizeHint())));
}

}  // namespace
}  // namespace kd::studio::test
