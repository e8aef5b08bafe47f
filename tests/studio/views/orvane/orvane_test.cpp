/*
 * Drives the dashboard page against a fake HTTP server and checks its tables, its buttons and the
 * requests they send. The fixture signs in and registers one workspace answer; each test then
 * opens the page, which loads that answer, acts on the widgets and settles the page's tasks before
 * looking at the result. Requests are counted from the last clear_requests(), so a test that
 * clears after opening counts what its own clicks caused. A row is selected before the button that
 * acts on it is clicked.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/orvane/orvane_dashboard.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::orvane::OrvaneDashboard;

const char* const kWorkspace = "/v1/orvane/workspace";

// The second item and the second intake entry carry the edge cases: revision 0, a null
// published_at and an entry with no payload at all. The tests address rows by their position here,
// so a change of order breaks them.
Json workspace() {
  return Json{
      {"items", Json::array({{{"key", "content:17"},
                              {"kind", "content"},
                              {"source_id", "mc-1"},
                              {"status", "published"},
                              {"revision", 3},
                              {"published_at", "2026-08-14T09:00:00"}},
                             {{"key", "animal:luna"},
                              {"kind", "animal"},
                              {"source_id", "luna"},
                              {"status", "staged"},
                              {"revision", 0},
                              {"published_at", nullptr}}})},
      {"intake", Json::array({{{"id", "in-1"},
                               {"kind", "adoption"},
                               {"status", "new"},
                               {"created_at", "2026-08-13T18:20:00"},
                               {"payload", {{"name", "Anna"}, {"tier", "Luna"}}}},
                              {{"id", "in-2"},
                               {"kind", "contact"},
                               {"status", "completed"},
                               {"created_at", "2026-08-12T10:00:00"}}})},
  };
}

class OrvaneTest : public PageTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it prepares the server and the prompt handlers that the
    // next lines and the page rely on.
    PageTest::SetUp();
    sign_in_server({"orvane.read"});
    // A standing answer rather than a queued one: the load on opening and the reload after each
    // action get the same data.
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  }

  std::unique_ptr<OrvaneDashboard> open_page() {
    auto page = std::make_unique<OrvaneDashboard>();
    page->on_open();
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and this
    // one returns the page.
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  // Reads through item(), which returns null for a cell never filled, so the table must hold an
  // item in each column of the row.
  static QStringList row(const views::common::RecordTable& table, int row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column) {
      cells.append(table.item(row, column)->text());
    }
    return cells;
  }
};

TEST_F(OrvaneTest, TheTablesShowItemsAndIntake) {
  auto page = open_page();
  EXPECT_EQ(row(*page->items_table(), 0),
            (QStringList{"content", "mc-1", "published", "3", "2026-08-14T09:00:00"}));
  // Revision 0 and never published: empty cells.
  EXPECT_EQ(row(*page->items_table(), 1), (QStringList{"animal", "luna", "staged", "", ""}));
  EXPECT_EQ(row(*page->intake_table(), 0),
            (QStringList{"adoption", "new", "2026-08-13T18:20:00", "in-1",
                         "{\"name\": \"Anna\", \"tier\": \"Luna\"}"}));
  // The second entry has no payload, and the cell shows an empty object instead of staying blank.
  EXPECT_EQ(row(*page->intake_table(), 1).last(), "{}");
}

// The item actions take the item table's current row while the intake tab is shown.
TEST_F(OrvaneTest, PublishAndWithdrawActOnTheItemRowWhateverTabIsShown) {
  server_.on("POST", "/v1/orvane/items/animal:luna/publish", FakeResponse::json(200));
  server_.on("POST", "/v1/orvane/items/animal:luna/unpublish", FakeResponse::json(200));
  auto page = open_page();
  page->tabs()->setCurrentIndex(1);
  server_.clear_requests();
  // No item row has been selected yet, so the click must end without a request.
  page->publish_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());

  // Row 1 is animal:luna and its key forms the request path. The intake selection is made as well
  // to show that it does not redirect the action.
  page->items_table()->selectRow(1);
  page->intake_table()->selectRow(0);
  page->publish_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  // The publish has reloaded the tables by now, so the row is selected anew before the withdrawal.
  page->items_table()->selectRow(1);
  page->withdraw_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(server_.requests_to("POST", "/v1/orvane/items/animal:luna/publish").size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/orvane/items/animal:luna/unpublish").size(), 1u);
  // One reload for the publish and one for the withdrawal; the load on opening was cleared from
  // the list.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 2u);
  EXPECT_EQ(page->tabs()->currentIndex(), 1);
  EXPECT_TRUE(boxes_.empty());
}

// The status box keeps what was chosen, whichever entry is selected.
TEST_F(OrvaneTest, TheStatusBoxIsIndependentOfTheSelectedEntry) {
  server_.on("PATCH", "/v1/orvane/intake/in-2", FakeResponse::json(200));
  auto page = open_page();
  EXPECT_EQ(page->status_box()->currentText(), "new");
  server_.clear_requests();
  page->save_status_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());

  // Index 2 is "completed", chosen before a row is selected, so the check after selectRow() proves
  // that selecting an entry leaves the box alone.
  page->status_box()->setCurrentIndex(2);
  page->intake_table()->selectRow(1);
  EXPECT_EQ(page->status_box()->currentText(), "completed");
  page->save_status_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto patched = server_.requests_to("PATCH", "/v1/orvane/intake/in-2");
  ASSERT_EQ(patched.size(), 1u);
  EXPECT_EQ(patched[0].json(), (Json{{"status", "completed"}}));
  // The single GET is the reload after the PATCH, and the box must keep its choice through it too.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
  EXPECT_EQ(page->status_box()->currentText(), "completed");
}

}  // namespace
}  // namespace kd::studio::test
