// Pictures to look at: the seven administration pages in the main window, filled from the
// scripted fake server, in the dark default theme and the light one, and their larger dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "association_answers.hpp"
#include "page_test.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/analytics/analytics_dashboard.hpp"
#include "studio/views/automation/automation_dashboard.hpp"
#include "studio/views/automation/workflow_dialog.hpp"
#include "studio/views/common/record_tabs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/logs/logs_dashboard.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/views/release_center/release_dialogs.hpp"
#include "studio/views/reliability/reliability_dialogs.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::main_window::MainWindow;

// The server is fully scripted before the sign-in and before a window exists, so no page can ask
// for something that has no answer yet.
class AdminPagesPicturesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // instance() is typed as QCoreApplication, hence the cast to the QApplication that the theme
    // manager takes.
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, Json::object()));
    script_admin_pages(server_);
    // Requests without a scripted path get an empty object with status 200 instead of an error.
    server_.fallback([](const kd::test::RecordedRequest&) { return FakeResponse::json(200, {}); });
    sign_in_server({"*"}, {"admin"}, {{"display_name", "Max Muster"}});
  }
  // The window goes first, so it is not restyled by the theme change and is gone before the base
  // fixture is torn down. The theme is set through static calls and would otherwise carry over
  // into later tests.
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    PageTest::TearDown();
  }

  // The log page has its own tasks() and is tried first. The cast to a RemoteWorkspace reference
  // throws std::bad_cast for a page of another kind, so a new page type fails loudly here.
  static views::common::PageTasks& tasks_of(views::main_window::StudioPage* page) {
    if (auto* logs = dynamic_cast<views::logs::LogsDashboard*>(page)) return logs->tasks();
    return dynamic_cast<views::RemoteWorkspace&>(*page).tasks();
  }

  // Opens the page in the window and waits for its load.
  views::main_window::StudioPage* open(const QString& key) {
    // The module is changed before the page is looked up, so that the page returned is the one now
    // on show.
    window_->change_module(key);
    views::main_window::StudioPage* page = window_->page(key);
    EXPECT_NE(page, nullptr) << key.toStdString();
    EXPECT_TRUE(settle(tasks_of(page)));
    return page;
  }

  std::unique_ptr<MainWindow> window_;
};

// Each theme gives eight pictures, one for each of the seven pages and a second, smaller one of
// the logs, so sixteen in all.
TEST_F(AdminPagesPicturesTest, EveryPageFilledInBothThemes) {
  const std::vector<QString> keys = {
      "release_center", "reliability", "security_center", "analytics", "automation",
      "integrations",   "logs"};
  for (const char* theme : {"kavodrell", "artic"}) {
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    // The window is built anew after the theme is set, so both rounds start from the same state
    // and load every page again.
    window_ = std::make_unique<MainWindow>(views::page_factories());
    for (const QString& key : keys) {
      SCOPED_TRACE(key.toStdString());
      views::main_window::StudioPage* page = open(key);
      if (key == "analytics") {
        auto* analytics = dynamic_cast<views::analytics::AnalyticsDashboard*>(page);
        // Selecting a figure fills the drill-down, which depends on the selection.
        analytics->figures()->selectRow(0);
      }
      if (key == "automation") {
        dynamic_cast<views::automation::AutomationDashboard*>(page)->workflows()->selectRow(0);
      }
      // The file name joins the page key and the theme, for example "logs-artic", so the rounds do
      // not overwrite each other.
      const auto file = grab(*window_, key.toStdString() + "-" + theme);
      EXPECT_TRUE(std::filesystem::exists(file));
      if (key == "logs") {
        EXPECT_TRUE(std::filesystem::exists(
            grab(*window_, key.toStdString() + "-small-" + theme, QSize(1200, 700))));
      }
    }
    // A page that reported a problem in a message box would fail here, even though its picture was
    // written.
    EXPECT_EQ(boxes_, std::vector<QString>{});
    window_.reset();
  }
}

// Apart from the checks in open(), this test asserts nothing about the pictures; they are for
// looking at.
TEST_F(AdminPagesPicturesTest, TabsAndDialogs) {
  theme::ThemeManager::set_theme(QStringLiteral("kavodrell"));
  window_ = std::make_unique<MainWindow>(views::page_factories());
  auto* analytics = dynamic_cast<views::analytics::AnalyticsDashboard*>(open("analytics"));
  analytics->figures()->selectRow(0);
  // Tab 1 is the drill-down, and the row selected just before gives it content.
  analytics->tabs()->setCurrentIndex(1);
  grab(*window_, "analytics-drilldown");
  auto* integrations = open("integrations");
  integrations->findChild<QTabWidget*>()->setCurrentIndex(3);
  grab(*window_, "integrations-documentation");

  // The configuration comes from the same answer the release page gets. The dialogs name the
  // window as parent but live on the stack, so they are destroyed at the end of the test, before
  // TearDown deletes the window.
  views::release_center::DistributionConfigDialog distribution(
      admin_records::release_workspace()["distribution_config"], window_.get());
  grab(distribution, "release-distribution-dialog", distribution.minimumSize());
  views::release_center::PackageDialog package(window_.get());
  grab(package, "release-package-dialog", QSize(520, 420));
  views::reliability::BackupDialog backup(false, window_.get());
  grab(backup, "reliability-backup-dialog", QSize(520, 320));
  views::automation::WorkflowDialog workflow(window_.get());
  grab(workflow, "automation-workflow-dialog", QSize(520, 480));
}

}  // namespace
}  // namespace kd::studio::test
