/*
 * Takes pictures of the finance pages inside the real main window, once per theme, and checks that
 * the overview cards and tabs fit at the smallest size. The fixture scripts the server,
 * open_window() signs in and loads the page, and the test walks through the tabs by index, saving
 * a picture of each. Some states are not loaded from the server but handed straight to the page
 * through _result(). Each round ends by closing the window and logging out, so the next theme
 * starts afresh.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_config.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/finance/finance_dialogs.hpp"
#include "studio/views/finance/fundraising_dialogs.hpp"
#include "studio/views/finance/fundraising_panel.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::finance::FinanceDashboard;
using views::main_window::MainWindow;

// Theme and session are reached through static calls and outlive a single window, so the fixture
// and the test put them back themselves.
class FinancePicturesTest : public FinanceTest {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    // Answers cached by an earlier run are removed before any page loads, so the pictures show the
    // scripted data. A folder that does not exist is no error for remove_all.
    fs::remove_all(link::OfflineCache::root());
    serve_year();
    // What the window's other pages ask for while it is shown.
    server_.fallback([](const kd::test::RecordedRequest& request) {
      FakeResponse closing = period_or_missing(request);
      return closing.status == 200 ? closing : FakeResponse::json(200);
    });
  }
  // The window is destroyed before the theme changes back, so it is not restyled on its way out,
  // and before the base class takes the rest down.
  void TearDown() override {
    window_.reset();
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    FinanceTest::TearDown();
  }

  // The returned page belongs to window_ and is gone once that is reset. Only the page's own tasks
  // are awaited here, not those of the fundraising panel.
  FinanceDashboard& open_window() {
    // An administrator: the closing tab shows all its buttons.
    sign_in_server({"*"}, {"admin"});
    window_ = std::make_unique<MainWindow>(views::page_factories());
    window_->change_module("finance");
    auto* page = dynamic_cast<FinanceDashboard*>(window_->page("finance"));
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(settle(page->tasks()));
    return *page;
  }

  // At the window's smallest size every card shows its whole figure and title, and every tab
  // stands in sight, the last one with its whole title.
  static void expect_whole_at_smallest(FinanceDashboard& page) {
    for (const char* key : {"income", "expense", "balance", "donations_month", "open_fees"}) {
      SCOPED_TRACE(key);
      QLabel* value = page.card_value(QString::fromLatin1(key));
      ASSERT_NE(value, nullptr);
      // The geometry of a child is relative to its parent, so it can be compared directly with the
      // card's rect().
      QWidget* card = value->parentWidget();
      EXPECT_GE(value->contentsRect().width(), value->sizeHint().width())
          << value->text().toStdString();
      EXPECT_TRUE(card->rect().contains(value->geometry()));
      for (QLabel* caption : card->findChildren<QLabel*>()) {
        if (caption == value) continue;
        // A caption may wrap, so its height is compared with what its text needs at the current
        // width.
        EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()))
            << caption->text().toStdString();
        EXPECT_TRUE(card->rect().contains(caption->geometry()));
      }
    }
    QTabBar* bar = page.tabs()->tabBar();
    // Without scroll buttons a tab beyond the bar's edge could not be reached, hence the check of
    // each right edge below.
    EXPECT_FALSE(bar->usesScrollButtons());
    for (int index = 0; index < bar->count(); ++index) {
      EXPECT_LE(bar->tabRect(index).right(), bar->width()) << index;
    }
    const int last = bar->count() - 1;
    EXPECT_EQ(page.tabs()->tabToolTip(last), "Berichte & Steuern");
    // A tab narrower than its text would show a shortened title; the measured width of the full
    // text is the least it needs.
    EXPECT_GE(bar->tabRect(last).width(),
              bar->fontMetrics().horizontalAdvance(QStringLiteral("Berichte & Steuern")));
  }

  std::unique_ptr<MainWindow> window_;
};

// The overview with its chart, the journal and the other tabs, on the dark default theme and the
// light one; the booking dialog and the voucher list.
TEST_F(FinancePicturesTest, OverviewAndJournal) {
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    // Keeps the two rounds from writing the same file: "finance-journal" on the dark theme,
    // "finance-journal-light" on the light one.
    const std::string suffix = std::string(theme) == "artic" ? "-light" : "";
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    FinanceDashboard& page = open_window();
    // Loading must not have raised a box; boxes_ is emptied at the end of each round so that this
    // holds for the second one too.
    EXPECT_EQ(boxes_, std::vector<QString>{});
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-overview" + suffix)));
    // The smallest window with amounts of nine digits: every card keeps its whole figure.
    Json large = FinanceYear::dashboard();
    large["income"] = "987654321.00";
    large["expense"] = "999999999.99";
    large["balance"] = "-987654321.99";
    large["donations_month"] = "123456789.50";
    large["open_fees"] = "100000000.00";
    page._result("dashboard", true, large);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-overview-smallest" + suffix, QSize(1200, 700))));
    // Follows the picture at 1200 x 700, because it measures the layout of that size with the long
    // amounts still shown.
    expect_whole_at_smallest(page);
    // Puts the usual figures back before the other tabs are pictured.
    page._result("dashboard", true, FinanceYear::dashboard());
    page.tabs()->setCurrentIndex(1);
    page.journal()->table()->selectRow(1);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-journal" + suffix)));
    page.tabs()->setCurrentIndex(2);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-donations" + suffix)));
    page.tabs()->setCurrentIndex(3);
    // The panel has tasks of its own, and the grant dialog further down also needs its loaded
    // records.
    EXPECT_TRUE(settle(page.fundraising()->tasks()));
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-fundraising" + suffix)));
    page.fundraising()->tabs()->setCurrentIndex(3);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-fundraising-receipts" + suffix)));
    page.fundraising()->tabs()->setCurrentIndex(4);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-fundraising-grants" + suffix)));
    page.tabs()->setCurrentIndex(4);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-fees" + suffix)));
    page.tabs()->setCurrentIndex(5);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-closing" + suffix)));
    page.tabs()->setCurrentIndex(6);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-reports" + suffix)));
    // A year without bookings yet.
    page._result("dashboard", true, Json{{"journal", {{"valid", false}, {"entries", 3}}}});
    page.tabs()->setCurrentIndex(0);
    EXPECT_TRUE(fs::exists(grab(*window_, "finance-overview-empty" + suffix)));

    views::finance::TransactionDialog booking(FinanceYear::configuration());
    EXPECT_TRUE(fs::exists(grab(booking, "finance-booking-dialog" + suffix, booking.sizeHint())));
    // The only grant of the workspace belongs to p-9, so the dialog is given a project that the
    // workspace's project list does not contain.
    views::finance::GrantDialog grant(page.fundraising()->project_list(),
                                      page.fundraising()->grants()->record(0).value());
    EXPECT_TRUE(fs::exists(grab(grant, "finance-grant-dialog" + suffix, grant.sizeHint())));
    views::finance::AttachmentList vouchers(
        {Json{{"filename", "Rechnung 2291.pdf"}, {"size", 183296}, {"status", "active"}},
         Json{{"filename", "Quittung Futter.jpg"}, {"size", 40960}, {"status", "void"}}});
    EXPECT_TRUE(fs::exists(grab(vouchers, "finance-vouchers" + suffix, QSize(620, 360))));

    // The window closes while its session still exists, and only then does the logout follow.
    window_.reset();
    boxes_.clear();
    core::SessionManager::logout();
  }
}

}  // namespace
}  // namespace kd::studio::test
